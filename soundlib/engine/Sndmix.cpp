// The render loop: CSoundFile::Read and the master stages that follow the mix.
//
// Read runs on the thread that renders (audio thread, export worker, silence trimmer) with the audio mutex held
// by its caller. It allocates nothing (only the optional played-order log may grow), takes no lock and does no
// I/O; the stages it calls keep to the same rules.

#include "common/ProcessorInfo.h"
#include "soundlib/Sndfile.h"
#include "soundlib/engine/AudioReadTarget.h"
#include "soundlib/mixer/MixLoops.h"
#include "soundlib/plugins/PluginSlot.h"

#include <immintrin.h>

#include <algorithm>
#include <limits>

namespace
{

int32_t SaturateI32(int64_t v)
{
    return static_cast<int32_t>(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// The last 100 ms after the pattern data ends: every mixed voice ramps to silence over one long tick.
constexpr int64_t FadeMilliseconds = 100;
constexpr int64_t MaxFadeFrames = 1048576;

// x / 2^Shift truncated toward zero, as the division would give, without dividing.
template <int Shift>
int64_t DivideByPowerOfTwo(int64_t x)
{
    return (x + ((x >> 63) & ((int64_t(1) << Shift) - 1))) >> Shift;
}

// x = 256 hi + lo with 0 <= lo < 256: x g / 256 rounded down is hi g + (lo g >> 8), and the truncated quotient is
// one more where the product is negative and leaves a remainder (lo g mod 256). All of it fits in 32 bits for
// gains 0..256. The AVX2 form does eight samples at a time and returns how many it did.
__attribute__((target("avx2"), noinline)) uint32_t ScaleByGlobalVolumeAVX2(int32_t *samples, uint32_t count,
                                                                           int32_t gain)
{
    const __m256i g = _mm256_set1_epi32(gain), byte = _mm256_set1_epi32(255);
    uint32_t i = 0;
    for (; i + 8 <= count; i += 8)
    {
        __m256i *p = reinterpret_cast<__m256i *>(samples + i);
        const __m256i x = _mm256_loadu_si256(p);
        const __m256i hiG = _mm256_mullo_epi32(_mm256_srai_epi32(x, 8), g);
        const __m256i loG = _mm256_mullo_epi32(_mm256_and_si256(x, byte), g);
        const __m256i floor = _mm256_add_epi32(hiG, _mm256_srli_epi32(loG, 8));
        const __m256i exact = _mm256_cmpeq_epi32(_mm256_and_si256(loG, byte), _mm256_setzero_si256());
        const __m256i roundUp = _mm256_andnot_si256(exact, _mm256_srai_epi32(x, 31));
        _mm256_storeu_si256(p, _mm256_sub_epi32(floor, roundUp));
    }
    return i;
}

// samples x gain / 256 (truncated toward zero, saturated) for a gain that stays put over the block.
void ScaleByGlobalVolume(int32_t *samples, uint32_t count, int32_t gain)
{
    if (gain < 0 || gain > 256)
    {
        for (uint32_t i = 0; i < count; i++)
        {
            samples[i] = SaturateI32(DivideByPowerOfTwo<8>(int64_t(samples[i]) * gain));
        }
        return;
    }
    // |x x gain / 256| never exceeds |x|, so nothing can saturate.
    uint32_t i = 0;
    if (CanRunAVX2())
    {
        i = ScaleByGlobalVolumeAVX2(samples, count, gain);
    }
    else if (zik::ProcessorInfo::HasFeatures(zik::ProcessorFeatures::Asm | zik::ProcessorFeatures::SSE2))
    {
        // The same with four samples at a time; SSE2 multiplies 32-bit lanes only in pairs.
        const __m128i g = _mm_set1_epi32(gain);
        const __m128i byte = _mm_set1_epi32(255);
        for (; i + 4 <= count; i += 4)
        {
            __m128i *p = reinterpret_cast<__m128i *>(samples + i);
            const __m128i x = _mm_loadu_si128(p);
            const __m128i hi = _mm_srai_epi32(x, 8);
            const __m128i even = _mm_mul_epu32(hi, g), odd = _mm_mul_epu32(_mm_srli_epi64(hi, 32), g);
            const __m128i hiG = _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                                                   _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
            const __m128i loG = _mm_mullo_epi16(_mm_and_si128(x, byte), g);
            const __m128i floor = _mm_add_epi32(hiG, _mm_srli_epi32(loG, 8));
            const __m128i exact = _mm_cmpeq_epi32(_mm_and_si128(loG, byte), _mm_setzero_si128());
            const __m128i roundUp = _mm_andnot_si128(exact, _mm_srai_epi32(x, 31));
            _mm_storeu_si128(p, _mm_sub_epi32(floor, roundUp));
        }
    }
    for (; i < count; i++)
    {
        samples[i] = static_cast<int32_t>(DivideByPowerOfTwo<8>(int64_t(samples[i]) * gain));
    }
}

// Every mixed voice ramps to silence over the next `frames` frames, one tick long; the tick after it ends the
// song.
void FadeOutSong(CSoundFile &song, int64_t frames)
{
    PlaybackState &state = song.m_PlayState;
    state.tickFramesLeft = static_cast<uint32_t>(frames);
    const uint16_t voices = std::min<uint16_t>(song.m_ActiveVoices, kMaxPlaybackChannels);
    for (uint16_t i = 0; i < voices; i++)
    {
        PlaybackChannel &channel = state.channels[state.activeVoices[i]];
        channel.targetVolumeLeft = channel.targetVolumeRight = 0;
        channel.rampStepLeft = static_cast<int32_t>(-int64_t(channel.volumeLeft) * 4096 / frames);
        channel.rampStepRight = static_cast<int32_t>(-int64_t(channel.volumeRight) * 4096 / frames);
        channel.rampAccumLeft = SaturateI32(int64_t(channel.volumeLeft) * 4096);
        channel.rampAccumRight = SaturateI32(int64_t(channel.volumeRight) * 4096);
        channel.rampLength = static_cast<uint32_t>(frames);
        channel.flags |= ChannelFlag::VolumeRamp;
    }
    song.m_SongFlags |= SongFlag::Fading;
}

void MaskBlock(int32_t *samples, uint32_t count, int32_t mask)
{
    for (uint32_t i = 0; i < count; i++)
    {
        samples[i] &= mask;
    }
}

} // namespace

// The editing thread moved the song or stopped it in panic and left the plug-ins' notes to this thread, which calls
// the plug-ins anyway: they go out here, ahead of every event of the ticks this call renders.
void CSoundFile::StopRequestedPluginNotes()
{
    if (!m_PluginNotesOffRequested)
        return;
    m_PluginNotesOffRequested = false;
    for (MixPluginSlot &slot : m_MixPlugins)
    {
        if (slot.instance != nullptr && slot.instance->IsResumed())
            slot.instance->AllNotesOffHard();
    }
}

uint32_t CSoundFile::Read(uint32_t count, IAudioReadTarget &target, IAudioSource &source)
{
    const IMixPlugin::PlayerCallScope playerCalls;
    if (!m_MixerSettings.IsValid())
    {
        // A zero rate or an unknown layout would divide by zero or overrun the buffers further on.
        m_Render.renderFaults++;
        GetRenderFaultReporter()("m_MixerSettings.IsValid()", "Read", "soundlib/engine/Sndmix.cpp", __LINE__);
        return 0;
    }
    if (m_Render.mixLevelProfileMode != m_MixLevels)
    {
        m_Render.mixLevelProfile.Initialize(m_MixLevels);
        m_Render.mixLevelProfileMode = m_MixLevels;
    }
    StopRequestedPluginNotes();
    const bool mixPlugins = std::any_of(m_MixPlugins.begin(), m_MixPlugins.end(),
                                        [](const MixPluginSlot &slot) { return slot.instance != nullptr; });
    if (m_SongFlags & SongFlag::EndReached)
    {
        return 0;
    }

    PlaybackState &state = m_PlayState;
    RenderStages &stages = m_Render.stages;
    const uint32_t outputChannels = m_MixerSettings.outputChannels;
    const uint32_t inputChannels = m_MixerSettings.inputChannels;
    uint32_t rendered = 0;
    while (count > 0)
    {
        if (state.tickFramesLeft == 0)
        {
            StartTick(rendered);
        }
        if (m_SongFlags & SongFlag::EndReached)
        {
            // Continuing later must not read the last row again.
            state.tickCount = state.TicksPerRow();
            break;
        }

        const uint32_t frames = std::min({kMixBufferFrames, state.tickFramesLeft, count});
        if (inputChannels > 0)
        {
            for (auto &buffer : m_Render.inputBuffers)
            {
                std::fill_n(buffer.begin(), frames, 0);
            }
            int32_t *const buffers[4] = {m_Render.InputBuffer(0), m_Render.InputBuffer(1), m_Render.InputBuffer(2),
                                         m_Render.InputBuffer(3)};
            source.ProcessFixed(buffers, inputChannels, frames);
        }

        stages.channelMix->Process(*this, frames);
        stages.opl->Process(*this, frames);
        stages.reverb->Process(*this, frames);
        if (mixPlugins)
        {
            stages.pluginChain->Process(*this, frames);
        }
        ApplyMasterStages(frames);

        target.DataCallbackFixed(m_Render.dryBuffer.data(), outputChannels, frames);

        rendered += frames;
        count -= frames;
        state.renderedFrameCount += frames;
        state.tickFramesLeft -= frames;

        // An XM "F00" freezes the song on its row, which would render for ever. The length search ends the song
        // there, and so does an offline render: at once when nothing sounds, else after a short fade of the
        // voices that still do (a looped sample never falls silent by itself).
        if (m_RenderingOffline && state.speed == 65535 && m_Type == MOD_TYPE_XM && state.tickFramesLeft == 0)
        {
            if (m_Render.mixStat == 0 || state.globalVolume == 0)
            {
                m_SongFlags |= SongFlag::EndReached;
            }
            else if (!(m_SongFlags & SongFlag::Fading))
            {
                FadeOutSong(*this, std::max(m_MixerSettings.GetVolumeRampDownSamples(), 1));
            }
        }
        if (m_SongFlags & SongFlag::EndReached)
        {
            break;
        }
    }
    return rendered;
}

void CSoundFile::StartTick(uint32_t renderedThisCall)
{
    PlaybackState &state = m_PlayState;
    if (m_SongFlags & SongFlag::Fading)
    {
        m_SongFlags |= SongFlag::EndReached;
        return;
    }
    if (m_Render.stages.tickStep->PrepareTick(*this))
    {
        if (auto *log = m_Render.playedOrderLog; log != nullptr && (log->empty() || log->back().order != state.order))
        {
            log->push_back({renderedThisCall, state.order, false});
        }
        return;
    }

    if ((m_OrderEndLimit != 0 && state.order >= m_OrderEndLimit) || m_RenderingOffline)
    {
        m_SongFlags |= SongFlag::EndReached;
        return;
    }
    int64_t frames = FadeMilliseconds * int64_t(m_MixerSettings.mixRate) / 1000;
    if (frames == 0)
    {
        m_SongFlags |= SongFlag::EndReached;
        return;
    }
    FadeOutSong(*this, std::min(frames, MaxFadeFrames));
}

void CSoundFile::ApplyMasterStages(uint32_t frames)
{
    RenderState &render = m_Render;
    const uint32_t outputChannels = m_MixerSettings.outputChannels;
    int32_t *dry = render.dryBuffer.data();
    if (outputChannels == 1)
    {
        for (uint32_t i = 0; i < frames; i++)
        {
            dry[i] = static_cast<int32_t>((int64_t(dry[2 * i]) + dry[2 * i + 1]) >> 1);
        }
    }
    if (render.mixLevelProfile.globalVolumeAppliesToMaster)
    {
        ApplyGlobalVolumeToMaster(frames);
    }
    if (m_MixerSettings.stereoSeparation != MixerSettings::NormalSeparation && outputChannels >= 2)
    {
        const auto separation = static_cast<int32_t>(std::min<uint32_t>(m_MixerSettings.stereoSeparation, 0x7FFFFFFF));
        ApplyStereoSeparation(dry, frames, separation);
        if (outputChannels == 4)
        {
            ApplyStereoSeparation(render.rearBuffer.data(), frames, separation);
        }
    }
    if (m_MixerSettings.dspMask != 0)
    {
        RunPlayerDSP(frames);
    }
    if (outputChannels == 4)
    {
        // Backwards, so that the front pair is read before the wider frames overwrite it.
        const int32_t *rear = render.rearBuffer.data();
        for (uint32_t i = frames; i-- > 0;)
        {
            dry[4 * i + 3] = rear[2 * i + 1];
            dry[4 * i + 2] = rear[2 * i];
            dry[4 * i + 1] = dry[2 * i + 1];
            dry[4 * i] = dry[2 * i];
        }
    }
}

void CSoundFile::ApplyGlobalVolumeToMaster(uint32_t frames)
{
    PlaybackState &state = m_PlayState;
    // Every writer keeps the global volume in 0..256, but a stored value may have slipped past a reader; the high
    // resolution ramp below multiplies it by 4096 in 32 bits.
    const int32_t target = std::clamp(state.globalVolume, 0, 256);
    if (state.renderedFrameCount == 0)
    {
        state.globalVolumeTarget = target;
        state.globalVolumeRampFrames = state.globalVolumeRampLength = 0;
    }
    else if (target != state.globalVolumeTarget)
    {
        const int32_t length = state.globalVolumeTarget >= target ? m_MixerSettings.GetVolumeRampDownSamples()
                                                                  : m_MixerSettings.GetVolumeRampUpSamples();
        state.globalVolumeRampFrames = state.globalVolumeRampLength = length;
        state.globalVolumeTarget = target;
    }

    int32_t step = 0;
    if (state.globalVolumeRampFrames > 0)
    {
        step = (target * 4096 - state.globalVolumeHighRes) / state.globalVolumeRampFrames;
        if (m_MixLevels == 2)
        {
            const int32_t limit = std::max(10000 / (state.globalVolumeRampLength + 1), 50);
            const int32_t extension = std::max(state.globalVolumeRampLength, 1);
            while (std::abs(step) > limit)
            {
                state.globalVolumeRampFrames += extension;
                step = (target * 4096 - state.globalVolumeHighRes) / state.globalVolumeRampFrames;
            }
        }
    }

    const uint32_t outputChannels = m_MixerSettings.outputChannels;
    const uint32_t dryPerFrame = outputChannels == 1 ? 1 : 2;
    int32_t *dry = m_Render.dryBuffer.data();
    int32_t *rear = m_Render.rearBuffer.data();

    // The ramp frames: the gain moves every frame, on a 2^20 scale.
    const uint32_t rampFrames =
        state.globalVolumeRampFrames > 0 ? std::min<uint32_t>(frames, uint32_t(state.globalVolumeRampFrames)) : 0;
    for (uint32_t f = 0; f < rampFrames; f++)
    {
        state.globalVolumeHighRes += step;
        const int64_t gain = state.globalVolumeHighRes;
        for (uint32_t c = 0; c < dryPerFrame; c++)
        {
            int32_t &sample = dry[f * dryPerFrame + c];
            sample = SaturateI32(DivideByPowerOfTwo<20>(sample * gain));
        }
        if (outputChannels == 4)
        {
            rear[f * 2] = SaturateI32(DivideByPowerOfTwo<20>(rear[f * 2] * gain));
            rear[f * 2 + 1] = SaturateI32(DivideByPowerOfTwo<20>(rear[f * 2 + 1] * gain));
        }
    }
    state.globalVolumeRampFrames -= static_cast<int32_t>(rampFrames);
    if (rampFrames == frames)
    {
        return;
    }

    // The rest of the chunk at the target: full volume leaves every sample as it is.
    state.globalVolumeHighRes = target * 4096;
    if (target == 256)
    {
        return;
    }
    ScaleByGlobalVolume(dry + rampFrames * dryPerFrame, (frames - rampFrames) * dryPerFrame, target);
    if (outputChannels == 4)
    {
        ScaleByGlobalVolume(rear + rampFrames * 2, (frames - rampFrames) * 2, target);
    }
}

void CSoundFile::RunPlayerDSP(uint32_t frames)
{
    RenderState &render = m_Render;
    RenderStages &stages = render.stages;
    const uint32_t mask = m_MixerSettings.dspMask;
    if (mask & MixerSettings::DSPSurround)
    {
        stages.surround->Process(*this, frames);
    }
    if (mask & MixerSettings::DSPBass)
    {
        stages.bassExpansion->Process(*this, frames);
    }
    if (mask & MixerSettings::DSPEqualizer)
    {
        stages.equaliser->Process(*this, frames);
    }
    if (mask & MixerSettings::DSPAGC)
    {
        const uint32_t gain = stages.autoGain->Process(*this, frames, render.agcGain);
        if (gain < render.agcGain || render.agcGain >= 1024)
        {
            render.agcGain = gain;
            render.agcCounter = 0;
        }
        else
        {
            render.agcCounter += frames;
            if (render.agcCounter >= render.agcInterval)
            {
                render.agcCounter = 0;
                render.agcGain++;
            }
        }
    }
    if ((mask & MixerSettings::DSPBitCrush) && render.bitCrushDepth >= 1 && render.bitCrushDepth <= 28)
    {
        const int32_t keep = ~((int32_t(1) << (28 - render.bitCrushDepth)) - 1);
        const uint32_t outputChannels = m_MixerSettings.outputChannels;
        MaskBlock(render.dryBuffer.data(), frames * (outputChannels == 1 ? 1 : 2), keep);
        if (outputChannels == 4)
        {
            MaskBlock(render.rearBuffer.data(), frames * 2, keep);
        }
    }
}

void CSoundFile::ApplyMixerSettings(const MixerSettings &settings)
{
    const uint32_t newPreAmp = std::clamp<uint32_t>(settings.preAmp, 1, 512);
    if (newPreAmp < m_MixerSettings.preAmp && (m_MixerSettings.dspMask & MixerSettings::DSPAGC))
    {
        const uint64_t gain = uint64_t(m_Render.agcGain) * m_MixerSettings.preAmp / newPreAmp;
        m_Render.agcGain = static_cast<uint32_t>(std::min<uint64_t>(1024, gain));
    }
    const bool reset = settings.mixRate != m_MixerSettings.mixRate ||
                       settings.outputChannels != m_MixerSettings.outputChannels ||
                       settings.mixerFlags != m_MixerSettings.mixerFlags;
    m_MixerSettings = settings;
    PreparePlayer(reset);
}

void CSoundFile::PreparePlayer(bool reset)
{
    RenderState &render = m_Render;
    RenderStages &stages = render.stages;
    if (reset)
    {
        render.mixStat = 0;
        render.dryOffsets = {};
        render.surroundOffsets = {};
    }
    // Resampler tables and the voices' Amiga state belong to the channel mix.
    stages.channelMix->Prepare(*this, reset);
    stages.reverb->Prepare(*this, reset);
    stages.surround->Prepare(*this, reset);
    stages.bassExpansion->Prepare(*this, reset);
    stages.equaliser->Prepare(*this, reset);
    stages.autoGain->Prepare(*this, reset);
    if (reset)
    {
        render.agcGain = 1024;
        render.agcCounter = 0;
    }
    render.agcInterval = m_MixerSettings.mixRate / 8;
    stages.opl->Prepare(*this, reset);
}
