#include "zikdesk/app/CommandLine.h"

#include "common/Charset.h"

namespace
{

bool EqualsIgnoringCase(const zik::ustring &a, zik::ustring_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        if (a[i] >= 0x80 ||
            zik::LowerAsciiChar(static_cast<char>(a[i])) != zik::LowerAsciiChar(static_cast<char>(b[i])))
            return false;
    }
    return true;
}

} // namespace

void CZIKCommandLineInfo::ParseCommandLine(int argc, const char *const *argv)
{
    m_SwitchesEnded = false;
    for (int i = 1; i < argc; ++i)
    {
        // Arguments are bytes in the locale's encoding; file names keep whatever they decode to.
        const zik::ustring param = zik::ToWide(zik::Charset::Locale, argv[i] ? argv[i] : "");
        const bool isLast = i == argc - 1;
        if (!m_SwitchesEnded && param == u"--")
        {
            m_SwitchesEnded = true;
            continue;
        }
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
