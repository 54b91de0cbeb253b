#pragma once

// Running POSIX shell code on the host and collecting what it leaves behind (Context::ExecutePosixShellScript).
//
// A run writes the caller's script and three small helper scripts into a fresh temporary folder that only this
// user can enter, starts the host shell on them as a session of its own (a process group the runner can stop
// whole), waits for the helpers' "done" marker and reads back the exit code, the output and every regular file
// the script left in its working folder "filetree". The folder goes away with the run, however it ends.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zik::Wine
{

// Path text to file bytes. Input keys are relative UTF-8 paths with "/" between components; output keys use "\".
using FileTree = std::map<std::string, std::vector<char>>;

struct ExecResult
{
    std::int32_t exitcode = -1; // -1: no result exists
    std::string output;         // standard output, or both streams interleaved without SplitOutput
    std::string error;          // standard error, only with SplitOutput
    FileTree filetree;          // every regular file below the working folder after the run
};

enum ExecFlags : std::uint32_t
{
    ExecFlagNone = 0,
    ExecFlagSilent = 1,         // no terminal window: the wrapper runs directly
    ExecFlagInteractive = 2,    // in a terminal, output not captured; clears Silent
    ExecFlagProgressWindow = 8, // only for the program's dialog front end; the runner ignores it
    ExecFlagSplitOutput = 16,   // standard output and error apart; sets Silent
};

inline ExecFlags operator|(ExecFlags a, ExecFlags b)
{
    return static_cast<ExecFlags>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}

// Called before each preparation step; without one the runner sleeps 10 ms.
using ExecProgressCallback = void (*)(void *userdata);
// Called while waiting for the script; non-zero cancels. Without one the runner sleeps 10 ms and goes on.
using ExecPollCallback = int (*)(void *userdata);

// Quotes text as one word for the POSIX shell: within single quotes, each single quote written as '\''. Nothing the
// text holds (line feeds, "$", backquotes) keeps a meaning to the shell.
std::string EscapePosixShell(const std::string &text);

} // namespace zik::Wine
