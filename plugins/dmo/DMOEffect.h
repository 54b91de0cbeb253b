#pragma once

// What the program's own versions of the standard media-object audio effects share: the plug-in calls that are
// the same in all of them, their parameters (floats 0..1, stored by the base as a parameter list), and the frame
// of their processing.
//
// Threads: Process, Resume, Suspend and PositionChanged run on the rendering thread; SetParameter may also come
// from the GUI thread. Parameters are relaxed atomics and a change only raises a flag: the coefficients are
// recomputed on the rendering thread at the start of the next block, so it never reads a half-written set. Delay
// lines are sized at Resume, the only place the mixing rate is read; nothing allocates while processing.

#include "common/Types.h"
#include "plugins/PluginLibraryInfo.h"
#include "soundlib/plugins/PluginSlot.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <new>
#include <vector>

class CSoundFile;

namespace DMO
{

// Single-precision "round": to nearest, halves away from zero.
float RoundHalfAway(float x);
// "%.2f" in the classic locale.
zik::ustring FormatValue(float value);

class Effect : public IMixPlugin
{
public:
    static constexpr uint32_t kMaxParameters = 13;

    void Release() override { delete this; }
    int32_t GetUID() const override { return static_cast<int32_t>(m_UID); }
    int32_t GetVersion() const override { return 0; }
    void Idle() override {}
    uint32_t GetLatency() const override { return 0; }
    int32_t GetNumPrograms() const override { return 0; }
    int32_t GetCurrentProgram() override { return 0; }
    void SetCurrentProgram(int32_t) override {}
    uint32_t GetNumParameters() const override { return m_NumParameters; }
    // Clamped to 0..1 (not a number counts as 0), quantised where the effect says so.
    void SetParameter(uint32_t index, float value) override;
    float GetParameter(uint32_t index) override;
    void Process(float *outLeft, float *outRight, uint32_t frames) override;
    float FlushWithSilence(uint32_t) override { return 0.0f; }
    void Suspend() override { m_ResumedFlag = false; }
    bool IsInstrument() const override { return false; }
    bool CanReceiveMidi() const override { return false; }
    bool ShouldProcessSilence() const override { return true; }
    zik::ustring GetParamLabel(uint32_t index) override;
    zik::ustring GetParamName(uint32_t index) override;
    zik::ustring GetCurrentProgramName() override { return {}; }
    void SetCurrentProgramName(const zik::ustring &) override {}
    zik::ustring GetProgramName(int32_t) override { return {}; }
    bool HasEditor() const override { return false; }
    uint32_t GetNumInputChannels() const override { return 2; }
    uint32_t GetNumOutputChannels() const override { return 2; }

    // The mixing rate of the last resume (0 before the first).
    uint32_t MixRate() const { return m_MixRate; }

    struct ParameterInfo
    {
        const char16_t *name;
        const char16_t *unit;
        float defaultValue;
    };

protected:
    Effect(PluginLibraryInfo &library, CSoundFile &song, MixPluginSlot &slot, uint32_t uid,
           std::span<const ParameterInfo> parameters);

    // Makes the effect, gives it its two inputs and outputs and puts it into its slot and its library's list.
    template <typename T>
    static IMixPlugin *CreateInstance(PluginLibraryInfo &library, CSoundFile &song, MixPluginSlot &slot)
    {
        T *effect = new (std::nothrow) T(library, song, slot);
        if (effect == nullptr)
            return nullptr;
        return Install(effect, library, slot);
    }

    float Param(uint32_t index) const { return m_Parameters[index].load(std::memory_order_relaxed); }
    // The song's mixing rate, taken by Resume.
    void TakeMixRate();
    // Recomputes the coefficients when a parameter changed since the last time.
    void UpdateIfChanged();
    // A parameter's quantisation (identity unless the effect has steps).
    virtual float Quantise(uint32_t, float value) const { return value; }
    virtual void RecalculateParameters() = 0;
    // Writes frames of output from the input buffers; false when the effect cannot run (no delay line).
    virtual bool ProcessFrames(const float *inLeft, const float *inRight, float *outLeft, float *outRight,
                               uint32_t frames) = 0;
    // Sizes a line of frames x channels floats (kept when unchanged) and clears it; 0 frames when memory runs out.
    static uint32_t SizeLine(std::vector<float> &line, uint64_t frames, uint32_t channels);

    uint32_t m_MixRate = 0;

private:
    static IMixPlugin *Install(IMixPlugin *effect, PluginLibraryInfo &library, MixPluginSlot &slot);

    std::span<const ParameterInfo> m_Info;
    std::array<std::atomic<float>, kMaxParameters> m_Parameters{};
    std::atomic<bool> m_Changed{true};
    uint32_t m_UID;
    uint32_t m_NumParameters;
};

} // namespace DMO
