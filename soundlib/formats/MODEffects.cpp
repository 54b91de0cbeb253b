/*
 * Translates note cells between the packed MOD form and the program's own notes and effect
 * commands. Import takes two steps on one cell: ReadMODCell splits the four bytes and leaves the
 * raw effect number in the command field, then ImportMODEffect replaces that number with an
 * EffectCommand. Export goes the other way on a loose command and parameter pair, rescaling some
 * parameters by the type of the source song and dropping what the target cannot hold. In both
 * directions the raw arpeggio number with parameter 0 stands for "no effect".
 */
#include "soundlib/formats/MODEffects.h"

#include "soundlib/model/PatternCell.h"
#include "soundlib/Sndfile.h"

#include <algorithm>

uint8_t ModPeriodToNote(uint32_t period)
{
    // Period 0 has to be caught before the search: it would match no positive entry and come out
    // as the table's last note.
    if (period == 0 || period == 0xFFF)
    {
        return 0;
    }
    // Relies on the table running from the longest period to the shortest, so the first entry not
    // above the period is its neighbour on the short side.
    const auto found = std::find_if(ModPeriodTable.begin(), ModPeriodTable.end(),
                                    [period](uint16_t entry) { return period >= entry; });
    // Shorter than every entry: clamped to the last note. A period longer than the first entry is
    // clamped too, through i == 0 below, which also keeps the i - 1 lookup inside the table.
    if (found == ModPeriodTable.end())
    {
        return kModPeriodTableFirstNote + ModPeriodTable.size() - 1;
    }
    const auto i = static_cast<uint8_t>(found - ModPeriodTable.begin());
    if (period == *found || i == 0)
    {
        return i + kModPeriodTableFirstNote;
    }
    // Between two entries: the nearer one wins, a tie goes to the shorter period.
    const uint32_t toLonger = ModPeriodTable[i - 1] - period, toShorter = period - *found;
    // With neighbours 428 and 404, for instance, period 420 is 8 from the longer and 16 from the
    // shorter, so it takes the note of 428, one index before the entry found. Neither difference
    // can wrap, because the search places the period strictly between the two entries.
    return toLonger < toShorter ? i + kModPeriodTableFirstNote - 1 : i + kModPeriodTableFirstNote;
}

void PatternCell::ReadMODCell(uint32_t bytes)
{
    // The first byte of the cell is the lowest of the value. For example 0x202CAC11 splits into
    // 0x11, 0xAC, 0x2C, 0x20: period 0x1AC (428), instrument 0x12 (18), raw effect 0xC, parameter
    // 0x20.
    const uint8_t b0 = bytes & 0xFF, b1 = (bytes >> 8) & 0xFF, b2 = (bytes >> 16) & 0xFF, b3 = bytes >> 24;
    note = ModPeriodToNote((uint32_t(b0 & 0x0F) << 8) | b1);
    // Only bit 4 of the first byte is taken for the instrument, so the result stays within 0 to
    // 31.
    instr = static_cast<uint8_t>((b2 >> 4) | (b0 & 0x10));
    // Not a real EffectCommand yet, just the raw nibble parked in the field until ImportMODEffect
    // runs.
    command = static_cast<EffectCommand>(b2 & 0x0F);
    param = b3;
}

// Run it exactly once per cell: a second pass would take the translated command for a raw number
// and map it again.
void PatternCell::ImportMODEffect()
{
    using E = EffectCommand;
    namespace R = ModRawEffect;
    const uint8_t raw = static_cast<uint8_t>(command);
    switch (raw)
    {
    case R::Arpeggio:
        command = param != 0 ? E::Arpeggio : E::None;
        break;
    case R::PortamentoUp:
        command = E::PortamentoUp;
        break;
    case R::PortamentoDown:
        command = E::PortamentoDown;
        break;
    case R::TonePortamento:
        command = E::TonePortamento;
        break;
    case R::Vibrato:
        command = E::Vibrato;
        break;
    case R::TonePortaVolSlide:
        command = E::TonePortaVolSlide;
        break;
    case R::VibratoVolSlide:
        command = E::VibratoVolSlide;
        break;
    case R::Tremolo:
        command = E::Tremolo;
        break;
    case R::Panning:
        command = E::SetPanning;
        break;
    case R::Offset:
        command = E::SampleOffset;
        break;
    case R::VolumeSlide:
        command = E::VolumeSlide;
        break;
    case R::PositionJump:
        command = E::PositionJump;
        break;
    case R::Volume:
        command = E::SetVolume;
        break;
    case R::PatternBreak:
        // Stored as two decimal digits.
        command = E::PatternBreak;
        // 0x25 becomes row 25. A low digit above 9 is still added, so 0x1F also gives 25; the
        // largest result, 165, fits the byte.
        param = static_cast<uint8_t>((param >> 4) * 10 + (param & 0x0F));
        break;
    case R::Extended:
        command = E::ModExtended;
        break;
    case R::SpeedTempo:
        command = param < 32 ? E::SetSpeed : E::SetTempo;
        break;
    case R::GlobalVolume:
        command = E::GlobalVolume;
        break;
    case R::GlobalVolumeSlide:
        command = E::GlobalVolumeSlide;
        break;
    case R::KeyOff:
        command = E::KeyOff;
        break;
    case R::EnvelopePosition:
        command = E::EnvelopePosition;
        break;
    case R::PanningSlide:
        command = E::PanningSlide;
        break;
    case R::Retrigger:
        command = E::Retrigger;
        break;
    case R::Tremor:
        command = E::Tremor;
        break;
    case R::XMExtended:
        command = E::ExtraFinePortamento;
        break; // XM's X: extra-fine slides and the X9x extras
    case R::Panbrello:
        command = E::Panbrello;
        break;
    case R::MidiMacro:
        command = E::MidiMacro;
        break;
    case R::SmoothMidiMacro:
        command = E::SmoothMidiMacro;
        break;
    case R::ParameterExtension:
        command = E::ParameterExtension;
        break;
    default:
        command = E::None;
        break; // the parameter stays
    }
}

namespace
{
bool HasFineSlidesInParameter(MODTYPE type)
{
    return (type & (MOD_TYPE_S3M | MOD_TYPE_IT | MOD_TYPE_STM | MOD_TYPE_NATIVE)) != 0;
}

// S3M/IT fine (Fx) and extra-fine (Ex) portamento parameters become ProTracker's E1x/E2x.
void ExportFinePortamento(MODTYPE songType, uint8_t base, uint8_t &command, uint8_t &param)
{
    // For other song types a value such as 0xF3 is an ordinary slide speed and must pass
    // unchanged.
    if (!HasFineSlidesInParameter(songType))
    {
        return;
    }
    if (param >= 0xE0 && param <= 0xEF)
    {
        command = ModRawEffect::Extended;
        // Extra-fine steps are a quarter of a fine step, so the low digit is divided by 4 and
        // rounded down: 0xE8 with base 0x10 gives 0x12, while 0xE3 gives 0x10.
        param = static_cast<uint8_t>(base + ((param >> 2) & 3));
    }
    else if (param >= 0xF0)
    {
        command = ModRawEffect::Extended;
        param = static_cast<uint8_t>(base + (param & 0x0F));
    }
}

// The high digit picks the subcommand, which S3M and MOD number differently in part; the low digit
// is its value and carries over. 0xB2, a pattern loop, becomes 0x62.
void ExportS3MExtended(uint8_t &command, uint8_t &param, bool compatibilityExport)
{
    namespace R = ModRawEffect;
    const uint8_t low = param & 0x0F;
    switch (param >> 4)
    {
    case 0x1:
        command = R::Extended, param = 0x30 | low;
        break;
    case 0x2:
        command = R::Extended, param = 0x50 | low;
        break;
    case 0x3:
        command = R::Extended, param = 0x40 | low;
        break;
    case 0x4:
        command = R::Extended, param = 0x70 | low;
        break;
    case 0xB:
        command = R::Extended, param = 0x60 | low;
        break;
    case 0x8:
        command = R::Extended;
        break;
    case 0x9:
        // The target format is not known here; the FirstXMOnly test at the end of ExportMODEffect
        // still applies to this result.
        command = compatibilityExport ? R::Arpeggio : R::XMExtended;
        param = compatibilityExport ? 0 : param;
        break;
    case 0x0:
    case 0xC:
    case 0xD:
    case 0xE:
    case 0xF:
        command = R::Extended;
        break;
    default:
        command = R::Arpeggio, param = 0;
        break;
    }
}
} // namespace

// On entry the command holds an EffectCommand value, on return a raw effect number. songType is
// the format the song has now, not the one being written.
void ExportMODEffect(MODTYPE songType, uint8_t &command, uint8_t &param, bool toXM, bool compatibilityExport)
{
    using E = EffectCommand;
    namespace R = ModRawEffect;
    // Commands the compatibility export cannot keep become "no effect".
    const auto extension = [&](uint8_t raw)
    {
        command = compatibilityExport ? R::Arpeggio : raw;
        if (compatibilityExport)
        {
            // The parameter must go as well, or the raw arpeggio number would play a real
            // arpeggio.
            param = 0;
        }
    };
    switch (static_cast<E>(command))
    {
    case E::None:
        command = R::Arpeggio, param = 0;
        break;
    case E::Arpeggio:
        command = R::Arpeggio;
        break;
    case E::PortamentoUp:
        command = R::PortamentoUp;
        ExportFinePortamento(songType, 0x10, command, param);
        break;
    case E::PortamentoDown:
        command = R::PortamentoDown;
        ExportFinePortamento(songType, 0x20, command, param);
        break;
    case E::TonePortamento:
        command = R::TonePortamento;
        break;
    case E::Vibrato:
        command = R::Vibrato;
        break;
    case E::TonePortaVolSlide:
        command = R::TonePortaVolSlide;
        break;
    case E::VibratoVolSlide:
        command = R::VibratoVolSlide;
        break;
    case E::Tremolo:
        command = R::Tremolo;
        break;
    case E::SetPanning:
        command = R::Panning;
        if (songType & MOD_TYPE_S3M)
        {
            if (param <= 0x80)
            {
                // S3M panning runs from 0 to 0x80 and is stretched to the full byte: 0x40 becomes
                // 0x80, and 0x80 would reach 256, hence the cap at 0xFF.
                param = static_cast<uint8_t>(std::min(param * 2, 0xFF));
            }
            else if (param == 0xA4)
            {
                // S3M surround: only XM's X91 can say it.
                const bool asXM = toXM && !compatibilityExport;
                command = asXM ? R::XMExtended : R::Arpeggio;
                param = asXM ? 0x91 : 0;
            }
        }
        break;
    case E::SampleOffset:
        command = R::Offset;
        break;
    case E::VolumeSlide:
        command = R::VolumeSlide;
        break;
    case E::PositionJump:
        command = R::PositionJump;
        break;
    case E::SetVolume:
        command = R::Volume;
        break;
    case E::PatternBreak:
        command = R::PatternBreak;
        // Back to decimal digits, undoing the import: row 25 is written as 0x25.
        param = static_cast<uint8_t>(((param / 10) << 4) | (param % 10));
        break;
    case E::Retrigger:
        command = R::Retrigger;
        break;
    case E::SetSpeed:
        // Speed and tempo share one raw effect, told apart by the value alone. Speed 40 is held at
        // 31, as it would otherwise be read back as a tempo; tempos below 32 are raised to 32 for
        // the same reason.
        command = R::SpeedTempo, param = std::min<uint8_t>(param, 31);
        break;
    case E::SetTempo:
        command = R::SpeedTempo, param = std::max<uint8_t>(param, 32);
        break;
    case E::Tremor:
        command = R::Tremor;
        break;
    case E::ModExtended:
        command = R::Extended;
        break;
    case E::S3MExtended:
        ExportS3MExtended(command, param, compatibilityExport);
        break;
    case E::GlobalVolume:
        command = R::GlobalVolume;
        break;
    case E::GlobalVolumeSlide:
        command = R::GlobalVolumeSlide;
        break;
    case E::KeyOff:
        command = R::KeyOff;
        break;
    case E::EnvelopePosition:
        command = R::EnvelopePosition;
        break;
    case E::PanningSlide:
        command = R::PanningSlide;
        break;
    case E::Panbrello:
        extension(R::Panbrello);
        break;
    case E::ExtraFinePortamento:
        command = R::XMExtended;
        // The compatibility export keeps the extra-fine slides X1x and X2x but drops the extras
        // from 0x30 up.
        if (compatibilityExport && param >= 0x30)
        {
            command = R::Arpeggio, param = 0;
        }
        break;
    case E::MidiMacro:
        extension(R::MidiMacro);
        break;
    case E::SmoothMidiMacro:
        extension(R::SmoothMidiMacro);
        break;
    case E::ParameterExtension:
        extension(R::ParameterExtension);
        break;
    default:
        command = R::Arpeggio, param = 0;
        break;
    }
    // Comes after the switch so that it covers the results of every case and helper. It depends on
    // the XM-only effects being numbered from FirstXMOnly upwards.
    if (command >= R::FirstXMOnly && !toXM)
    {
        command = R::Arpeggio, param = 0;
    }
}

// The leading :: in the call is needed, since this member's name hides the free function.
void CSoundFile::ExportMODEffect(uint8_t &command, uint8_t &param, bool toXM, bool compatibilityExport) const
{
    ::ExportMODEffect(GetType(), command, param, toXM, compatibilityExport);
}
