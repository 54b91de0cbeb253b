/*
 * Feeds argument lists to the command line parser and checks the flags, file names and shell
 * command that come out. The tests go through Parse, which puts a program name in front and
 * returns the filled info by value.
 */
#include "zikdesk/app/CommandLine.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

CZIKCommandLineInfo Parse(std::vector<const char *> args)
{
    // Element 0 stands for the program, as in main; the tests expect no file name from it.
    args.insert(args.begin(), "quaviro");
    CZIKCommandLineInfo info;
    info.ParseCommandLine(static_cast<int>(args.size()), args.data());
    return info;
}

TEST(CommandLine, SwitchesIgnoreCaseAndActOnce)
{
    // The second -nodls must leave m_noDls true, so a repeated switch sets its flag and does not
    // toggle it.
    const auto info = Parse({"-NOLOGO", "-nodls", "-NoDls", "-noplugs", "-portable", "-noassembly", "-NOSYSCHECK",
                             "-noWine", "-nocrashhandler", "-debugcrashhandler", "-fullmemdump"});
    EXPECT_FALSE(info.m_bShowSplash);
    EXPECT_TRUE(info.m_noDls && info.m_noPlugs && info.m_portable && info.m_noAssembly && info.m_noSysCheck &&
                info.m_noWine && info.m_noCrashHandler && info.m_debugCrashHandler && info.m_fullMemDump);
    EXPECT_TRUE(info.m_fileNames.empty());
    EXPECT_TRUE(info.m_FrameworkSwitches.empty());
    EXPECT_EQ(info.m_nShellCommand, CZIKCommandLineInfo::ShellCommand::FileNew);
}

TEST(CommandLine, SharedAloneStillAsksForTheRunningInstance)
{
    const auto info = Parse({"-shared"});
    EXPECT_TRUE(info.m_sharedInstance);
    EXPECT_TRUE(info.m_fileNames.empty());
    EXPECT_EQ(info.m_nShellCommand, CZIKCommandLineInfo::ShellCommand::FileNew);
}

TEST(CommandLine, OnlyADashStartsASwitchAndDoubleDashEndsThem)
{
    // The first "--" ends the switches, so the second one and -nologo become file names and the
    // splash stays on.
    const auto info = Parse({"/home/u/a.it", "-unknown", "song.xm", "--", "-x.it", "--", "-nologo"});
    EXPECT_EQ(info.m_fileNames, (std::vector<zik::ustring>{u"/home/u/a.it", u"song.xm", u"-x.it", u"--", u"-nologo"}));
    EXPECT_EQ(info.m_FrameworkSwitches, std::vector<zik::ustring>{u"unknown"});
    EXPECT_TRUE(info.m_bShowSplash);
    EXPECT_EQ(info.m_nShellCommand, CZIKCommandLineInfo::ShellCommand::FileOpen);
}

} // namespace
