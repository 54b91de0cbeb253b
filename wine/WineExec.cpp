// The host script runner. Everything here runs on the calling thread and only polls: the process state without
// blocking, then the "done" marker, with the caller's poll callback between two looks.

#include "wine/WineContext.h"

#include "common/NumberText.h"
#include "common/PathUtils.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

// POSIX leaves this declaration to the program; Spawn passes it on so that the shell inherits the
// environment, PATH included.
extern char **environ;

namespace zik::Wine
{

// Makes one shell word of the text. For it's the result is 'it'\''s': the quote closes, an escaped
// quote follows and a new quote opens. An empty text gives '', which still counts as a word.
std::string EscapePosixShell(const std::string &text)
{
    std::string result = "'";
    for (const char c : text)
    {
        if (c == '\'')
            result += "'\\''";
        else
            result += c;
    }
    return result + "'";
}

namespace
{

namespace fs = std::filesystem;

// In order of preference: the generated terminal.sh hands over to the first one it finds.
const char *const TerminalPrograms[] = {"x-terminal-emulator", "konsole", "mate-terminal", "xfce4-terminal",
                                        "gnome-terminal",      "uxterm",  "xterm",         "rxvt"};

struct Callbacks
{
    ExecProgressCallback progress;
    ExecPollCallback poll;
    void *userdata;

    // Also paces the run: without a progress callback each of the 14 calls in the runner sleeps 10
    // ms, so a successful run takes at least 140 ms.
    void Progress() const
    {
        if (progress)
            progress(userdata);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A non-zero answer from poll cancels. With a poll callback there is no sleep here, so the
    // callback sets the pace of the waiting loops.
    bool Cancel() const
    {
        if (poll)
            return poll(userdata) != 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return false;
    }
};

bool WriteFile(const fs::path &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Flushed before the state is tested, since a full disk may show only when the buffered bytes
    // are written out.
    out.flush();
    return static_cast<bool>(out);
}

std::string ReadWhole(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Gives one part more than there are slashes: a/b gives a and b, a/ gives a and an empty part.
std::vector<std::string> SplitKey(const std::string &key)
{
    std::vector<std::string> parts;
    std::string part;
    for (const char c : key)
    {
        if (c == '/')
        {
            parts.push_back(part);
            part.clear();
        }
        else
            part += c;
    }
    parts.push_back(part);
    return parts;
}

// Keys come from an archive the user may have replaced: none may name a place outside the working folder.
bool IsSafeKey(const std::string &key)
{
    if (key.empty() || key.front() == '/' || key.find('\0') != std::string::npos || key.find('\\') != std::string::npos)
        return false;
    if (key.size() >= 2 && key[1] == ':')
        return false;
    // Whole parts are compared, so a/../b is refused while a..b stays a valid name.
    for (const std::string &part : SplitKey(key))
    {
        if (part == "..")
            return false;
    }
    return true;
}

void WriteFileTree(const fs::path &root, const FileTree &tree)
{
    for (const auto &[key, bytes] : tree)
    {
        if (!IsSafeKey(key))
            throw Exception("Error writing filetree.");
        const std::vector<std::string> parts = SplitKey(key);
        fs::path path = root;
        // Walks the folders and leaves out the last part, the file name. Empty and "." parts are
        // skipped, so a//./b lands in a/b.
        for (std::size_t i = 0; i + 1 < parts.size(); ++i)
        {
            if (parts[i].empty() || parts[i] == ".")
                continue;
            path /= parts[i];
            std::error_code ec;
            // symlink_status does not follow links, so a link in a folder's place is not taken for
            // a folder; create_directory then gives false for it and the write ends with the
            // exception.
            if (!fs::is_directory(fs::symlink_status(path, ec)) && !fs::create_directory(path, ec))
                throw Exception("Error writing filetree.");
        }
        path /= parts.back();
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        if (!out)
            throw Exception("Error writing filetree.");
    }
}

// Breadth first; only regular files, so links never lead the runner out of the folder.
FileTree ReadFileTree(const fs::path &root)
{
    FileTree tree;
    std::deque<std::pair<fs::path, std::string>> folders{{root, ""}};
    while (!folders.empty())
    {
        // A copy and not a reference, because pop_front destroys the element.
        const auto [folder, prefix] = folders.front();
        folders.pop_front();
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        {
            const std::string name = it->path().filename().string();
            const fs::file_status status = it->symlink_status(ec);
            if (ec)
                break;
            if (fs::is_directory(status))
                folders.emplace_back(it->path(), prefix + name + "\\");
            else if (fs::is_regular_file(status))
            {
                std::ifstream in(it->path(), std::ios::binary);
                // A file that cannot be read is left out of the result; the others still come
                // back.
                if (!in)
                    continue;
                std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                if (in.bad())
                    continue;
                // Folder names are joined with a backslash, so file x in folder sub comes back as
                // sub\x. WriteFileTree takes sub/x and refuses that form, so a caller who passes
                // results in again has to change the separators.
                tree[prefix + name] = std::move(bytes);
            }
        }
    }
    return tree;
}

// The shell as a session of its own, so that cancelling can stop it with everything it started.
pid_t Spawn(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawnattr_t attr;
    if (posix_spawnattr_init(&attr) != 0)
        return -1;
    // A new session also makes the child the leader of a process group whose id is its pid, which
    // KillGroup relies on.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    // posix_spawn takes argv[0] as a path and does not search PATH, hence the full paths of the
    // callers. It reports failure through its return value, not through errno.
    const int rc = posix_spawn(&pid, argv[0], nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    return rc == 0 ? pid : -1;
}

// The negative pid addresses the whole process group. reap is for a child not yet waited for; once
// the first waiting loop has collected it, a second waitpid would have nothing to collect.
void KillGroup(pid_t pid, bool reap)
{
    ::kill(-pid, SIGKILL);
    if (reap)
        ::waitpid(pid, nullptr, 0);
}

} // namespace

// Runs the script with the filetree folder as its working folder and gives back its exit code,
// output and files. The shell and this process exchange all of that through files in a temporary
// folder. A non-zero exit code of the script is a result, not an exception; exceptions stand for
// set-up failures, cancelling and a missing or empty exit record.
ExecResult Context::ExecutePosixShellScript(std::string script, ExecFlags flags, FileTree filetree,
                                            const std::string &title, ExecProgressCallback progress,
                                            ExecPollCallback poll, void *userdata) const
{
    std::uint32_t f = flags;
    // The order of the two adjustments counts: interactive takes silent away and split puts it
    // back, so interactive together with split runs without a terminal.
    if (f & ExecFlagInteractive)
        f &= ~static_cast<std::uint32_t>(ExecFlagSilent);
    if (f & ExecFlagSplitOutput)
        f |= ExecFlagSilent;
    const bool silent = f & ExecFlagSilent, interactive = f & ExecFlagInteractive,
               split = f & ExecFlagSplitOutput;
    const Callbacks cb{progress, poll, userdata};
    cb.Progress();

    const FilePath folder = MakeUniqueTempPath({}, u"tmp");
    // mkdir fails on an existing name, so a folder that is already there is not taken over; mode
    // 0700 shuts out other users.
    if (::mkdir(folder.ToNative().c_str(), 0700) != 0)
        throw Exception("Creating temporary directoy failed.");
    const ScopedTempDir owner(folder);
    const fs::path dir = folder.ToStdPath();
    const ustring windowsDir = folder.ToWide() + u"/";

    const std::string hostDir = PathToPosix(windowsDir);
    if (hostDir.empty())
        throw Exception("zik::Wine::ConvertWindowsPathToHost returned empty path.");
    // Quoted with its trailing slash: tmp followed by wrapper.sh reads '/tmp/x/'wrapper.sh, which
    // the shell joins into one word. The slash comes from windowsDir, and the scripts below rely
    // on the conversion keeping it.
    const std::string tmp = EscapePosixShell(hostDir);
    cb.Progress();

    if (!WriteFile(dir / "script.sh", script))
        throw Exception("Error writing script.sh.");
    const std::string scriptHost = PathToPosix(windowsDir + u"script.sh");
    if (scriptHost.empty())
        throw Exception("Error converting script.sh path.");
    const std::string scriptWord = EscapePosixShell(scriptHost);
    cb.Progress();

    if (!WriteFile(dir / "wrapperstarter.sh", "#!/usr/bin/env sh\nexec /usr/bin/env sh " + tmp + "wrapper.sh\n"))
        throw Exception("Error writing wrapper.sh.");
    std::string wrapper;
    if (!silent)
        wrapper += "printf '\\033]0;%s\\a' " + EscapePosixShell(title) + "\n";
    // The wrapper runs the script by its path, which needs the execute bit and leaves the choice
    // of interpreter to the script's #! line.
    wrapper += "chmod u+x " + scriptWord + "\n";
    wrapper += "cd " + tmp + "filetree\n";
    // The exit code must reach the exit file without mixing into the output. Interactive leaves
    // the streams alone and saves $? afterwards. The other two forms write it to descriptor 4,
    // opened on that file; with the pipe this is essential, because $? after it would be the code
    // of tee.
    if (interactive)
        wrapper += scriptWord + "\nZIK_RESULT=$?\necho ${ZIK_RESULT} > " + tmp + "exit\n";
    else if (split)
        wrapper += "(" + scriptWord + "; echo $? >&4) 4>" + tmp + "exit 1>" + tmp + "out 2>" + tmp + "err\n";
    else
        wrapper += "(" + scriptWord + "; echo $? >&4) 2>&1 4>" + tmp + "exit | tee " + tmp + "out\n";
    // Written last, so the marker tells that the exit and output files before it are finished.
    wrapper += "echo done > " + tmp + "done\n";
    if (!WriteFile(dir / "wrapper.sh", wrapper))
        throw Exception("Error writing wrapper.sh.");
    cb.Progress();

    {
        std::error_code ec;
        fs::create_directory(dir / "filetree", ec);
    }
    try
    {
        WriteFileTree(dir / "filetree", filetree);
    }
    catch (const std::exception &)
    {
        // Turns filesystem errors, too, into the integration's own exception type.
        throw Exception("Error writing filetree.");
    }

    cb.Progress();
    // Some terminals take the program after -e as one word, others split a command line out of it: the starter
    // is named relative to the temporary folder, where no space of its path can split it.
    std::string terminal = "\ncd " + tmp + " || exit 1\nchmod u+x ./wrapperstarter.sh\n";
    for (const char *name : TerminalPrograms)
    {
        terminal += std::string("if command -v ") + name + " 2>/dev/null 1>/dev/null ; then\n";
        terminal += std::string(" exec `command -v ") + name + "` -e ./wrapperstarter.sh\n";
        terminal += "fi\n";
    }
    if (!WriteFile(dir / "terminal.sh", terminal))
        return {};

    cb.Progress();
    const std::string started = hostDir + (silent ? "wrapper.sh" : "terminal.sh");
    cb.Progress();
    pid_t pid = Spawn({"/usr/bin/env", "sh", started});
    if (pid < 0)
        pid = Spawn({"/bin/bash", started});
    if (pid < 0)
        throw Exception("CreateProcess failed.");
    cb.Progress();
    cb.Progress();
    for (;;)
    {
        int status = 0;
        const pid_t waited = ::waitpid(pid, &status, WNOHANG);
        // A result of 0 means still running and EINTR an interrupted look; both go on. Another
        // error means there is no child left to watch, and the done marker decides below.
        if (waited == pid || (waited < 0 && errno != EINTR))
            break;
        if (cb.Cancel())
        {
            KillGroup(pid, true);
            throw Exception("Canceled.");
        }
    }
    cb.Progress();

    // With a terminal the started process may be gone long before the script; without one, its end is the end.
    const auto done = [&] { return fs::is_regular_file(fs::symlink_status(dir / "done")); };
    while (!silent && !done())
    {
        if (cb.Cancel())
        {
            KillGroup(pid, false);
            throw Exception("Canceled.");
        }
    }
    cb.Progress();

    std::ifstream exitFile(dir / "exit", std::ios::binary);
    // Silent runs skipped the loop above, so this is their only look at the marker: a shell that
    // was killed ends without writing it.
    if (!exitFile || !done())
        throw Exception("Script .exit file not found.");
    std::string word;
    if (!(exitFile >> word))
        throw Exception("Script .exit file empty.");
    ExecResult result;
    result.exitcode = TryParseNumber<std::int32_t>(word).value_or(0);
    cb.Progress();
    if (!interactive)
        result.output = ReadWhole(dir / "out");
    cb.Progress();
    // Only split runs have an err file. In a run that is neither split nor interactive, 2>&1 put
    // the error text into out, in among the normal output.
    if (split)
        result.error = ReadWhole(dir / "err");
    cb.Progress();
    // Includes the files passed in, as the script left them, beside those it created.
    result.filetree = ReadFileTree(dir / "filetree");
    return result;
}

} // namespace zik::Wine
