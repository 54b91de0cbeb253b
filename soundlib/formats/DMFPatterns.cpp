// X-Tracker tracks into patterns: effect speeds given as fractions of a row become ticks at the speed in force,
// tempo in ticks or beats per minute becomes speed and tempo commands, waveforms and offset pages become the
// commands that select them on the row before, and repeated parameters become effect memory.

#include "soundlib/formats/DMFPatterns.h"

#include "soundlib/model/Pattern.h"
#include "soundlib/model/PatternCell.h"
#include "soundlib/Sndfile.h"

#include <algorithm>

namespace
{

using E = EffectCommand;

// An effect on its way from the track data to a cell. TrackEventConverter fills up to three of
// these for an event, and only FitEffects decides which of them reach the cell, so a slot left at
// None costs nothing.
struct Effect
{
    E command = E::None;
    uint8_t param = 0;
    bool empty() const { return command == E::None; }
};

// A fraction p/255 of a row, in ticks.
uint8_t RowFraction(uint8_t speed, uint8_t p)
{
    // The result is capped at 15 because callers put it in the low nibble of an extended command.
    // At speed 6, p = 128 gives 768 / 255 = 3 ticks; a small p can round down to 0, which callers
    // handle themselves.
    return static_cast<uint8_t>(std::min(speed * p / 255, 15));
}

uint8_t PortamentoSpeed(uint8_t speed, uint8_t p)
{
    if (p == 0)
        return 0;
    // A coarse slide acts on each tick but the first, so the distance for the row is divided by
    // speed - 1: at speed 6, p = 40 becomes 8 per tick. Distances up to 15 go out as one fine
    // slide instead, so p = 10 becomes 0xFA.
    if (p > 15 && speed >= 2)
        return static_cast<uint8_t>(std::max(p / (speed - 1), 1));
    return static_cast<uint8_t>(0xF0 | p);
}

uint8_t TonePortamentoSpeed(uint8_t speed, uint8_t p)
{
    if (p == 0)
        return 0;
    // Small distances are divided here too, unlike in PortamentoSpeed, with 1 as the least step:
    // at speed 6, p = 3 gives 3 / 5 = 0 and is raised to 1, since 0 would recall the effect
    // memory.
    if (speed >= 2)
        return static_cast<uint8_t>(std::max(p / (speed - 1), 1));
    return static_cast<uint8_t>(0xF0 | p);
}

// Vibrato, tremolo and panbrello: the high nibble is the period in rows.
uint8_t OscillatorParam(uint8_t speed, uint8_t p)
{
    // The speed must not be 0 here; SpeedAndTempo stores only 1 to 255, which keeps the division
    // valid, and a period nibble of 0 counts as 1 for the same reason. At speed 6, p = 0x24 gives
    // 128 / (6 * 2) = 10 and depth 4, so 0xA4.
    const int x = std::clamp(128 / (speed * std::max(p >> 4, 1)), 1, 15);
    const int y = std::max(p & 0x0F, 1);
    return static_cast<uint8_t>((x << 4) | y);
}

uint8_t TremorParam(uint8_t speed, uint8_t p)
{
    // Each nibble is a fraction of the row in fifteenths, turned into at least one tick. At speed
    // 6, p = 0x84 gives 48 / 15 = 3 ticks on and 24 / 15 = 1 tick off, so 0x31.
    const int on = std::clamp((p >> 4) * speed / 15, 1, 15);
    const int off = std::clamp((p & 0x0F) * speed / 15, 1, 15);
    return static_cast<uint8_t>((on << 4) | off);
}

uint8_t SlideParam(uint8_t speed, uint8_t p, bool up)
{
    // The 0..255 amount is first scaled to the 0..63 volume range. Small amounts become one fine
    // slide: p = 24 gives q = 6, so 0x6F up or 0xF6 down. Larger ones are spread over speed - 1
    // ticks, rounded up: at speed 6, p = 100 gives q = 25 and 29 / 5 = 5, so 0x50 up or 0x05 down.
    const int q = p >> 2;
    int x;
    bool fine;
    if (q <= 1)
        x = 1, fine = true;
    else if (q < 15 || speed < 2)
        x = q, fine = true;
    else
        x = std::max((q - 2 + speed) / (speed - 1), 1), fine = false;
    x &= 0x0F;
    if (up)
        return static_cast<uint8_t>(fine ? ((x << 4) | 0x0F) : (x << 4));
    return static_cast<uint8_t>(fine ? (0xF0 | x) : x);
}

// DMFUseEffectMemory treats these three commands as one family with a common memory, so a match or
// a conflict may come from any of them.
bool IsPortamento(E c)
{
    return c == E::PortamentoUp || c == E::PortamentoDown || c == E::TonePortamento;
}
bool IsVolumeSlide(E c)
{
    // The combined commands belong here because their parameter is a volume slide too.
    return c == E::VolumeSlide || c == E::TonePortaVolSlide || c == E::VibratoVolSlide;
}

// Clears the parameter when the same effect memory above already holds it.
void DMFUseEffectMemory(const Pattern &pattern, uint32_t row, CHANNELINDEX channel, E command, uint8_t &param)
{
    if (command == E::None || param == 0 || row == 0)
        return;
    // The search goes from the row above up to row 0 of this pattern and no further, so a
    // parameter set in an earlier pattern is not relied on. Rows with unrelated commands are
    // passed over.
    for (uint32_t r = row; r-- > 0;)
    {
        const PatternCell &cell = pattern.GetCell(r, channel);
        bool same = cell.command == command;
        if (IsPortamento(command) && IsPortamento(cell.command))
        {
            // Parameters from 0xE0 up are fine slides or the 0xFF used for immediate tone
            // portamento. The search gives up there and the new parameter stays written out, even
            // if it is the same value.
            if (cell.param >= 0xE0)
                return;
            same = true;
        }
        else if (IsVolumeSlide(command) && IsVolumeSlide(cell.command))
            same = true;
        // A portamento in the volume column may have changed the memory, so what stands above it
        // no longer tells what would be recalled. A zero value there does not stop the search.
        if (IsPortamento(command) &&
            (cell.volcmd == VolumeCommand::TonePortamento || cell.volcmd == VolumeCommand::PortaUp ||
             cell.volcmd == VolumeCommand::PortaDown) &&
            cell.vol != 0)
            return;
        // The same caution for volume slides: a nonzero one in the volume column ends the search
        // with the parameter kept.
        if (IsVolumeSlide(command) &&
            (cell.volcmd == VolumeCommand::VolSlideUp || cell.volcmd == VolumeCommand::VolSlideDown ||
             cell.volcmd == VolumeCommand::FineVolUp || cell.volcmd == VolumeCommand::FineVolDown) &&
            cell.vol != 0)
            return;
        if (same)
        {
            // A zero parameter in a matching cell is itself a recall, so the search goes on to the
            // row that set the value. With 8 on row 0 and 0 on row 1, an 8 on row 2 is compared
            // with row 0 and cleared; a different nonzero value ends the search.
            if (cell.param == param)
            {
                param = 0;
                return;
            }
            if (cell.param != 0)
                return;
        }
    }
}

// Puts a command on an earlier row of the channel (the one before, or further up); true when it found room.
bool PlaceBefore(Pattern &pattern, uint32_t row, CHANNELINDEX channel, E command, uint8_t param)
{
    EffectPlacement request;
    // The row is unsigned, so the caller must not pass 0; SelectBefore checks that first.
    request.row = row - 1;
    request.channel = channel;
    request.command = static_cast<uint8_t>(command);
    request.param = param;
    request.retry = EffectPlacement::RetryPreviousRow;
    request.flags = EffectPlacement::AllowConversion;
    return pattern.PlaceEffect(request);
}

uint8_t ReadByte(zik::FileCursor &file)
{
    return file.ReadUint8();
}

// One note track's event on its cell: the note, the volume and the three effect columns (instrument, note and
// volume effects), each family converted by a function of its own, then fitted into the cell's two columns.
class TrackEventConverter
{
public:
    TrackEventConverter(PatternCell &cell, DMFChannelState &state, uint8_t speed, Pattern *pattern, uint32_t row,
                        CHANNELINDEX channel)
        : m_Cell(cell), m_State(state), m_Speed(speed), m_Pattern(pattern), m_Row(row), m_Channel(channel)
    {
    }

    // The bits of info are tested in the order their bytes are stored, and the reads must keep
    // that order. With info 0x68 the event holds instrument, note, effect and parameter, four
    // bytes in all. Bit 0x80 and its counter byte have been dealt with by DMFPatternConverter
    // before this call.
    void Convert(zik::FileCursor &file, uint8_t info)
    {
        // This has to come first, since the effect functions look at the cell's note to decide
        // whether to supply one, and use the last and buffered notes updated here.
        ReadNoteAndVolume(file, info);
        if (info & 0x08)
        {
            // Declarators in one declaration are evaluated from left to right, so the effect is
            // read before its parameter. The two reads as arguments of one call would have no
            // fixed order.
            const uint8_t e = ReadByte(file), p = ReadByte(file);
            InstrumentEffect(e, p);
        }
        if (info & 0x04)
        {
            const uint8_t e = ReadByte(file), p = ReadByte(file);
            NoteEffect(e, p);
        }
        if (info & 0x02)
        {
            const uint8_t e = ReadByte(file), p = ReadByte(file);
            VolumeEffect(e, p);
        }
        FitEffects();
    }

private:
    void ReadNoteAndVolume(zik::FileCursor &file, uint8_t info)
    {
        PatternCell &cell = m_Cell;
        if (info & 0x40)
            cell.instr = ReadByte(file);
        if (info & 0x20)
        {
            const uint8_t n = ReadByte(file);
            // Notes are moved up by 24 and held at 120, so 37 becomes 61. The same range with the
            // high bit set, 129 to 236, goes to the note buffer and leaves the cell's note empty,
            // to be used by a later tone portamento.
            if (n >= 1 && n <= 108)
            {
                cell.note = static_cast<uint8_t>(std::min(n + 24, 120));
                m_State.lastNote = cell.note;
            }
            else if (n >= 129 && n <= 236)
                m_State.bufferedNote = static_cast<uint8_t>(std::min((n & 0x7F) + 24, 120));
            else if (n == 255)
                cell.note = Notes::NoteCut;
            else
                cell.note = n;
        }
        // This also applies when the note byte held a buffered note, because that leaves the
        // cell's note at 0. Before the channel has had a note, lastNote is 0 and the cell stays
        // empty.
        if (cell.instr != 0 && cell.note == 0)
        {
            // An instrument alone strikes the last note again.
            cell.note = m_State.lastNote;
            cell.instr = 0;
        }
        // A note starts the sample forwards again, so the direction kept for effect 10 is reset
        // with it.
        if (cell.IsNote())
            m_State.backwards = false;
        if (info & 0x10)
        {
            cell.volcmd = VolumeCommand::Volume;
            // Rounds 0..255 to 0..64: 128 gives 32, and 255 gives 257 >> 2 = 64.
            cell.vol = static_cast<uint8_t>((ReadByte(file) + 2) >> 2);
            m_VolumeFromColumn = true;
        }
    }

    // A waveform or offset page is selected by a command on an earlier row, once per change.
    void SelectBefore(uint8_t e, uint8_t &current, uint8_t command)
    {
        // The new choice is recorded only once its command has found room. On row 0, or when
        // placing fails, the old value stays and the next use tries again. The state starts at 8,
        // 4 and 6, so the first choice of each group needs no command. The null test keeps dropped
        // tracks from writing to the pattern.
        if (m_Row > 0 && e != current && m_Pattern != nullptr &&
            PlaceBefore(*m_Pattern, m_Row, m_Channel, E::S3MExtended, command))
            current = e;
    }

    // Note cut and off, retrigger, delays, offsets and playing backwards.
    void InstrumentEffect(uint8_t e, uint8_t p)
    {
        PatternCell &cell = m_Cell;
        Effect &fx = m_InstrumentEffect;
        switch (e)
        {
        case 1: cell.note = Notes::NoteCut; break;
        case 2: cell.note = Notes::KeyOff; break;
        case 3:
            cell.note = m_State.lastNote;
            m_State.backwards = false;
            break;
        case 4:
        {
            // At speed 6, p = 128 gives a delay of 3 ticks, 0xD3. A delay that rounds to 0 ticks
            // writes no command, but the note below is still supplied.
            const uint8_t k = RowFraction(m_Speed, p);
            if (k > 0)
                fx = {E::S3MExtended, static_cast<uint8_t>(0xD0 | k)};
            // A delay needs a note to act on, so a row without one plays the last note again.
            if (cell.note == 0)
            {
                cell.note = m_State.lastNote;
                m_State.backwards = false;
            }
            break;
        }
        case 5:
            // An interval that rounds to 0 becomes 1 tick.
            fx = {E::Retrigger, std::max<uint8_t>(RowFraction(m_Speed, p), 1)};
            m_State.backwards = false;
            break;
        case 6:
        case 7:
        case 8:
        case 9:
            // The four effects differ in the high part of the offset, which p cannot hold. Effect
            // 8 with p = 0x40 puts 0xA2 on an earlier row and then starts at 0x20000 + 0x4000 =
            // 0x24000.
            fx = {E::SampleOffset, p};
            if (cell.note == 0)
                cell.note = m_State.lastNote;
            m_State.backwards = false;
            SelectBefore(e, m_State.offsetEffect, static_cast<uint8_t>(0xA0 | (e - 6)));
            break;
        case 10:
            // The effect toggles the direction while the extended commands name one, 0x9E for
            // forwards and 0x9F for backwards. The state therefore has to be reset wherever a note
            // restarts the sample.
            fx = {E::S3MExtended, static_cast<uint8_t>(m_State.backwards ? 0x9E : 0x9F)};
            m_State.backwards = !m_State.backwards;
            break;
        default: break;
        }
    }

    // Pitch: portamentos, arpeggio, vibrato, tremor, note delay and cut.
    void NoteEffect(uint8_t e, uint8_t p)
    {
        PatternCell &cell = m_Cell;
        Effect &fx = m_NoteEffect;
        // Assumes that the parameter may be replaced by effect memory; the cases where it may not
        // be switch this off again.
        m_NoteMemory = true;
        switch (e)
        {
        case 1:
        {
            // p is a signed byte and m its magnitude, with 0x80 counting as 128 down. 0xFD is 3
            // down and gives 0xF3; magnitudes above 15 are held at 15.
            const int m = p <= 0x80 ? p : 256 - p;
            fx = {p < 0x80 ? E::PortamentoUp : E::PortamentoDown, static_cast<uint8_t>(0xF0 | std::min(m, 15))};
            m_NoteMemory = false;
            break;
        }
        case 2:
            if (const uint8_t k = RowFraction(m_Speed, p); k > 0)
                fx = {E::S3MExtended, static_cast<uint8_t>(0xD0 | k)};
            break;
        case 3: fx = {E::Arpeggio, p}; break;
        case 4: fx = {E::PortamentoUp, PortamentoSpeed(m_Speed, p)}; break;
        case 5: fx = {E::PortamentoDown, PortamentoSpeed(m_Speed, p)}; break;
        case 6:
            // A row without a note takes the buffered note as the target of the slide. If nothing
            // was buffered, the note stays 0.
            fx = {E::TonePortamento, TonePortamentoSpeed(m_Speed, p)};
            if (cell.note == 0)
                cell.note = m_State.bufferedNote;
            break;
        case 7:
            // p counts keys from 0 where the note byte counts from 1, hence 25 and not 24: p = 36
            // gives 61, as note byte 37 does. The largest slide speed then takes the pitch to that
            // note.
            cell.note = static_cast<uint8_t>(std::clamp(p + 25, 1, 120));
            fx = {E::TonePortamento, 0xFF};
            break;
        case 8:
        case 9:
        case 10:
            fx = {E::Vibrato, OscillatorParam(m_Speed, p)};
            SelectBefore(e, m_State.vibratoWaveform, static_cast<uint8_t>(0x30 | (e - 8)));
            break;
        case 11: fx = {E::Tremor, TremorParam(m_Speed, p)}; break;
        case 12:
            // At speed 6, p = 128 cuts after 3 ticks with 0xC3. When the time rounds to 0, as for
            // p = 20, the cut goes into the note column and replaces a note read for this row.
            if (const uint8_t k = RowFraction(m_Speed, p); k > 0)
                fx = {E::S3MExtended, static_cast<uint8_t>(0xC0 | k)};
            else
                cell.note = Notes::NoteCut;
            break;
        default: m_NoteMemory = false; break;
        }
    }

    // Volume and panning: slides, tremolo, tremor, panbrello.
    void VolumeEffect(uint8_t e, uint8_t p)
    {
        Effect &fx = m_VolumeEffect;
        m_VolumeMemory = true;
        switch (e)
        {
        case 1: fx = {E::VolumeSlide, SlideParam(m_Speed, p, true)}; break;
        case 2: fx = {E::VolumeSlide, SlideParam(m_Speed, p, false)}; break;
        case 3: fx = {E::Tremor, TremorParam(m_Speed, p)}; break;
        case 4:
        case 5:
        case 6:
            fx = {E::Tremolo, OscillatorParam(m_Speed, p)};
            SelectBefore(e, m_State.tremoloWaveform, static_cast<uint8_t>(0x40 | (e - 4)));
            break;
        case 7:
            // Zero is a real panning position here and not a recall, so the parameter must stay as
            // it is.
            fx = {E::SetPanning, p};
            m_VolumeMemory = false;
            break;
        case 8: fx = {E::PanningSlide, SlideParam(m_Speed, p, true)}; break;
        case 9: fx = {E::PanningSlide, SlideParam(m_Speed, p, false)}; break;
        case 10: fx = {E::Panbrello, OscillatorParam(m_Speed, p)}; break;
        default: m_VolumeMemory = false; break;
        }
    }

    // The note and volume effects share the volume column and the effect column with the instrument effect, which
    // wins the effect column.
    void FitEffects()
    {
        PatternCell &cell = m_Cell;
        Effect &n = m_NoteEffect, &v = m_VolumeEffect;
        if (m_Pattern != nullptr)
        {
            // Memory is applied before the two effects are merged, while each still has its own
            // command and full parameter. Only rows above are looked at, so this cell need not be
            // complete yet.
            if (m_NoteMemory)
                DMFUseEffectMemory(*m_Pattern, m_Row, m_Channel, n.command, n.param);
            if (m_VolumeMemory)
                DMFUseEffectMemory(*m_Pattern, m_Row, m_Channel, v.command, v.param);
        }
        // A note without instrument slides from the one playing.
        if (cell.instr == 0 && cell.IsNote())
        {
            // The slide takes whichever of the two slots is free, and a tone portamento already
            // present is left alone. If both are taken by other effects, none is added.
            if (n.empty())
                n = {E::TonePortamento, 0xFF};
            else if (v.empty() && n.command != E::TonePortamento)
                v = {E::TonePortamento, 0xFF};
        }
        // The volume is turned into an ordinary effect when a slot is free, so that
        // MergeEffectPair can place it together with the other one. This comes after the
        // portamento above, which therefore has first claim on the slots. With both taken, the
        // volume stays in its column.
        if (m_VolumeFromColumn && cell.volcmd == VolumeCommand::Volume)
        {
            if (n.empty())
            {
                n = {E::SetVolume, cell.vol};
                cell.volcmd = VolumeCommand::None;
                cell.vol = 0;
            }
            else if (v.empty())
            {
                v = {E::SetVolume, cell.vol};
                cell.volcmd = VolumeCommand::None;
                cell.vol = 0;
            }
        }
        // The pair is passed as plain bytes because the first changes its meaning: after the merge
        // c1 and p1 are a volume column command and its value, while c2 and p2 remain an effect.
        uint8_t c1 = static_cast<uint8_t>(n.command), p1 = n.param;
        uint8_t c2 = static_cast<uint8_t>(v.command), p2 = v.param;
        PatternCell::MergeEffectPair(c1, p1, c2, p2);
        // A volume still in the column keeps its place, and c1 is then dropped.
        if (cell.volcmd == VolumeCommand::None && c1 != 0)
        {
            cell.volcmd = static_cast<VolumeCommand>(c1);
            cell.vol = p1;
        }
        // With an instrument effect present, c2 is dropped; the part in the volume column is kept.
        if (!m_InstrumentEffect.empty())
        {
            cell.command = m_InstrumentEffect.command;
            cell.param = m_InstrumentEffect.param;
        }
        else if (c2 != 0)
        {
            cell.command = static_cast<E>(c2);
            cell.param = p2;
        }
    }

    // The cell and the state are held by reference and must outlive the converter, which is built
    // for one event and used at once.
    PatternCell &m_Cell;
    DMFChannelState &m_State;
    const uint8_t m_Speed;
    // Null for a track beyond the song's channels; effect memory and placing on earlier rows are
    // then skipped.
    Pattern *const m_Pattern;
    const uint32_t m_Row;
    const CHANNELINDEX m_Channel;
    Effect m_InstrumentEffect, m_NoteEffect, m_VolumeEffect;
    bool m_NoteMemory = false, m_VolumeMemory = false, m_VolumeFromColumn = false;
};

// The global track's event: speed, beats per minute, beat length, tick delay and tempo slides.
void ReadGlobalTrackEvent(zik::FileCursor &file, DMFPatternSettings &settings, uint8_t &counter, bool &tempoPending,
                          uint8_t &tickDelay)
{
    // Bit 0x80 announces a counter byte and the low six bits the effect, whose data byte follows
    // only if the effect is not 0. The data byte is read before the switch, so an unknown effect
    // still leaves the cursor at the next event.
    const uint8_t info = file.ReadUint8();
    if (info & 0x80)
        counter = file.ReadUint8();
    const uint8_t effect = info & 0x3F;
    const uint8_t p = effect != 0 ? file.ReadUint8() : 0;
    // The tempo slides, effects 6 and 7, work on the unit in force, either beats per minute or
    // ticks, and hold the value within 1..255.
    uint8_t &current = settings.bpmMode ? settings.bpm : settings.tickSpeed;
    switch (effect)
    {
    case 1:
        settings.bpmMode = false;
        settings.tickSpeed = std::max<uint8_t>(p, 1);
        settings.bpm = 0;
        tempoPending = true;
        break;
    case 2:
        if (p != 0)
        {
            settings.bpmMode = true;
            settings.bpm = p;
            if (settings.beat != 0)
                settings.tickSpeed = static_cast<uint8_t>((p * settings.beat * 15) & 0xFF);
            tempoPending = true;
        }
        break;
    case 3:
        // A beat length of 0 leaves beats per minute mode, as a row then has no length in beats.
        // Any other length changes the duration of a row in that mode only, so just then a new
        // tempo is needed.
        settings.beat = p >> 4;
        if (settings.beat == 0)
            settings.bpmMode = false;
        else
            tempoPending = settings.bpmMode;
        break;
    case 4: tickDelay = p; break;
    case 6:
        if (p != 0)
        {
            current = static_cast<uint8_t>(std::min(current + p, 255));
            tempoPending = true;
        }
        break;
    case 7:
        if (p != 0)
        {
            current = current > p + 1 ? static_cast<uint8_t>(current - p) : uint8_t(1);
            tempoPending = true;
        }
        break;
    default: break;
    }
}

// A pending tempo change as the highest speed whose tempo fits 32..255 (settings.speed), and that tempo; 0 when
// nothing changes.
uint8_t SpeedAndTempo(DMFPatternSettings &settings, bool &tempoPending)
{
    if (!tempoPending)
        return 0;
    if (settings.bpmMode && settings.beat == 0)
    {
        tempoPending = false;
        return 0;
    }
    // h is scaled so that the tempo is h * speed / 48. At 120 beats per minute and beat 4, h = 960
    // and the tempo is 20 * speed: 13 gives 260, too high, so speed 12 and tempo 240 are chosen,
    // which is 8 rows a second. In tick mode, tickSpeed 32 gives h = 990, speed 12 and tempo 247.
    const uint32_t h = settings.bpmMode ? std::max<uint32_t>(settings.bpm * settings.beat * 2u, 1)
                                        : (settings.tickSpeed + 1u) * 30u;
    uint32_t speed = 255;
    // Counting down finds the highest speed first, which gives the effects the most ticks per row
    // to work with.
    for (; speed >= 1; speed--)
    {
        const uint32_t t = h * speed / 48;
        if (t >= 32 && t <= 255)
            break;
    }
    uint8_t tempo;
    if (speed == 0)
    {
        speed = 1;
        tempo = static_cast<uint8_t>(std::clamp<uint32_t>(h / 48, 32, 255));
    }
    else
        tempo = static_cast<uint8_t>(h * speed / 48);
    // The effect conversions read this field, so the new speed already applies to the tracks of
    // the same row.
    settings.speed = static_cast<uint8_t>(speed);
    return tempo;
}

} // namespace

// The cursor is a copy, so an order entry that repeats a pattern reads it from its start again.
// The settings are changed by each call, so the calls must follow playing order.
uint16_t DMFPatternConverter(zik::FileCursor file, DMFPatternSettings &settings, CSoundFile &song)
{
    uint8_t header[8] = {};
    if (!file.ReadStruct(header))
        file.Advance(sizeof(header));
    const uint8_t headerTracks = header[0];
    // The row count is little-endian, and 0 is raised to 1 so that the pattern can be created.
    const uint32_t rows = std::clamp<uint32_t>(header[2] | (header[3] << 8), 1, kMaxPatternRows);

    PATTERNINDEX slot = 0;
    // Takes the first unused slot; if none is free, the index just past the list is left for
    // CreateAt to accept or refuse.
    while (slot < song.m_Patterns.Size() && song.m_Patterns.IsValidPat(slot))
        slot++;
    if (slot == kPatternIndexInvalid || !song.m_Patterns.CreateAt(slot, rows))
        return kPatternIndexInvalid;
    Pattern &pattern = song.m_Patterns[slot];

    const CHANNELINDEX channels = song.GetNumChannels();
    // Channel 0 belongs to the global track, which leaves one channel less for notes: with 8
    // channels and 10 tracks in the header, 7 are kept.
    const CHANNELINDEX tracks = std::min<CHANNELINDEX>(headerTracks, channels > 0 ? channels - 1 : 0);
    // Silences channels this pattern has no track for, so that notes from the pattern played
    // before do not ring on.
    for (CHANNELINDEX chn = tracks + 1; chn < channels; chn++)
        pattern.GetCell(0, chn).note = Notes::NoteCut;

    settings.beat = header[1] >> 4;
    // The header has just set the beat length, which changes the duration of a row in beats per
    // minute mode, so the tempo is worked out again on the first row.
    bool tempoPending = settings.bpmMode;
    // Tracks beyond the song's channels are read into a scratch cell and state and dropped, so that every row is
    // read from its own bytes.
    std::vector<uint8_t> counters(std::size_t(headerTracks) + 1, 0);
    DMFChannelState scratchState;

    for (uint32_t row = 0; row < rows; row++)
    {
        uint8_t tickDelay = 0;
        // The counter is the number of rows without an event: after a 3, the next three rows read
        // nothing for this track.
        if (counters[0] != 0)
            counters[0]--;
        else if (file.HasBytes(1))
            ReadGlobalTrackEvent(file, settings, counters[0], tempoPending, tickDelay);
        // Has to run between the global event and the tracks, whose effects are converted with the
        // speed it stores.
        const uint8_t tempo = SpeedAndTempo(settings, tempoPending);

        for (CHANNELINDEX t = 1; t <= headerTracks; t++)
        {
            if (counters[t] != 0)
            {
                counters[t]--;
                continue;
            }
            // When the data runs out, the remaining rows stay empty while the loops run on.
            if (!file.HasBytes(1))
                continue;
            const uint8_t info = file.ReadUint8();
            if (info & 0x80)
                counters[t] = file.ReadUint8();
            if (t <= tracks)
                TrackEventConverter(pattern.GetCell(row, t), settings.channels[t], settings.speed, &pattern, row, t)
                    .Convert(file, info);
            else
            {
                PatternCell scratch;
                TrackEventConverter(scratch, scratchState, settings.speed, nullptr, row, t).Convert(file, info);
            }
        }

        // Tempo and speed are placed after the tracks have filled their cells, so the search for
        // room sees the columns already in use. If the row is full, they move to the next one.
        if (tempoPending)
        {
            EffectPlacement tempoRequest;
            tempoRequest.row = row;
            tempoRequest.channel = 0;
            tempoRequest.command = static_cast<uint8_t>(E::SetTempo);
            tempoRequest.param = tempo;
            tempoRequest.retry = EffectPlacement::RetryNextRow;
            tempoRequest.flags = EffectPlacement::AllowConversion;
            pattern.PlaceEffect(tempoRequest);
            LoaderEffectPlacer speedRequest(E::SetSpeed, settings.speed);
            pattern.PlaceEffect(speedRequest.AtRow(row).RetryNext());
            tempoPending = false;
        }
        const auto placeDelay = [&](uint8_t param)
        {
            EffectPlacement request;
            request.row = row;
            request.command = static_cast<uint8_t>(E::S3MExtended);
            request.param = param;
            request.flags = EffectPlacement::AllowConversion | EffectPlacement::AllowMultiple;
            pattern.PlaceEffect(request);
        };
        // The high nibble delays by whole rows and the low one by fifteenths of a row, at least
        // one tick. At speed 6, 0x28 gives 0xE2 and then 48 / 15 = 3 ticks, 0x63.
        if (tickDelay >> 4)
            placeDelay(static_cast<uint8_t>(0xE0 | (tickDelay >> 4)));
        if (tickDelay & 0x0F)
            placeDelay(static_cast<uint8_t>(0x60 | std::clamp(settings.speed * (tickDelay & 0x0F) / 15, 1, 15)));
    }
    return slot;
}
