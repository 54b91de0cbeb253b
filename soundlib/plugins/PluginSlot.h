#pragma once

// What the song knows of its mix plug-ins: the 250 slot records it stores in module files
// and the few calls it makes on a plug-in instance. The plug-in host implements IMixPlugin.

#include <array>
#include "common/Types.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr uint16_t kMaxMixPlugins = 250;

class IMixPlugin
{
public:
    virtual ~IMixPlugin() = default;
    // Ends the instance; the slot forgets its pointer afterwards.
    virtual void Release() = 0;

    virtual bool IsResumed() const = 0;
    virtual void Resume() = 0;
    virtual void Suspend() = 0;
    virtual bool IsPlaying() const = 0;
    virtual void SetPlayingFlag(bool playing) = 0;
    virtual void AllNotesOffHard() = 0;
    virtual void PositionChanged() = 0;
    // Brings the parameters back from the slot's stored state (after a module is loaded).
    virtual void RestoreAllParameters(int32_t program) = 0;
    // Instrument plug-ins are scaled by the plug-in pre-amplification as well.
    virtual bool IsInstrument() const = 0;

    // ---- Used by the module writers (formats/PluginChunks.cpp).
    // Stores the running plug-in's current parameters in its slot's stored state before the slot is written.
    virtual void SaveAllParameters() {}
    // ---- end of the module writers' calls
    // ---- Parameters and MIDI, as MIDI macros, MIDI mapping and parameter control use them. A plug-in without
    // parameters or MIDI input keeps the defaults.
    // An index at or beyond the parameter count is ignored; values are 0..1.
    virtual void SetParameter(uint32_t /*index*/, float /*value*/) {}
    // 0 for an index beyond the parameter count.
    virtual float GetParameter(uint32_t /*index*/) { return 0.0f; }
    virtual void ChangeParameterBy(uint32_t index, float delta)
    {
        SetParameter(index, std::clamp(GetParameter(index) + delta, 0.0f, 1.0f));
    }
    // The parameter's display name; empty when it has none.
    virtual zik::ustring GetParamName(uint32_t /*index*/) { return {}; }
    // One short message, status in the low byte; queued for the next processing call.
    virtual void SendMidiMessage(uint32_t /*message*/) {}
    // One system-exclusive message, F0 to F7 inclusive.
    virtual void SendMidiSysex(const uint8_t * /*begin*/, const uint8_t * /*end*/) {}
    // ---- end of parameters and MIDI

    // Gain applied to the plug-in's output; the song keeps it up to date.
    float m_OutputGainFactor = 1.0f;
};

// The persistent part of a slot, stored in module files.
struct MixPluginInfo
{
    enum RoutingFlags : uint8_t
    {
        MasterEffect = 0x1,
        Bypass = 0x2,
        AutoSuspend = 0x10,
    };

    uint32_t pluginId1 = 0;
    uint32_t pluginId2 = 0;
    uint8_t routingFlags = 0;
    uint8_t gain = 0;           // tenths; 0 means 1.0
    uint32_t outputRouting = 0; // 0x80 + slot: into that slot; below 0x80: master output
    char name[32] = {};         // locale charset
    char libraryName[64] = {};  // UTF-8

    // ---- Parts of the 128-byte file record (formats/PluginChunks.h) that the fields above do not cover; kept so
    // that a slot is written back as it was read.
    uint8_t mixMode = 0;                // byte 9: 0..5
    uint8_t reservedByte = 0;           // byte 11
    std::array<uint8_t, 16> reserved{}; // bytes 16..31
    // ---- end of the file record's parts

    // The slot the output goes to, or 0xFF for the master output.
    uint8_t OutputSlot() const
    {
        return outputRouting >= 0x80 ? static_cast<uint8_t>(outputRouting - 0x80) : uint8_t(0xFF);
    }
    void RouteOutputTo(uint16_t slot) { outputRouting = slot < kMaxMixPlugins ? 0x80u + slot : 0u; }
};

struct MixPluginSlot
{
    IMixPlugin *instance = nullptr; // owned; released through IMixPlugin::Release
    std::vector<uint8_t> state;     // stored plug-in state
    MixPluginInfo info;
    float dryWetRatio = 0.0f;
    int32_t defaultProgram = 0;
    int32_t editorX = int32_t(0x80000000), editorY = int32_t(0x80000000); // 0x80000000: unset

    MixPluginSlot() = default;
    MixPluginSlot(const MixPluginSlot &) = delete;
    MixPluginSlot &operator=(const MixPluginSlot &) = delete;
    ~MixPluginSlot() { Destroy(); }

    bool IsUsed() const { return info.pluginId1 != 0 || info.pluginId2 != 0; }
    void ReleaseInstance()
    {
        if (instance != nullptr)
        {
            instance->Release();
            instance = nullptr;
        }
    }
    // Back to an empty slot.
    void Destroy()
    {
        ReleaseInstance();
        state.clear();
        info = MixPluginInfo{};
        dryWetRatio = 0.0f;
        defaultProgram = 0;
        editorX = editorY = int32_t(0x80000000);
    }
};
