/*
 * Loads the Wine wrapper library from a path stored beforehand, binds its entry points into the
 * component's function pointers and calls the library's Init. The path and the two message
 * callbacks are globals under one mutex, and they affect a component only if they are stored
 * before it initialises. A missing path ends initialisation without a message, while a failed bind
 * or Init is reported. The destructor calls Fini only after a successful Init. Texts from the
 * library are copied and then released by the library's own function.
 */
#include "wine/ComponentWineWrapper.h"

#include <cstdio>
#include <cstring>
#include <mutex>

namespace zik::Wine
{

namespace
{

constexpr const char *LibraryName = "WineWrapper";
constexpr const char *Caption = "Quaviro Wine integration";

std::mutex g_Mutex;
ustring g_Path;                            // under g_Mutex
WrapperErrorReporter g_Reporter = nullptr; // under g_Mutex
WrapperErrorReporter g_Notifier = nullptr; // under g_Mutex
int g_Verbosity = 0;                       // under g_Mutex

void ReportError(const std::string &text)
{
    // Copied under the lock and called after its release: a callback that called
    // SetWrapperErrorReporter itself would otherwise deadlock on the non-recursive mutex.
    WrapperErrorReporter reporter;
    {
        const std::lock_guard lock(g_Mutex);
        reporter = g_Reporter;
    }
    if (reporter)
        reporter(text, Caption);
    else
        std::fprintf(stderr, "%s: %s\n", Caption, text.c_str());
}

const ComponentRegistration<ComponentWineWrapper> g_Register;

} // namespace

void SetWineWrapperDllPath(const ustring &path)
{
    const std::lock_guard lock(g_Mutex);
    g_Path = path;
}

ustring GetWineWrapperDllPath()
{
    const std::lock_guard lock(g_Mutex);
    return g_Path;
}

void SetWrapperErrorReporter(WrapperErrorReporter reporter)
{
    const std::lock_guard lock(g_Mutex);
    g_Reporter = reporter;
}

void SetWrapperLoadedNotifier(WrapperErrorReporter notifier, int compileVerbosity)
{
    const std::lock_guard lock(g_Mutex);
    g_Notifier = notifier;
    g_Verbosity = compileVerbosity;
}

ComponentWineWrapper::~ComponentWineWrapper()
{
    if (m_Loaded && Fini)
        Fini();
}

ustring ComponentWineWrapper::GetInfoText() const
{
    if (IsAvailable())
        return {};
    return u"The Wine wrapper is not available: this program runs natively, not under Wine.";
}

// Func is deduced from the member passed in, so each pointer keeps its own signature. A failure is
// only remembered, which lets DoInitialize try the remaining names and report once for all of
// them.
template <typename Func>
void ComponentWineWrapper::BindEntryPoint(Func &f, const char *name)
{
    if (!Bind(f, LibraryName, name))
        m_BindFailed = true;
}

bool ComponentWineWrapper::DoInitialize()
{
    const ustring path = GetWineWrapperDllPath();
    if (path.empty())
        return false;
    // The set-up stored the path of the library it built: it goes to the loader as it is.
    LoadNamed(LibraryName, LibrarySpec(LibrarySpec::SearchFullPath, path));
    BindEntryPoint(Init, "Quaviro_Wine_Wrapper_Init");
    BindEntryPoint(Fini, "Quaviro_Wine_Wrapper_Fini");
    BindEntryPoint(String_Free, "Quaviro_Wine_Wrapper_String_Free");
// Builds the member and the exported name from one word: Open gives SoundDevice_Open and
// Quaviro_Wine_Wrapper_SoundDevice_Open. A new entry point needs a line here besides its pointer
// in the class; without it the pointer stays null and nothing reports that.
#define ZIK_BIND_SOUNDDEVICE(name) BindEntryPoint(SoundDevice_##name, "Quaviro_Wine_Wrapper_SoundDevice_" #name)
    ZIK_BIND_SOUNDDEVICE(EnumerateDevices);
    ZIK_BIND_SOUNDDEVICE(Construct);
    ZIK_BIND_SOUNDDEVICE(Destruct);
    ZIK_BIND_SOUNDDEVICE(SetMessageReceiver);
    ZIK_BIND_SOUNDDEVICE(SetSource);
    ZIK_BIND_SOUNDDEVICE(GetDeviceInfo);
    ZIK_BIND_SOUNDDEVICE(GetDeviceCaps);
    ZIK_BIND_SOUNDDEVICE(GetDeviceDynamicCaps);
    ZIK_BIND_SOUNDDEVICE(Init);
    ZIK_BIND_SOUNDDEVICE(Open);
    ZIK_BIND_SOUNDDEVICE(Close);
    ZIK_BIND_SOUNDDEVICE(Start);
    ZIK_BIND_SOUNDDEVICE(Stop);
    ZIK_BIND_SOUNDDEVICE(GetRequestFlags);
    ZIK_BIND_SOUNDDEVICE(IsInited);
    ZIK_BIND_SOUNDDEVICE(IsOpen);
    ZIK_BIND_SOUNDDEVICE(IsAvailable);
    ZIK_BIND_SOUNDDEVICE(IsPlaying);
    ZIK_BIND_SOUNDDEVICE(IsPlayingSilence);
    ZIK_BIND_SOUNDDEVICE(StopAndAvoidPlayingSilence);
    ZIK_BIND_SOUNDDEVICE(EndPlayingSilence);
    ZIK_BIND_SOUNDDEVICE(OnIdle);
    ZIK_BIND_SOUNDDEVICE(GetSettings);
    ZIK_BIND_SOUNDDEVICE(GetActualSampleFormat);
    ZIK_BIND_SOUNDDEVICE(GetEffectiveBufferAttributes);
    ZIK_BIND_SOUNDDEVICE(GetTimeInfo);
    ZIK_BIND_SOUNDDEVICE(GetStreamPosition);
    ZIK_BIND_SOUNDDEVICE(DebugIsFragileDevice);
    ZIK_BIND_SOUNDDEVICE(DebugInRealtimeCallback);
    ZIK_BIND_SOUNDDEVICE(GetStatistics);
    ZIK_BIND_SOUNDDEVICE(OpenDriverSettings);
#undef ZIK_BIND_SOUNDDEVICE
    if (m_BindFailed)
    {
        ReportError("Quaviro Wine integration failed loading.");
        return false;
    }
    // Must follow the bind check, as Init itself may be among the names that were not found.
    if (Init() != 0)
    {
        ReportError("Quaviro Wine integration initialization failed.");
        return false;
    }
    // Set before the notifier runs, so Fini stays owed even if the notifier throws.
    m_Loaded = true;
    WrapperErrorReporter notifier;
    int verbosity;
    {
        const std::lock_guard lock(g_Mutex);
        notifier = g_Notifier;
        verbosity = g_Verbosity;
    }
    // A verbosity of 5 stays quiet, 6 gives the message.
    if (notifier && verbosity >= 6)
        notifier("Quaviro Wine integration loaded successfully.", Caption);
    return true;
}

std::string ComponentWineWrapper::TakeString(char *str) const
{
    if (!str)
        return {};
    // Copied first, because the text is gone after String_Free.
    std::string result(str, std::strlen(str));
    if (String_Free)
        String_Free(str);
    return result;
}

} // namespace zik::Wine
