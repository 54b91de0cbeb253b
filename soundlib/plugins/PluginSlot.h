#pragma once

// What the song knows of its mix plug-ins: the 250 slot records it stores in module files and IMixPlugin, the
// one contract every plug-in has with the engine and the editors. The plug-in host (plugins/) makes the
// instances; the engine drives them through the calls below once per render chunk.
//
// Threads: Process, Resume, Suspend, PositionChanged, the MIDI helpers and the flag accessors come from the
// rendering thread under the audio mutex; parameters, programs, labels and editors come from the GUI thread
// (SetParameter from both: automation and MIDI macros run on the rendering thread).

#include "common/Types.h"
#include "soundlib/plugins/PluginMixBuffer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <concepts>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

inline constexpr uint16_t kMaxMixPlugins = 250;

class CSoundFile;
class IMixPlugin;

// A scalar of a slot that the rendering thread reads while the GUI thread changes it (flags, mix mode, gain,
// routing, ratio): every access is one relaxed atomic load or store, so neither side can see a torn or stale
// cached value. It copies and converts like the plain field, so code that reads or assigns it keeps its form.
template <typename T>
class SharedSlotField
{
public:
    constexpr SharedSlotField() noexcept : m_Value(T{}) {}
    constexpr explicit SharedSlotField(T value) noexcept : m_Value(value) {}
    SharedSlotField(const SharedSlotField &other) noexcept : m_Value(other.load()) {}
    SharedSlotField &operator=(const SharedSlotField &other) noexcept
    {
        store(other.load());
        return *this;
    }
    SharedSlotField &operator=(T value) noexcept
    {
        store(value);
        return *this;
    }
    operator T() const noexcept { return load(); }
    T load() const noexcept { return m_Value.load(std::memory_order_relaxed); }
    void store(T value) noexcept { m_Value.store(value, std::memory_order_relaxed); }
    SharedSlotField &operator|=(T bits) noexcept
        requires std::integral<T>
    {
        m_Value.fetch_or(bits, std::memory_order_relaxed);
        return *this;
    }
    SharedSlotField &operator&=(T bits) noexcept
        requires std::integral<T>
    {
        m_Value.fetch_and(bits, std::memory_order_relaxed);
        return *this;
    }

private:
    std::atomic<T> m_Value;
};

struct Instrument;
struct MixPluginSlot;
// The plug-in host's record of a plug-in library; the engine only carries the pointer.
struct PluginLibraryInfo;

// The live instances of one library, linked through their m_NextInstance / m_PrevInstance. The library record
// holds the head; instances join and leave it under the audio mutex, so a render thread never sees a
// half-linked instance.
struct PluginInstanceList
{
    IMixPlugin *first = nullptr;
};

// An open editor window of a plug-in (the application's). The engine side only closes it when the plug-in ends.
class IPluginEditor
{
public:
    virtual ~IPluginEditor() = default;
    virtual bool HasWindow() const = 0;
    // Stores the window position in the plug-in's slot and closes the window.
    virtual void DoClose() = 0;
};

// The per-plug-in state the channel mixer and the chain share with the plug-in.
struct PluginMixState
{
    enum Flags : uint32_t
    {
        InputMixReady = 0x1,   // a voice was mixed into the integer buffer in this chunk
        HasInput = 0x2,        // something woke the plug-in since it last processed
        SilenceBypassed = 0x4, // auto-suspended after a long stretch of silent output
    };

    int32_t *mixBuffer = nullptr; // interleaved stereo in the engine's fixed-point format, kPluginBufferFrames
    uint32_t flags = 0;
    uint32_t silentFrames = 0;            // frames processed since the output was last heard
    std::array<int32_t, 2> inputOffsets{}; // click-removal rest of voices that ended in this input (left, right)
};

class IMixPlugin
{
public:
    // Kept in the names of the flags the engine tests.
    static constexpr uint32_t InputMixReady = PluginMixState::InputMixReady;
    static constexpr uint32_t HasInput = PluginMixState::HasInput;
    static constexpr uint32_t SilenceBypassed = PluginMixState::SilenceBypassed;

    // A plug-in of no library, song or slot (tests, the MIDI export's tracks).
    IMixPlugin();
    // Links nothing: the factory puts the new object into its slot and its library's instance list.
    IMixPlugin(PluginLibraryInfo *library, CSoundFile *song, MixPluginSlot *slot);
    IMixPlugin(const IMixPlugin &) = delete;
    IMixPlugin &operator=(const IMixPlugin &) = delete;
    // Closes the editor, then leaves the slot and the library's instance list under the audio mutex.
    virtual ~IMixPlugin();

    virtual void Release() = 0;
    virtual int32_t GetUID() const = 0;
    virtual int32_t GetVersion() const = 0;
    virtual void Idle() = 0;
    // Processing latency in frames.
    virtual uint32_t GetLatency() const = 0;
    virtual int32_t GetNumPrograms() const = 0;
    virtual int32_t GetCurrentProgram() = 0;
    virtual void SetCurrentProgram(int32_t program) = 0;
    virtual uint32_t GetNumParameters() const = 0;
    // An index at or beyond the parameter count is ignored; values are 0..1.
    virtual void SetParameter(uint32_t index, float value) = 0;
    // 0 for an index beyond the parameter count.
    virtual float GetParameter(uint32_t index) = 0;
    // The whole state into the slot; the base stores the parameter list.
    virtual void SaveAllParameters();
    // The state back from the slot; the base reads a parameter list of the current length, nothing else.
    virtual void RestoreAllParameters(int32_t program);
    // Processes `frames` (at most kPluginBufferFrames) of the input channels and adds the result into outLeft /
    // outRight, normally through MixIntoOutput.
    virtual void Process(float *outLeft, float *outRight, uint32_t frames) = 0;
    // Lets the tail ring out into silence; the peak output level.
    virtual float FlushWithSilence(uint32_t frames);
    // One short message, status in the low byte, data bytes above it.
    virtual bool SendMidiMessage(uint32_t message);
    // One system-exclusive message, F0 to F7 inclusive.
    virtual bool SendMidiSysex(std::span<const uint8_t> sysex);
    virtual void SendMidiController(uint8_t controller, uint8_t value, uint16_t trackerChannel);
    // increment in 1/64 semitone; depth in semitones.
    virtual void ApplyPitchBend(int32_t increment, int8_t depth, uint16_t trackerChannel);
    virtual void ApplyPitchVibrato(int32_t offset, int8_t depth, uint16_t trackerChannel);
    // note 1..120 plays, 253 fades, 254 cuts, 255 releases, 256 + n releases note n + 1; volume 0..256.
    virtual void PlayMidiNote(const Instrument &instrument, uint32_t note, uint32_t volume, uint16_t trackerChannel);
    virtual void AllNotesOffHard();
    virtual bool IsNoteOn(uint32_t note, uint16_t trackerChannel) const;
    virtual void ChangeParameterBy(uint32_t index, float delta);
    virtual void SetPlayingFlag(bool playing);
    virtual bool IsPlaying() const;
    virtual bool IsResumed() const;
    virtual void Resume() = 0;
    // The player resumes a plug-in it finds not playing, on the rendering thread: a plug-in whose resume opens
    // devices or waits hands that work to a thread of its own here. Resume itself still does all of it before it
    // returns, for callers on the GUI thread that count on it.
    virtual void ResumeFromPlayer() { Resume(); }
    // True on a thread that is rendering a song (inside CSoundFile::Read): the player's calls (automation, MIDI
    // macros, parameter-control notes, a plug-in feeding another) come from there, and such a call may neither
    // wait, open devices nor touch a window.
    static bool CalledByPlayer();
    class PlayerCallScope
    {
    public:
        PlayerCallScope();
        ~PlayerCallScope();
        PlayerCallScope(const PlayerCallScope &) = delete;
        PlayerCallScope &operator=(const PlayerCallScope &) = delete;

    private:
        bool m_Outer;
    };
    virtual void Suspend() = 0;
    // The song position jumped: nothing of the old position may ring on.
    virtual void PositionChanged() = 0;
    // Sets or clears the slot's bypass and tells the document's views.
    virtual void Bypass(bool on);
    // Only the slot's bypass flag, which the player reads: what the rendering thread may do about a plug-in that
    // faulted. The views learn of it from Bypass, later, on the GUI thread.
    void SetBypassFlag(bool on);
    // A sound generator rather than an effect: ignores the mix mode and keeps its dry input.
    virtual bool IsInstrument() const = 0;
    virtual bool CanReceiveMidi() const = 0;
    // True when the plug-in must run even without input (synths with their own voices, effects with tails).
    virtual bool ShouldProcessSilence() const = 0;
    // Something reaches the plug-in: it is no longer silent and must process in the next chunk.
    virtual void ResetSilence();
    virtual zik::ustring GetDefaultEffectName() = 0;
    virtual void CacheProgramNames(int32_t first, int32_t last);
    virtual void CacheParameterNames(int32_t first, int32_t last);
    // The parameter's display name; empty when it has none.
    virtual zik::ustring GetParamName(uint32_t index) = 0;
    virtual zik::ustring GetParamLabel(uint32_t index) = 0;
    virtual zik::ustring GetParamDisplay(uint32_t index) = 0;
    virtual zik::ustring GetCurrentProgramName() = 0;
    virtual void SetCurrentProgramName(const zik::ustring &name) = 0;
    virtual zik::ustring GetProgramName(int32_t program) = 0;
    virtual bool HasEditor() const = 0;
    // A new editor object (the default parameter editor unless the class has its own); null when none can be
    // made. The caller owns it through m_EditorWindow.
    virtual IPluginEditor *OpenEditor();
    virtual uint32_t GetNumInputChannels() const = 0;
    virtual uint32_t GetNumOutputChannels() const = 0;
    virtual bool ProgramsAreChunks() const;
    // The opaque state; valid until the next call.
    virtual std::span<const uint8_t> GetChunk(bool isBank);
    virtual void SetChunk(std::span<const uint8_t> chunk, bool isBank);
    // A batch of parameter changes (program -1 keeps the current program) and its end.
    virtual void BeginSetProgram(int32_t program = -1);
    virtual void EndSetProgram();
    virtual void BeginGetProgram(int32_t program = -1);
    virtual void EndGetProgram();

    // ---- Texts of the parameter and program lists.
    // "05: Parameter 05" without a name, "123: Cutoff" with one.
    zik::ustring GetParameterLabel(uint32_t index);
    // Value text, a space, unit text; both trimmed.
    zik::ustring GetParameterValueText(uint32_t index);
    // "03 - Program 3" without a name (or one starting with a control character), "01 - Init" with one.
    zik::ustring GetProgramLabel(int32_t program);

    // ---- Routing as the editors' menus show it.
    // Exactly one entry: the plug-in this one feeds (only later slots count), or null.
    bool CollectOutputPlugins(std::vector<IMixPlugin *> &list) const;
    // The plug-ins that feed this one.
    size_t CollectInputPlugins(std::vector<IMixPlugin *> &list) const;

    // The common output stage: mixes the wet output and the dry input channels 0 and 1 into the destination by
    // the slot's dry/wet ratio, mix mode, expand and dry-mix flags and m_OutputGain.
    void MixIntoOutput(float *destLeft, float *destRight, const float *wetLeft, const float *wetRight,
                       uint32_t frames);

    // The default editor of plug-ins without their own: installed by the application.
    using DefaultEditorFactory = IPluginEditor *(*)(IMixPlugin &plugin);
    static void SetDefaultEditorFactory(DefaultEditorFactory factory);

    float *FloatInput(uint32_t channel) { return m_ChannelBuffers.Input(channel); }
    float *FloatOutput(uint32_t channel) { return m_ChannelBuffers.Output(channel); }
    CSoundFile *GetSoundFile() const { return m_Song; }
    MixPluginSlot *GetSlot() const { return m_Slot; }
    uint8_t GetSlotIndex() const { return m_SlotIndex; }
    PluginLibraryInfo *GetLibraryInfo() const { return m_LibraryInfo; }
    // Joins the library's instance list at its head, under the audio mutex.
    void LinkIntoLibrary(PluginInstanceList &list);

    IMixPlugin *m_NextInstance = nullptr;
    IMixPlugin *m_PrevInstance = nullptr;
    PluginLibraryInfo *m_LibraryInfo = nullptr;
    CSoundFile *m_Song = nullptr;
    MixPluginSlot *m_Slot = nullptr;
    IPluginEditor *m_EditorWindow = nullptr; // owned
    PluginMixState m_MixState;
    PluginMixBuffer m_ChannelBuffers;
    alignas(16) std::array<int32_t, kPluginBufferFrames * 2> m_IntMixBuffer{};
    // Gain applied to the plug-in's output; the song keeps it up to date from the slot's gain.
    SharedSlotField<float> m_OutputGain{1.0f};
    uint8_t m_SlotIndex = kMaxMixPlugins - 1;
    bool m_PlayingFlag = false;
    bool m_ResumedFlag = false;
    bool m_RecordParameterChanges = false;
    bool m_PassKeysToPlugin = false;
    bool m_RecordMidiOut = false;

private:
    PluginInstanceList *m_InstanceList = nullptr;
    void UnlinkFromLibrary();
};

// The persistent part of a slot, stored in module files.
struct MixPluginInfo
{
    enum RoutingFlags : uint8_t
    {
        MasterEffect = 0x1,
        Bypass = 0x2,
        DryMix = 0x4,
        Expand = 0x8,
        AutoSuspend = 0x10,
    };
    enum MixModes : uint8_t
    {
        MixDefault = 0,
        WetSubtract = 1,
        DrySubtract = 2,
        MixSubtract = 3,
        MiddleSubtract = 4,
        LRBalance = 5,
    };

    uint32_t pluginId1 = 0;
    uint32_t pluginId2 = 0;
    SharedSlotField<uint8_t> routingFlags;
    SharedSlotField<uint8_t> gain;           // tenths; 0 means 1.0
    SharedSlotField<uint32_t> outputRouting; // 0x80 + slot: into that slot; below 0x80: master output
    char name[32] = {};         // locale charset
    char libraryName[64] = {};  // UTF-8

    // ---- Parts of the 128-byte file record (formats/PluginChunks.h) that the fields above do not cover; kept so
    // that a slot is written back as it was read.
    SharedSlotField<uint8_t> mixMode;   // byte 9: 0..5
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

// What a slot held, taken out of it: its running plug-in and its stored state. Released and freed when this goes,
// which is after the audio lock under which it was taken out (a VST closes and unloads its library there).
class DetachedPlugin
{
public:
    DetachedPlugin() = default;
    DetachedPlugin(IMixPlugin *instance, std::vector<uint8_t> &&state) noexcept
        : m_Instance(instance), m_State(std::move(state))
    {
    }
    DetachedPlugin(DetachedPlugin &&other) noexcept
        : m_Instance(std::exchange(other.m_Instance, nullptr)), m_State(std::move(other.m_State))
    {
    }
    DetachedPlugin &operator=(DetachedPlugin &&other) noexcept
    {
        if (this != &other)
        {
            Release();
            m_Instance = std::exchange(other.m_Instance, nullptr);
            m_State = std::move(other.m_State);
        }
        return *this;
    }
    DetachedPlugin(const DetachedPlugin &) = delete;
    DetachedPlugin &operator=(const DetachedPlugin &) = delete;
    ~DetachedPlugin() { Release(); }

    IMixPlugin *Instance() const { return m_Instance; }
    void Release()
    {
        if (IMixPlugin *instance = std::exchange(m_Instance, nullptr))
            instance->Release();
        m_State = {};
    }

private:
    IMixPlugin *m_Instance = nullptr;
    std::vector<uint8_t> m_State;
};

struct MixPluginSlot
{
    IMixPlugin *instance = nullptr; // owned; released through IMixPlugin::Release
    std::vector<uint8_t> state;     // stored plug-in state
    MixPluginInfo info;
    SharedSlotField<float> dryWetRatio;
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
        state.shrink_to_fit();
        info = MixPluginInfo{};
        dryWetRatio = 0.0f;
        defaultProgram = 0;
        editorX = editorY = int32_t(0x80000000);
    }
    // Back to an empty slot as Destroy does, but without releasing or freeing anything: a swap of pointers and
    // fields, for under the audio lock. What the slot held is released when the result goes.
    [[nodiscard]] DetachedPlugin Detach() noexcept
    {
        DetachedPlugin detached(std::exchange(instance, nullptr), std::move(state));
        info = MixPluginInfo{};
        dryWetRatio = 0.0f;
        defaultProgram = 0;
        editorX = editorY = int32_t(0x80000000);
        return detached;
    }
    // Takes the other slot's whole record, its running plug-in included (not released: it moves over); the other
    // slot is left empty. What this slot held before is released.
    void TakeFrom(MixPluginSlot &from)
    {
        if (&from == this)
            return;
        Destroy();
        instance = std::exchange(from.instance, nullptr);
        state = std::move(from.state);
        info = from.info;
        dryWetRatio = from.dryWetRatio;
        defaultProgram = from.defaultProgram;
        editorX = from.editorX;
        editorY = from.editorY;
        from.Destroy();
    }
};
