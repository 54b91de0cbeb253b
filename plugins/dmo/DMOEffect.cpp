/*
 * Runs the block cycle shared by the derived effects: Process picks up pending parameter changes,
 * lets ProcessFrames fill the two wet buffers and mixes those into the output. SetParameter and
 * UpdateIfChanged meet in m_Changed, the flag that carries a change over to the rendering thread.
 * A derived Resume has to call TakeMixRate before it computes coefficients that depend on the
 * rate.
 */
#include "plugins/dmo/DMOEffect.h"

#include "common/NumberText.h"
#include "soundlib/Sndfile.h"
#include "soundlib/model/AudioCriticalSection.h"

#include <algorithm>
#include <cmath>
#include <xmmintrin.h>

namespace DMO
{
namespace
{

// While alive, denormal results and inputs count as zero, so that decaying tails cost what sound costs.
class DenormalScope
{
public:
    // The two bits are added to the thread's current control word and the destructor puts the
    // whole word back, so code outside the scope keeps its own floating-point mode.
    DenormalScope() : m_Saved(_mm_getcsr()) { _mm_setcsr(m_Saved | kFlushToZero | kDenormalsAreZero); }
    ~DenormalScope() { _mm_setcsr(m_Saved); }
    DenormalScope(const DenormalScope &) = delete;
    DenormalScope &operator=(const DenormalScope &) = delete;

private:
    static constexpr unsigned kFlushToZero = 0x8000;
    static constexpr unsigned kDenormalsAreZero = 0x0040;
    unsigned m_Saved;
};

} // namespace

float RoundHalfAway(float x)
{
    return std::round(x);
}

zik::ustring FormatValue(float value)
{
    return zik::FormatFloat(value, zik::NumberFormat::Fixed(2));
}

// The table is kept as a span, not copied, so it must outlive the effect. Entries beyond
// kMaxParameters are ignored.
Effect::Effect(PluginLibraryInfo &library, CSoundFile &song, MixPluginSlot &slot, uint32_t uid,
               std::span<const ParameterInfo> parameters)
    : IMixPlugin(&library, &song, &slot), m_Info(parameters), m_UID(uid),
      m_NumParameters(static_cast<uint32_t>(std::min<std::size_t>(parameters.size(), kMaxParameters)))
{
    // Defaults go in unquantised: a virtual call from this constructor would not reach a derived
    // Quantise.
    for (uint32_t i = 0; i < m_NumParameters; i++)
        m_Parameters[i].store(parameters[i].defaultValue, std::memory_order_relaxed);
    m_ChannelBuffers.Initialize(2, 2);
}

IMixPlugin *Effect::Install(IMixPlugin *effect, PluginLibraryInfo &library, MixPluginSlot &slot)
{
    if (effect->m_ChannelBuffers.NumInputs() < 2 || effect->m_ChannelBuffers.NumOutputs() < 2)
    {
        // Release deletes the effect, so after a null return there is nothing left to use or free.
        effect->Release();
        return nullptr;
    }
    {
        AudioCriticalSection lock;
        slot.instance = effect;
    }
    effect->LinkIntoLibrary(library.instances);
    return effect;
}

void Effect::SetParameter(uint32_t index, float value)
{
    if (index >= m_NumParameters)
        return;
    // A stored state may hold anything; a value that is no number would poison every coefficient.
    value = std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
    m_Parameters[index].store(Quantise(index, value), std::memory_order_relaxed);
    // Raised after the value is stored: the release pairs with the acquire in UpdateIfChanged, so
    // a thread that takes the flag also sees the value.
    m_Changed.store(true, std::memory_order_release);
}

float Effect::GetParameter(uint32_t index)
{
    return index < m_NumParameters ? Param(index) : 0.0f;
}

zik::ustring Effect::GetParamName(uint32_t index)
{
    return index < m_NumParameters ? zik::ustring(m_Info[index].name) : zik::ustring{};
}

zik::ustring Effect::GetParamLabel(uint32_t index)
{
    return index < m_NumParameters ? zik::ustring(m_Info[index].unit) : zik::ustring{};
}

void Effect::TakeMixRate()
{
    m_MixRate = m_Song != nullptr ? m_Song->m_MixerSettings.mixRate : 0;
    // Lowered before the caller recomputes, so a change that arrives during the recomputation
    // raises it again and is picked up by the next block.
    m_Changed.store(false, std::memory_order_relaxed);
}

void Effect::UpdateIfChanged()
{
    if (m_Changed.exchange(false, std::memory_order_acquire))
        RecalculateParameters();
}

uint32_t Effect::SizeLine(std::vector<float> &line, uint64_t frames, uint32_t channels)
{
    // Keeps frames * channels within INT32_MAX: with 2 channels at most 1073741823 frames remain.
    // channels must not be 0.
    frames = std::min<uint64_t>(frames, INT32_MAX / channels);
    try
    {
        if (line.size() != frames * channels)
        {
            // Emptied first, so that growing neither copies old samples nor needs the old and new
            // storage at the same time; resize then fills with zeros.
            line.clear();
            line.shrink_to_fit();
            line.resize(frames * channels);
        }
        else
        {
            std::fill(line.begin(), line.end(), 0.0f);
        }
    }
    catch (const std::bad_alloc &)
    {
        line.clear();
        return 0;
    }
    return static_cast<uint32_t>(frames);
}

void Effect::Process(float *outLeft, float *outRight, uint32_t frames)
{
    if (m_ChannelBuffers.NumInputs() < 2 || m_ChannelBuffers.NumOutputs() < 2 || frames == 0)
        return;
    frames = std::min(frames, kPluginBufferFrames);
    DenormalScope denormals;
    UpdateIfChanged();
    float *wetLeft = FloatOutput(0), *wetRight = FloatOutput(1);
    // On false nothing is mixed, and the output keeps what it held.
    if (!ProcessFrames(FloatInput(0), FloatInput(1), wetLeft, wetRight, frames))
        return;
    MixIntoOutput(outLeft, outRight, wetLeft, wetRight, frames);
}

} // namespace DMO
