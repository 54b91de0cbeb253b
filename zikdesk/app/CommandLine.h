#pragma once

// The command line: files to open and the switches that turn parts of the start-up off or change the crash
// handling.
//
// Only "-" starts a switch: a path that begins with "/" is a file, as every absolute path here does. "--" ends
// the switches; everything after it is a file, even when it begins with "-". Switch names are compared without
// regard to case; a switch that is not ours is kept for the framework's own handling (FrameworkSwitches).

#include "common/Types.h"

#include <vector>

class CZIKCommandLineInfo
{
public:
    enum class ShellCommand
    {
        FileNew,
        FileOpen,
    };

    // Whether the arguments after the program name ask for the usage text ("-h", "-help", "--help" before "--").
    static bool AsksForHelp(int argc, const char *const *argv);
    // What `quaviro --help` prints.
    static const char *UsageText();

    // Parses the arguments after the program name.
    void ParseCommandLine(int argc, const char *const *argv);
    // One parameter, already decoded; `isSwitch` with the "-" removed.
    void ParseParam(const zik::ustring &param, bool isSwitch, bool isLast);

    std::vector<zik::ustring> m_fileNames;
    bool m_bShowSplash = true;
    ShellCommand m_nShellCommand = ShellCommand::FileNew;
    bool m_noDls = false;
    bool m_noPlugs = false;
    bool m_noAssembly = false;
    bool m_noSysCheck = false;
    bool m_noWine = false;
    bool m_portable = false;
    bool m_noCrashHandler = false;
    bool m_debugCrashHandler = false;
    bool m_sharedInstance = false;
    // "fullMemDump" asks the crash handler for complete dumps; it reads this once it exists.
    bool m_fullMemDump = false;
    // Switches we do not know, without their "-", in command-line order.
    std::vector<zik::ustring> m_FrameworkSwitches;

private:
    bool m_SwitchesEnded = false;
};
