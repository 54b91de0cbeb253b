#pragma once

// The component that loads the native Wine wrapper library and binds its 34 entry points (WineWrapperInterface.h).
// The Wine set-up stores where the library is; a native build never runs that set-up, so no path is ever stored
// and the component stays unavailable, silently. The Wine sound devices reach the library only through the
// pointers held here, and every text the library returns goes back to it through TakeString.

#include "common/Components.h"
#include "wine/WineWrapperInterface.h"

#include <string>

namespace zik::Wine
{

// The wrapper library's path; empty (the start value) means there is none.
void SetWineWrapperDllPath(const ustring &path);
ustring GetWineWrapperDllPath();

// Where the component reports a library that does not load or initialise ("Quaviro Wine integration" is the
// caption); the application installs its error box, until then the text goes to standard error.
using WrapperErrorReporter = void (*)(const std::string &text, const std::string &caption);
void SetWrapperErrorReporter(WrapperErrorReporter reporter);
// From a compile verbosity of 6 on (the [WineSupport] setting), a library that loads says so through the notifier
// (a plain message box in the application; until one is installed, nothing).
void SetWrapperLoadedNotifier(WrapperErrorReporter notifier, int compileVerbosity);

class ComponentWineWrapper final : public ComponentLibrary
{
public:
    static constexpr const char *ID = "ComponentWineWrapper";
    static constexpr const char *SettingsKey = "WineWrapper";

    ComponentWineWrapper() : ComponentLibrary(ComponentTypeBundled) {}
    ~ComponentWineWrapper() override;

    ustring GetInfoText() const override;

    // A copy of the library's text up to its NUL, handed back to the library; null gives an empty text and frees
    // nothing.
    std::string TakeString(char *str) const;

    // The entry points, all bound while the component is available.
    WineWrapper_Init Init = nullptr;
    WineWrapper_Fini Fini = nullptr;
    WineWrapper_String_Free String_Free = nullptr;
    WineWrapper_SoundDevice_EnumerateDevices SoundDevice_EnumerateDevices = nullptr;
    WineWrapper_SoundDevice_Construct SoundDevice_Construct = nullptr;
    WineWrapper_SoundDevice_Destruct SoundDevice_Destruct = nullptr;
    WineWrapper_SoundDevice_SetMessageReceiver SoundDevice_SetMessageReceiver = nullptr;
    WineWrapper_SoundDevice_SetSource SoundDevice_SetSource = nullptr;
    WineWrapper_SoundDevice_GetDeviceInfo SoundDevice_GetDeviceInfo = nullptr;
    WineWrapper_SoundDevice_GetDeviceCaps SoundDevice_GetDeviceCaps = nullptr;
    WineWrapper_SoundDevice_GetDeviceDynamicCaps SoundDevice_GetDeviceDynamicCaps = nullptr;
    WineWrapper_SoundDevice_Init SoundDevice_Init = nullptr;
    WineWrapper_SoundDevice_Open SoundDevice_Open = nullptr;
    WineWrapper_SoundDevice_Close SoundDevice_Close = nullptr;
    WineWrapper_SoundDevice_Start SoundDevice_Start = nullptr;
    WineWrapper_SoundDevice_Stop SoundDevice_Stop = nullptr;
    WineWrapper_SoundDevice_GetRequestFlags SoundDevice_GetRequestFlags = nullptr;
    WineWrapper_SoundDevice_IsInited SoundDevice_IsInited = nullptr;
    WineWrapper_SoundDevice_IsOpen SoundDevice_IsOpen = nullptr;
    WineWrapper_SoundDevice_IsAvailable SoundDevice_IsAvailable = nullptr;
    WineWrapper_SoundDevice_IsPlaying SoundDevice_IsPlaying = nullptr;
    WineWrapper_SoundDevice_IsPlayingSilence SoundDevice_IsPlayingSilence = nullptr;
    WineWrapper_SoundDevice_StopAndAvoidPlayingSilence SoundDevice_StopAndAvoidPlayingSilence = nullptr;
    WineWrapper_SoundDevice_EndPlayingSilence SoundDevice_EndPlayingSilence = nullptr;
    WineWrapper_SoundDevice_OnIdle SoundDevice_OnIdle = nullptr;
    WineWrapper_SoundDevice_GetSettings SoundDevice_GetSettings = nullptr;
    WineWrapper_SoundDevice_GetActualSampleFormat SoundDevice_GetActualSampleFormat = nullptr;
    WineWrapper_SoundDevice_GetEffectiveBufferAttributes SoundDevice_GetEffectiveBufferAttributes = nullptr;
    WineWrapper_SoundDevice_GetTimeInfo SoundDevice_GetTimeInfo = nullptr;
    WineWrapper_SoundDevice_GetStreamPosition SoundDevice_GetStreamPosition = nullptr;
    WineWrapper_SoundDevice_DebugIsFragileDevice SoundDevice_DebugIsFragileDevice = nullptr;
    WineWrapper_SoundDevice_DebugInRealtimeCallback SoundDevice_DebugInRealtimeCallback = nullptr;
    WineWrapper_SoundDevice_GetStatistics SoundDevice_GetStatistics = nullptr;
    WineWrapper_SoundDevice_OpenDriverSettings SoundDevice_OpenDriverSettings = nullptr;

protected:
    bool DoInitialize() override;

private:
    template <typename Func>
    void BindEntryPoint(Func &f, const char *name);

    bool m_Loaded = false; // Init succeeded, so Fini is owed
};

} // namespace zik::Wine
