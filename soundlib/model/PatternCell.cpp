/*
 * Turns an effect-column command into its volume-column counterpart, rescaling the parameter to
 * that column's smaller range. Without force, several commands refuse a parameter that would not
 * carry over exactly; with force it is rounded or capped instead. Pattern::ConvertRequest calls it
 * with force on.
 */
#include "soundlib/model/PatternCell.h"

#include <algorithm>

namespace
{
PatternCell::VolumeColumn Result(VolumeCommand volcmd, unsigned value)
{
    return {volcmd, static_cast<uint8_t>(value)};
}
}  // namespace

std::optional<PatternCell::VolumeColumn> PatternCell::ConvertToVolumeCommand(EffectCommand command, uint8_t param,
                                                                             bool force)
{
    const unsigned x = param >> 4, y = param & 0x0F;
    switch(command)
    {
    case EffectCommand::None:
        return Result(VolumeCommand::None, 0);
    case EffectCommand::PortamentoUp:
    case EffectCommand::PortamentoDown:
        // The column counts in steps of four: 0x24 becomes 9. Unforced, a remainder or a value
        // from 0xE0 up is refused.
        if(!force && ((param & 3) != 0 || param >= 0xE0))
            return std::nullopt;
        return Result(command == EffectCommand::PortamentoUp ? VolumeCommand::PortaUp : VolumeCommand::PortaDown,
                      param / 4u);
    case EffectCommand::TonePortamento:
        if(param >= 0xF0)
            return Result(VolumeCommand::TonePortamento, 9);
        for(unsigned i = 0; i < 10; i++)
        {
            const uint8_t speed = kVolumeTonePortamentoSpeeds[i];
            // Takes the exact speed or, when forced, the first table entry not below it.
            if(speed == param || (force && speed >= param))
                return Result(VolumeCommand::TonePortamento, i);
        }
        return std::nullopt;
    case EffectCommand::Vibrato:
        // Only the depth fits: 0x4C, forced, loses its speed of 4 and has its depth of 12 capped
        // at 9.
        if(force)
            return Result(VolumeCommand::VibratoDepth, std::min(y, 9u));
        if(x == 0 && y <= 9)
            return Result(VolumeCommand::VibratoDepth, y);
        return std::nullopt;
    case EffectCommand::SetPanning:
        // 255 / 4 is 63, so the top value needs its own case to reach 64.
        return Result(VolumeCommand::Panning, param == 255 ? 64u : param / 4u);
    case EffectCommand::VolumeSlide:
        if(param == 0)
            return std::nullopt;
        // Zero nibbles are tested before 0x0F ones, so 0xF0 and 0x0F become plain slides by 15,
        // not fine ones.
        if(y == 0)
            return Result(VolumeCommand::VolSlideUp, x);
        if(x == 0)
            return Result(VolumeCommand::VolSlideDown, y);
        if(y == 0x0F)
            return Result(VolumeCommand::FineVolUp, x);
        if(x == 0x0F)
            return Result(VolumeCommand::FineVolDown, y);
        return std::nullopt;
    case EffectCommand::SetVolume:
        return Result(VolumeCommand::Volume, std::min<unsigned>(param, 64));
    case EffectCommand::S3MExtended:
        // Spreads sixteen positions over the range: 0 gives 2, 8 gives 34, 15 gives 62.
        if(x == 0x8)
            return Result(VolumeCommand::Panning, y * 4 + 2);
        // These sub-commands have no volume-column form; forcing drops them.
        if(force && (x == 0x0 || x == 0x1 || x == 0x2 || x == 0xF))
            return Result(VolumeCommand::None, 0);
        return std::nullopt;
    case EffectCommand::FineVibrato:
        if(force || param == 0)
            return Result(VolumeCommand::VibratoDepth, 0);
        return std::nullopt;
    default:
        return std::nullopt;
    }
}
