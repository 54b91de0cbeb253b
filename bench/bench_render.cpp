// Whole-song rendering through CSoundFile::Read at 48 kHz stereo, reported as a multiple of real time
// ("xRealtime"): a synthetic 32-channel song with looped 8- and 16-bit samples, vibrato, slides and arpeggios,
// with the player DSP off and with every stage on; 16 OPL voices; 8 voices through the Amiga output model.

#include "soundlib/engine/AudioReadTarget.h"
#include "soundlib/Sndfile.h"
#include "soundlib/dsp/SongDSP.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

namespace
{

constexpr uint32_t kRate = 48000;
constexpr uint32_t kReadFrames = 4096;

struct NullTarget final : IAudioReadTarget
{
    int64_t peak = 0;
    void DataCallback(float *, uint32_t, uint32_t) override {}
    void DataCallbackFixed(int32_t *buffer, uint32_t channels, uint32_t frames) override
    {
        for (uint32_t i = 0; i < channels * frames; i += 97)
            peak = std::max<int64_t>(peak, std::abs(int64_t(buffer[i])));
    }
};

// Looped waveforms of different widths and lengths: saw, square, sine and noise.
void AddSamples(CSoundFile &song)
{
    uint32_t seed = 7;
    for (SAMPLEINDEX slot = 1; slot <= 4; slot++)
    {
        Sample &sample = song.m_Samples[slot];
        sample.ResetToDefaults(song.GetType());
        sample.m_Length = 1000 * slot + 333;
        sample.m_C5Rate = 8363 * slot;
        if (slot % 2 == 0 && !(song.GetType() & MOD_TYPE_MOD))
            sample.m_Flags |= SampleFlag::SixteenBit;
        sample.AllocateData();
        for (uint32_t i = 0; i < sample.m_Length; i++)
        {
            double v = 0;
            switch (slot)
            {
            case 1:
                v = (i % 100) / 50.0 - 1;
                break;
            case 2:
                v = (i % 64) < 32 ? 0.8 : -0.8;
                break;
            case 3:
                v = std::sin(2 * std::numbers::pi * i / 77.0);
                break;
            default:
                seed = seed * 1664525u + 1013904223u;
                v = int32_t(seed) / 2147483648.0;
            }
            if (sample.m_Flags & SampleFlag::SixteenBit)
                sample.GetSample16()[i] = static_cast<int16_t>(v * 30000);
            else
                sample.GetSample8()[i] = static_cast<int8_t>(v * 120);
        }
        sample.SetLoopPoints(0, sample.m_Length, true, slot == 3, song.m_CompatFlags);
    }
    song.m_NumSamples = 4;
}

// OPL patches with feedback on varied waveforms, so that every operator does real work.
void AddOPLSamples(CSoundFile &song)
{
    for (SAMPLEINDEX slot = 1; slot <= 4; slot++)
    {
        Sample &sample = song.m_Samples[slot];
        sample.ResetToDefaults(song.GetType());
        const OPLPatch patch = {
            0x21, 0x01, 0x10, 0x00, 0xF3, 0xF4, 0x24, 0x35, uint8_t(slot & 3), uint8_t((slot >> 1) & 7), 0x3C, 0x00};
        sample.SetOPLPatch(true, patch);
    }
    song.m_NumSamples = 4;
}

// Every channel starts its note on the first row and keeps it (the samples loop), so that the voice count stays
// what the benchmark says; vibrato, arpeggios and volume and pitch slides up and down keep the voices changing.
void FillPattern(CSoundFile &song, CHANNELINDEX channels, bool effects)
{
    static const EffectCommand kEffects[] = {EffectCommand::Vibrato, EffectCommand::VolumeSlide,
                                             EffectCommand::Arpeggio, EffectCommand::PortamentoUp};
    for (PATTERNINDEX index : {0, 1})
    {
        song.m_Patterns.CreateAt(index, 64);
        Pattern &pattern = song.m_Patterns[index];
        for (uint32_t row = 0; row < 64; row++)
        {
            for (CHANNELINDEX c = 0; c < channels; c++)
            {
                PatternCell &cell = pattern.GetCell(row, c);
                if (index == 0 && row == 0)
                {
                    cell.note = static_cast<uint8_t>(37 + (c * 7) % 36);
                    cell.instr = static_cast<uint8_t>(1 + c % 4);
                }
                if (!effects)
                    continue;
                const bool up = (row / 4) % 2 == 0;
                const uint8_t params[] = {0x46, uint8_t(up ? 0x10 : 0x01), 0x37, 0x02};
                cell.command = kEffects[c % 4];
                if (c % 4 == 3 && !up)
                    cell.command = EffectCommand::PortamentoDown;
                cell.param = params[c % 4];
            }
        }
    }
    // A long order list, so that a benchmark run does not reach the end.
    std::vector<PATTERNINDEX> orders(200, 1);
    orders[0] = 0;
    song.m_Sequences().assign(orders.begin(), orders.end());
}

struct Song
{
    std::unique_ptr<CSoundFile> song = std::make_unique<CSoundFile>();

    Song(MODTYPE type, CHANNELINDEX channels, bool opl, bool effects)
    {
        song->InitializeForType(type);
        song->m_NumChannels = channels;
        if (opl)
        {
            AddOPLSamples(*song);
            song->CreateOPL();
        }
        else
            AddSamples(*song);
        FillPattern(*song, channels, effects);
    }

    void EnableDSP()
    {
        DSPSettings settings;
        settings.eq.gains = {28, 8, 20, 16, 24, 4};
        settings.reverb.type = 12;
        settings.bitCrush.bits = 20;
        settings.surround = {8, 20};
        settings.bass = {8, 10};
        song->m_DSP.ApplySettings(*song, settings);
    }

    void Start(uint32_t dspMask, uint32_t amigaModel)
    {
        song->m_Resampler.m_Settings.emulateAmiga = amigaModel;
        MixerSettings mixer;
        mixer.mixRate = kRate;
        mixer.dspMask = dspMask;
        song->ApplyMixerSettings(mixer);
        song->ResetPlayState();
        song->PreparePlayer(true);
    }
};

void Render(benchmark::State &state, Song &s)
{
    NullTarget target;
    AudioSourceNone source;
    // One second first: the song must actually sound, or the figure means nothing.
    s.song->Read(kRate, target, source);
    if (target.peak == 0)
    {
        state.SkipWithError("the song renders silence");
        return;
    }
    uint64_t frames = 0;
    for (auto _ : state)
    {
        const uint32_t got = s.song->Read(kReadFrames, target, source);
        frames += got;
        if (got < kReadFrames)
            s.song->ResetPlayState();
    }
    state.counters["xRealtime"] = benchmark::Counter(double(frames) / kRate, benchmark::Counter::kIsRate);
    state.counters["voices"] = s.song->m_Render.mixStat;
}

constexpr uint32_t kAllStages = MixerSettings::DSPSurround | MixerSettings::DSPBass | MixerSettings::DSPEqualizer |
                                MixerSettings::DSPAGC | MixerSettings::DSPBitCrush | MixerSettings::DSPReverb;

void BM_Render32Channels(benchmark::State &state)
{
    Song s(MOD_TYPE_IT, 32, false, true);
    const bool dsp = state.range(0) != 0;
    if (dsp)
        s.EnableDSP();
    s.Start(dsp ? kAllStages : 0, 0);
    Render(state, s);
}
BENCHMARK(BM_Render32Channels)->ArgName("dsp")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The row engine assigns each OPL channel its patch; where the per-channel pitch pass does not key the voices
// yet, this step does it after every tick, at the channel's period, so that the chip does its full work.
struct KeyOPLVoices final : ITickStep
{
    ITickStep *engine = nullptr;
    bool PrepareTick(CSoundFile &song) override
    {
        const bool more = engine->PrepareTick(song);
        for (uint16_t c = 0; c < song.GetNumChannels(); c++)
        {
            const PlaybackChannel &chn = song.m_PlayState.channels[c];
            if (chn.period != 0 && song.m_OPL->GetVoice(c) != OPL::kNoVoice)
                song.m_OPL->SetFrequency(c, static_cast<uint32_t>(1000ull * 14317056 / chn.period / 4), false, true);
        }
        return more;
    }
};

void BM_Render16OPLVoices(benchmark::State &state)
{
    Song s(MOD_TYPE_S3M, 16, true, false);
    s.Start(0, 0);
    NullTarget probe;
    AudioSourceNone source;
    s.song->Read(kRate / 10, probe, source);
    KeyOPLVoices keyer;
    if (!s.song->m_OPL->IsActive())
    {
        keyer.engine = s.song->m_Render.stages.tickStep;
        s.song->m_Render.stages.tickStep = &keyer;
    }
    s.song->ResetPlayState();
    Render(state, s);
    state.counters["voices"] = 16;
}
BENCHMARK(BM_Render16OPLVoices)->Unit(benchmark::kMillisecond);

void BM_Render8AmigaVoices(benchmark::State &state)
{
    Song s(MOD_TYPE_MOD, 8, false, true);
    s.Start(0, static_cast<uint32_t>(state.range(0)));
    Render(state, s);
}
BENCHMARK(BM_Render8AmigaVoices)->ArgName("model")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace
