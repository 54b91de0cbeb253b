#pragma once

// A plug-in that does nothing, for tests of the windows and menus around plug-ins: every member a plug-in must
// have answers with nothing, so that a test overrides only what it looks at.

#include "soundlib/plugins/PluginSlot.h"

class StubMixPlugin : public IMixPlugin
{
public:
    void Release() override {}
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
    void Process(float *, float *, uint32_t) override {}
    void Resume() override {}
    void Suspend() override {}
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
