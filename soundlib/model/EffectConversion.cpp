// Moving pattern cells between the command sets of the module types, and the helpers the readers use to fit
// two effects into one cell. Cells come from files: every value is treated as arbitrary.

#include "soundlib/model/FormatSpecification.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/model/PatternCell.h"
#include "soundlib/Sndfile.h"

#include <algorithm>
#include <utility>

namespace
{
using EC = EffectCommand;
using VC = VolumeCommand;

// The masks overlap: the IT-like types also belong to the S3M-like family, so an IT or native cell
// goes through the family conversion and then its own step. STM and MTM are in neither family.
constexpr MODTYPE kS3MLike = MOD_TYPE_S3M | MOD_TYPE_IT | MOD_TYPE_NATIVE;
constexpr MODTYPE kMODLike = MOD_TYPE_MOD | MOD_TYPE_XM;
constexpr MODTYPE kITLike = MOD_TYPE_IT | MOD_TYPE_NATIVE;

// What each step needs to know about one conversion. It holds references, so it must not outlive
// the ConvertEffect call that builds it.
struct Conversion
{
    MODTYPE from, to;
    const FormatSpecification &target;
    const CSoundFile &song;

    bool FromAny(MODTYPE mask) const { return (from & mask) != 0; }
    bool ToAny(MODTYPE mask) const { return (to & mask) != 0; }
};

uint8_t Hi(uint8_t param)
{
    return param >> 4;
}
uint8_t Lo(uint8_t param)
{
    return param & 0x0F;
}
// Saturates instead of wrapping: 70 * 4 = 280 becomes 255, where a bare cast would give 24.
uint8_t Byte(unsigned value)
{
    return static_cast<uint8_t>(std::min(value, 255u));
}
// Volume-column values from files may exceed a nibble; shifting them into a parameter must not wrap.
uint8_t Nibble(uint8_t value)
{
    return std::min<uint8_t>(value, 0x0F);
}

void RemoveEffect(PatternCell &m)
{
    m.command = EC::None;
    m.param = 0;
}

void ClearVolumeColumn(PatternCell &m)
{
    m.volcmd = VC::None;
    m.vol = 0;
}

// Takes a wide parameter so that callers can pass sums and products unclamped. Arguments are
// evaluated before the cell changes, so a new parameter may be computed from the old one.
void SetEffect(PatternCell &m, EC command, unsigned param)
{
    m.command = command;
    m.param = Byte(param);
}

// Reduces MTM cells to what the MOD steps expect. E90 is dropped, and the vibrato depth in the low
// nibble is halved while the speed stays: 0x4A becomes 0x45.
void FromMTM(PatternCell &m)
{
    if (m.command == EC::ModExtended && m.param == 0x90)
        RemoveEffect(m);
    else if (m.command == EC::Vibrato)
        m.param = static_cast<uint8_t>((m.param & 0xF0) | ((Lo(m.param) >> 1) & 7));
}

// S3M panning runs from 0 to 128, with 0xA4 as a special value for surround; the other types use 0
// to 255.
void ConvertPanning(PatternCell &m, const Conversion &c)
{
    if (m.command != EC::SetPanning)
        return;
    if (c.to == MOD_TYPE_S3M)
    {
        // Rounds up, so 255 gives 128 and full right is kept.
        m.param = static_cast<uint8_t>((m.param + 1u) / 2u);
    }
    else if (c.from == MOD_TYPE_S3M)
    {
        // Surround has to be caught before the doubling, which would turn 0xA4 into plain panning
        // at 255. Going back, 128 doubles to 256 and is clamped to 255.
        if (m.param == 0xA4)
            SetEffect(m, c.ToAny(kS3MLike) ? EC::S3MExtended : EC::ExtraFinePortamento, 0x91);
        else
            m.param = Byte(m.param * 2u);
    }
}

// Replaces what the native format alone can hold with S3M-style commands, so that the family steps
// that follow have no special cases for it.
void FromNative(PatternCell &m, const Conversion &c)
{
    if (m.IsPcNote())
    {
        // A smooth event prefers the smooth macro and falls back to the plain one. If the target
        // has neither, the command stays None and the cell ends up empty.
        EC command = EC::None;
        const EC wanted = m.note == Notes::PCSmooth ? EC::SmoothMidiMacro : EC::MidiMacro;
        if (c.target.SupportsEffect(wanted))
            command = wanted;
        else if (c.target.SupportsEffect(EC::MidiMacro))
            command = EC::MidiMacro;
        // Scales 0..999 to the macro range 0..127: 500 gives 63 and 999 gives 127. The value is
        // read before SetEffect overwrites the cell, and the clamp keeps larger file values within
        // range.
        const unsigned value = std::min<unsigned>(m.GetValueEffectCol(), 999);
        SetEffect(m, command, command == EC::None ? 0 : value * 127u / 999u);
        m.note = Notes::None;
        m.instr = 0;
        ClearVolumeColumn(m);
        return;
    }
    // S7D to S7F become S7C. A combined delay and cut keeps just its high nibble as a note delay:
    // 0x35 becomes SD3, and the 5 is lost.
    if (m.command == EC::S3MExtended && Hi(m.param) == 0x7 && Lo(m.param) > 0xC)
        m.param = 0x7C;
    else if (m.command == EC::DelayCut)
        SetEffect(m, EC::S3MExtended, 0xD0u | Hi(m.param));
}

// X1y and X2y become the 0xE0 range of the normal slides, so X13 is a portamento up with 0xE3. The
// sub-commands 5, 6, 7, 9 and A have the same numbers in both sets, so there the command changes
// and the parameter stays.
void ConvertExtraFineToS3M(PatternCell &m, const Conversion &c)
{
    const uint8_t y = Lo(m.param);
    switch (Hi(m.param))
    {
    case 0x1:
        SetEffect(m, EC::PortamentoUp, 0xE0u | y);
        break;
    case 0x2:
        SetEffect(m, EC::PortamentoDown, 0xE0u | y);
        break;
    case 0x5:
    case 0x6:
    case 0x7:
    case 0x9:
    case 0xA:
        // S3M expresses surround as panning 0xA4. ITToS3M does the same for IT-like sources, but
        // XM and MOD cells do not pass through it.
        if (m.param == 0x91 && c.to == MOD_TYPE_S3M)
            SetEffect(m, EC::SetPanning, 0xA4);
        else
            m.command = EC::S3MExtended;
        break;
    default:
        break; // X3y, X4y and X8y keep their form; the target drops what it cannot store
    }
}

// First half of the way from MOD or XM to the S3M family. It may move a volume into the volume
// column, so it has to run before the target steps look at which column is free.
void MODLikeToS3MLike(PatternCell &m, const Conversion &c)
{
    const uint8_t x = Hi(m.param), y = Lo(m.param);
    switch (m.command)
    {
    case EC::Arpeggio:
        // Without a parameter this is an empty cell in MOD and XM, whereas S3M-like types would
        // repeat the last arpeggio.
        if (m.param == 0)
            RemoveEffect(m);
        break;
    case EC::PortamentoUp:
    case EC::PortamentoDown:
        // Parameters from 0xE0 up mean extra fine and fine slides in the S3M family, so a fast
        // slide of 0xF4 must stop at 0xDF to remain a normal slide.
        m.param = std::min<uint8_t>(m.param, 0xDF);
        break;
    case EC::SetVolume:
        // The volume goes to the volume column if that is empty or already holds a volume, which
        // the effect then replaces. With panning there, the two change places. Beside any other
        // volume command the effect stays put, and DropWhatTargetLacks decides about it.
        if (m.volcmd == VC::None || m.volcmd == VC::Volume)
        {
            m.volcmd = VC::Volume;
            m.vol = std::min<uint8_t>(m.param, 64);
            RemoveEffect(m);
        }
        else if (m.volcmd == VC::Panning)
        {
            // S8y has 16 positions; full right (64) must not spill over into S90, which switches surround off.
            const unsigned panning = std::min<unsigned>(m.vol / 4u, 15u);
            m.volcmd = VC::Volume;
            m.vol = std::min<uint8_t>(m.param, 64);
            SetEffect(m, EC::S3MExtended, 0x80u + panning);
        }
        break;
    case EC::ModExtended:
        m.ConvertExxToSxx();
        break;
    case EC::KeyOff:
        // A key-off at a tick becomes an off note delayed by that many ticks, taken from the low
        // nibble: K03 turns into a note with SD3. This needs the note column, so a cell that
        // already has a note is left alone.
        if (m.note == Notes::None)
        {
            m.note = c.to == MOD_TYPE_S3M ? Notes::NoteCut : Notes::KeyOff;
            if (m.param == 0)
                m.instr = 0;
            SetEffect(m, EC::S3MExtended, 0xD0u | y);
        }
        break;
    case EC::ExtraFinePortamento:
        ConvertExtraFineToS3M(m, c);
        break;
    case EC::PanningSlide:
        // The high nibble slides right and the low one left. Both become fine slides: 0x30 gives
        // 0xF3, and 0x03 gives 0x3F. The limit of 14 keeps the amount distinct from the 0xF that
        // marks a fine slide.
        if (x != 0)
            m.param = static_cast<uint8_t>(0xF0 + std::min<uint8_t>(x, 14));
        else
            m.param = static_cast<uint8_t>((std::min<uint8_t>(y, 14) << 4) + 0xF);
        break;
    default:
        break;
    }
}

// Turns fine slides into their Exy form: 0x3F becomes EA3 and 0xF3 becomes EB3. 0xFF matches the
// first test and so counts as a slide up. Normal slides have the same form in both families and
// are not touched.
void VolumeSlideToMOD(PatternCell &m)
{
    const uint8_t x = Hi(m.param), y = Lo(m.param);
    if (y == 0xF && x > 0)
        SetEffect(m, EC::ModExtended, 0xA0u | x);
    else if (x == 0xF && y > 0)
        SetEffect(m, EC::ModExtended, 0xB0u | y);
}

// Largely the reverse of ConvertExxToSxx. Sub-commands that exist only as XM's Xxy are written
// that way for MOD as well; DropWhatTargetLacks removes them if the target cannot hold them.
void S3MExtendedToMOD(PatternCell &m)
{
    const uint8_t y = Lo(m.param);
    switch (Hi(m.param))
    {
    case 0x1:
        SetEffect(m, EC::ModExtended, 0x30u | y);
        break;
    case 0x2:
        SetEffect(m, EC::ModExtended, 0x50u | y);
        break;
    case 0x3:
        SetEffect(m, EC::ModExtended, 0x40u | y);
        break;
    case 0x4:
        SetEffect(m, EC::ModExtended, 0x70u | y);
        break;
    case 0x7:
        RemoveEffect(m);
        break;
    case 0x8:
        // Spreads 16 positions over the full byte: 0 stays 0, 8 gives 136 and 15 gives 255.
        SetEffect(m, EC::SetPanning, y * 17u);
        break;
    case 0xB:
        SetEffect(m, EC::ModExtended, 0x60u | y);
        break;
    case 0x5:
    case 0x6:
    case 0x9:
    case 0xA:
        m.command = EC::ExtraFinePortamento;
        break;
    default:
        m.command = EC::ModExtended;
        break; // S0y, SCy..SFy
    }
}

// A note cut has no counterpart in MOD or XM and becomes volume 0. XM can put that in the volume
// column when an effect is present; for MOD it must go into the effect column, where it replaces
// whatever effect was there.
void S3MLikeNotesToMOD(PatternCell &m, const Conversion &c)
{
    if (m.note == Notes::NoteCut)
    {
        m.note = Notes::None;
        if (m.command == EC::None || c.to == MOD_TYPE_MOD)
        {
            SetEffect(m, EC::SetVolume, 0);
        }
        else
        {
            m.volcmd = VC::Volume;
            m.vol = 0;
        }
    }
    else if (m.note == Notes::Fade)
    {
        m.note = Notes::KeyOff;
    }
}

void S3MLikeToMODLike(PatternCell &m, const Conversion &c)
{
    // Has to come before the nibbles are read and the switch is entered, because it can replace
    // both command and parameter.
    S3MLikeNotesToMOD(m, c);
    const uint8_t x = Hi(m.param), y = Lo(m.param);
    switch (m.command)
    {
    case EC::PortamentoUp:
    case EC::PortamentoDown:
    {
        const bool up = m.command == EC::PortamentoUp;
        // 0xF0 and up are fine slides, which MOD and XM have as E1y and E2y. The extra fine ones
        // below them are a quarter of that size: XM stores them exactly, while MOD gets a fine
        // slide rounded up, so y = 5 gives 2 and y = 1 still gives 1.
        if (m.param >= 0xF0)
            SetEffect(m, EC::ModExtended, (up ? 0x10u : 0x20u) | y);
        else if (m.param >= 0xE0 && c.to == MOD_TYPE_XM)
            SetEffect(m, EC::ExtraFinePortamento, (up ? 0x10u : 0x20u) | y);
        else if (m.param >= 0xE0)
            SetEffect(m, EC::ModExtended, (up ? 0x10u : 0x20u) | std::min((y + 3u) / 4u, 7u));
        break;
    }
    case EC::TonePortaVolSlide:
    case EC::VibratoVolSlide:
        // The combined commands cannot carry a fine slide here. The slide takes the effect column,
        // and the portamento or vibrato continues from the volume column with value 0, if that
        // column is free. This must be done first, as VolumeSlideToMOD overwrites the command
        // being tested.
        if (m.volcmd == VC::None && ((y == 0xF && x > 0) || (x == 0xF && y > 0)))
        {
            m.volcmd = m.command == EC::TonePortaVolSlide ? VC::TonePortamento : VC::VibratoDepth;
            m.vol = 0;
        }
        VolumeSlideToMOD(m);
        break;
    case EC::VolumeSlide:
        VolumeSlideToMOD(m);
        break;
    case EC::Retrigger:
        // A zero high nibble would recall an earlier volume change in XM; 8 stands for no change,
        // so 0x03 becomes 0x83. For MOD, ToMOD later keeps just the low nibble.
        if (x == 0 && y > 0)
            m.param = static_cast<uint8_t>(0x80 | y);
        break;
    case EC::SetTempo:
        // Values below 0x20 are tempo slides in the S3M family. They must go now, or
        // SpeedAndTempoToMODLike would raise them to a fixed tempo of 32.
        if (m.param < 0x20)
            RemoveEffect(m);
        break;
    case EC::S3MExtended:
        S3MExtendedToMOD(m);
        break;
    case EC::PanningSlide:
        // Fine slides map back exactly, 0x3F to 0x03. Normal slides keep their direction but not
        // their amount, and become the strongest slide that way.
        if (y == 0xF && x > 0)
            m.param = x;
        else if (x == 0xF && y > 0)
            m.param = static_cast<uint8_t>(y << 4);
        else
            m.param = y > 0 ? 0xF0 : (x > 0 ? 0x0F : 0);
        break;
    default:
        break;
    }
}

// Scales 0..128 to 0..64, rounding up so that 1 does not turn silent; larger values count as 128.
uint8_t ConvertGlobalVolumeDown(uint8_t param)
{
    return static_cast<uint8_t>((std::min<unsigned>(param, 128) + 1) / 2);
}

// Runs after panning has been scaled, so the values written here are already S3M's own: 0x40 is
// the centre, used for surround off, and 0xA4 is surround.
void ITToS3M(PatternCell &m)
{
    if (m.note == Notes::KeyOff || m.note == Notes::Fade)
        m.note = Notes::NoteCut;
    if (m.command == EC::S3MExtended)
    {
        if (Hi(m.param) == 0x7)
            RemoveEffect(m);
        else if (m.param == 0x90)
            SetEffect(m, EC::SetPanning, 0x40);
        else if (m.param == 0x91)
            SetEffect(m, EC::SetPanning, 0xA4);
    }
    else if (m.command == EC::GlobalVolume)
    {
        m.param = ConvertGlobalVolumeDown(m.param);
    }
}

// XM's vibrato is twice as deep per step. Halving rounds up, so depth 1 stays audible as 1 and 15
// gives 8; XMToIT doubles it again and stops at 15.
void ITToXM(PatternCell &m)
{
    if (m.command == EC::Vibrato)
        m.param = static_cast<uint8_t>((m.param & 0xF0) | ((Lo(m.param) + 1) / 2));
    else if (m.command == EC::GlobalVolume)
        m.param = ConvertGlobalVolumeDown(m.param);
}

void XMToIT(PatternCell &m)
{
    if (m.command == EC::Vibrato)
        m.param = static_cast<uint8_t>((m.param & 0xF0) | std::min(Lo(m.param) * 2, 15));
    else if (m.command == EC::GlobalVolume)
        m.param = static_cast<uint8_t>(std::min<unsigned>(m.param, 64) * 2);
}

// MOD and XM store speed and tempo in one command, told apart by value: below 32 is speed. Without
// these limits a speed of 40 would be read back as a tempo.
void SpeedAndTempoToMODLike(PatternCell &m)
{
    if (m.command == EC::SetSpeed)
        m.param = std::min<uint8_t>(m.param, 31);
    else if (m.command == EC::SetTempo)
        m.param = std::max<uint8_t>(m.param, 32);
}

void FromMOD(PatternCell &m)
{
    // MOD has no memory for the slide in these commands, so a zero parameter means no slide at
    // all. The plain command says that in types where zero would recall the last slide.
    if (m.command == EC::TonePortaVolSlide && m.param == 0)
        m.command = EC::TonePortamento;
    else if (m.command == EC::VibratoVolSlide && m.param == 0)
        m.command = EC::Vibrato;
    else if ((m.command == EC::ModExtended || m.command == EC::S3MExtended) && m.param >= 0xF0)
        RemoveEffect(m);
}

// MOD has no volume column: what it holds moves into an empty effect column or is lost.
void VolumeColumnToMODEffect(PatternCell &m)
{
    const unsigned v = m.vol;
    switch (m.volcmd)
    {
    case VC::Volume:
        SetEffect(m, EC::SetVolume, v);
        break;
    case VC::Panning:
        // Volume column panning runs from 0 to 64: 32 gives 128, and 64 gives 255.
        SetEffect(m, EC::SetPanning, v >= 64 ? 255u : v * 4u);
        break;
    case VC::VolSlideUp:
        SetEffect(m, EC::VolumeSlide, Nibble(m.vol) << 4);
        break;
    case VC::VolSlideDown:
        SetEffect(m, EC::VolumeSlide, Nibble(m.vol));
        break;
    case VC::FineVolUp:
        SetEffect(m, EC::ModExtended, 0xA0u | Nibble(m.vol));
        break;
    case VC::FineVolDown:
        SetEffect(m, EC::ModExtended, 0xB0u | Nibble(m.vol));
        break;
    case VC::VibratoSpeed:
        SetEffect(m, EC::Vibrato, Nibble(m.vol) << 4);
        break;
    case VC::VibratoDepth:
        SetEffect(m, EC::Vibrato, Nibble(m.vol));
        break;
    case VC::TonePortamento:
        SetEffect(m, EC::TonePortamento, v * 4u);
        break;
    case VC::PortaUp:
        SetEffect(m, EC::PortamentoUp, v * 4u);
        break;
    case VC::PortaDown:
        SetEffect(m, EC::PortamentoDown, v * 4u);
        break;
    default:
        break;
    }
}

void ToMOD(PatternCell &m)
{
    // With the effect column free, the note becomes volume 0. Beside a note delay it becomes a cut
    // at the same tick, ED3 turning into EC3. Other effects win, and the note is lost.
    if (m.IsSpecialNote())
    {
        m.note = Notes::None;
        if (m.command == EC::None)
        {
            SetEffect(m, EC::SetVolume, 0);
            ClearVolumeColumn(m);
        }
        else if (m.command == EC::ModExtended && Hi(m.param) == 0xD)
        {
            m.param = static_cast<uint8_t>(0xC0 | Lo(m.param));
        }
    }
    if (m.command == EC::Retrigger)
        SetEffect(m, EC::ModExtended, 0x90u | Lo(m.param));
    else if (m.command == EC::ModExtended && Hi(m.param) == 0xF)
        RemoveEffect(m);
    // Tested only after the removal above, since a dropped EFy frees the effect column for the
    // volume command.
    if (m.command == EC::None)
        VolumeColumnToMODEffect(m);
    ClearVolumeColumn(m);
}

// Moves volume commands other than volume and panning into a free effect column. If the column is
// taken, nothing moves, and DropWhatTargetLacks deals with the rest.
void ToS3M(PatternCell &m)
{
    if (m.command != EC::None)
        return;
    const unsigned v = m.vol;
    const unsigned n = Nibble(m.vol);
    switch (m.volcmd)
    {
    case VC::VolSlideUp:
        SetEffect(m, EC::VolumeSlide, n << 4);
        break;
    case VC::VolSlideDown:
        SetEffect(m, EC::VolumeSlide, n);
        break;
    case VC::FineVolUp:
        // The 0xF in one nibble marks the slide as fine: 3 up gives 0x3F and 3 down gives 0xF3.
        SetEffect(m, EC::VolumeSlide, (n << 4) + 0xF);
        break;
    case VC::FineVolDown:
        SetEffect(m, EC::VolumeSlide, 0xF0 + n);
        break;
    case VC::VibratoSpeed:
        SetEffect(m, EC::Vibrato, n << 4);
        break;
    case VC::VibratoDepth:
        SetEffect(m, EC::Vibrato, n);
        break;
    case VC::PanSlideLeft:
        SetEffect(m, EC::PanningSlide, n << 4);
        break;
    case VC::PanSlideRight:
        SetEffect(m, EC::PanningSlide, n);
        break;
    case VC::TonePortamento:
        SetEffect(m, EC::TonePortamento, v * 4);
        break;
    case VC::PortaUp:
        SetEffect(m, EC::PortamentoUp, v * 4);
        break;
    case VC::PortaDown:
        SetEffect(m, EC::PortamentoDown, v * 4);
        break;
    default:
        return;
    }
    ClearVolumeColumn(m);
}

void ToXM(PatternCell &m)
{
    const bool noteDelay = m.command == EC::ModExtended && Hi(m.param) == 0xD;
    // A delay with no note to delay is removed, which also frees the effect column for the volume
    // command below. A delayed special note becomes XM's key-off effect: ED4 gives K04 and an
    // empty note.
    if (noteDelay && m.note == Notes::None)
    {
        RemoveEffect(m);
    }
    else if (m.IsSpecialNote())
    {
        m.instr = 0;
        if (noteDelay)
        {
            SetEffect(m, EC::KeyOff, Lo(m.param));
            m.note = Notes::None;
        }
    }
    if (m.command != EC::None)
        return;
    switch (m.volcmd)
    {
    case VC::TonePortamento:
        // The value is an index, not a speed: 5 gives 32. The clamp keeps file values inside the
        // ten-entry table.
        SetEffect(m, EC::TonePortamento, kVolumeTonePortamentoSpeeds[std::min<uint8_t>(m.vol, 9)]);
        break;
    case VC::PortaUp:
        SetEffect(m, EC::PortamentoUp, m.vol * 4u);
        break;
    case VC::PortaDown:
        SetEffect(m, EC::PortamentoDown, m.vol * 4u);
        break;
    default:
        return;
    }
    ClearVolumeColumn(m);
}

void ToIT(PatternCell &m, const Conversion &c)
{
    // The volume commands of other types that the IT column lacks or scales differently move to a
    // free effect column. A tone portamento of 3 becomes 0x30. Cells from IT-like types already
    // fit and skip this.
    if (!c.FromAny(kITLike) && m.command == EC::None)
    {
        bool converted = true;
        switch (m.volcmd)
        {
        case VC::VibratoSpeed:
            SetEffect(m, EC::Vibrato, Nibble(m.vol) << 4);
            break;
        case VC::PanSlideLeft:
            SetEffect(m, EC::PanningSlide, Nibble(m.vol) << 4);
            break;
        case VC::PanSlideRight:
            SetEffect(m, EC::PanningSlide, Nibble(m.vol));
            break;
        case VC::TonePortamento:
            SetEffect(m, EC::TonePortamento, Nibble(m.vol) << 4);
            break;
        default:
            converted = false;
            break;
        }
        if (converted)
            ClearVolumeColumn(m);
    }
    // These commands take a single digit in the IT volume column, so whatever remained there is
    // limited to 9.
    switch (m.volcmd)
    {
    case VC::VolSlideUp:
    case VC::VolSlideDown:
    case VC::FineVolUp:
    case VC::FineVolDown:
    case VC::VibratoDepth:
    case VC::TonePortamento:
    case VC::PortaUp:
    case VC::PortaDown:
    case VC::Offset:
        m.vol = std::min<uint8_t>(m.vol, 9);
        break;
    default:
        break;
    }
}

// The sample a cell would play: through the instrument's note map when the number names an instrument,
// else the number itself as a sample. 0 when there is none.
SAMPLEINDEX FindCellSample(const PatternCell &m, const CSoundFile &song)
{
    if (m.instr == 0)
        return 0;
    // The instrument number is checked before it is used as an index, and IsNote keeps note - 1
    // inside the map. An empty instrument slot falls through to the sample lookup. The map's
    // result is checked too, as callers index the sample array with it.
    if (m.instr <= song.GetNumInstruments() && m.IsNote() && song.m_Instruments[m.instr] != nullptr)
    {
        const SAMPLEINDEX sample = song.m_Instruments[m.instr]->m_SampleMap[m.note - 1];
        return sample < kMaxSamples ? sample : 0;
    }
    return m.instr <= song.GetNumSamples() ? m.instr : 0;
}

void VolumeOffsetToEffect(PatternCell &m, const Conversion &c)
{
    if (m.volcmd != VC::Offset || c.target.SupportsVolumeEffect(VC::Offset))
        return;
    // The move may overwrite an effect that the target cannot hold, since that one would be
    // dropped anyway. This is why the step runs before DropWhatTargetLacks.
    if (m.command != EC::None && c.target.SupportsEffect(m.command))
        return;
    unsigned param = m.vol * 8u;
    if (m.vol >= 1 && m.vol <= 9)
    {
        if (const SAMPLEINDEX sample = FindCellSample(m, c.song); sample != 0)
        {
            // Cue points are numbered from 1. The offset effect counts in units of 256 samples, so
            // the cue is rounded to the nearest unit: 1000 gives 4. With no sample found, the
            // estimate from the column value stands.
            const uint64_t cue = c.song.m_Samples[sample].m_CuePoints[m.vol - 1];
            param = static_cast<unsigned>(std::min<uint64_t>((cue + 128) / 256, 255));
        }
    }
    SetEffect(m, EC::SampleOffset, param);
    ClearVolumeColumn(m);
}

// Last step of every conversion. Earlier steps may leave commands that the target does not know
// and rely on this one to remove them, so nothing that writes to the cell should follow it.
void DropWhatTargetLacks(PatternCell &m, const Conversion &c)
{
    if ((m.command == EC::ReverseOffset || m.command == EC::OffsetPercentage) && !c.target.SupportsEffect(m.command))
        m.command = EC::SampleOffset;

    if (m.IsSpecialNote())
    {
        bool storable = false;
        switch (m.note)
        {
        case Notes::NoteCut:
            storable = c.target.hasNoteCut;
            break;
        case Notes::KeyOff:
            storable = c.target.hasNoteOff;
            break;
        case Notes::Fade:
            storable = c.target.hasNoteFade;
            break;
        default:
            storable = c.to == MOD_TYPE_NATIVE;
            break; // parameter-control events
        }
        if (!storable)
            m.note = Notes::None;
    }
    else if (m.note != Notes::None && (m.note < c.target.noteMin || m.note > c.target.noteMax))
    {
        m.note = Notes::None;
    }

    if (!c.target.SupportsEffect(m.command))
        m.command = EC::None;
    if (!c.target.SupportsVolumeEffect(m.volcmd))
        m.volcmd = VC::None;
}
} // namespace

// Converts the cell in place, in stages: source quirks are normalised, then the cell crosses
// between the MOD and S3M families, then steps for single type pairs adjust ranges, then the
// target step moves volume commands into a free effect column, and finally the unsupported remains
// are dropped. For example, a native delay and cut of 0x35 going to MOD becomes SD3, then ED3.
// Later stages build on the forms that earlier ones produce, so the order matters.
void PatternCell::ConvertEffect(MODTYPE fromType, MODTYPE toType, const CSoundFile &song)
{
    if (fromType == toType)
        return;
    if (fromType == MOD_TYPE_MTM)
    {
        FromMTM(*this);
        fromType = MOD_TYPE_MOD;
    }
    if (fromType == MOD_TYPE_STM && command == EC::SetSpeed)
    {
        // Scream Tracker 2 keeps the speed in the high nibble (the byte as a whole also sets the tempo, which
        // no other format's speed command can carry).
        param = static_cast<uint8_t>(std::max(param >> 4, 1));
    }
    // Built only now because it copies fromType, which MTM cells have just had changed to MOD.
    const Conversion c{fromType, toType, ModSpecs::ForType(toType), song};

    // Must precede the other steps. Some of them write panning already in the target's scale, and
    // 0xA4 for surround would be halved to 0x52 here.
    ConvertPanning(*this, c);
    if (command == EC::SmoothMidiMacro && !c.target.SupportsEffect(EC::SmoothMidiMacro) &&
        c.target.SupportsEffect(EC::MidiMacro))
        command = EC::MidiMacro;
    if (c.from == MOD_TYPE_NATIVE)
        FromNative(*this, c);
    if (c.FromAny(kMODLike) && c.ToAny(kS3MLike))
        MODLikeToS3MLike(*this, c);
    else if (c.FromAny(kS3MLike) && c.ToAny(kMODLike))
        S3MLikeToMODLike(*this, c);
    if (c.FromAny(kITLike) && c.to == MOD_TYPE_S3M)
        ITToS3M(*this);
    if (c.FromAny(kITLike) && c.to == MOD_TYPE_XM)
        ITToXM(*this);
    if (c.from == MOD_TYPE_XM && c.ToAny(kITLike))
        XMToIT(*this);
    if (c.ToAny(kMODLike))
        SpeedAndTempoToMODLike(*this);
    if (c.from == MOD_TYPE_MOD)
        FromMOD(*this);

    if (c.to == MOD_TYPE_MOD)
        ToMOD(*this);
    else if (c.to == MOD_TYPE_S3M)
        ToS3M(*this);
    else if (c.to == MOD_TYPE_XM)
        ToXM(*this);
    else if (c.ToAny(kITLike))
        ToIT(*this, c);

    VolumeOffsetToEffect(*this, c);
    DropWhatTargetLacks(*this, c);
}

// Rewrites a MOD extended command in S3M form and leaves other commands alone. Also called by
// MODLikeToS3MLike.
void PatternCell::ConvertExxToSxx()
{
    if (command != EC::ModExtended)
        return;
    const uint8_t y = Lo(param);
    switch (Hi(param))
    {
    case 0x0:
        RemoveEffect(*this);
        break;
    case 0x1:
        SetEffect(*this, EC::PortamentoUp, 0xF0u + y);
        break;
    case 0x2:
        SetEffect(*this, EC::PortamentoDown, 0xF0u + y);
        break;
    case 0x3:
        SetEffect(*this, EC::S3MExtended, 0x10u + y);
        break;
    case 0x4:
        // Just the two low bits select the waveform, so E46 becomes S32.
        SetEffect(*this, EC::S3MExtended, 0x30u + (y & 3));
        break;
    case 0x5:
        SetEffect(*this, EC::S3MExtended, 0x20u + y);
        break;
    case 0x6:
        SetEffect(*this, EC::S3MExtended, 0xB0u + y);
        break;
    case 0x7:
        SetEffect(*this, EC::S3MExtended, 0x40u + (y & 3));
        break;
    case 0x8:
        SetEffect(*this, EC::S3MExtended, 0x80u + y);
        break;
    case 0x9:
        SetEffect(*this, EC::Retrigger, y);
        break;
    case 0xA:
        // EA0 does nothing, but its converted form 0x0F would be a slide down by 15. Likewise EB0
        // would become 0xF0, a slide up by 15.
        if (y == 0)
            RemoveEffect(*this);
        else
            SetEffect(*this, EC::VolumeSlide, (y << 4) + 0xFu);
        break;
    case 0xB:
        if (y == 0)
            RemoveEffect(*this);
        else
            SetEffect(*this, EC::VolumeSlide, 0xF0u + y);
        break;
    case 0xC:
        // A cut at tick 0 becomes a note cut in the note column, replacing any note the cell had.
        if (y == 0)
        {
            note = Notes::NoteCut;
            RemoveEffect(*this);
        }
        else
        {
            SetEffect(*this, EC::S3MExtended, 0xC0u + y);
        }
        break;
    case 0xD:
        if (y == 0)
            RemoveEffect(*this);
        else
            SetEffect(*this, EC::S3MExtended, 0xD0u + y);
        break;
    default:
        SetEffect(*this, EC::S3MExtended, param);
        break; // EEy, EFy
    }
}

bool PatternCell::AffectsWholeRow() const
{
    const uint8_t x = Hi(param);
    switch (command)
    {
    case EC::PositionJump:
    case EC::PatternBreak:
    case EC::SetSpeed:
    case EC::SetTempo:
    case EC::GlobalVolume:
    case EC::GlobalVolumeSlide:
    case EC::MidiMacro:
    case EC::SmoothMidiMacro:
    case EC::EchoControl:
        return true;
    case EC::ModExtended:
        // The first test covers E0y; the others are the pattern loop and the pattern delay.
        return param <= 0x0F || x == 0x6 || x == 0xE;
    case EC::S3MExtended:
    case EC::ExtraFinePortamento:
        return x == 0x6 || x == 0x9 || x == 0xB || x == 0xE;
    default:
        return false;
    }
}

// Tries to express two effects as one, in either order. On success the result is in c1 and p1 and
// c2 is None; p2 keeps its old value and means nothing. On failure all four are unchanged.
bool PatternCell::MergeIntoCombinedEffect(EffectCommand &c1, uint8_t &p1, EffectCommand &c2, uint8_t &p2)
{
    const auto combined = [](EffectCommand with)
    { return with == EC::Vibrato ? EC::VibratoVolSlide : EC::TonePortaVolSlide; };
    const auto isPartner = [](EffectCommand c) { return c == EC::Vibrato || c == EC::TonePortaVolSlide; };
    // The combined command has room for the slide's parameter only, so the partner's must be zero.
    // A slide of 0x04 with vibrato 0x00 becomes a vibrato with volume slide, parameter 0x04.
    if (c1 == EC::VolumeSlide && isPartner(c2) && p2 == 0)
    {
        c1 = combined(c2);
        c2 = EC::None;
        return true;
    }
    if (isPartner(c1) && p1 == 0 && c2 == EC::VolumeSlide)
    {
        c1 = combined(c1);
        p1 = p2;
        c2 = EC::None;
        return true;
    }
    // S9F plays the sample backwards; with an offset beside it, the pair becomes one reverse
    // offset that keeps the offset's parameter.
    if (c1 == EC::SampleOffset && c2 == EC::S3MExtended && p2 == 0x9F)
    {
        c1 = EC::ReverseOffset;
        c2 = EC::None;
        return true;
    }
    if (c1 == EC::S3MExtended && p1 == 0x9F && c2 == EC::SampleOffset)
    {
        c1 = EC::ReverseOffset;
        p1 = p2;
        c2 = EC::None;
        return true;
    }
    return false;
}

namespace
{
// Which effect survives when two cannot share a cell: the one later in this list. Each volume slide sits just
// before the volume command it belongs to.
constexpr EffectCommand kEffectPriority[] = {
    EC::None,
    EC::DummyCommand,
    EC::ParameterExtension,
    EC::EnvelopePosition,
    EC::KeyOff,
    EC::Tremolo,
    EC::FineVibrato,
    EC::Vibrato,
    EC::ExtraFinePortamento,
    EC::Panbrello,
    EC::S3MExtended,
    EC::ModExtended,
    EC::DelayCut,
    EC::MidiMacro,
    EC::SmoothMidiMacro,
    EC::PanningSlide,
    EC::SetPanning,
    EC::NoteSlideUpRetrigger,
    EC::NoteSlideUp,
    EC::NoteSlideDownRetrigger,
    EC::NoteSlideDown,
    EC::PortamentoUp,
    EC::PortamentoDown,
    EC::VolumeSlide,
    EC::VibratoVolSlide,
    EC::SetVolume,
    EC::ReverseOffset,
    EC::OffsetPercentage,
    EC::SampleOffset,
    EC::Tremor,
    EC::Retrigger,
    EC::Arpeggio,
    EC::TonePortamento,
    EC::TonePortaVolSlide,
    EC::EchoControl,
    EC::ChannelVolumeSlide,
    EC::ChannelVolume,
    EC::GlobalVolumeSlide,
    EC::GlobalVolume,
    EC::SetTempo,
    EC::SetSpeed,
    EC::PositionJump,
    EC::PatternBreak,
};
// Catches a new command missing from the list, but not one listed twice in place of another; the
// one left out would then rank like None.
static_assert(std::size(kEffectPriority) == kEffectCommandCount);

// Takes a raw number because MergeEffectPair works on bytes. Unknown numbers rank lowest, equal to
// None.
size_t PriorityOf(uint8_t command)
{
    const auto *found =
        std::find(std::begin(kEffectPriority), std::end(kEffectPriority), static_cast<EffectCommand>(command));
    return found == std::end(kEffectPriority) ? 0 : static_cast<size_t>(found - std::begin(kEffectPriority));
}
} // namespace

bool PatternCell::TakesPriorityOver(EffectCommand a, EffectCommand b)
{
    return PriorityOf(static_cast<uint8_t>(a)) > PriorityOf(static_cast<uint8_t>(b));
}

// Fits two effects into a volume column and an effect column. On success c1 no longer holds an
// effect number but a volume command number, which is why these are bytes and not enums; c2 is the
// remaining effect.
bool PatternCell::MergeEffectPair(uint8_t &c1, uint8_t &p1, uint8_t &c2, uint8_t &p2)
{
    // Each effect is tried once without force, then each once with it, so a forced conversion is
    // used only if neither effect converts freely. After four failures the swaps cancel out and
    // the pair is back in its original order.
    for (int attempt = 0; attempt < 4; attempt++)
    {
        const bool force = attempt >= 2;
        if (const auto volume = ConvertToVolumeCommand(static_cast<EffectCommand>(c1), p1, force))
        {
            c1 = static_cast<uint8_t>(volume->volcmd);
            p1 = volume->vol;
            return true;
        }
        std::swap(c1, c2);
        std::swap(p1, p2);
    }
    // Only one effect can stay, and it goes to the second slot. On equal rank the second effect is
    // kept.
    if (PriorityOf(c1) > PriorityOf(c2))
    {
        c2 = c1;
        p2 = p1;
    }
    c1 = 0;
    p1 = 0;
    return false;
}

// Writes both columns even when it returns false; the volume column is then empty and the effect
// column holds the effect that ranked higher. Note and instrument are not touched.
bool PatternCell::SetEffectPair(EffectCommand c1, uint8_t p1, EffectCommand c2, uint8_t p2)
{
    uint8_t first = static_cast<uint8_t>(c1), second = static_cast<uint8_t>(c2);
    const bool keptBoth = MergeEffectPair(first, p1, second, p2);
    volcmd = static_cast<VolumeCommand>(first);
    vol = p1;
    command = static_cast<EffectCommand>(second);
    param = p2;
    return keptBoth;
}
