#pragma once

// A media object of another vendor in a plug-in slot: an in-place stereo effect that gets each block interleaved
// in a work buffer, in 32-bit float when it accepts that and in 16-bit integers otherwise. Its parameters are
// the object's own, mapped to 0..1. The standard effects never come here: the program's own versions stand under
// their class ids.
//
// Threads: Process, Resume, Suspend and PositionChanged on the rendering thread; parameters from both threads, as
// the object itself allows. No lock here.

#include "plugins/PluginLibraryInfo.h"
#include "plugins/dmo/MediaObject.h"
#include "soundlib/plugins/PluginSlot.h"

#include <cstdint>

class CSoundFile;

class DMOPlugin final : public IMixPlugin
{
public:
    // The library's path is the object's class id text; none when it does not parse, the object cannot be made,
    // or it is no in-place effect with one input and one output stream.
    static IMixPlugin *CreateInstance(PluginLibraryInfo &library, CSoundFile &song, MixPluginSlot &slot);
    ~DMOPlugin() override;

    void Release() override { delete this; }
    int32_t GetUID() const override { return static_cast<int32_t>(m_UID); }
    int32_t GetVersion() const override { return 2; }
    void Idle() override {}
    uint32_t GetLatency() const override;
    int32_t GetNumPrograms() const override { return 0; }
    int32_t GetCurrentProgram() override { return 0; }
    void SetCurrentProgram(int32_t) override {}
    uint32_t GetNumParameters() const override;
    void SetParameter(uint32_t index, float value) override;
    float GetParameter(uint32_t index) override;
    void Process(float *outLeft, float *outRight, uint32_t frames) override;
    void Resume() override;
    void Suspend() override;
    void PositionChanged() override;
    bool IsInstrument() const override { return false; }
    bool CanReceiveMidi() const override { return false; }
    bool ShouldProcessSilence() const override { return true; }
    zik::ustring GetDefaultEffectName() override { return {}; }
    zik::ustring GetParamName(uint32_t index) override;
    zik::ustring GetParamLabel(uint32_t index) override;
    zik::ustring GetParamDisplay(uint32_t index) override;
    zik::ustring GetCurrentProgramName() override { return {}; }
    void SetCurrentProgramName(const zik::ustring &) override {}
    zik::ustring GetProgramName(int32_t) override { return {}; }
    bool HasEditor() const override { return false; }
    uint32_t GetNumInputChannels() const override { return 2; }
    uint32_t GetNumOutputChannels() const override { return 2; }

    // Whether the object took 32-bit float at the last resume.
    bool IsFloatMode() const { return m_FloatMode; }

private:
    DMOPlugin(PluginLibraryInfo &library, CSoundFile &song, MixPluginSlot &slot, DMO::IMediaObject *object,
              DMO::IMediaObjectInPlace *inPlace, uint32_t uid);
    bool ParameterInfo(uint32_t index, DMO::ParamInfo &info) const;

    DMO::IMediaObject *m_MediaObject;
    DMO::IMediaObjectInPlace *m_InPlace;
    DMO::IMediaParamInfo *m_ParamInfo = nullptr;
    DMO::IMediaParams *m_Params = nullptr;
    uint32_t m_SampleRate;
    uint32_t m_UID;
    bool m_FloatMode = true;
    alignas(16) float m_Work[kPluginBufferFrames * 2] = {};
};

// The conversions between the plug-in's channel buffers and the work buffer, four frames at a time and plain.
// They give the same results, except that the plain float-to-16-bit conversion limits and truncates toward zero
// where the vector one rounds to nearest and saturates.
namespace DMOKernels
{
// Interleaves left and right, each scaled by 32768.
void InterleaveFloatVector(const float *left, const float *right, float *work, uint32_t frames);
void InterleaveFloatScalar(const float *left, const float *right, float *work, uint32_t frames);
// Splits the work buffer into left and right, each scaled by 2^-15.
void DeinterleaveFloatVector(const float *work, float *left, float *right, uint32_t frames);
void DeinterleaveFloatScalar(const float *work, float *left, float *right, uint32_t frames);
void InterleaveInt16Vector(const float *left, const float *right, int16_t *work, uint32_t frames);
void InterleaveInt16Scalar(const float *left, const float *right, int16_t *work, uint32_t frames);
// Adds each sample x 2^-15 into left and right.
void AddInt16Vector(const int16_t *work, float *left, float *right, uint32_t frames);
void AddInt16Scalar(const int16_t *work, float *left, float *right, uint32_t frames);
} // namespace DMOKernels
