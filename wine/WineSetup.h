#pragma once

// The Wine integration set-up, run once at start-up under Wine: it checks that this Wine and host are ones it can
// work with, builds the Wine context, and makes sure the native wrapper library exists for exactly this program
// build, this Wine build, this support archive and these build settings: a finished build folder is reused,
// otherwise the shipped support archive is unpacked into a host build script's working tree, the script builds
// both libraries on the host, and the set-up stores them. Last, it tells the wrapper component where the library
// is (SetWineWrapperDllPath).
//
// What it needs of the application (settings, folders, message boxes, the progress dialog, the main window) comes
// in through SetupSettings and SetupHost, so that the set-up itself runs without a window.

#include "common/Types.h"
#include "wine/WineContext.h"

#include <cstdint>
#include <functional>
#include <string>

namespace zik::Wine
{

// The [WineSupport] settings (and [Misc] "CacheCompleteFileBeforeLoading") as the set-up reads them.
struct SetupSettings
{
    bool enabled = false;
    bool alwaysRecompile = false;
    bool askCompile = false;
    std::int32_t compileVerbosity = 2;
    bool foreignQuaviro = false;
    bool allowUnknownHost = false;
    std::int32_t enablePulseAudio = 1; // 0 disabled, 1 auto, 2 enabled
    std::int32_t enablePortAudio = 1;
    std::int32_t enableRtAudio = 1;
};

struct SetupHost
{
    ustring configFolder;  // the configuration folder
    ustring programFolder; // the folder of "quaviro-wine-support.zip", with a trailing separator
    std::function<void(const std::string &text)> notify;
    std::function<void(const std::string &text)> error;
    std::function<bool(const std::string &text)> confirm; // Yes/No, Yes the default
    // Runs the build script (behind the progress dialog when the flags ask for it).
    std::function<ExecResult(const Context &context, const std::string &script, ExecFlags flags, FileTree tree,
                             const std::string &title, const std::string &status)>
        run;
    std::function<void(bool enable)> enableMainWindow;
};

inline constexpr const char *SetupCaption = "Quaviro Wine integration";
inline constexpr const char *SupportArchiveName = "quaviro-wine-support.zip";

// The folders of one build; the constructor creates the four Windows-side folders.
class WineIntegrationPaths
{
public:
    WineIntegrationPaths(const Context &context, const SetupSettings &settings, const SetupHost &host);

    // Every byte that is not a letter, digit, "!", "+", "-", "." or "~" becomes "_".
    static std::string SanitizeFolderName(std::string name);
    // The build text, "-", and 16 hexadecimal digits of a CRC-64 over the build, the archive and the settings.
    static std::string BuildFolderName(const SetupSettings &settings, const ustring &programFolder);

    ustring m_Root, m_WineFolder, m_WineBuildFolder, m_BuildFolder;
    std::string m_HostRoot, m_HostWineFolder, m_HostWineBuildFolder, m_HostBuildFolder;
    std::string m_NativeFolder;
};

bool IsSupportedWineVersion(const VersionContext &version, const SetupSettings &settings);
bool IsSupportedContext(const Context &context, const SetupSettings &settings, const SetupHost &host);
// Throws "Failed to create directory: " + the path; an existing folder is fine, parents are not made.
void CreateFolder(const ustring &path);
// The archive's files by name ("\" turned into "/"), CR LF turned into LF; folder entries are left out.
// Throws "Archive is not a zip file" and "Archive is corrupted.".
FileTree ExtractSupportArchive(const ustring &path);
// The host build script for these settings and folders; throws when a host folder cannot be handed to it safely.
std::string BuildScript(const Context &context, const SetupSettings &settings, const WineIntegrationPaths &paths);
ExecFlags BuildRunFlags(std::int32_t compileVerbosity);

void WineIntegrationSetup(const SetupSettings &settings, const SetupHost &host);

} // namespace zik::Wine
