#pragma once

// One VST 2 plug-in in one of the song's slots. It talks to the plug-in only through its record's dispatcher,
// process, setParameter and getParameter entries, every call under the fault guard, and answers the plug-in's
// calls through HostCallback. The record is either the plug-in's own (a library loaded into this process) or a
// proxy of the plug-in bridge, marked "QVRO" in resvd2, which the class drives alike.
//
// Threads: construction, parameters, programs, editors, idle and presets on the GUI thread; Process and the MIDI
// entry points on the rendering thread under the audio mutex. The event queue has its own mutex, never held while
// the plug-in runs. A fault while processing bypasses the slot and is reported by a box posted to the GUI thread.

#include "plugins/MidiPlugin.h"
#include "plugins/PluginLibraryInfo.h"
#include "plugins/PluginSettings.h"
#include "pluginabi/VstDefinitions.h"
#include "plugins/vst/VstEventQueue.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CSoundFile;

class CVstPlugin final : public IMidiPlugin
{
public:
    enum StateFlags : uint8_t
    {
        IsVst2 = 0x01,
        IsInstrumentFlag = 0x02,
        Initialized = 0x04,
        NeedsIdle = 0x08,
        PositionChangedFlag = 0x10,
        BuffersStale = 0x20, // the channel counts changed while it processed or resumed: new buffers wait for the idle
        BypassPending = 0x40, // it faulted while it processed: the slot is bypassed, the plug-in and views not told
    };

    // Loads the library (natively or through the bridge) and calls its entry point; null when that gives no
    // record. module receives the library handle of a native load (null for a bridged one); the caller closes it
    // when it makes no instance.
    //
    // The fault guard around a native load catches a crash in the library's start-up code, but cannot make the
    // load undone: the dynamic loader's lock stays held by the interrupted load, and a later load from another
    // thread would hang for ever. After such a crash the library is marked for the bridge, and every later load
    // of this process goes through the bridge (or is refused when the bridge cannot take it); a restart brings
    // native loading back.
    // With `refusal`, nothing is asked or shown (a folder scan): why no plug-in came back is written there.
    static Vst::AEffect *LoadPlugin(PluginLibraryInfo &library, void *&module, bool forceBridge,
                                    zik::ustring *refusal = nullptr);
    // A native load crashed in this process (see LoadPlugin); tests set it back.
    static bool NativeLoadingUnsafe();
    static void ResetNativeLoadingForTesting();
    // The settings the host reads ([VST Plugins], [Misc]); none: every default.
    static void SetSettings(IPluginSettings *settings);
    static IPluginSettings *Settings();
    static intptr_t HostCallback(Vst::AEffect *effect, int32_t opcode, int32_t index, intptr_t value, void *ptr,
                                 float opt);

    // Initialises the plug-in and puts the instance into its slot and its library's list.
    CVstPlugin(void *module, PluginLibraryInfo &library, MixPluginSlot &slot, Vst::AEffect &effect,
               CSoundFile &song);
    ~CVstPlugin() override;

    // The only way into the dispatcher: 0 when there is none or the call faulted (which is reported).
    intptr_t Dispatch(int32_t opcode, int32_t index, intptr_t value, void *ptr, float opt);
    // Events the plug-in sends: on to the plug-in this slot feeds, and to the recording window.
    void ReceiveVSTEvents(const Vst::VstEvents *events);
    // "%1 (Plugin: %2)" as a notification; from the rendering thread it is posted, never shown there.
    void ReportPluginException(const zik::ustring &text);

    Vst::AEffect &GetEffect() const { return *m_Effect; }
    bool IsBridged() const { return m_IsBridged; }
    uint8_t GetStateFlags() const { return m_StateFlags.load(std::memory_order_relaxed); }
    uint32_t GetSampleRate() const { return m_SampleRate; }

    // ---- IMixPlugin
    void Release() override { delete this; }
    int32_t GetUID() const override { return m_Effect->uniqueID; }
    int32_t GetVersion() const override { return m_Effect->version; }
    void Idle() override;
    uint32_t GetLatency() const override { return static_cast<uint32_t>(std::max(m_Effect->initialDelay, 0)); }
    int32_t GetNumPrograms() const override { return std::max(m_Effect->numPrograms, 0); }
    int32_t GetCurrentProgram() override;
    void SetCurrentProgram(int32_t program) override;
    uint32_t GetNumParameters() const override { return static_cast<uint32_t>(std::max(m_Effect->numParams, 0)); }
    void SetParameter(uint32_t index, float value) override;
    float GetParameter(uint32_t index) override;
    // The state goes into the slot only when the plug-in could give all of it: a bridge that ends before or while
    // it answers leaves the slot as it was, or, for a plug-in without chunks, with the parameter values the host
    // last saw.
    void SaveAllParameters() override;
    // The plug-in can no longer answer (the bridge process it ran in has ended): what its slot last stored, and
    // what the host saw of its parameters, is all that is left of its state.
    bool HasEnded();
    void RestoreAllParameters(int32_t program) override;
    void Process(float *outLeft, float *outRight, uint32_t frames) override;
    bool SendMidiMessage(uint32_t message) override;
    bool SendMidiSysex(std::span<const uint8_t> sysex) override;
    void AllNotesOffHard() override;
    void Resume() override;
    void Suspend() override;
    void PositionChanged() override;
    void Bypass(bool on) override;
    bool IsInstrument() const override;
    bool CanReceiveMidi() const override;
    bool ShouldProcessSilence() const override { return true; }
    zik::ustring GetDefaultEffectName() override;
    void CacheProgramNames(int32_t first, int32_t last) override;
    void CacheParameterNames(int32_t first, int32_t last) override;
    zik::ustring GetParamName(uint32_t index) override;
    zik::ustring GetParamLabel(uint32_t index) override;
    zik::ustring GetParamDisplay(uint32_t index) override;
    zik::ustring GetCurrentProgramName() override;
    void SetCurrentProgramName(const zik::ustring &name) override;
    zik::ustring GetProgramName(int32_t program) override;
    bool HasEditor() const override { return (m_Effect->flags & Vst::effFlagsHasEditor) != 0; }
    IPluginEditor *OpenEditor() override;
    uint32_t GetNumInputChannels() const override { return static_cast<uint32_t>(std::max(m_Effect->numInputs, 0)); }
    uint32_t GetNumOutputChannels() const override
    {
        return static_cast<uint32_t>(std::max(m_Effect->numOutputs, 0));
    }
    bool ProgramsAreChunks() const override { return (m_Effect->flags & Vst::effFlagsProgramChunks) != 0; }
    std::span<const uint8_t> GetChunk(bool isBank) override;
    void SetChunk(std::span<const uint8_t> chunk, bool isBank) override;
    void BeginSetProgram(int32_t program) override;
    void EndSetProgram() override;
    void BeginGetProgram(int32_t program) override;
    void EndGetProgram() override;

private:
    friend struct VstHostCallbacks;

    void Initialize();
    // Channel buffers for the plug-in's current input and output counts, made aside and swapped in under the audio
    // lock; false when they cannot be had. Asked while it processes (the rendering thread must not allocate), the
    // plug-in is only marked: it pauses until the next idle brings its buffers.
    bool InitializeBuffers();
    bool SwapInBuffers();
    // A fault met while it processes, kept as numbers for the next idle to put into words: no text is made on the
    // rendering thread.
    enum class FaultSite : uint8_t
    {
        None,
        Dispatch,
        ProcessReplacing,
        Process,
        ProcessEvents,
        BridgeEnded,
    };
    void DeferFault(FaultSite site, uint32_t code, int32_t detail);
    void ReportDeferredFault();
    void ProcessVSTEvents();
    // A text answer of up to 255 bytes in the ANSI code page.
    zik::ustring DispatchText(int32_t opcode, int32_t index);
    void SetProgramBracketed(int32_t program);
    const Vst::VstTimeInfo *TimeInfo(intptr_t requestMask);
    void SetStateFlag(uint8_t flag, bool on);
    // The whole state as the plug-in gives it (a "fEvN" chunk, else the parameter list), and its program for a
    // bank chunk (-1 otherwise); false when there is nothing to store.
    bool BuildState(std::vector<uint8_t> &state, int32_t &program);
    // The save of a plug-in whose bridge has ended: the parameters the host last saw, else the slot's old state,
    // and a word in the song's log of which it was.
    void SaveStateOfEndedBridge();
    // What the host saw of a bridged plug-in's parameters: the values asked for at creation, after a program change
    // and at each save, then its own sets and the plug-in's automation reports. Written on the rendering thread
    // too, hence atomics in an array sized once.
    void NoteParameterSeen(uint32_t index, float value);
    void RefreshSeenParameters();
    bool SeenParametersKnown() const;

    Vst::AEffect *m_Effect;
    Vst::ProcessFunction m_ProcessFunction = nullptr;
    double m_LastBarStart = -1.0;
    void *m_Library;
    uint32_t m_SampleRate = 0;
    std::atomic<uint8_t> m_StateFlags{0};
    // FaultSite, detail and code of the first fault met while processing that the idle has not reported yet.
    std::atomic<uint64_t> m_DeferredFault{0};
    // Set while this thread runs a plug-in's processing (the rendering thread).
    static thread_local bool s_Processing;
    VstEventQueue m_EventQueue;
    Vst::VstTimeInfo m_TimeInfo{};
    bool m_IsBridged = false;
    std::unique_ptr<std::atomic<float>[]> m_SeenValues;
    uint32_t m_SeenCount = 0;
    std::atomic<bool> m_SeenKnown{false};
    std::atomic<bool> m_SeenStale{false}; // the plug-in said its display changed (a program of its own): ask again
    bool m_FaultReported = false;
    // The plug-in opened its editor in this process: its toolkit may have left event sources and types behind in
    // the process (GLib's main context, which the event loop iterates), so the library stays loaded.
    bool m_KeepLibraryLoaded = false;
};
