#pragma once

// Songs built in memory that look like real ones, for the whole-song benchmark: a 4-channel MOD with looping
// samples, portamento and vibrato; a 16-channel XM with envelopes and volume slides; a 32-channel IT with
// new-note actions and filters; and a plain song of N looping voices that measures what one more voice costs.
// Everything is deterministic, so two builds render the same songs.

#include "soundlib/engine/AudioReadTarget.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/Sndfile.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

namespace BenchSongs
{

constexpr uint32_t kRate = 48000;

// Waveforms with some harmonics and noise, so that interpolation sees real-looking data.
inline void FillSample(Sample &sample, uint32_t shape, uint32_t seed)
{
    const bool wide = (sample.m_Flags & SampleFlag::SixteenBit) != 0;
    const bool stereo = (sample.m_Flags & SampleFlag::Stereo) != 0;
    const uint32_t values = sample.m_Length * (stereo ? 2 : 1);
    for (uint32_t i = 0; i < values; i++)
    {
        const double t = double(i / (stereo ? 2 : 1));
        seed = seed * 1664525u + 1013904223u;
        const double noise = int32_t(seed) / 2147483648.0;
        double v = 0;
        switch (shape % 4)
        {
        case 0: // bass: sine with a few overtones
            v = 0.6 * std::sin(2 * std::numbers::pi * t / 64) + 0.25 * std::sin(2 * std::numbers::pi * t / 32) +
                0.1 * std::sin(2 * std::numbers::pi * t / 21.3);
            break;
        case 1: // lead: a softened saw
            v = 0.8 * (std::fmod(t, 50.0) / 25.0 - 1) + 0.05 * noise;
            break;
        case 2: // pad: two detuned sines
            v = 0.45 * std::sin(2 * std::numbers::pi * t / 40) + 0.45 * std::sin(2 * std::numbers::pi * t / 40.7);
            break;
        default: // percussion: decaying noise
            v = noise * std::exp(-t / (sample.m_Length / 3.0));
        }
        if (wide)
            sample.GetSample16()[i] = static_cast<int16_t>(v * 28000);
        else
            sample.GetSample8()[i] = static_cast<int8_t>(v * 110);
    }
}

inline Sample &AddSample(CSoundFile &song, SAMPLEINDEX slot, uint32_t length, uint16_t flags, uint32_t loopStart,
                         bool pingPong, uint32_t rate = 8363)
{
    Sample &sample = song.m_Samples[slot];
    sample.ResetToDefaults(song.GetType());
    sample.m_Length = length;
    sample.m_C5Rate = rate;
    sample.m_Flags |= flags;
    sample.AllocateData();
    FillSample(sample, slot - 1, slot * 77u);
    sample.SetLoopPoints(loopStart, length, true, pingPong, song.m_CompatFlags);
    song.m_NumSamples = std::max(song.m_NumSamples, slot);
    return sample;
}

inline Instrument &AddInstrument(CSoundFile &song, INSTRUMENTINDEX slot, SAMPLEINDEX sample)
{
    Instrument &instrument = *song.CreateInstrumentSlot(slot, sample);
    for (size_t n = 0; n < Instrument::NoteCount; n++)
    {
        instrument.m_NoteMap[n] = static_cast<uint8_t>(n + 1);
        instrument.m_SampleMap[n] = sample;
    }
    song.m_NumInstruments = std::max(song.m_NumInstruments, slot);
    return instrument;
}

inline void SetEnvelope(Envelope &envelope, std::initializer_list<EnvelopePoint> points, uint8_t flags,
                        uint8_t sustain = 0, uint8_t loopStart = 0, uint8_t loopEnd = 0)
{
    envelope.assign(points.begin(), points.end());
    envelope.m_Flags = flags;
    envelope.m_SustainStart = envelope.m_SustainEnd = sustain;
    envelope.m_LoopStart = loopStart;
    envelope.m_LoopEnd = loopEnd;
}

inline void Cell(CSoundFile &song, PATTERNINDEX p, uint32_t row, CHANNELINDEX c, uint8_t note, uint8_t instr,
                 EffectCommand command = EffectCommand::None, uint8_t param = 0)
{
    PatternCell &cell = song.m_Patterns[p].GetCell(row, c);
    cell.note = note;
    cell.instr = instr;
    cell.command = command;
    cell.param = param;
}

inline void Loop(CSoundFile &song, PATTERNINDEX patterns, uint32_t rows)
{
    for (PATTERNINDEX p = 0; p < patterns; p++)
        song.m_Patterns.CreateAt(p, rows);
    std::vector<PATTERNINDEX> orders;
    for (int i = 0; i < 50; i++)
        for (PATTERNINDEX p = 0; p < patterns; p++)
            orders.push_back(p);
    song.m_Sequences().assign(orders.begin(), orders.end());
}

// Four channels: a vibrato bass, a lead with tone portamento, arpeggio chords and slides on a percussive voice.
inline std::unique_ptr<CSoundFile> MakeMod4()
{
    auto song = std::make_unique<CSoundFile>();
    song->InitializeForType(MOD_TYPE_MOD);
    song->m_NumChannels = 4;
    AddSample(*song, 1, 4096, 0, 1024, false);
    AddSample(*song, 2, 3000, 0, 2000, false);
    AddSample(*song, 3, 6000, 0, 0, false);
    AddSample(*song, 4, 2400, 0, 600, false);
    Loop(*song, 4, 64);
    static const uint8_t bass[] = {37, 37, 44, 42}, lead[] = {61, 65, 68, 63, 61, 66, 70, 68};
    for (PATTERNINDEX p = 0; p < 4; p++)
    {
        for (uint32_t row = 0; row < 64; row++)
        {
            if (row % 8 == 0)
                Cell(*song, p, row, 0, bass[(row / 16 + p) % 4], 1);
            else
                Cell(*song, p, row, 0, 0, 0, EffectCommand::Vibrato, 0x46);
            if (row % 4 == 0)
                Cell(*song, p, row, 1, lead[(row / 4 + p) % 8], row % 16 == 0 ? 2 : 0,
                     row % 16 == 0 ? EffectCommand::None : EffectCommand::TonePortamento, 0x18);
            else
                Cell(*song, p, row, 1, 0, 0, EffectCommand::TonePortamento, 0);
            if (row % 16 == 0)
                Cell(*song, p, row, 2, 49 + p, 3, EffectCommand::Arpeggio, 0x37);
            else
                Cell(*song, p, row, 2, 0, 0, EffectCommand::Arpeggio, row % 32 < 16 ? 0x37 : 0x47);
            if (row % 2 == 0)
                Cell(*song, p, row, 3, 73, 4, EffectCommand::PortamentoDown, 0x04);
            else
                Cell(*song, p, row, 3, 0, 0, EffectCommand::VolumeSlide, 0x04);
        }
    }
    return song;
}

// Sixteen channels of enveloped instruments: volume and panning envelopes with sustain and loops, note-offs
// that release them, volume slides in the effect and volume columns, 8- and 16-bit, mono and stereo samples.
inline std::unique_ptr<CSoundFile> MakeXm16()
{
    auto song = std::make_unique<CSoundFile>();
    song->InitializeForType(MOD_TYPE_XM);
    song->m_NumChannels = 16;
    song->m_SongFlags |= SongFlag::LinearSlides;
    for (SAMPLEINDEX s = 1; s <= 8; s++)
    {
        const uint16_t flags = (s % 2 == 0 ? SampleFlag::SixteenBit : 0) | (s == 6 ? SampleFlag::Stereo : 0);
        AddSample(*song, s, 2000 + 700 * s, flags, 300 * s, s % 3 == 0, 16726);
        Instrument &instrument = AddInstrument(*song, s, s);
        SetEnvelope(instrument.m_VolumeEnvelope, {{0, 64}, {8, 52}, {24, 44}, {60, 20}, {90, 0}},
                    EnvelopeFlag::On | EnvelopeFlag::Sustain, 2);
        SetEnvelope(instrument.m_PanningEnvelope, {{0, 20}, {30, 44}, {60, 20}},
                    EnvelopeFlag::On | EnvelopeFlag::Loop, 0, 0, 2);
        instrument.m_FadeOut = 600;
    }
    Loop(*song, 4, 64);
    for (PATTERNINDEX p = 0; p < 4; p++)
    {
        for (uint32_t row = 0; row < 64; row++)
        {
            for (CHANNELINDEX c = 0; c < 16; c++)
            {
                const uint32_t phase = (row + c * 3) % 16;
                if (phase == 0)
                    Cell(*song, p, row, c, static_cast<uint8_t>(40 + (c * 5 + p * 7 + row) % 36), 1 + c % 8,
                         EffectCommand::VolumeSlide, 0x01);
                else if (phase == 14)
                    Cell(*song, p, row, c, Notes::KeyOff, 0);
                else if (phase < 6)
                    Cell(*song, p, row, c, 0, 0, EffectCommand::VolumeSlide, c % 2 ? 0x02 : 0x10);
                else if (phase < 10)
                    Cell(*song, p, row, c, 0, 0, EffectCommand::Vibrato, 0x24);
                else
                {
                    PatternCell &cell = song->m_Patterns[p].GetCell(row, c);
                    cell.volcmd = VolumeCommand::VolSlideDown;
                    cell.vol = 1;
                }
            }
        }
    }
    return song;
}

// Thirty-two channels of instruments with new-note actions (the old notes fade on in background voices),
// resonant filters on half of them, volume envelopes and fade-outs.
inline std::unique_ptr<CSoundFile> MakeIt32()
{
    auto song = std::make_unique<CSoundFile>();
    song->InitializeForType(MOD_TYPE_IT);
    song->m_NumChannels = 32;
    song->m_SongFlags |= SongFlag::LinearSlides;
    for (SAMPLEINDEX s = 1; s <= 8; s++)
    {
        const uint16_t flags = (s % 2 == 1 ? SampleFlag::SixteenBit : 0);
        AddSample(*song, s, 3000 + 500 * s, flags, 200 * s, s % 4 == 0, 22050);
        Instrument &instrument = AddInstrument(*song, s, s);
        instrument.m_NewNoteAction = s % 2 == 0 ? 3 : 2; // fade or note-off
        instrument.m_FadeOut = 1024;
        SetEnvelope(instrument.m_VolumeEnvelope, {{0, 64}, {6, 56}, {20, 40}, {50, 30}, {120, 0}},
                    EnvelopeFlag::On | EnvelopeFlag::Sustain, 2);
        if (s % 2 == 1)
        {
            instrument.m_FilterCutoff = 0x80 | static_cast<uint8_t>(70 + 6 * s);
            instrument.m_FilterResonance = 0x80 | static_cast<uint8_t>(20 + 10 * s);
        }
    }
    Loop(*song, 4, 64);
    for (PATTERNINDEX p = 0; p < 4; p++)
    {
        for (uint32_t row = 0; row < 64; row++)
        {
            for (CHANNELINDEX c = 0; c < 32; c++)
            {
                const uint32_t phase = (row + c) % 8;
                if (phase == 0)
                    Cell(*song, p, row, c, static_cast<uint8_t>(36 + (c * 7 + p * 5 + row) % 48), 1 + c % 8);
                else if (phase < 4)
                    Cell(*song, p, row, c, 0, 0, EffectCommand::VolumeSlide, 0x02);
                else
                    Cell(*song, p, row, c, 0, 0, EffectCommand::Vibrato, 0x23);
            }
        }
    }
    return song;
}

// `voices` channels, each starting one looping note on the first row and holding it: exactly that many voices
// sound for the whole song (none at all for 0, which leaves the fixed cost of the render loop).
inline std::unique_ptr<CSoundFile> MakeVoices(CHANNELINDEX voices)
{
    auto song = std::make_unique<CSoundFile>();
    song->InitializeForType(MOD_TYPE_XM);
    song->m_NumChannels = std::max<CHANNELINDEX>(voices, 1);
    for (SAMPLEINDEX s = 1; s <= 4; s++)
        AddSample(*song, s, 1500 + 1000 * s, s % 2 == 0 ? SampleFlag::SixteenBit : 0, 100 * s, false, 8363 * s);
    // The notes stand in the first pattern only: the order list then loops an empty one, so that no note is
    // ever struck again.
    Loop(*song, 2, 64);
    std::vector<PATTERNINDEX> orders(200, 1);
    orders[0] = 0;
    song->m_Sequences().assign(orders.begin(), orders.end());
    for (CHANNELINDEX c = 0; c < voices; c++)
        Cell(*song, 0, 0, c, static_cast<uint8_t>(40 + (c * 7) % 30), 1 + c % 4);
    // Below full volume, so that the master global-volume stage has work to do.
    song->m_DefaultGlobalVolume = 192;
    return song;
}

// 48 kHz stereo with the given default interpolation, played from the start.
inline void Start(CSoundFile &song, uint8_t resamplingMode)
{
    song.m_Resampler.m_Settings.mode = resamplingMode;
    MixerSettings mixer;
    mixer.mixRate = kRate;
    mixer.outputChannels = 2;
    song.ApplyMixerSettings(mixer);
    song.ResetPlayState();
    song.PreparePlayer(true);
}

} // namespace BenchSongs
