/*
 * Renders a two-channel echo whose sound is set by four byte-sized parameters held as atomics. The
 * parameter and chunk setters store bytes and then run Recalculate, which turns them into a delay
 * in frames, two mix gains and four coefficients that Process loads at the start of a block.
 * Resume has to run before any echo is heard: it takes the song's mixing rate, derives the values
 * again and allocates the delay line, without which Process returns at once. The write position
 * carries over from block to block, and a position change empties the line.
 */
#include "plugins/builtin/DigiBoosterEcho.h"

#include "common/NumberText.h"
#include "soundlib/Sndfile.h"
#include "soundlib/model/AudioCriticalSection.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace
{

// Raw bytes in the order of the Parameters enum: 160 ms of delay, feedback 150, a wet share of
// 80/256 and almost full crossing.
constexpr uint8_t kDefaults[DigiBoosterEcho::NumParameters] = {80, 150, 80, 255};

zik::ustring Number(int value)
{
    return zik::FormatInteger(value, zik::NumberFormat::Dec());
}

} // namespace

IMixPlugin *DigiBoosterEcho::Create(PluginLibraryInfo &library, CSoundFile &song, MixPluginSlot &slot)
{
    auto *plugin = new (std::nothrow) DigiBoosterEcho(library, song, slot);
    if (plugin == nullptr)
        return nullptr;
    {
        // The lock is held just for the assignment; allocation and construction come before it,
        // and a failed allocation leaves the slot as it was.
        AudioCriticalSection lock;
        slot.instance = plugin;
    }
    plugin->LinkIntoLibrary(library.instances);
    return plugin;
}

DigiBoosterEcho::DigiBoosterEcho(PluginLibraryInfo &library, CSoundFile &song, MixPluginSlot &slot)
    : IMixPlugin(&library, &song, &slot), m_SampleRate(song.m_MixerSettings.mixRate)
{
    // Only the bytes are set here: the delay and gains derived from them stay zero until
    // Recalculate first runs.
    for (uint32_t i = 0; i < NumParameters; i++)
        m_Parameters[i].store(kDefaults[i], std::memory_order_relaxed);
    m_ChannelBuffers.Initialize(2, 2);
}

void DigiBoosterEcho::Recalculate()
{
    const uint32_t delay = RawParameter(Delay), feedback = RawParameter(Feedback);
    const uint32_t ratio = RawParameter(WetDryRatio), cross = RawParameter(CrossEcho);
    // One step is 2 ms, rounded to the nearest frame: 80 at 48000 Hz gives (3840000 + 250) / 500 =
    // 7680 frames.
    m_DelayTime.store((delay * m_SampleRate + 250) / 500, std::memory_order_relaxed);
    m_WetMix.store(ratio / 256.0f, std::memory_order_relaxed);
    m_DryMix.store((256 - ratio) / 256.0f, std::memory_order_relaxed);
    const float f = static_cast<float>(feedback), c = static_cast<float>(cross);
    // The magnitudes of the four add up to 1, so the line cannot grow beyond the peak of its
    // input. For feedback 150 and cross 255 they are about 0.584, 0.412, -0.002 and 0.002; for
    // cross 0 the first two vanish and the feedback is purely same-channel, with its sign
    // inverted.
    m_K[0].store(f * c / 65536.0f, std::memory_order_relaxed);
    m_K[1].store((256.0f - f) * c / 65536.0f, std::memory_order_relaxed);
    m_K[2].store(f * (c - 256.0f) / 65536.0f, std::memory_order_relaxed);
    m_K[3].store((f - 256.0f) * (c - 256.0f) / 65536.0f, std::memory_order_relaxed);
}

void DigiBoosterEcho::SetParameter(uint32_t index, float value)
{
    if (index >= NumParameters)
        return;
    // NaN has to become 0 before the clamp, which would let it through to the integer cast. 0.5
    // gives 127.5, stored as 128, so GetParameter then returns 128/255 and not exactly 0.5.
    const float scaled = std::round(std::clamp(std::isnan(value) ? 0.0f : value, 0.0f, 1.0f) * 255.0f);
    m_Parameters[index].store(static_cast<uint8_t>(scaled), std::memory_order_relaxed);
    Recalculate();
}

float DigiBoosterEcho::GetParameter(uint32_t index)
{
    // The range check matters because RawParameter wraps its index: 4 would otherwise read Delay.
    return index < NumParameters ? RawParameter(index) / 255.0f : 0.0f;
}

zik::ustring DigiBoosterEcho::GetParamName(uint32_t index)
{
    static const char16_t *const kNames[] = {u"Delay", u"Feedback", u"Wet / Dry Ratio", u"Cross Echo"};
    return index < NumParameters ? kNames[index] : zik::ustring{};
}

zik::ustring DigiBoosterEcho::GetParamLabel(uint32_t index)
{
    return index == Delay ? u"ms" : zik::ustring{};
}

zik::ustring DigiBoosterEcho::GetParamDisplay(uint32_t index)
{
    if (index >= NumParameters)
        return {};
    const int value = RawParameter(index);
    switch (index)
    {
    case Delay: return Number(value * 2);
    case WetDryRatio:
    {
        // Whole percent, rounded down: 80 gives 31, shown as "31% / 69%". Taking the dry part from
        // 100 keeps the sum exact.
        const int wet = value * 100 / 255;
        return Number(wet) + u"% / " + Number(100 - wet) + u"%";
    }
    default: return Number(value);
    }
}

std::span<const uint8_t> DigiBoosterEcho::GetChunk(bool)
{
    std::memcpy(m_Chunk.data(), "Echo", 4);
    for (uint32_t i = 0; i < NumParameters; i++)
        m_Chunk[4 + i] = RawParameter(i);
    // The span points into the plug-in's own array, so the next call overwrites what an earlier
    // caller still holds.
    return m_Chunk;
}

void DigiBoosterEcho::SetChunk(std::span<const uint8_t> chunk, bool)
{
    if (chunk.size() != 8 || std::memcmp(chunk.data(), "Echo", 4) != 0)
        return;
    for (uint32_t i = 0; i < NumParameters; i++)
        m_Parameters[i].store(chunk[4 + i], std::memory_order_relaxed);
    Recalculate();
}

void DigiBoosterEcho::SaveAllParameters()
{
    if (m_Slot == nullptr)
        return;
    m_Slot->defaultProgram = -1;
    const std::span<const uint8_t> chunk = GetChunk(false);
    try
    {
        m_Slot->state.assign(chunk.begin(), chunk.end());
    }
    catch (const std::bad_alloc &)
    {
        // An empty state fails the size test in RestoreAllParameters, which then takes the base
        // class's path.
        m_Slot->state.clear();
    }
}

void DigiBoosterEcho::RestoreAllParameters(int32_t program)
{
    // SetChunk drops bad data without telling, so the same test is made here to choose the
    // fallback.
    if (m_Slot != nullptr && m_Slot->state.size() == 8 && std::memcmp(m_Slot->state.data(), "Echo", 4) == 0)
        SetChunk(m_Slot->state, false);
    else
        IMixPlugin::RestoreAllParameters(program);
    Recalculate();
}

void DigiBoosterEcho::ResetDelayLine()
{
    // About 516 ms, a little more than the longest delay of 510 ms: at 48000 Hz 24750 frames
    // against 24480.
    m_BufferFrames = m_SampleRate / 64 + m_SampleRate / 2;
    try
    {
        m_DelayLine.assign(size_t(2) * m_BufferFrames, 0.0f);
    }
    catch (const std::bad_alloc &)
    {
        m_DelayLine.clear();
        // Zero frames is the mark by which Process knows there is no line.
        m_BufferFrames = 0;
    }
    // The old position could lie beyond the end of a line made shorter by a lower rate.
    m_WritePos = 0;
}

void DigiBoosterEcho::Resume()
{
    m_ResumedFlag = true;
    // The rate comes first, as both the delay in frames and the line's length are computed from
    // it.
    m_SampleRate = m_Song != nullptr ? m_Song->m_MixerSettings.mixRate : m_SampleRate;
    Recalculate();
    ResetDelayLine();
}

void DigiBoosterEcho::PositionChanged()
{
    ResetDelayLine();
}

void DigiBoosterEcho::Process(float *outLeft, float *outRight, uint32_t frames)
{
    const uint32_t n = m_BufferFrames;
    // This also keeps the modulo below from dividing by zero.
    if (n == 0 || m_ChannelBuffers.NumInputs() < 2 || m_ChannelBuffers.NumOutputs() < 2)
        return;
    frames = std::min(frames, kPluginBufferFrames);
    // One coherent set for the whole block; a delay set for another rate stays inside the line.
    const uint32_t delay = DelayFrames() % n;
    const float wet = m_WetMix.load(std::memory_order_relaxed), dry = m_DryMix.load(std::memory_order_relaxed);
    const float k1 = m_K[0].load(std::memory_order_relaxed), k2 = m_K[1].load(std::memory_order_relaxed);
    const float k3 = m_K[2].load(std::memory_order_relaxed), k4 = m_K[3].load(std::memory_order_relaxed);
    const float *inL = FloatInput(0), *inR = FloatInput(1);
    float *wetL = FloatOutput(0), *wetR = FloatOutput(1);
    float *line = m_DelayLine.data();
    uint32_t w = m_WritePos;
    // The read position trails the write position around the ring: with n 24750, delay 7680 and w
    // 100 it is 100 + 24750 - 7680 = 17170.
    uint32_t r = w >= delay ? w - delay : w + n - delay;
    for (uint32_t i = 0; i < frames; i++)
    {
        const float dl = line[2 * r], dr = line[2 * r + 1];
        const float l = inL[i], rr = inR[i];
        // k1 and k2 weight the other channel's echo and input, k3 and k4 the channel's own; the
        // right side mirrors this.
        float newL = k1 * dr + k3 * dl + k4 * l + k2 * rr;
        float newR = k1 * dl + k3 * dr + k4 * rr + k2 * l;
        // Denormals and what an upstream plug-in's NaN or infinity made of it stay out of the line.
        newL = std::fabs(newL) >= 1e-24f && std::isfinite(newL) ? newL : 0.0f;
        newR = std::fabs(newR) >= 1e-24f && std::isfinite(newR) ? newR : 0.0f;
        line[2 * w] = newL;
        line[2 * w + 1] = newR;
        if (++w == n)
            w = 0;
        if (++r == n)
            r = 0;
        // The output takes the echo as read from the line, not the value just written, which is
        // heard only after the delay.
        wetL[i] = wet * dl + dry * l;
        wetR[i] = wet * dr + dry * rr;
    }
    m_WritePos = w;
    MixIntoOutput(outLeft, outRight, wetL, wetR, frames);
}
