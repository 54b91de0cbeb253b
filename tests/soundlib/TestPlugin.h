#pragma once

// The calls every plug-in must answer, as quiet no-ops, for the tests' own plug-ins: each one overrides only what
// it observes. A test plug-in is made with new and belongs to its slot, so Release deletes it. Without a
// Process of its own it passes its input through.

#include "soundlib/plugins/PluginSlot.h"

#include <cstdint>

struct TestPluginBase : IMixPlugin
{
    TestPluginBase() { m_ChannelBuffers.Initialize(2, 2); }
    TestPluginBase(PluginLibraryInfo *library, CSoundFile *song, MixPluginSlot *slot) : IMixPlugin(library, song, slot)
    {
        m_ChannelBuffers.Initialize(2, 2);
    }
    void Release() override { delete this; }
    int32_t GetUID() const override { return 0; }
    int32_t GetVersion() const override { return 0; }
    void Idle() override {}
    uint32_t GetLatency() const override { return 0; }
    int32_t GetNumPrograms() const override { return 0; }
    int32_t GetCurrentProgram() override { return 0; }
    void SetCurrentProgram(int32_t) override {}
    uint32_t GetNumParameters() const override { return 0; }
    void SetParameter(uint32_t, float) override {}
    float GetParameter(uint32_t) override { return 0.0f; }
    void RestoreAllParameters(int32_t) override {}
    void Process(float *outLeft, float *outRight, uint32_t frames) override
    {
        for (uint32_t f = 0; f < frames; f++)
        {
            FloatOutput(0)[f] = FloatInput(0)[f];
            FloatOutput(1)[f] = FloatInput(1)[f];
            outLeft[f] += FloatInput(0)[f];
            outRight[f] += FloatInput(1)[f];
        }
    }
    bool IsResumed() const override { return true; }
    void Resume() override {}
    void Suspend() override {}
    bool IsPlaying() const override { return false; }
    void SetPlayingFlag(bool) override {}
    void AllNotesOffHard() override {}
    void PositionChanged() override {}
    bool IsInstrument() const override { return false; }
    bool CanReceiveMidi() const override { return false; }
    bool ShouldProcessSilence() const override { return false; }
    zik::ustring GetDefaultEffectName() override { return u"Test"; }
    zik::ustring GetParamName(uint32_t) override { return {}; }
    zik::ustring GetParamLabel(uint32_t) override { return {}; }
    zik::ustring GetParamDisplay(uint32_t) override { return {}; }
    zik::ustring GetCurrentProgramName() override { return {}; }
    void SetCurrentProgramName(const zik::ustring &) override {}
    zik::ustring GetProgramName(int32_t) override { return {}; }
    bool HasEditor() const override { return false; }
    uint32_t GetNumInputChannels() const override { return 2; }
    uint32_t GetNumOutputChannels() const override { return 2; }
};
