#pragma once

// The calls every plug-in must answer, as quiet no-ops, for the tests' own plug-ins: each one overrides only what
// it observes. A test plug-in is made with new and belongs to its slot, so Release deletes it.

#include "soundlib/plugins/PluginSlot.h"

#include <cstdint>

struct TestPluginBase : IMixPlugin
{
    void Release() override { delete this; }
    bool IsResumed() const override { return true; }
    void Resume() override {}
    void Suspend() override {}
    bool IsPlaying() const override { return false; }
    void SetPlayingFlag(bool) override {}
    void AllNotesOffHard() override {}
    void PositionChanged() override {}
    void RestoreAllParameters(int32_t) override {}
    bool IsInstrument() const override { return false; }
};
