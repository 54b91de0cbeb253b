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

struct Effect
{
    E command = E::None;
    uint8_t param = 0;
    bool empty() const { return command == E::None; }
};

// A fraction p/255 of a row, in ticks.
uint8_t RowFraction(uint8_t speed, uint8_t p)
{
    return static_cast<uint8_t>(std::min(speed * p / 255, 15));
}

uint8_t PortamentoSpeed(uint8_t speed, uint8_t p)
{
    if (p == 0)
        return 0;
    if (p > 15 && speed >= 2)
        return static_cast<uint8_t>(std::max(p / (speed - 1), 1));
    return static_cast<uint8_t>(0xF0 | p);
}

uint8_t TonePortamentoSpeed(uint8_t speed, uint8_t p)
{
    if (p == 0)
        return 0;
    if (speed >= 2)
        return static_cast<uint8_t>(std::max(p / (speed - 1), 1));
    return static_cast<uint8_t>(0xF0 | p);
}

// Vibrato, tremolo and panbrello: the high nibble is the period in rows.
uint8_t OscillatorParam(uint8_t speed, uint8_t p)
{
    const int x = std::clamp(128 / (speed * std::max(p >> 4, 1)), 1, 15);
    const int y = std::max(p & 0x0F, 1);
    return static_cast<uint8_t>((x << 4) | y);
}

uint8_t TremorParam(uint8_t speed, uint8_t p)
{
    const int on = std::clamp((p >> 4) * speed / 15, 1, 15);
    const int off = std::clamp((p & 0x0F) * speed / 15, 1, 15);
    return static_cast<uint8_t>((on << 4) | off);
}

uint8_t SlideParam(uint8_t speed, uint8_t p, bool up)
{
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

bool IsPortamento(E c)
{
    return c == E::PortamentoUp || c == E::PortamentoDown || c == E::TonePortamento;
}
bool IsVolumeSlide(E c)
{
    return c == E::VolumeSlide || c == E::TonePortaVolSlide || c == E::VibratoVolSlide;
}

// Clears the parameter when the same effect memory above already holds it.
void DMFUseEffectMemory(const Pattern &pattern, uint32_t row, CHANNELINDEX channel, E command, uint8_t &param)
{
    if (command == E::None || param == 0 || row == 0)
        return;
    for (uint32_t r = row; r-- > 0;)
    {
        const PatternCell &cell = pattern.GetCell(r, channel);
        bool same = cell.command == command;
        if (IsPortamento(command) && IsPortamento(cell.command))
        {
            if (cell.param >= 0xE0)
                return;
            same = true;
        }
        else if (IsVolumeSlide(command) && IsVolumeSlide(cell.command))
            same = true;
        if (IsPortamento(command) &&
            (cell.volcmd == VolumeCommand::TonePortamento || cell.volcmd == VolumeCommand::PortaUp ||
             cell.volcmd == VolumeCommand::PortaDown) &&
            cell.vol != 0)
            return;
        if (IsVolumeSlide(command) &&
            (cell.volcmd == VolumeCommand::VolSlideUp || cell.volcmd == VolumeCommand::VolSlideDown ||
             cell.volcmd == VolumeCommand::FineVolUp || cell.volcmd == VolumeCommand::FineVolDown) &&
            cell.vol != 0)
            return;
        if (same)
        {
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

// One note track's event on its cell.
struct TrackEvent
{
    Effect instrumentEffect, noteEffect, volumeEffect;
    bool noteMemory = false, volumeMemory = false;
};

void ConvertTrackEvent(zik::FileCursor &file, uint8_t info, PatternCell &cell, DMFChannelState &state,
                       uint8_t speed, Pattern *pattern, uint32_t row, CHANNELINDEX channel)
{
    if (info & 0x40)
        cell.instr = ReadByte(file);
    if (info & 0x20)
    {
        const uint8_t n = ReadByte(file);
        if (n >= 1 && n <= 108)
        {
            cell.note = static_cast<uint8_t>(std::min(n + 24, 120));
            state.lastNote = cell.note;
        }
        else if (n >= 129 && n <= 236)
            state.bufferedNote = static_cast<uint8_t>(std::min((n & 0x7F) + 24, 120));
        else if (n == 255)
            cell.note = Notes::NoteCut;
        else
            cell.note = n;
    }
    if (cell.instr != 0 && cell.note == 0)
    {
        // An instrument alone strikes the last note again.
        cell.note = state.lastNote;
        cell.instr = 0;
    }
    if (cell.IsNote())
        state.backwards = false;
    bool volumeFromColumn = false;
    if (info & 0x10)
    {
        cell.volcmd = VolumeCommand::Volume;
        cell.vol = static_cast<uint8_t>((ReadByte(file) + 2) >> 2);
        volumeFromColumn = true;
    }

    TrackEvent ev;
    if (info & 0x08)
    {
        const uint8_t e = ReadByte(file), p = ReadByte(file);
        Effect &fx = ev.instrumentEffect;
        switch (e)
        {
        case 1: cell.note = Notes::NoteCut; break;
        case 2: cell.note = Notes::KeyOff; break;
        case 3:
            cell.note = state.lastNote;
            state.backwards = false;
            break;
        case 4:
        {
            const uint8_t k = RowFraction(speed, p);
            if (k > 0)
                fx = {E::S3MExtended, static_cast<uint8_t>(0xD0 | k)};
            if (cell.note == 0)
            {
                cell.note = state.lastNote;
                state.backwards = false;
            }
            break;
        }
        case 5:
            fx = {E::Retrigger, std::max<uint8_t>(RowFraction(speed, p), 1)};
            state.backwards = false;
            break;
        case 6:
        case 7:
        case 8:
        case 9:
            fx = {E::SampleOffset, p};
            if (cell.note == 0)
                cell.note = state.lastNote;
            state.backwards = false;
            if (row > 0 && e != state.offsetEffect && pattern != nullptr &&
                PlaceBefore(*pattern, row, channel, E::S3MExtended, static_cast<uint8_t>(0xA0 | (e - 6))))
                state.offsetEffect = e;
            break;
        case 10:
            fx = {E::S3MExtended, static_cast<uint8_t>(state.backwards ? 0x9E : 0x9F)};
            state.backwards = !state.backwards;
            break;
        default: break;
        }
    }
    if (info & 0x04)
    {
        const uint8_t e = ReadByte(file), p = ReadByte(file);
        Effect &fx = ev.noteEffect;
        ev.noteMemory = true;
        switch (e)
        {
        case 1:
        {
            const int m = p <= 0x80 ? p : 256 - p;
            fx = {p < 0x80 ? E::PortamentoUp : E::PortamentoDown, static_cast<uint8_t>(0xF0 | std::min(m, 15))};
            ev.noteMemory = false;
            break;
        }
        case 2:
            if (const uint8_t k = RowFraction(speed, p); k > 0)
                fx = {E::S3MExtended, static_cast<uint8_t>(0xD0 | k)};
            break;
        case 3: fx = {E::Arpeggio, p}; break;
        case 4: fx = {E::PortamentoUp, PortamentoSpeed(speed, p)}; break;
        case 5: fx = {E::PortamentoDown, PortamentoSpeed(speed, p)}; break;
        case 6:
            fx = {E::TonePortamento, TonePortamentoSpeed(speed, p)};
            if (cell.note == 0)
                cell.note = state.bufferedNote;
            break;
        case 7:
            cell.note = static_cast<uint8_t>(std::clamp(p + 25, 1, 120));
            fx = {E::TonePortamento, 0xFF};
            break;
        case 8:
        case 9:
        case 10:
            fx = {E::Vibrato, OscillatorParam(speed, p)};
            if (row > 0 && e != state.vibratoWaveform && pattern != nullptr &&
                PlaceBefore(*pattern, row, channel, E::S3MExtended, static_cast<uint8_t>(0x30 | (e - 8))))
                state.vibratoWaveform = e;
            break;
        case 11: fx = {E::Tremor, TremorParam(speed, p)}; break;
        case 12:
            if (const uint8_t k = RowFraction(speed, p); k > 0)
                fx = {E::S3MExtended, static_cast<uint8_t>(0xC0 | k)};
            else
                cell.note = Notes::NoteCut;
            break;
        default: ev.noteMemory = false; break;
        }
    }
    if (info & 0x02)
    {
        const uint8_t e = ReadByte(file), p = ReadByte(file);
        Effect &fx = ev.volumeEffect;
        ev.volumeMemory = true;
        switch (e)
        {
        case 1: fx = {E::VolumeSlide, SlideParam(speed, p, true)}; break;
        case 2: fx = {E::VolumeSlide, SlideParam(speed, p, false)}; break;
        case 3: fx = {E::Tremor, TremorParam(speed, p)}; break;
        case 4:
        case 5:
        case 6:
            fx = {E::Tremolo, OscillatorParam(speed, p)};
            if (row > 0 && e != state.tremoloWaveform && pattern != nullptr &&
                PlaceBefore(*pattern, row, channel, E::S3MExtended, static_cast<uint8_t>(0x40 | (e - 4))))
                state.tremoloWaveform = e;
            break;
        case 7:
            fx = {E::SetPanning, p};
            ev.volumeMemory = false;
            break;
        case 8: fx = {E::PanningSlide, SlideParam(speed, p, true)}; break;
        case 9: fx = {E::PanningSlide, SlideParam(speed, p, false)}; break;
        case 10: fx = {E::Panbrello, OscillatorParam(speed, p)}; break;
        default: ev.volumeMemory = false; break;
        }
    }

    Effect &n = ev.noteEffect, &v = ev.volumeEffect;
    if (pattern != nullptr)
    {
        if (ev.noteMemory)
            DMFUseEffectMemory(*pattern, row, channel, n.command, n.param);
        if (ev.volumeMemory)
            DMFUseEffectMemory(*pattern, row, channel, v.command, v.param);
    }
    // A note without instrument slides from the one playing.
    if (cell.instr == 0 && cell.IsNote())
    {
        if (n.empty())
            n = {E::TonePortamento, 0xFF};
        else if (v.empty() && n.command != E::TonePortamento)
            v = {E::TonePortamento, 0xFF};
    }
    if (volumeFromColumn && cell.volcmd == VolumeCommand::Volume)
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
    uint8_t c1 = static_cast<uint8_t>(n.command), p1 = n.param;
    uint8_t c2 = static_cast<uint8_t>(v.command), p2 = v.param;
    PatternCell::MergeEffectPair(c1, p1, c2, p2);
    if (cell.volcmd == VolumeCommand::None && c1 != 0)
    {
        cell.volcmd = static_cast<VolumeCommand>(c1);
        cell.vol = p1;
    }
    if (!ev.instrumentEffect.empty())
    {
        cell.command = ev.instrumentEffect.command;
        cell.param = ev.instrumentEffect.param;
    }
    else if (c2 != 0)
    {
        cell.command = static_cast<E>(c2);
        cell.param = p2;
    }
}

} // namespace

uint16_t DMFPatternConverter(zik::FileCursor file, DMFPatternSettings &settings, CSoundFile &song)
{
    uint8_t header[8] = {};
    if (!file.ReadStruct(header))
        file.Advance(sizeof(header));
    const uint8_t headerTracks = header[0];
    const uint32_t rows = std::clamp<uint32_t>(header[2] | (header[3] << 8), 1, kMaxPatternRows);

    PATTERNINDEX slot = 0;
    while (slot < song.m_Patterns.Size() && song.m_Patterns.IsValidPat(slot))
        slot++;
    if (slot == kPatternIndexInvalid || !song.m_Patterns.CreateAt(slot, rows))
        return kPatternIndexInvalid;
    Pattern &pattern = song.m_Patterns[slot];

    const CHANNELINDEX channels = song.GetNumChannels();
    const CHANNELINDEX tracks = std::min<CHANNELINDEX>(headerTracks, channels > 0 ? channels - 1 : 0);
    for (CHANNELINDEX chn = tracks + 1; chn < channels; chn++)
        pattern.GetCell(0, chn).note = Notes::NoteCut;

    settings.beat = header[1] >> 4;
    bool tempoPending = settings.bpmMode;
    // Tracks beyond the song's channels are read into a scratch cell and state and dropped, so that every row is
    // read from its own bytes.
    std::vector<uint8_t> counters(std::size_t(headerTracks) + 1, 0);
    DMFChannelState scratchState;

    for (uint32_t row = 0; row < rows; row++)
    {
        uint8_t tickDelay = 0;
        if (counters[0] != 0)
            counters[0]--;
        else if (file.HasBytes(1))
        {
            const uint8_t info = file.ReadUint8();
            if (info & 0x80)
                counters[0] = file.ReadUint8();
            const uint8_t effect = info & 0x3F;
            const uint8_t p = effect != 0 ? file.ReadUint8() : 0;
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

        uint8_t tempo = 0;
        if (tempoPending)
        {
            if (settings.bpmMode && settings.beat == 0)
                tempoPending = false;
            else
            {
                const uint32_t h = settings.bpmMode ? std::max<uint32_t>(settings.bpm * settings.beat * 2u, 1)
                                                    : (settings.tickSpeed + 1u) * 30u;
                uint32_t speed = 255;
                for (; speed >= 1; speed--)
                {
                    const uint32_t t = h * speed / 48;
                    if (t >= 32 && t <= 255)
                        break;
                }
                if (speed == 0)
                {
                    speed = 1;
                    tempo = static_cast<uint8_t>(std::clamp<uint32_t>(h / 48, 32, 255));
                }
                else
                    tempo = static_cast<uint8_t>(h * speed / 48);
                settings.speed = static_cast<uint8_t>(speed);
            }
        }

        for (CHANNELINDEX t = 1; t <= headerTracks; t++)
        {
            if (counters[t] != 0)
            {
                counters[t]--;
                continue;
            }
            if (!file.HasBytes(1))
                continue;
            const uint8_t info = file.ReadUint8();
            if (info & 0x80)
                counters[t] = file.ReadUint8();
            if (t <= tracks)
                ConvertTrackEvent(file, info, pattern.GetCell(row, t), settings.channels[t], settings.speed, &pattern,
                                  row, t);
            else
            {
                PatternCell scratch;
                ConvertTrackEvent(file, info, scratch, scratchState, settings.speed, nullptr, row, t);
            }
        }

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
        if (tickDelay >> 4)
            placeDelay(static_cast<uint8_t>(0xE0 | (tickDelay >> 4)));
        if (tickDelay & 0x0F)
            placeDelay(static_cast<uint8_t>(0x60 | std::clamp(settings.speed * (tickDelay & 0x0F) / 15, 1, 15)));
    }
    return slot;
}
