/*
 * Runs a VST plug-in in a separate bridge process and gives the host an AEffect record to drive as
 * if the plug-in were loaded here. CreateBridgedPlugin builds a wrapper; Init starts or joins a
 * bridge process, waits for its ready event and sends it the library's path. Calls go out through
 * SendToBridge, which copies a message into a shared memory slot and the reply back; the bridge's
 * requests arrive through ListenLoop or a waiting sender and end in DispatchToHost. A host
 * callback may destroy the wrapper, so m_Alive is copied beforehand and asked afterwards.
 */
#include "plugins/bridge/BridgeWrapper.h"

#include "common/ComponentManager.h"
#include "common/Charset.h"
#include "common/FilePath.h"
#include "common/ThreadIds.h"
#include "common/Version.h"
#include "platform/FaultGuard.h"
#include "platform/SignalStack.h"
#include "pluginabi/BridgeEvents.h"
#include "plugins/bridge/ElfVersionNote.h"
#include "plugins/vst/VstPlugin.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>

namespace PluginBridge
{

using namespace BridgeProtocol;
using BridgeTransport::SharedMemory;

// Owns one bridge process. Wrappers hold it through a shared_ptr, so instances living in the same
// process share one object, and the destructor runs when the last of them lets go.
struct BridgeProcess
{
    pid_t pid = -1;
    ~BridgeProcess()
    {
        // waitpid and kill give ids of zero and below a wider meaning: -1 would reap any child of
        // the host or signal every process it may signal. A record whose pid was never set must
        // stop here.
        if (pid <= 0)
            return;
        // The bridge ends with its last instance; reap it without holding up the caller, and end one that hangs.
        const pid_t child = pid;
        if (::waitpid(child, nullptr, WNOHANG) == child)
            return;
        // The thread gets the pid by value because this object is gone while it runs. It looks 50
        // times, 100 ms apart, so a bridge has about five seconds to end by itself before SIGKILL;
        // the blocking waitpid after that leaves no zombie.
        std::thread(
            [child]
            {
                zik::EnsureAlternateSignalStack();
                for (int i = 0; i < 50; i++)
                {
                    if (::waitpid(child, nullptr, WNOHANG) == child)
                        return;
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
                ::kill(child, SIGKILL);
                ::waitpid(child, nullptr, 0);
            })
            .detach();
    }
};

namespace
{

std::mutex g_FolderMutex;
std::string g_InstallFolder, g_BinariesFolder;
// Guards g_Executor. ListenLoop copies the executor under it and calls the copy after releasing
// it, so a running executor does not hold up SetGuiExecutor.
std::mutex g_ExecutorMutex;
GuiExecutor g_Executor;
// Read when Init fills its message; a later change does not reach instances that are already
// initialized.
std::atomic<bool> g_FullMemDump{false};

std::mutex g_ListMutex;
std::vector<BridgeWrapper *> g_Wrappers; // only grows; entries of destroyed objects are cleared
// Keeps the names of shared areas apart within this process, while the prefix made from the pid
// keeps them apart from those of other hosts. It rises with each attempt, so a retry in Init gets
// a fresh name.
std::atomic<uint32_t> g_InstanceCounter{0};
std::once_flag g_Sweep;

// The folder of the running executable with its trailing slash: "/opt/app/bin/host" gives
// "/opt/app/bin/". If the link cannot be read, the current folder stands in.
std::string ProgramFolder()
{
    std::vector<char> buffer(260);
    for (;;)
    {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            return "./";
        // readlink cuts a long path without an error and adds no terminator, so a result that
        // fills the buffer may be incomplete. Only a shorter one is accepted; otherwise the buffer
        // doubles, from 260 to 520 and so on.
        if (static_cast<std::size_t>(n) < buffer.size())
        {
            std::string path(buffer.data(), static_cast<std::size_t>(n));
            return path.substr(0, path.rfind('/') + 1);
        }
        buffer.resize(buffer.size() * 2);
    }
}

// The name becomes part of the paths in Candidates. Null marks an architecture without a bridge
// name, which DoInitialize tests before it builds a path.
const char *ArchitectureName(PluginArchitecture architecture)
{
    switch (architecture)
    {
    case PluginArchitecture::X86: return "x86";
    case PluginArchitecture::Amd64: return "amd64";
    case PluginArchitecture::Arm: return "arm";
    case PluginArchitecture::Arm64: return "arm64";
    default: return nullptr;
    }
}

// Which bridges this machine runs: an x86-64 machine runs amd64 and x86 programs.
bool MachineRuns(PluginArchitecture architecture)
{
#if defined(__x86_64__)
    return architecture == PluginArchitecture::Amd64 || architecture == PluginArchitecture::X86;
#elif defined(__i386__)
    return architecture == PluginArchitecture::X86;
#elif defined(__aarch64__)
    return architecture == PluginArchitecture::Arm64;
#else
    return false;
#endif
}

// stat follows symbolic links, so a link to a regular file counts, while a folder of that name
// does not.
bool IsExistingFile(const std::string &path)
{
    struct stat st = {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

template <typename T>
std::shared_ptr<T> BridgeComponent()
{
    if (auto component = zik::GetComponent<T>())
        return component;
    // No component manager (tools, tests): a look of our own, which is cheap.
    auto local = std::make_shared<T>();
    local->EnsureInitialized();
    return local;
}

const zik::ComponentRegistration<ComponentPluginBridge_x86> g_RegisterX86;
const zik::ComponentRegistration<ComponentPluginBridge_amd64> g_RegisterAmd64;

// An id of 0 counts as no thread registered under that name, so until the audio thread is known
// every caller gets false.
bool IsAudioThread()
{
    const uint32_t audio = zik::NamedThreadId(zik::NamedThread::Audio);
    return audio != 0 && audio == zik::CurrentThreadId();
}

bool IsGuiThread()
{
    const uint32_t gui = zik::NamedThreadId(zik::NamedThread::GUI);
    return gui != 0 && gui == zik::CurrentThreadId();
}

bool HasExecutor()
{
    std::lock_guard lock(g_ExecutorMutex);
    return static_cast<bool>(g_Executor);
}

} // namespace

// An empty executor is allowed: ListenLoop then serves requests on its own thread, and
// MayServeNested lets any waiting sender serve them.
void SetGuiExecutor(GuiExecutor executor)
{
    std::lock_guard lock(g_ExecutorMutex);
    g_Executor = std::move(executor);
}

void SetFullMemoryDump(bool on)
{
    g_FullMemDump = on;
}

// ---- The components.

void ComponentPluginBridge::SetFolders(const std::string &installFolder, const std::string &binariesFolder)
{
    std::lock_guard lock(g_FolderMutex);
    g_InstallFolder = installFolder;
    g_BinariesFolder = binariesFolder;
}

// Lists the places in order of preference. With install folder "/i/", binaries folder "/b/" and
// "amd64" they are "/i/PluginBridge-amd64", "/b/amd64/PluginBridge" and
// "/b/amd64/PluginBridge-amd64". The parts are joined without a separator, so folders given to
// SetFolders need their trailing slash.
std::vector<std::string> ComponentPluginBridge::Candidates(const std::string &name)
{
    std::string install, binaries;
    {
        std::lock_guard lock(g_FolderMutex);
        install = g_InstallFolder;
        binaries = g_BinariesFolder;
    }
    if (install.empty())
        install = ProgramFolder();
    if (binaries.empty())
        binaries = ProgramFolder();
    return {install + "PluginBridge-" + name, binaries + name + "/PluginBridge",
            binaries + name + "/PluginBridge-" + name};
}

// Leaves the outcome in m_Availability: 1 for a usable bridge, -1 when no candidate exists, -2
// when the version differs. An architecture this machine does not run returns with the field
// untouched.
bool ComponentPluginBridge::DoInitialize()
{
    const char *name = ArchitectureName(m_Architecture);
    if (name == nullptr || !MachineRuns(m_Architecture))
        return false;
    // The first file that exists decides, whatever its version; later places are not looked at
    // after that.
    for (const std::string &candidate : Candidates(name))
    {
        if (IsExistingFile(candidate))
        {
            m_Path = candidate;
            break;
        }
    }
    if (m_Path.empty())
    {
        m_Availability = -1;
        return false;
    }
    // Host and bridge share message layouts in memory, so the versions must be equal. A file
    // without a readable note counts as version 0.
    const uint32_t own = zik::VersionNumber::Current().GetRawVersion();
    const uint32_t theirs = ReadVersionNote(m_Path).value_or(0);
    m_Availability = own == theirs ? 1 : -2;
    return m_Availability == 1;
}

zik::ustring ComponentPluginBridge::GetInfoText() const
{
    switch (m_Availability)
    {
    case 1: return zik::DecodeUTF8(m_Path);
    case -2: return u"The plugin bridge version does not match your Quaviro version.";
    case -1: return u"The plugin bridge executable was not found.";
    default: return {};
    }
}

// ---- Creation.

BridgeWrapper::BridgeWrapper()
{
    // Runs once per process, with the first wrapper, and before that wrapper creates an area of
    // its own.
    std::call_once(g_Sweep, BridgeTransport::SweepDeadAreas);
    // A shared area the bridge cuts short is mended before a plug-in guard takes the fault for the plug-in's.
    zik::SetFaultResolver(&BridgeTransport::MappingGuard::Resolve);
    std::lock_guard lock(g_ListMutex);
    // The index is sent to the bridge in Init, so entries must keep their places. That is why
    // Destroy clears its entry instead of erasing it, which would shift the ones behind.
    m_ListIndex = static_cast<int32_t>(g_Wrappers.size());
    g_Wrappers.push_back(this);
    m_Silence.assign(kMaxBlockSize * sizeof(double), 0);
    // The three process memories take turns (AdoptProcessMemory swaps them): each has its name's room.
    m_ProcessMemory.ReserveName();
    m_RetiredProcessMemory.ReserveName();
    m_IncomingProcessMemory.ReserveName();
    m_ProcessMemoryName.reserve(kNameLength);
    m_IncomingName.reserve(kNameLength);
    // Built here once because AdoptProcessMemory, which hands it to Open, may run on the rendering
    // thread and must not allocate.
    m_HostPrefix = NamePrefix(static_cast<uint32_t>(::getpid()));
    m_X86 = BridgeComponent<ComponentPluginBridge_x86>();
    m_Amd64 = BridgeComponent<ComponentPluginBridge_amd64>();
}

BridgeWrapper::~BridgeWrapper()
{
    Destroy();
}

// The order matters. The token goes false first, so that code further up the stack or posted to
// the executor leaves the members alone. The listener stops next, since it uses the connection and
// its bell. Then the areas are closed, and after them the process is let go, which may start its
// reaping.
void BridgeWrapper::Destroy()
{
    *m_Alive = false;
    m_Stop = true;
    if (m_Listener.joinable())
    {
        BridgeTransport::Ring(m_Connection.MyBell()); // no need to wait for its next look
        // The host may destroy the wrapper from a request the listener itself is serving. A thread
        // cannot join itself (std::thread throws), so it is detached here and ends when it sees
        // the token.
        if (m_Listener.get_id() == std::this_thread::get_id())
            m_Listener.detach();
        else
            m_Listener.join();
    }
    {
        std::lock_guard lock(g_ListMutex);
        if (m_ListIndex >= 0 && static_cast<std::size_t>(m_ListIndex) < g_Wrappers.size())
            g_Wrappers[static_cast<std::size_t>(m_ListIndex)] = nullptr;
    }
    for (auto &aux : m_Aux)
        aux.memory.Close();
    m_RetiredProcessMemory.Close();
    m_EventMemory.Close();
    m_ChunkMemory.Close();
    m_ProcessMemory.Close();
    m_Connection.Close();
    m_Process.reset();
    m_X86.reset();
    m_Amd64.reset();
}

pid_t BridgeWrapper::BridgePid() const
{
    return m_Process ? m_Process->pid : -1;
}

// One broken area is enough. The process may be shared, so the kill also ends the other instances
// that live in it; reaping is left to ~BridgeProcess.
bool BridgeWrapper::EndIfAreaBroken()
{
    if (!m_Connection.Broken() && !m_ProcessMemory.Broken() && !m_EventMemory.Broken() && !m_ChunkMemory.Broken())
        return false;
    // A bridge that cuts a shared area short has crashed or turned hostile: it ends, and every later call meets
    // a bridge that is gone.
    if (const pid_t pid = BridgePid(); pid > 0)
        ::kill(pid, SIGKILL);
    return true;
}

Vst::AEffect *BridgeWrapper::CreateBridgedPlugin(PluginLibraryInfo &library)
{
    // Init may throw or return false; the unique_ptr then destroys the half-built wrapper, which
    // closes whatever was opened so far.
    std::unique_ptr<BridgeWrapper> wrapper(new BridgeWrapper());
    BridgeWrapper *shared = nullptr;
    if (library.shareBridgeInstance)
    {
        // The first bridged instance found is taken. Its Dispatch answers the marker request with
        // the address of its wrapper, which is how a general plug-in pointer leads to a
        // BridgeWrapper.
        for (IMixPlugin *p = library.instances.first; p != nullptr && shared == nullptr; p = p->m_NextInstance)
        {
            auto *vst = dynamic_cast<CVstPlugin *>(p);
            if (vst != nullptr && vst->IsBridged())
                shared = reinterpret_cast<BridgeWrapper *>(
                    vst->Dispatch(Vst::effVendorSpecific, kMarker, kVendorGetWrapper, nullptr, 0.0f));
        }
    }
    if (!wrapper->Init(library.path, shared))
        return nullptr;
    // Ownership leaves with the record. The record is a member of the wrapper, so it must not be
    // freed by itself; its object field leads back to the wrapper.
    return &wrapper.release()->m_Effect;
}

// Makes a wrapper with an area but no bridge process: m_Process stays null, BridgePid gives -1 and
// no listener starts. The names are removed at once, so no other process can open the area by
// name.
std::unique_ptr<BridgeWrapper> BridgeWrapper::CreateUnconnected()
{
    std::unique_ptr<BridgeWrapper> wrapper(new BridgeWrapper());
    const std::string name =
        NamePrefix(static_cast<uint32_t>(::getpid())) + std::to_string(++g_InstanceCounter);
    if (!wrapper->m_Connection.Create(name))
        return nullptr;
    wrapper->m_Connection.UnlinkNames();
    wrapper->m_Effect.object = wrapper.get();
    ProxyEntries::Install(wrapper->m_Effect);
    std::memcpy(&wrapper->m_Effect.resvd2, "QVRO", 4);
    return wrapper;
}

Vst::AEffect *CreateBridgedPluginClient(PluginLibraryInfo &library)
{
    return BridgeWrapper::CreateBridgedPlugin(library);
}

// Returns false when the library is neither x86 nor amd64 and throws on its other failures. It
// closes the connection before creating one, so it can run a second time on the same object.
bool BridgeWrapper::Init(const zik::ustring &path, BridgeWrapper *shared)
{
    // The path travels in a fixed field; a cut one could name another library.
    if (path.size() > kMaxPathLength)
        throw BridgeException("The plugin's path is too long for the plugin bridge.");
    const uint32_t pid = static_cast<uint32_t>(::getpid());
    const std::string name = NamePrefix(pid) + std::to_string(++g_InstanceCounter);
    m_Connection.Close();
    if (!m_Connection.Create(name))
        throw BridgeException("Could not initialize plugin bridge memory.");

    bool connected = false;
    // Joining uses two connections: the request travels over the running instance's and names the
    // area just made for this one. On success both wrappers hold the same BridgeProcess, so it
    // outlives whichever goes first.
    if (shared != nullptr && shared->m_Process && shared->m_Process->pid > 0)
    {
        m_BridgePointerSize = shared->m_BridgePointerSize;
        NewInstanceMessage m = {};
        m.header.size = sizeof(m);
        m.header.kind = kNewInstance;
        WideName(m.memoryName, kNameLength, name);
        if (m_Connection.PeerProcess().Attach(shared->m_Process->pid) && shared->SendToBridge(&m, sizeof(m)))
        {
            m_Process = shared->m_Process;
            connected = true;
        }
    }
    if (!connected)
    {
        // Joining failed or was not possible: start over without sharing. The new run drops the
        // area, takes the next number for its name (5 after 4, say) and launches its own process;
        // with shared null it cannot come back here.
        if (shared != nullptr)
            return Init(path, nullptr);
        const PluginArchitecture architecture = ReadDllArchitecture(path);
        std::shared_ptr<ComponentPluginBridge> component;
        if (architecture == PluginArchitecture::X86)
            component = m_X86;
        else if (architecture == PluginArchitecture::Amd64)
            component = m_Amd64;
        else
            return false;
        if (!component || !component->IsAvailable())
        {
            if (component && component->Availability() == -2)
                throw BridgeException("The plugin bridge version does not match your Quaviro version.");
            throw BridgeNotFoundException();
        }
        // Decides how records that contain pointers are laid out for the bridge, as in
        // ServeFileSelector.
        m_BridgePointerSize = architecture == PluginArchitecture::X86 ? 4 : 8;
        const pid_t child = BridgeTransport::Spawn(component->ExecutablePath(), {name, std::to_string(pid)});
        if (child <= 0)
            throw BridgeException("Failed to launch plugin bridge.");
        // Stored right after the launch, so that a throw further down still leads to
        // ~BridgeProcess and the child is reaped.
        m_Process = std::make_shared<BridgeProcess>();
        m_Process->pid = child;
        m_Connection.PeerProcess().Attach(child);
    }

    // The record CVstPlugin drives is ours and aligned; the shared one carries what the bridge writes.
    std::memset(&m_Effect, 0, sizeof(m_Effect));
    m_Effect.object = this;
    ProxyEntries::Install(m_Effect);
    std::memcpy(&m_Effect.resvd2, "QVRO", 4);
    uint8_t *shm = m_Connection.Base() + kEffectOffset;
    Store<uint64_t>(shm + offsetof(ProxyEffect, object), reinterpret_cast<uintptr_t>(this));
    std::memcpy(shm + offsetof(ProxyEffect, resvd2), "QVRO", 4);
    Store<uint32_t>(m_Connection.Base() + kHostWindowOffset, static_cast<uint32_t>(m_ListIndex));

    // The ready event, or the end of the bridge, within ten seconds.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool ready = false;
    // The wait is cut into steps, so a bridge that dies while starting is noticed after a step and
    // not after ten seconds. The event is tested before the process, so a bridge that has reported
    // ready counts as ready.
    while (std::chrono::steady_clock::now() < until)
    {
        if (BridgeTransport::TakeEvent(m_Connection.Event(BridgeTransport::kReady)))
        {
            ready = true;
            break;
        }
        if (!m_Connection.PeerProcess().Alive())
            break;
        const BridgeTransport::WaitItem item{m_Connection.Event(BridgeTransport::kReady), 0};
        BridgeTransport::WaitAny(&item, 1, BridgeTransport::Connection::kStepMs);
    }
    if (!ready)
        throw BridgeException("Could not connect to plugin bridge, it probably crashed.");
    // The bridge holds every area now; their names are no longer needed.
    m_Connection.UnlinkNames();
    m_InstanceId = Load<uint32_t>(m_Connection.Base() + kInstanceIdOffset);
    // Started before kInit goes out, because the plug-in may call the host while it loads. When an
    // executor is set and Init runs off the GUI thread, the sender does not serve such channel
    // requests and they depend on this thread.
    m_Listener = std::thread([this] { ListenLoop(); });

    InitMessage m = {};
    m.header.size = sizeof(m);
    m.header.kind = kInit;
    m.hostPtrSize = sizeof(void *);
    m.maxBlockSize = kMaxBlockSize;
    m.listIndex = m_ListIndex;
    m.fullMemDump = g_FullMemDump ? 1 : 0;
    // The rest of the field stays zero from the initializer and so ends a shorter path.
    for (std::size_t i = 0; i < path.size() && i < kMaxPathLength; i++)
        m.text[i] = path[i];
    if (!SendToBridge(&m, sizeof(m)))
        throw BridgeException("Could not initialize plugin bridge, it probably crashed.");
    // SendToBridge has copied the reply over m, so result and text now come from the bridge.
    if (m.result != 1)
    {
        // The bridge's text, at most its field and up to its end.
        std::u16string text;
        for (std::size_t i = 0; i < kErrorTextLength && m.text[i] != 0; i++)
            text.push_back(m.text[i]);
        throw BridgeException(zik::EncodeUTF8(text));
    }
    SyncEffect();
    // Install ran before the flags were known. They arrive with SyncEffect, and an entry the
    // plug-in does not offer must then be null for a caller that tests the pointer.
    if ((m_Effect.flags & Vst::effFlagsCanReplacing) == 0)
        m_Effect.processReplacing = nullptr;
    if ((m_Effect.flags & Vst::effFlagsCanDoubleReplacing) == 0)
        m_Effect.processDoubleReplacing = nullptr;
    return true;
}

// The fields the bridge owns, copied from the shared record.
void BridgeWrapper::SyncEffect()
{
    if (!m_Connection.IsOpen())
        return;
    // The object pointer and the entry points are left out: they belong to this process, and a
    // value from the bridge would be an address in another one.
    const uint8_t *p = m_Connection.Base() + kEffectOffset;
    m_Effect.magic = Load<int32_t>(p + offsetof(ProxyEffect, magic));
    m_Effect.numPrograms = Load<int32_t>(p + offsetof(ProxyEffect, numPrograms));
    m_Effect.numParams = Load<int32_t>(p + offsetof(ProxyEffect, numParams));
    // The counts come from another process and are held to 0 to 64: 1000 becomes 64, -1 becomes 0.
    m_Effect.numInputs = std::clamp(Load<int32_t>(p + offsetof(ProxyEffect, numInputs)), 0, 64);
    m_Effect.numOutputs = std::clamp(Load<int32_t>(p + offsetof(ProxyEffect, numOutputs)), 0, 64);
    m_Effect.flags = Load<int32_t>(p + offsetof(ProxyEffect, flags));
    m_Effect.initialDelay = Load<int32_t>(p + offsetof(ProxyEffect, initialDelay));
    m_Effect.realQualities = Load<int32_t>(p + offsetof(ProxyEffect, realQualities));
    m_Effect.offQualities = Load<int32_t>(p + offsetof(ProxyEffect, offQualities));
    m_Effect.ioRatio = Load<float>(p + offsetof(ProxyEffect, ioRatio));
    m_Effect.uniqueID = Load<int32_t>(p + offsetof(ProxyEffect, uniqueID));
    m_Effect.version = Load<int32_t>(p + offsetof(ProxyEffect, version));
}

bool BridgeWrapper::IsResumed() const
{
    // resvd1 is read as the host's CVstPlugin. Init zeroes it, so until it is set the plug-in
    // counts as not resumed.
    const auto *plugin = reinterpret_cast<const CVstPlugin *>(m_Effect.resvd1);
    return plugin != nullptr && plugin->IsResumed();
}

void BridgeWrapper::ClearCaches()
{
    std::lock_guard lock(m_CacheMutex);
    m_ProgramNames.clear();
    m_ParameterInfo.clear();
    m_StaleDisplays.clear();
}

void BridgeWrapper::ForgetDisplay(int32_t index)
{
    std::lock_guard lock(m_CacheMutex);
    // The flags start at parameter m_FirstParameter: with 100 there, index 130 marks entry 30. The
    // subtraction is done in 64 bits so that an extreme index cannot overflow, and an index
    // outside the cached range is ignored.
    const int64_t at = int64_t(index) - m_FirstParameter;
    if (at >= 0 && uint64_t(at) < m_StaleDisplays.size())
        m_StaleDisplays[std::size_t(at)] = true;
}

// Counts in the log SendToBridge keeps, which stops at 65536 entries; dispatches after that are
// not counted.
uint32_t BridgeWrapper::SentDispatches(int32_t opcode) const
{
    std::lock_guard lock(const_cast<std::mutex &>(m_SentMutex));
    return static_cast<uint32_t>(std::count(m_SentOpcodes.begin(), m_SentOpcodes.end(), opcode));
}

// ---- Sending.

bool BridgeWrapper::MayServeNested() const
{
    // With an executor set, channel requests are kept for the GUI thread, and a sender on another
    // thread waits without serving. Without one, whichever thread is waiting may run the host
    // callback.
    return IsGuiThread() || !HasExecutor();
}

// The message is request and reply in one: on true the bridge's answer has overwritten it from
// byte 4 on. False means a closed connection, a message too short, no free slot, a failed
// exchange, or a wrapper destroyed meanwhile, in which case its members are gone.
bool BridgeWrapper::SendToBridge(void *message, uint32_t size)
{
    if (!m_Connection.IsOpen() || size < sizeof(MessageHeader))
        return false;
    auto *bytes = static_cast<uint8_t *>(message);
    const uint32_t kind = Load<uint32_t>(bytes + 8);
    if (kind < 8)
        m_Sent[kind]++;
    if (kind == kDispatch && size >= kDispatchHeaderSize)
    {
        std::lock_guard lock(m_SentMutex);
        if (m_SentOpcodes.size() < 1u << 16)
            m_SentOpcodes.push_back(Load<int32_t>(bytes + offsetof(DispatchMessage, opcode)));
    }
    const int slot = m_Connection.TakeSlot();
    if (slot < 0)
        return false;
    uint8_t *s = m_Connection.Slot(static_cast<uint32_t>(slot));
    Store<uint32_t>(bytes + 4, size);
    // The first four bytes of the slot stay untouched in both directions. The size field keeps the
    // full length even when no more than kSlotSize bytes are copied; DispatchToHost reads such a
    // larger size as a payload held in a separate area.
    std::memcpy(s + 4, bytes + 4, std::min(size, kSlotSize) - 4);
    const auto serve = [this](uint8_t *request) { DispatchToHost(request); };
    // A request served while waiting may make the host destroy this wrapper (from a nested event loop such as a
    // file selector's): the token outlives it, and once it says so nothing of the wrapper is touched again.
    const std::shared_ptr<std::atomic<bool>> alive = m_Alive;
    bool ok;
    // The audio thread, and a thread that is serving a processing call, use the event path and may
    // serve there without asking MayServeNested. Other threads use the channel.
    if (IsAudioThread() || t_ServingProcess)
        ok = m_Connection.SendByEvents(static_cast<uint32_t>(slot), serve);
    else
        ok = m_Connection.SendByChannel(static_cast<uint32_t>(slot),
                                        MayServeNested() ? BridgeTransport::Connection::Server(serve) : nullptr,
                                        [&alive] { return !*alive; });
    if (!*alive)
        return false;
    if (!ok)
        return false; // the slot stays taken: the bridge may still write to it
    // The size in the slot is written by the other process, so it is limited by the slot and by
    // the caller's buffer: for a 64-byte message a claimed 5000 still copies 60 bytes, from offset
    // 4 to the end.
    const uint32_t back = std::min({Load<uint32_t>(s + 4), kSlotSize, size});
    if (back > 4)
        std::memcpy(bytes + 4, s + 4, back - 4);
    // Freed after the reply is read, since another thread may take the slot at once.
    m_Connection.FreeSlot(static_cast<uint32_t>(slot));
    // The plug-in may have changed its channel counts, delay or flags during the call.
    SyncEffect();
    return true;
}

// ---- The bridge's requests.

void BridgeWrapper::ListenLoop()
{
    zik::EnsureAlternateSignalStack();
    BridgeTransport::Connection &c = m_Connection;
    // The host may destroy the wrapper from a request served here (Destroy then detaches this thread): the token
    // outlives the wrapper, and once it says so the loop ends without touching a member.
    const std::shared_ptr<std::atomic<bool>> alive = m_Alive;
    while (!m_Stop)
    {
        // Read before the look for requests: a ring that comes after the look makes the bell
        // differ from this value, so the wait below does not sleep through it.
        const uint32_t seen = Word(c.MyBell()).load();
        if (c.HasChannelRequests())
        {
            GuiExecutor executor;
            {
                std::lock_guard lock(g_ExecutorMutex);
                executor = g_Executor;
            }
            if (!executor)
            {
                ServeChannel();
                if (!*alive)
                    return;
                continue;
            }
            // At most one task waits in the executor, however often the bell rings. The task
            // clears the flag before it serves, so a request arriving meanwhile can be posted
            // again; cleared afterwards, that request could be missed.
            if (!m_Posted.exchange(true))
            {
                std::weak_ptr<std::atomic<bool>> alive = m_Alive;
                executor(
                    [this, alive]
                    {
                        // The executor may run this after the wrapper is destroyed, so the
                        // captured this is not used until the token confirms it.
                        const auto living = alive.lock();
                        if (!living || !*living)
                            return;
                        m_Posted = false;
                        ServeChannel();
                    });
            }
        }
        if (EndIfAreaBroken() || !c.PeerProcess().Alive())
            return;
        const BridgeTransport::WaitItem item{c.MyBell(), seen};
        // The wait also ends after a step without a ring, so that a stop, a broken area or the end
        // of the bridge is noticed.
        BridgeTransport::WaitAny(&item, 1, BridgeTransport::Connection::kStepMs);
    }
}

void BridgeWrapper::ServeChannel()
{
    // Copied first: when a request destroys this wrapper, the token is all that is left to ask.
    const std::shared_ptr<std::atomic<bool>> alive = m_Alive;
    m_Connection.ServeChannelRequests([this](uint8_t *slot) { DispatchToHost(slot); }, [&alive] { return !*alive; });
}

// Replaces the processing area by the one named in the payload. The new one is opened before the
// current one is given up, so a failure leaves processing as it was. On return, retired says
// whether the old area is still mapped.
bool BridgeWrapper::AdoptProcessMemory(const uint8_t *payload, std::size_t size, bool &retired)
{
    retired = false;
    if (size < kAuxNameBytes)
        return false;
    // A plug-in that changes its channels while it processes has this run on the rendering thread: nothing here
    // allocates or frees, the areas are swapped between objects that have their room already.
    if (!NarrowNameInto(m_IncomingName, payload, kNameLength) ||
        !m_IncomingProcessMemory.Open(m_IncomingName, m_HostPrefix, sizeof(ProcessHeader)))
        return false;
    // Announced while the bridge processes (a plug-in that changed its channels there), the processing call on this
    // thread holds the lock already.
    std::unique_lock lock(m_MemoryMutex, std::defer_lock);
    // std::mutex is not recursive, so the thread that already holds it must not lock it again.
    if (!t_ServingProcess)
        lock.lock();
    if (IsResumed())
    {
        // The processing call may still read the current one: it stays mapped until the next block learns of it.
        m_RetiredProcessMemory.Close();
        // With A in use and B arriving, this swap leaves A retired and the current object empty;
        // the swap below makes B current and leaves nothing to close. When not resumed, this step
        // is skipped, so A ends up in the incoming object and is closed there.
        m_RetiredProcessMemory.Swap(m_ProcessMemory);
        retired = true;
    }
    m_ProcessMemoryName = m_IncomingProcessMemory.Name();
    m_ProcessMemory.Swap(m_IncomingProcessMemory);
    m_IncomingProcessMemory.Close();
    return true;
}

intptr_t BridgeWrapper::HostCallback(int32_t opcode, int32_t index, intptr_t value, void *ptr, float opt)
{
    return CVstPlugin::HostCallback(&m_Effect, opcode, index, value, ptr, opt);
}

namespace
{

// The text at pos, terminated within the payload; its length, or none.
std::optional<std::size_t> TextAt(const uint8_t *payload, std::size_t size, std::size_t pos)
{
    // The search stops at the payload's end, so an unterminated text gives none instead of a read
    // past it. The length leaves out the terminator: "ab" gives 2.
    if (pos >= size)
        return std::nullopt;
    const void *end = std::memchr(payload + pos, 0, size - pos);
    if (end == nullptr)
        return std::nullopt;
    return static_cast<std::size_t>(static_cast<const uint8_t *>(end) - (payload + pos));
}

} // namespace

// The bridge's file selector request: the record in our layout, the file types, for several files their (unused)
// entries, the initial path, then the room for the answer. The answer goes back over it in the bridge's layout.
intptr_t BridgeWrapper::ServeFileSelector(uint8_t *payload, std::size_t size)
{
    const FileSelectLayout ours = FileSelectLayout::For(sizeof(void *));
    if (size < ours.size)
        return 0;
    // Pointers in the request are addresses of the other process. The file types, initial path,
    // return path and list of paths are therefore all set anew before the host sees the record.
    Vst::VstFileSelect select;
    std::memcpy(&select, payload, sizeof(select));
    const int32_t command = select.command;
    std::size_t pos = ours.size;
    std::size_t types = 0;
    if (command != Vst::kVstDirectorySelect)
    {
        // Dividing the room avoids the overflow a multiplication could bring. The entries below
        // are checked likewise: with 100 bytes left and 8-byte pointers, 12 pass and 13 do not.
        if (select.nbFileTypes < 0 || uint64_t(select.nbFileTypes) > (size - pos) / kFileTypeSize)
            return 0;
        types = static_cast<std::size_t>(select.nbFileTypes);
        select.fileTypes = types > 0 ? reinterpret_cast<Vst::VstFileType *>(payload + pos) : nullptr;
        pos += types * kFileTypeSize;
    }
    else
    {
        select.nbFileTypes = 0;
        select.fileTypes = nullptr;
    }
    if (command == Vst::kVstMultipleFilesLoad)
    {
        if (select.nbReturnPath < 0 || uint64_t(select.nbReturnPath) > (size - pos) / sizeof(void *))
            return 0;
        const std::size_t n = static_cast<std::size_t>(select.nbReturnPath);
        pos += n * sizeof(void *);
        // Each entry has a text behind the pointers. They are skipped one by one, as their lengths
        // are the only way to the initial path.
        for (std::size_t i = 0; i < n; i++)
        {
            const auto length = TextAt(payload, size, pos);
            if (!length)
                return 0;
            pos += *length + 1;
        }
    }
    const auto initialLength = TextAt(payload, size, pos);
    // The answer is written into the room that is left; the host's own answer may ask for up to 260 bytes.
    if (!initialLength || size - (pos + *initialLength + 1) < 1024)
        return 0;
    select.initialPath = reinterpret_cast<char *>(payload + pos);
    pos += *initialLength + 1;
    select.returnPath = reinterpret_cast<char *>(payload + pos);
    select.sizeReturnPath = static_cast<int32_t>(std::min<std::size_t>(size - pos, INT32_MAX));
    // Null before the call, so a list found there afterwards was set by the host.
    select.returnMultiplePaths = nullptr;
    select.nbReturnPath = 0;
    select.reserved = 0;
    select.title[sizeof(select.title) - 1] = 0;
    // The selector runs an event loop of its own, in which the host may destroy this wrapper.
    const std::shared_ptr<std::atomic<bool>> alive = m_Alive;
    const intptr_t result = HostCallback(Vst::audioMasterOpenFileSelector, 0, 0, &select, 0.0f);
    if (result == 0 || !*alive)
        return 0;

    // The answer is rebuilt for the bridge's pointer size. The first four fields are 32 bits wide
    // and sit at 0, 4, 8 and 12 in either layout; the positions of later fields depend on the
    // pointer size.
    const FileSelectLayout theirs = FileSelectLayout::For(m_BridgePointerSize);
    std::vector<uint8_t> answer(theirs.size, 0);
    Store<int32_t>(answer.data() + 0, select.command);
    Store<int32_t>(answer.data() + 4, select.type);
    Store<int32_t>(answer.data() + 8, select.macCreator);
    Store<int32_t>(answer.data() + 12, static_cast<int32_t>(types));
    std::memcpy(answer.data() + theirs.title, select.title, kFileSelectTitleSize);
    std::memcpy(answer.data() + theirs.future, select.future, kFileSelectFutureSize);
    const auto append = [&answer](const void *data, std::size_t n) {
        const auto *bytes = static_cast<const uint8_t *>(data);
        answer.insert(answer.end(), bytes, bytes + n);
    };
    // The file types are copied before anything is written over the payload they live in.
    std::vector<uint8_t> typeBytes(payload + ours.size, payload + ours.size + types * kFileTypeSize);
    append(typeBytes.data(), typeBytes.size());
    const std::string initial(select.initialPath, *initialLength);
    int32_t paths = 0;
    if (command == Vst::kVstMultipleFilesLoad && select.returnMultiplePaths != nullptr)
    {
        paths = std::clamp(select.nbReturnPath, 0, 1 << 16);
        // The entries stay zero, as addresses of this process mean nothing to the bridge; the
        // texts follow in the same order. Three paths for a 4-byte bridge take 12 bytes here.
        answer.resize(answer.size() + std::size_t(paths) * m_BridgePointerSize, 0);
        for (int32_t i = 0; i < paths; i++)
        {
            const char *path = select.returnMultiplePaths[i] != nullptr ? select.returnMultiplePaths[i] : "";
            append(path, std::strlen(path) + 1);
        }
    }
    append(initial.c_str(), initial.size() + 1);
    std::size_t returned = 0;
    if (command != Vst::kVstMultipleFilesLoad && select.returnPath != nullptr)
    {
        // The host may have changed the pointer and the size; the search keeps to that size even
        // when no terminator is found.
        returned = strnlen(select.returnPath, static_cast<std::size_t>(std::max(select.sizeReturnPath, 0)));
        append(select.returnPath, returned);
        answer.push_back(0);
        paths = 1;
    }
    // The length includes the terminator: "a.wav" gives 6. For several files returned stays 0 and
    // the field is 1.
    Store<int32_t>(answer.data() + theirs.sizeReturnPath, static_cast<int32_t>(returned + 1));
    Store<int32_t>(answer.data() + theirs.nbReturnPath, paths);
    // Closed after the host's strings have been copied into the answer, since the host may release
    // them here.
    HostCallback(Vst::audioMasterCloseFileSelector, 0, 0, &select, 0.0f);
    std::memcpy(payload, answer.data(), std::min(answer.size(), size));
    return result;
}

void BridgeWrapper::DispatchToHost(uint8_t *slot)
{
    const uint32_t size = Load<uint32_t>(slot + 4), kind = Load<uint32_t>(slot + 8);
    if (kind != kDispatch || size < kDispatchHeaderSize)
        return;
    DispatchMessage d;
    std::memcpy(&d, slot, sizeof(d));
    d.result = 0;
    const uint32_t inSlot = std::min(size, kSlotSize);
    alignas(16) uint8_t local[kSlotSize];
    // The slot is shared memory that the bridge can still write to, so a payload inside it is
    // handled from this private, aligned copy.
    std::memcpy(local, slot, inSlot);
    uint8_t *payload = nullptr;
    std::size_t payloadSize = 0;
    SharedMemory aux;
    // The host may destroy this wrapper from a callback below (the slot's area is unmapped with it): the token
    // outlives it, and once it says so neither a member nor the slot is touched again.
    const std::shared_ptr<std::atomic<bool>> alive = m_Alive;
    const auto answer = [&] { std::memcpy(slot + offsetof(DispatchMessage, result), &d.result, 4); };
    if (d.payloadSize != 0)
    {
        // A size beyond the slot means that the slot carries the name of an area holding the
        // payload. The length claimed for it must fit the size that area really has.
        if (size > kSlotSize)
        {
            if (!aux.Open(NarrowName(local + kDispatchHeaderSize, kNameLength),
                          NamePrefix(static_cast<uint32_t>(::getpid()))) ||
                d.payloadSize < 0 || uint64_t(d.payloadSize) > aux.Size())
                return answer();
            payload = aux.Data();
        }
        else
        {
            if (d.payloadSize < 0 || uint64_t(d.payloadSize) > inSlot - kDispatchHeaderSize)
                return answer();
            payload = local + kDispatchHeaderSize;
        }
        payloadSize = static_cast<std::size_t>(d.payloadSize);
    }
    const intptr_t value = static_cast<intptr_t>(d.value);
    intptr_t result = 0;
    switch (d.opcode)
    {
    case Vst::audioMasterProcessEvents:
    {
        // Parse turns the payload into events the host can read; the block has to live until the
        // callback returns.
        BridgeEvents::EventBlock block;
        if (payload == nullptr || !block.Parse(payload, payloadSize))
            return answer();
        result = HostCallback(d.opcode, d.index, value, block.Events(), d.opt);
        break;
    }
    case Vst::audioMasterIOChanged:
    case Vst::audioMasterVendorSpecific:
        if (d.opcode == Vst::audioMasterIOChanged || (d.index == kMarker && value == kVendorNewProcessMemory))
        {
            bool retired = false;
            if (payload == nullptr || !AdoptProcessMemory(payload, payloadSize, retired))
                return answer();
            SyncEffect();
            // A retired area gives 1 for the vendor message without asking the host. For a channel
            // change the host is still told, and its answer replaces the 1.
            result = retired ? 1 : HostCallback(d.opcode, d.index, value, nullptr, d.opt);
            if (retired && d.opcode == Vst::audioMasterIOChanged && *alive)
                result = HostCallback(d.opcode, d.index, value, nullptr, d.opt);
            break;
        }
        if (d.index == kMarker && value == kVendorForwardKey)
        {
            // A key for the editor window: its three words, or nothing.
            if (payload == nullptr || payloadSize < kForwardKeyPayloadSize)
                return answer();
            uint32_t words[3];
            std::memcpy(words, payload, sizeof(words));
            result = HostCallback(d.opcode, d.index, value, words, d.opt);
            break;
        }
        result = HostCallback(d.opcode, d.index, value, nullptr, d.opt);
        break;
    case Vst::audioMasterAutomate:
        // Marked before the callback, because the host may ask for the parameter's text from
        // inside it.
        ForgetDisplay(d.index);
        result = HostCallback(d.opcode, d.index, value, nullptr, d.opt);
        break;
    case Vst::audioMasterUpdateDisplay:
        // Cleared first for the same reason: names read during the callback must be the new ones.
        ClearCaches();
        result = HostCallback(d.opcode, d.index, value, nullptr, d.opt);
        break;
    case Vst::audioMasterGetTime:
    {
        result = HostCallback(d.opcode, d.index, value, nullptr, d.opt);
        if (!*alive)
            return;
        // The host returns a pointer into its own memory, which the bridge cannot follow. The
        // record is copied to a fixed place in the shared area, and the reply just says whether
        // there is one.
        if (result != 0)
            std::memcpy(m_Connection.Base() + kTimeInfoOffset, reinterpret_cast<const void *>(result), kTimeInfoSize);
        result = result != 0 ? 1 : 0;
        break;
    }
    case Vst::audioMasterOpenFileSelector:
        result = payload != nullptr ? ServeFileSelector(payload, payloadSize) : 0;
        break;
    // ServeFileSelector closes the selector itself, and a pointer to a neighbouring plug-in would
    // be of no use in another process.
    case Vst::audioMasterCloseFileSelector:
    case Vst::audioMasterGetPreviousPlug:
    case Vst::audioMasterGetNextPlug:
        result = 0;
        break;
    default:
    {
        // Only the requests that carry a text get the payload, and only when it has the room the answer needs.
        std::size_t room = SIZE_MAX;
        // Other requests keep SIZE_MAX, which no payload reaches, so the host gets null. A vendor
        // string request with 32 bytes of room gets null too, since the host may write up to 64.
        if (d.opcode == Vst::audioMasterGetVendorString || d.opcode == Vst::audioMasterGetProductString)
            room = 64;
        else if (d.opcode == Vst::audioMasterGetChunkFile)
            room = 260;
        else if (d.opcode == Vst::audioMasterCanDo)
            room = 1;
        void *argument = nullptr;
        if (payload != nullptr && payloadSize >= room)
        {
            // Ends the text within the payload, whatever the bridge sent.
            payload[payloadSize - 1] = 0;
            argument = payload;
        }
        result = HostCallback(d.opcode, d.index, value, argument, d.opt);
        break;
    }
    }
    if (!*alive)
        return;
    d.result = static_cast<int32_t>(result);
    // A payload from the slot was handled in the local copy and has to go back; one in a separate
    // area was changed in place. The result is written after it.
    if (payload != nullptr && aux.IsOpen() == false && payloadSize > 0)
        std::memcpy(slot + kDispatchHeaderSize, payload, payloadSize);
    answer();
}

} // namespace PluginBridge
