#pragma once

// The host's side of the plug-in bridge: one BridgeWrapper per bridged plug-in instance. It starts the bridge
// process (or asks a running one of a library that shares its bridge for another instance), hands CVstPlugin a
// proxy record whose entries turn every call into a message, and serves the plug-in's calls to its host.
//
// The bridge is not trusted: every name it hands us must carry our own prefix, and every count and size it
// writes is checked against the message or the mapping that holds it before anything is read.

#include "common/Components.h"
#include "pluginabi/BridgeConnection.h"
#include "pluginabi/BridgeProtocol.h"
#include "plugins/PluginLibraryInfo.h"
#include "plugins/vst/BridgeSeam.h"
#include "pluginabi/VstDefinitions.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace PluginBridge
{

// One bridge executable per architecture, found beside the program and checked for its version.
class ComponentPluginBridge : public zik::ComponentBase
{
public:
    explicit ComponentPluginBridge(PluginArchitecture architecture)
        : zik::ComponentBase(zik::ComponentTypeBundled), m_Architecture(architecture)
    {
    }
    PluginArchitecture Architecture() const { return m_Architecture; }
    // The executable; empty when none was found.
    const std::string &ExecutablePath() const { return m_Path; }
    // 1 found with our version, -1 not found, -2 found with another version, 0 not looked for.
    int8_t Availability() const { return m_Availability; }
    zik::ustring GetInfoText() const override;

    // Where the bridges are looked for: the install folder, then the binaries folder (both with a trailing
    // separator). Until set, both are the program's own folder.
    static void SetFolders(const std::string &installFolder, const std::string &binariesFolder);
    // The candidates for an architecture's name, in the order they are tried.
    static std::vector<std::string> Candidates(const std::string &architectureName);

protected:
    bool DoInitialize() override;

private:
    PluginArchitecture m_Architecture;
    std::string m_Path;
    int8_t m_Availability = 0;
};

class ComponentPluginBridge_x86 final : public ComponentPluginBridge
{
public:
    static constexpr const char *ID = "ComponentPluginBridge_x86";
    static constexpr const char *SettingsKey = "PluginBridge-x86";
    ComponentPluginBridge_x86() : ComponentPluginBridge(PluginArchitecture::X86) {}
};

class ComponentPluginBridge_amd64 final : public ComponentPluginBridge
{
public:
    static constexpr const char *ID = "ComponentPluginBridge_amd64";
    static constexpr const char *SettingsKey = "PluginBridge-amd64";
    ComponentPluginBridge_amd64() : ComponentPluginBridge(PluginArchitecture::Amd64) {}
};

// Runs a task on the GUI thread later (the application's event loop). Requests of a bridge that come while no
// host thread waits for it are served there; without an executor the connection's own thread serves them.
using GuiExecutor = std::function<void(std::function<void()>)>;
void SetGuiExecutor(GuiExecutor executor);
// The program was started with "fullMemDump".
void SetFullMemoryDump(bool on);

// The bridge process of one or more instances.
struct BridgeProcess;

class BridgeWrapper;

// The proxy record's entries.
struct ProxyEntries
{
    static void Install(Vst::AEffect &effect);
    static intptr_t Dispatch(BridgeWrapper &w, int32_t opcode, int32_t index, intptr_t value, void *ptr,
                             float opt);
    static void ProcessFloat(BridgeWrapper &w, float **inputs, float **outputs, int32_t frames, uint32_t kind);
    static void ProcessDouble(BridgeWrapper &w, double **inputs, double **outputs, int32_t frames);
    static void SetParameter(BridgeWrapper &w, int32_t index, float value);
    static float GetParameter(BridgeWrapper &w, int32_t index);
};

// This thread serves a processing call of a bridge (its sends go by events).
extern thread_local bool t_ServingProcess;

class BridgeWrapper
{
public:
    using BridgeException = PluginBridge::BridgeException;
    using BridgeNotFoundException = PluginBridge::BridgeNotFoundException;

    static Vst::AEffect *CreateBridgedPlugin(PluginLibraryInfo &library);
    // The areas of a connection without a bridge behind them: what the bridge would write can be put there and
    // served (tests and fuzzing). Every send fails at once.
    static std::unique_ptr<BridgeWrapper> CreateUnconnected();

    ~BridgeWrapper();
    BridgeWrapper(const BridgeWrapper &) = delete;
    BridgeWrapper &operator=(const BridgeWrapper &) = delete;

    // Sends a message (header first, size as given) and copies the answer back over it.
    bool SendToBridge(void *message, uint32_t size);
    // Serves one request of the bridge in a slot.
    void DispatchToHost(uint8_t *slot);

    Vst::AEffect &Effect() { return m_Effect; }
    const std::string &MemoryName() const { return m_Connection.Name(); }
    pid_t BridgePid() const;
    // Ends the bridge when it cut one of the shared areas short (the host then sees zeros there); true then.
    bool EndIfAreaBroken();
    uint32_t BridgePointerSize() const { return m_BridgePointerSize; }
    // Messages this object sent, by kind (kinds 0..7), for the curious and the tests.
    uint32_t SentCount(uint32_t kind) const { return kind < 8 ? m_Sent[kind].load() : 0; }
    uint32_t SentDispatches(int32_t opcode) const;
    // The connection, for tests that must look at or fill slots.
    BridgeTransport::Connection &Connection() { return m_Connection; }
    bool HasEventMemory() const { return m_EventMemory.IsOpen(); }
    const std::string &ProcessMemoryName() const { return m_ProcessMemoryName; }

private:
    friend struct ProxyEntries;

    BridgeWrapper();
    bool Init(const zik::ustring &path, BridgeWrapper *shared);
    void Destroy();
    void SyncEffect();
    bool IsResumed() const;
    void ClearCaches();
    // The parameter's value changed (set by the host, or reported by the plug-in): its cached display text is no
    // longer what the plug-in shows, and the next question for it goes to the bridge.
    void ForgetDisplay(int32_t index);
    void ListenLoop();
    void ServeChannel();
    bool MayServeNested() const;
    // Adopts the process memory named in a request's payload; true when it was taken while the plug-in plays.
    bool AdoptProcessMemory(const uint8_t *payload, std::size_t size, bool &retired);
    intptr_t HostCallback(int32_t opcode, int32_t index, intptr_t value, void *ptr, float opt);
    intptr_t ServeFileSelector(uint8_t *payload, std::size_t size);

    // ---- Proxy operations.
    intptr_t Dispatch(int32_t opcode, int32_t index, intptr_t value, void *ptr, float opt);
    intptr_t SendDispatch(int32_t opcode, int32_t index, intptr_t value, const void *payload, std::size_t payloadSize,
                          void *answer, std::size_t answerSize, int64_t payloadField = -1, float opt = 0.0f);
    void SetParameter(int32_t index, float value);
    float GetParameter(int32_t index);
    // False when the wrapper was destroyed while it waited (nothing of it may be touched then).
    bool Flush();
    template <typename Sample>
    void Process(Sample **inputs, Sample **outputs, int32_t frames, uint32_t kind);
    intptr_t ProcessEvents(const Vst::VstEvents *events);
    intptr_t GetChunk(void *ptr);

    struct AuxSlot
    {
        std::atomic<uint32_t> inUse{0};
        BridgeTransport::SharedMemory memory;
    };
    // A free auxiliary area of at least size bytes; -1 when there is none.
    int TakeAux(uint32_t size);

    alignas(16) Vst::AEffect m_Effect{};
    BridgeTransport::Connection m_Connection{true};
    std::shared_ptr<BridgeProcess> m_Process;
    BridgeTransport::SharedMemory m_ProcessMemory, m_RetiredProcessMemory, m_ChunkMemory, m_EventMemory;
    std::string m_ProcessMemoryName;
    // What the adoption of a process memory works with, made beforehand: it may run on the rendering thread.
    BridgeTransport::SharedMemory m_IncomingProcessMemory;
    std::string m_IncomingName, m_HostPrefix;
    std::mutex m_MemoryMutex; // the process memories, against the GUI thread's adoption while playing
    uint32_t m_BridgePointerSize = 8;
    int32_t m_ListIndex = -1;
    uint32_t m_InstanceId = 0;
    std::mutex m_FlushMutex;
    std::condition_variable m_FlushDone;
    bool m_FlushIsDone = true;
    std::array<AuxSlot, 16> m_Aux;
    std::mutex m_CacheMutex;
    std::vector<char> m_ProgramNames; // 256 bytes each
    int32_t m_FirstProgram = 0;
    std::vector<uint8_t> m_ParameterInfo; // 344 bytes each
    int32_t m_FirstParameter = 0;
    std::vector<bool> m_StaleDisplays; // per entry of m_ParameterInfo: its display text is out of date
    std::vector<float> m_ParameterValues;
    std::atomic<bool> m_InsideProgram{false};
    Vst::ERect m_Rect{};
    Vst::VstSpeakerArrangement m_Speakers[2]{};
    std::vector<uint8_t> m_Silence;
    // The bridge process ended under a processing call: the plug-in is gone, and the host is told once.
    std::atomic<bool> m_BridgeLost{false};
    std::shared_ptr<ComponentPluginBridge_x86> m_X86;
    std::shared_ptr<ComponentPluginBridge_amd64> m_Amd64;
    std::thread m_Listener;
    std::atomic<bool> m_Stop{false};
    std::atomic<bool> m_Posted{false};
    std::shared_ptr<std::atomic<bool>> m_Alive = std::make_shared<std::atomic<bool>>(true);
    std::array<std::atomic<uint32_t>, 8> m_Sent{};
    std::mutex m_SentMutex;
    std::vector<int32_t> m_SentOpcodes;
};

} // namespace PluginBridge
