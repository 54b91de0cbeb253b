#pragma once

// What the song knows of its mix plug-ins: the 250 slot records it stores in module files
// and the few calls it makes on a plug-in instance. The plug-in host implements IMixPlugin.

#include "common/Types.h"

#include "common/Types.h"
#include <algorithm>
#include <array>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr uint16_t kMaxMixPlugins = 250;
// Frames of one render chunk, the size of every buffer a plug-in shares with the engine.
inline constexpr uint32_t kPluginBufferFrames = 512;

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

    // ---- Audio: what the channel mix and the plug-in chain share with the plug-in.
    enum MixStateFlags : uint32_t
    {
        InputMixReady = 0x1,   // a voice was mixed into m_MixBuffer in this chunk
        HasInput = 0x2,        // something woke the plug-in since it last processed
        SilenceBypassed = 0x4, // auto-suspended after a long stretch of silent output
    };

    // Audio channels; a plug-in with neither inputs nor outputs takes no part in the chain.
    virtual uint32_t GetNumInputChannels() const { return 2; }
    virtual uint32_t GetNumOutputChannels() const { return 2; }
    // True when the plug-in must run even without input (synths with their own voices, effects with tails).
    virtual bool ShouldProcessSilence() const { return false; }
    // Processes `frames` (at most kPluginBufferFrames) of the float inputs, leaves the processed signal in the
    // output channels and adds the result into outLeft / outRight. A plug-in without processing of its own
    // passes its input through.
    virtual void Process(float *outLeft, float *outRight, uint32_t frames)
    {
        frames = std::min(frames, kPluginBufferFrames);
        for (uint32_t c = 0; c < 2; c++)
        {
            std::copy_n(m_FloatInputs[c].begin(), frames, m_FloatOutputs[c].begin());
        }
        for (uint32_t f = 0; f < frames; f++)
        {
            outLeft[f] += m_FloatOutputs[0][f];
            outRight[f] += m_FloatOutputs[1][f];
        }
    }
    // Something reaches the plug-in: it is no longer silent and must process in the next chunk.
    void ResetSilence()
    {
        m_SilentFrames = 0;
        m_MixState = (m_MixState & ~uint32_t(SilenceBypassed)) | HasInput;
    }
    float *FloatInput(uint32_t channel) { return m_FloatInputs[channel & 1].data(); }
    float *FloatOutput(uint32_t channel) { return m_FloatOutputs[channel & 1].data(); }

    // Interleaved stereo in the engine's fixed-point format, into which voices routed here are mixed.
    alignas(16) std::array<int32_t, kPluginBufferFrames * 2> m_MixBuffer{};
    // Click-removal rest of voices that ended in this plug-in's input (left, right).
    std::array<int32_t, 2> m_InputOffsets{};
    uint32_t m_MixState = 0;     // MixStateFlags
    uint32_t m_SilentFrames = 0; // frames processed since the output was last heard
    alignas(16) std::array<std::array<float, kPluginBufferFrames>, 2> m_FloatInputs{};
    alignas(16) std::array<std::array<float, kPluginBufferFrames>, 2> m_FloatOutputs{};

    // ---- Programs: a batch of parameter changes, as the length search restores them. Program -1 keeps the
    // current program.
    virtual void BeginSetProgram(int32_t /*program*/ = -1) {}
    virtual void EndSetProgram() {}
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
