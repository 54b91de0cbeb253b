/*
 * Builds a snapshot of the Wine host: the constructor checks the version and the export table,
 * then asks the host shell for the machine type and folders and keeps the answers, so reading them
 * later starts no process. Paths go through Wine's two converters. Shell questions go through
 * ExecutePosixShellCommand, which wraps them as scripts for the runner, and the runner needs the
 * converters in turn. One context can be stored as the current one behind a mutex; the free
 * functions at the end copy single texts from it.
 */
#include "wine/WineContext.h"

#include "common/Charset.h"

#include <mutex>
#include <utility>

namespace zik::Wine
{

namespace
{

// Both converters refuse a size of 32000 or more, so 31999 units plus the terminator is the
// longest path passed on.
constexpr std::size_t PathLimit = 32000; // units, terminator included

// Drops CR and LF at the end, and with front also at the start: "\nx86_64\r\n" becomes "x86_64".
// Spaces stay, as they may belong to a path.
std::string TrimLineEnds(std::string text, bool front)
{
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n'))
        text.pop_back();
    if (front)
    {
        std::size_t start = 0;
        while (start < text.size() && (text[start] == '\r' || text[start] == '\n'))
            ++start;
        text.erase(0, start);
    }
    return text;
}

// Plain ranges keep the answer independent of the locale: XDG_DATA_HOME passes, while 1A, A-B and
// the empty name do not.
bool IsShellVariableName(const std::string &name)
{
    if (name.empty() || (name[0] >= '0' && name[0] <= '9'))
        return false;
    for (const char c : name)
    {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    }
    return true;
}

// Each step's failure leaves its text empty; the context is useful without any of them.
template <typename F>
std::string Guarded(F step)
{
    try
    {
        return step();
    }
    catch (const std::exception &)
    {
        return {};
    }
}

} // namespace

Context::Context(VersionContext version) : Context(std::move(version), Exports())
{
}

Context::Context(VersionContext version, const WineExports *exports) : m_Version(std::move(version))
{
    if (!m_Version.IsWine())
        throw Exception("Wine not detected.");
    if (!m_Version.GetVersion().m_Valid)
        throw Exception("Unknown Wine version detected.");
    if (!exports)
        throw Exception("Could not load Wine kernel32.dll.");
    if (!exports->get_unix_file_name)
        throw Exception("Could not bind Wine kernel32.dll:wine_get_unix_file_name.");
    if (!exports->get_dos_file_name)
        throw Exception("Could not bind Wine kernel32.dll:wine_get_dos_file_name.");
    // Stored before the first command below, because running one converts the temporary folder's
    // path through m_Exports.
    m_Exports = exports;
    m_Machine = Guarded(
        [this]
        {
            std::string out, err;
            // Text on standard error counts as failure even with exit code 0; Guarded then leaves
            // m_Machine empty.
            if (ExecutePosixShellCommand("uname -m", out, err) != 0 || !err.empty())
                throw Exception("Wine 'uname -m' failed.");
            return TrimLineEnds(out, true);
        });
    // Comes before the XDG lookups, whose fallbacks are appended to it: with HOME at /home/user
    // and no XDG_CACHE_HOME, the cache folder is /home/user/.cache.
    m_Home = Guarded([this] { return GetPosixEnvVar("HOME"); });
    const auto xdg = [this](const char *name, const char *fallback)
    {
        return Guarded(
            [&]
            {
                std::string value = GetPosixEnvVar(name);
                return value.empty() ? m_Home + fallback : value;
            });
    };
    m_DataHome = xdg("XDG_DATA_HOME", "/.local/share");
    m_CacheHome = xdg("XDG_CACHE_HOME", "/.cache");
    m_ConfigHome = xdg("XDG_CONFIG_HOME", "/.config");
}

std::string Context::PathToPosix(const ustring &windowsPath) const
{
    if (windowsPath.empty())
        return {};
    if (windowsPath.size() >= PathLimit)
        throw Exception("Path too long.");
    char *converted = m_Exports->get_unix_file_name(windowsPath.c_str());
    if (!converted)
        throw Exception("Wine kernel32.dll:wine_get_unix_file_name failed.");
    // The converted text belongs to Wine's heap, so it is copied first and then given back with
    // heap_free, not with free or delete.
    std::string result(converted);
    m_Exports->heap_free(converted);
    return result;
}

ustring Context::PathToWindows(const std::string &hostPath) const
{
    if (hostPath.empty())
        return {};
    if (hostPath.size() >= PathLimit)
        throw Exception("Path too long.");
    char16_t *converted = m_Exports->get_dos_file_name(hostPath.c_str());
    if (!converted)
        throw Exception("Wine kernel32.dll:wine_get_dos_file_name failed.");
    ustring result(converted);
    m_Exports->heap_free(converted);
    return result;
}

std::string Context::ResolvePosixPath(const ustring &windowsPath) const
{
    const std::string hostPath = PathToPosix(windowsPath);
    if (hostPath.empty())
        return {};
    std::string out, err;
    const int exitCode = ExecutePosixShellCommand("readlink -f " + EscapePosixShell(hostPath), out, err);
    if (!err.empty())
        throw Exception("Wine readlink failed: " + err);
    // Exit code 1 without an error text is readlink's quiet answer for a path it cannot resolve;
    // it passes and yields the empty output.
    if (exitCode != 0 && exitCode != 1)
        throw Exception("Wine readlink failed.");
    return TrimLineEnds(out, true);
}

std::string Context::GetPosixEnvVar(const std::string &name, const std::string &defaultValue) const
{
    // The name becomes part of a command line: anything but a plain name could run something else.
    if (!IsShellVariableName(name))
        throw Exception("Wine echo $var failed: not a variable name.");
    // printf, unlike echo, prints the value as it is (no escapes, no splitting or globbing of "*").
    std::string out, err;
    const int exitCode = ExecutePosixShellCommand("printf '%s\\n' \"$" + name + "\"", out, err);
    if (!err.empty())
        throw Exception("Wine echo $var failed: " + err);
    if (exitCode != 0)
        throw Exception("Wine echo $var failed.");
    // Only the end is trimmed: the last line feed comes from printf, whereas leading ones belong
    // to the value.
    std::string value = TrimLineEnds(std::move(out), false);
    return value.empty() ? defaultValue : value;
}

// exec puts the command in the shell's place, so the command's exit code becomes the script's. It
// also limits callers to one simple command: in "a; b" the b would never run.
int Context::ExecutePosixShellCommand(std::string command, std::string &output, std::string &error) const
{
    ExecResult result = ExecutePosixShellScript("#!/usr/bin/env sh\nexec " + command + "\n",
                                                ExecFlagSilent | ExecFlagSplitOutput, {}, {});
    output = std::move(result.output);
    error = std::move(result.error);
    return result.exitcode;
}

namespace
{

std::mutex g_ContextMutex;
std::shared_ptr<const Context> g_Context;

template <typename Getter>
std::string FromCurrent(Getter getter)
{
    // This copy of the shared pointer keeps the context alive while the getter runs, even if
    // SetCurrentContext replaces it meanwhile. Each call fetches it anew, so code that needs
    // several matching texts should take CurrentContext once.
    const std::shared_ptr<const Context> context = CurrentContext();
    return context ? ((*context).*getter)() : std::string();
}

} // namespace

std::shared_ptr<const Context> CurrentContext()
{
    std::lock_guard lock(g_ContextMutex);
    return g_Context;
}

void SetCurrentContext(std::shared_ptr<const Context> context)
{
    std::lock_guard lock(g_ContextMutex);
    g_Context = std::move(context);
}

std::string HomeDir()
{
    return FromCurrent(&Context::HomeDir);
}
std::string XdgConfigHome()
{
    return FromCurrent(&Context::XdgConfigHome);
}
std::string XdgCacheHome()
{
    return FromCurrent(&Context::XdgCacheHome);
}
std::string XdgDataHome()
{
    return FromCurrent(&Context::XdgDataHome);
}
std::string MachineName()
{
    return FromCurrent(&Context::MachineName);
}
std::string HostSystemName()
{
    return FromCurrent(&Context::HostSystemName);
}
std::string HostReleaseText()
{
    return FromCurrent(&Context::HostReleaseText);
}
std::string VersionText()
{
    return FromCurrent(&Context::VersionText);
}
std::string BuildIdText()
{
    return FromCurrent(&Context::BuildIdText);
}

} // namespace zik::Wine
