/*
 * Sorts the program's arguments into file names, start-up flags and switches left for the
 * framework. ParseCommandLine decodes each argument, decides whether it is a switch and hands it
 * to ParseParam, which stores a file name, sets a flag through a table or keeps the unmatched
 * switch. AsksForHelp reads the raw bytes and touches no object, so it needs no parse beforehand.
 */
#include "zikdesk/app/CommandLine.h"

#include "common/Charset.h"

#include <string_view>

namespace
{

bool EqualsIgnoringCase(const zik::ustring &a, zik::ustring_view b)
{
    // Equal lengths keep b[i] in range below and rule out prefix matches.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        // The test for 0x80 comes before the cast to char, which would drop the high byte: U+016E
        // would become 0x6E and pass for "n". Only `a` is tested, so `b` has to be plain ASCII, as
        // the switch names are.
        if (a[i] >= 0x80 ||
            zik::LowerAsciiChar(static_cast<char>(a[i])) != zik::LowerAsciiChar(static_cast<char>(b[i])))
            return false;
    }
    return true;
}

} // namespace

bool CZIKCommandLineInfo::AsksForHelp(int argc, const char *const *argv)
{
    for (int i = 1; i < argc; ++i)
    {
        // A string_view must not be built from a null pointer, so a null entry counts as empty.
        const std::string_view arg = argv[i] ? argv[i] : "";
        // In "-- -h" the "-h" is a file name, not a request for help.
        if (arg == "--")
            return false;
        if (arg == "-h" || arg == "-help" || arg == "--help" || arg == "-?")
            return true;
    }
    return false;
}

const char *CZIKCommandLineInfo::UsageText()
{
    return "Usage: quaviro [options] [files...]\n"
           "\n"
           "Opens the given module files (or every module in a given folder); with none, it starts without a song\n"
           "(File > New makes one).\n"
           "\n"
           "Options (the case of a switch does not matter):\n"
           "  -nologo             start without the splash screen\n"
           "  -nodls              load no sound banks\n"
           "  -noplugs            load no plug-ins\n"
           "  -portable           keep the settings beside the program\n"
           "  -noAssembly         use no processor-specific code paths\n"
           "  -noSysCheck         skip the system check at start\n"
           "  -noWine             leave the Wine integration off\n"
           "  -noCrashHandler     leave crashes to the system\n"
           "  -DebugCrashHandler  use the crash handler under a debugger as well\n"
           "  -fullMemDump        write complete memory dumps on a crash\n"
           "  -shared             hand the files to the program already running, if there is one\n"
           "  --                  what follows is a file, even when it begins with \"-\"\n"
           "  -h, --help          show this text and exit\n"
           "\n"
           "Qt's own options (-platform, -display, -style ...) are taken as well.\n";
}

void CZIKCommandLineInfo::ParseCommandLine(int argc, const char *const *argv)
{
    // Only this state starts afresh; file names and flags from an earlier call stay, and new ones
    // add to them.
    m_SwitchesEnded = false;
    for (int i = 1; i < argc; ++i)
    {
        // Arguments are bytes in the locale's encoding; file names keep whatever they decode to.
        const zik::ustring param = zik::ToWide(zik::Charset::Locale, argv[i] ? argv[i] : "");
        const bool isLast = i == argc - 1;
        // Only the first "--" is swallowed: "-- --" yields a file named "--".
        if (!m_SwitchesEnded && param == u"--")
        {
            m_SwitchesEnded = true;
            continue;
        }
        // A lone "-" counts as a file. One dash is removed, so "--nologo" arrives as "-nologo" and
        // matches no table entry.
        if (!m_SwitchesEnded && param.size() > 1 && param.front() == u'-')
            ParseParam(param.substr(1), true, isLast);
        else
            ParseParam(param, false, isLast);
    }
}

void CZIKCommandLineInfo::ParseParam(const zik::ustring &param, bool isSwitch, bool)
{
    if (!isSwitch)
    {
        m_fileNames.push_back(param);
        if (m_nShellCommand == ShellCommand::FileNew)
            m_nShellCommand = ShellCommand::FileOpen;
        return;
    }
    const struct
    {
        const char16_t *name;
        // A pointer to member lets one loop set whichever flag matches; `value` is needed because
        // "nologo" clears a flag that starts out true.
        bool CZIKCommandLineInfo::*flag;
        bool value;
    } switches[] = {
        {u"nologo", &CZIKCommandLineInfo::m_bShowSplash, false},
        {u"nodls", &CZIKCommandLineInfo::m_noDls, true},
        {u"noplugs", &CZIKCommandLineInfo::m_noPlugs, true},
        {u"portable", &CZIKCommandLineInfo::m_portable, true},
        {u"fullMemDump", &CZIKCommandLineInfo::m_fullMemDump, true},
        {u"noAssembly", &CZIKCommandLineInfo::m_noAssembly, true},
        {u"noSysCheck", &CZIKCommandLineInfo::m_noSysCheck, true},
        {u"noWine", &CZIKCommandLineInfo::m_noWine, true},
        {u"noCrashHandler", &CZIKCommandLineInfo::m_noCrashHandler, true},
        {u"DebugCrashHandler", &CZIKCommandLineInfo::m_debugCrashHandler, true},
        {u"shared", &CZIKCommandLineInfo::m_sharedInstance, true},
    };
    for (const auto &s : switches)
    {
        if (EqualsIgnoringCase(param, s.name))
        {
            this->*s.flag = s.value;
            return;
        }
    }
    m_FrameworkSwitches.push_back(param);
}
