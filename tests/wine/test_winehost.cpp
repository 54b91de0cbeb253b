// The emulated Wine's context: version texts, host facts from the host shell, and path conversions.

#include "tests/wine/WineEmulation.h"

#include "common/OSInfo.h"

#include <sys/utsname.h>

#include <filesystem>

using namespace zik;
using zik::test::WineError;

namespace
{

class WineHost : public zik::test::EmulatedWineTest
{
};

TEST_F(WineHost, TheEmulatedWineIsDetectedAndDescribesTheHost)
{
    ASSERT_TRUE(Windows::IsWine());
    const Wine::Context context = MakeContext();
    // The emulation runs on the real host, so uname of the test process gives the values the
    // context must have read through the shell.
    utsname names{};
    ASSERT_EQ(::uname(&names), 0);
    EXPECT_EQ(context.VersionText(), "8.0");
    EXPECT_TRUE(context.GetVersionContext().GetVersion().m_Valid);
    EXPECT_EQ(context.HostSystemName(), names.sysname);
    EXPECT_EQ(context.HostReleaseText(), names.release);
    EXPECT_EQ(context.MachineName(), names.machine);
    EXPECT_EQ(context.HomeDir(), std::getenv("HOME"));
}

TEST_F(WineHost, HomeAndXdgFoldersComeFromTheHostShell)
{
    SetEnv("HOME", nullptr);
    SetEnv("XDG_CONFIG_HOME", nullptr);
    // Taken as the host prints it: no globbing, no escapes, only the trailing line ends go.
    SetEnv("XDG_DATA_HOME", "/data/*/a\\tb \r");
    // An empty variable counts like one that is not set: the folder falls back to HOME plus its
    // default, and with HOME empty as well only "/.cache" is left.
    SetEnv("XDG_CACHE_HOME", "");
    const Wine::Context context = MakeContext();
    EXPECT_EQ(context.HomeDir(), "");
    EXPECT_EQ(context.XdgConfigHome(), "/.config");
    // The backslash and the "t" stay two characters, and the final carriage return goes while the
    // blank before it stays.
    EXPECT_EQ(context.XdgDataHome(), "/data/*/a\\tb ");
    EXPECT_EQ(context.XdgCacheHome(), "/.cache");
    EXPECT_EQ(context.GetPosixEnvVar("QUAVIRO_SURELY_UNSET"), "");
    EXPECT_EQ(context.GetPosixEnvVar("QUAVIRO_SURELY_UNSET", "fallback"), "fallback");
}

TEST_F(WineHost, OnlyPlainVariableNamesReachTheShell)
{
    const Wine::Context context = MakeContext();
    // A name must be a letter or underscore followed by letters, digits or underscores. The others
    // are refused before a shell could read their characters as syntax.
    for (const char *name : {"", "1ABC", "HOME;touch x", "A B", "$(id)", "A-B"})
        EXPECT_EQ(WineError([&] { context.GetPosixEnvVar(name); }), "Wine echo $var failed: not a variable name.")
            << name;
    EXPECT_NO_THROW(context.GetPosixEnvVar("_Under_score9"));
}

TEST_F(WineHost, DriveZProfileConvertsBothWays)
{
    // This profile maps the host root to drive Z:, so a conversion adds or drops the two
    // characters "Z:" and swaps the slashes.
    const Wine::Context context(Wine::VersionContext(), &Wine::EmulatedExports(Wine::EmulationProfile::DriveZ));
    EXPECT_EQ(context.PathToWindows("/a b"), u"Z:\\a b");
    EXPECT_EQ(context.PathToPosix(u"Z:\\a b"), "/a b");
    EXPECT_EQ(context.PathToPosix(u""), "");
    EXPECT_EQ(context.PathToWindows(""), u"");
    // Neither input has a counterpart here: the profile knows no drive C:, and a host path has to
    // start at the root. Empty text, in contrast, converts to empty text without an error.
    EXPECT_EQ(WineError([&] { context.PathToPosix(u"C:\\x"); }), "Wine kernel32.dll:wine_get_unix_file_name failed.");
    EXPECT_EQ(WineError([&] { context.PathToWindows("relative"); }),
              "Wine kernel32.dll:wine_get_dos_file_name failed.");

    // Three units of "Z:\" and 31996 letters make 31999, the longest input accepted. The result
    // loses "Z:" and has 31997; one more letter in the input is refused.
    const ustring longest = u"Z:\\" + ustring(31999 - 3, u'a');
    EXPECT_EQ(context.PathToPosix(longest).size(), 31999u - 2);
    EXPECT_EQ(WineError([&] { context.PathToPosix(longest + u"a"); }), "Path too long.");
    // One slash and 31998 letters are again 31999. The result has 32001 units, so the limit
    // applies to the input and not to what comes out.
    const std::string longestHost = "/" + std::string(31998, 'a');
    EXPECT_EQ(context.PathToWindows(longestHost).size(), 31999u + 2);
    EXPECT_EQ(WineError([&] { context.PathToWindows(longestHost + "a"); }), "Path too long.");
}

TEST_F(WineHost, ResolvedPathsAreCanonicalAndMissingFoldersGiveNothing)
{
    const Wine::Context context = MakeContext();
    // The blank and the single quotes in the name show that the path reaches the host shell
    // properly quoted.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "quaviro wine 'resolve'";
    std::filesystem::create_directories(folder / "real");
    std::error_code ec;
    // With an error code the call does not throw when the link is still there from a run that
    // broke off, and the check below holds for that link too.
    std::filesystem::create_directory_symlink(folder / "real", folder / "link", ec);
    EXPECT_EQ(context.ResolvePosixPath((folder / "link").u16string()), (folder / "real").string());
    EXPECT_EQ(context.ResolvePosixPath(u"/nonexistent/quaviro/x"), "");
    std::filesystem::remove_all(folder);
}

TEST_F(WineHost, ContextsAreRefusedWithoutWineOrItsConverters)
{
    Wine::SetExports(nullptr);
    EXPECT_EQ(WineError([] { Wine::Context context; }), "Wine not detected.");
    // The refusals come in a fixed order: Wine itself, a readable version, the library, then each
    // converter. Every case here passes the earlier checks so that it reaches its own.
    const Wine::VersionContext noVersion("wine-unknown", "id", "Linux", "6.1");
    EXPECT_EQ(WineError([&] { Wine::Context context(noVersion); }), "Unknown Wine version detected.");
    const Wine::VersionContext version("8.0", "id", "Linux", "6.1");
    EXPECT_EQ(WineError([&] { Wine::Context context(version, nullptr); }), "Could not load Wine kernel32.dll.");
    // A copy, so clearing one pointer leaves the shared emulation table as it was for the other
    // tests.
    Wine::WineExports partial = Wine::EmulatedExports(Wine::EmulationProfile::NativePaths);
    partial.get_dos_file_name = nullptr;
    EXPECT_EQ(WineError([&] { Wine::Context context(version, &partial); }),
              "Could not bind Wine kernel32.dll:wine_get_dos_file_name.");
}

} // namespace
