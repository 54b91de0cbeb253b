#pragma once

// The I3DL2 environmental reverb: per channel an input low-pass, a multi-tap early-reflection line and a late
// reverb of damped all-pass stages whose two chains feed back into themselves and cross at the output. Quality
// picks full or half rate and whether two diffusion all-passes and two more late stages per channel run. The only
// built-in effect with programs: the player reverb's rooms.
//
// All delay lines live in one block allocated at Resume for the full mixing rate. A quality change that halves or
// doubles the processing rate happens inside Process, so there the lines are only laid out again in that block
// and cleared: the audio thread never allocates.

#include "plugins/dmo/DMOEffect.h"

namespace DMO
{

class I3DL2Reverb final : public Effect
{
public:
    enum Parameters : uint32_t
    {
        Room = 0,
        RoomHF,
        RoomRolloffFactor,
        DecayTime,
        DecayHFRatio,
        Reflections,
        ReflectionsDelay,
        Reverb,
        ReverbDelay,
        Diffusion,
        Density,
        HFReference,
        Quality,
        NumParameters
    };

    static constexpr uint32_t kNumLines = 19;
    static constexpr uint32_t kNumStages = 13;

    static IMixPlugin *Create(PluginLibraryInfo &library, CSoundFile &song, MixPluginSlot &slot);
    I3DL2Reverb(PluginLibraryInfo &library, CSoundFile &song, MixPluginSlot &slot);

    void Resume() override;
    void PositionChanged() override;
    int32_t GetNumPrograms() const override;
    int32_t GetCurrentProgram() override { return m_Program.load(std::memory_order_relaxed); }
    // A room of the player reverb; Quality is kept. Numbers outside the list are ignored.
    void SetCurrentProgram(int32_t program) override;
    zik::ustring GetCurrentProgramName() override;
    zik::ustring GetProgramName(int32_t program) override;
    zik::ustring GetDefaultEffectName() override { return u"I3DL2Reverb"; }
    zik::ustring GetParamDisplay(uint32_t index) override;

    // The state as of the last block or resume, for tests and the editor.
    float ProcessingRate() const { return m_Rate; }
    uint32_t QualityLevel() const { return m_Quality; }
    float InputCoefficient() const { return m_InputCoefficient; }
    float StageDamping(uint32_t stage) const { return m_Damping[stage % kNumStages]; }
    float StageGain(uint32_t stage) const { return m_Gain[stage % kNumStages]; }
    int32_t LineSize(uint32_t line) const { return m_Lines[line % kNumLines].size; }
    bool LinesAllocated() const { return m_LinesAllocated; }

private:
    struct Line
    {
        float *data = nullptr;
        int32_t size = 0;
        int32_t write = 0;
        int32_t read = 0;

        float AtRead() const { return data[read]; }
        // t below the size.
        float Tap(int32_t t) const
        {
            const int32_t i = write + t;
            return data[i >= size ? i - size : i];
        }
        void Write(float x) { data[write] = x; }
        void StepBack()
        {
            if (--write < 0)
                write += size;
            if (--read < 0)
                read += size;
        }
    };

    float Quantise(uint32_t index, float value) const override;
    void RecalculateParameters() override;
    bool ProcessFrames(const float *inLeft, const float *inRight, float *outLeft, float *outRight,
                       uint32_t frames) override;
    // Sizes of the lines at a processing rate.
    static void LineSizes(int32_t rate, int32_t (&sizes)[kNumLines]);
    // Lays the lines out in the storage for the current rate and clears them; false when they do not fit.
    bool LayOutLines();
    void StageCoefficients(uint32_t k, float decayTime, float hfRatio, float omega);
    float DampedAllPass(uint32_t n, float x);
    float Link(uint32_t line, float x);
    float Diffuse(uint32_t line, float x);
    // One processed frame.
    void ComputeFrame(float il, float ir, float &outL, float &outR);

    std::atomic<int32_t> m_Program{0};
    std::vector<float> m_Storage; // every line, sized at Resume for the full rate
    Line m_Lines[kNumLines];
    int32_t m_Length[15] = {};
    int32_t m_Tap[12] = {};
    int32_t m_TapInLine[12] = {}; // the taps reduced to their line's size
    float m_Gain[kNumStages] = {};
    float m_Damping[kNumStages] = {};
    float m_History[kNumLines] = {}; // damping histories of stage lines 0..11 and link lines 17, 18
    float m_Rate = 0.0f;
    uint32_t m_Quality = 0;
    float m_Diffusion = 0.0f;
    float m_InputCoefficient = 0.0f;
    float m_EarlyGain = 0.0f;
    float m_LateGain[2] = {};
    float m_LowPass[2] = {};
    float m_Feedback[2] = {};
    float m_Previous[2] = {};
    bool m_Pending = false;
    bool m_LinesAllocated = false;
};

} // namespace DMO
