#pragma once
// The shared state of the Wine integration and the read-only view the rest of the program has of it (about box,
// Wine set-up).
//
// A context exists only when the program runs under Wine, which for this native build means under the emulated
// Wine of platform/WineExports.h. It converts paths between the Windows and the host view through Wine's two
// converters, and learns the host's machine type, HOME and XDG folders by running small commands in the host
// shell (WineExec.h). The Wine set-up stores the context it built as the current one.

#include "common/OSInfo.h"
#include "common/Types.h"
#include "platform/WineExports.h"
#include "wine/WineExec.h"

#include <memory>
#include <stdexcept>
#include <string>

namespace zik::Wine
{

// Every failure of the Wine integration.
class Exception : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Host facts as 8-bit texts, byte for byte as the host reports them; Windows paths are wide.
class Context
{
public:
    // The running process's context from its version context; throws Exception when there is none to build
    // ("Wine not detected.", "Unknown Wine version detected.", "Could not load Wine kernel32.dll.", ...).
    Context() : Context(VersionContext()) {}
    explicit Context(VersionContext version);
    // The same over a given export table (tests: the drive Z: profile).
    Context(VersionContext version, const WineExports *exports);

    std::string MachineName() const { return m_Machine; }
    std::string HomeDir() const { return m_Home; }
    std::string XdgDataHome() const { return m_DataHome; }
    std::string XdgCacheHome() const { return m_CacheHome; }
    std::string XdgConfigHome() const { return m_ConfigHome; }
    VersionContext GetVersionContext() const { return m_Version; }
    std::string VersionText() const { return m_Version.RawVersion(); }
    std::string BuildIdText() const { return m_Version.RawBuildID(); }
    std::string HostSystemName() const { return m_Version.RawHostSysName(); }
    std::string HostReleaseText() const { return m_Version.RawHostRelease(); }

    // Empty gives empty without asking Wine; 32000 or more UTF-16 units (bytes) give "Path too long.".
    std::string PathToPosix(const ustring &windowsPath) const;
    ustring PathToWindows(const std::string &hostPath) const;
    // The canonical host path ("readlink -f"); empty when its folder does not exist.
    std::string ResolvePosixPath(const ustring &windowsPath) const;
    // The host variable's value, or the default when it is unset or empty. Only names of letters, digits and "_"
    // that do not start with a digit are asked for.
    std::string GetPosixEnvVar(const std::string &name, const std::string &defaultValue = {}) const;

    ExecResult ExecutePosixShellScript(std::string script, ExecFlags flags, FileTree filetree,
                                       const std::string &title, ExecProgressCallback progress = nullptr,
                                       ExecPollCallback poll = nullptr, void *userdata = nullptr) const;
    // Runs "exec " + command in the host shell, silently with both streams apart; returns the exit code.
    int ExecutePosixShellCommand(std::string command, std::string &output, std::string &error) const;

private:
    VersionContext m_Version;
    const WineExports *m_Exports = nullptr;
    std::string m_Machine;
    std::string m_Home;
    std::string m_DataHome;
    std::string m_CacheHome;
    std::string m_ConfigHome;
};

// The context the Wine set-up stored for the program; empty when there is none.
std::shared_ptr<const Context> CurrentContext();
void SetCurrentContext(std::shared_ptr<const Context> context);

// Copies of the texts of the current context; empty texts when there is none.
std::string HomeDir();
std::string XdgConfigHome();
std::string XdgCacheHome();
std::string XdgDataHome();
std::string MachineName();
std::string HostSystemName();
std::string HostReleaseText();
std::string VersionText();
std::string BuildIdText();

} // namespace zik::Wine
