// The "wine" group: the same pieces under Debian's wine, where it is installed (scripts/setup-deps installs it):
// Wine's own path converters agree with the emulated drive Z:, the set-up's build script builds the wrapper with
// the real Wine compiler, and a Winelib program loads that wrapper by path, binds its 34 entry points and plays
// "Native-Null". Each test runs wine headless in a prefix of its own.

#include "tests/wine/WineEmulation.h"

#include "common/Charset.h"
#include "wine/WineSetup.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

using namespace zik;
namespace fs = std::filesystem;

namespace
{

// Prints one conversion on each of two lines: the DOS name of "/a b", then the Unix name of "Z:\a
// b". Both converters are looked up in kernel32 at run time, and the program exits with 2 if
// either is absent. The literal is raw, so the backslash escapes in it are left for the C compiler
// to read.
const char *const ProbeSource = R"(#include <windows.h>
#include <stdio.h>
int main(void)
{
    HMODULE k = GetModuleHandleA("kernel32.dll");
    char *(CDECL *unix_name)(const WCHAR *) = (void *)GetProcAddress(k, "wine_get_unix_file_name");
    WCHAR *(CDECL *dos_name)(const char *) = (void *)GetProcAddress(k, "wine_get_dos_file_name");
    if (!unix_name || !dos_name)
        return 2;
    char dos[512];
    WideCharToMultiByte(CP_UTF8, 0, dos_name("/a b"), -1, dos, sizeof(dos), NULL, NULL);
    char *host = unix_name(L"Z:\\a b");
    printf("%s\n%s\n", dos, host ? host : "");
    return 0;
}
)";

// Binds every entry point of the wrapper named on the command line, plays "Native-Null" for 100 buffers.
const char *const HostSource = R"(#include <windows.h>
#include <stdio.h>
#include <string.h>
#include "include/WineWrapperInterface.h"
static volatile LONG g_Reads;
static void Nop(void *inst) { (void)inst; }
static void Zero64(void *inst, uint64_t *r) { (void)inst; *r = 0; }
static void Zero32(void *inst, uint32_t *r) { (void)inst; *r = 0; }
static void TimeNop(void *inst, const WineWrapperTimeInfo *t) { (void)inst; (void)t; }
static void Read(void *inst, const WineWrapperBufferFormat *f, uint32_t frames, void *buffer, const void *in)
{
    (void)inst; (void)in;
    memset(buffer, 0, (size_t)frames * f->Channels * 4);
    InterlockedIncrement(&g_Reads);
}
static const char *const Names[] = {"Init", "Fini", "String_Free", "SoundDevice_EnumerateDevices",
    "SoundDevice_Construct", "SoundDevice_Destruct", "SoundDevice_SetMessageReceiver", "SoundDevice_SetSource",
    "SoundDevice_GetDeviceInfo", "SoundDevice_GetDeviceCaps", "SoundDevice_GetDeviceDynamicCaps", "SoundDevice_Init",
    "SoundDevice_Open", "SoundDevice_Close", "SoundDevice_Start", "SoundDevice_Stop", "SoundDevice_GetRequestFlags",
    "SoundDevice_IsInited", "SoundDevice_IsOpen", "SoundDevice_IsAvailable", "SoundDevice_IsPlaying",
    "SoundDevice_IsPlayingSilence", "SoundDevice_StopAndAvoidPlayingSilence", "SoundDevice_EndPlayingSilence",
    "SoundDevice_OnIdle", "SoundDevice_GetSettings", "SoundDevice_GetActualSampleFormat",
    "SoundDevice_GetEffectiveBufferAttributes", "SoundDevice_GetTimeInfo", "SoundDevice_GetStreamPosition",
    "SoundDevice_DebugIsFragileDevice", "SoundDevice_DebugInRealtimeCallback", "SoundDevice_GetStatistics",
    "SoundDevice_OpenDriverSettings"};
static void *Get(HMODULE lib, const char *name)
{
    char full[128];
    snprintf(full, sizeof(full), "Quaviro_Wine_Wrapper_%s", name);
    return (void *)GetProcAddress(lib, full);
}
int main(int argc, char **argv)
{
    HMODULE lib = argc > 1 ? LoadLibraryA(argv[1]) : NULL;
    if (!lib)
        return 11;
    int bound = 0;
    for (size_t i = 0; i < sizeof(Names) / sizeof(Names[0]); ++i)
        bound += Get(lib, Names[i]) != NULL;
    printf("bound %d\n", bound);
    if (((WineWrapper_Init)Get(lib, "Init"))() != 0)
        return 12;
    char *list = ((WineWrapper_SoundDevice_EnumerateDevices)Get(lib, "SoundDevice_EnumerateDevices"))();
    char *null = strstr(list, "{\"type\": \"Native-Null\"");
    char *end = null ? strstr(null, "\"extraData\": {}}") : NULL;
    if (!end)
        return 13;
    char info[2048];
    size_t len = (size_t)(end + 16 - null);
    memcpy(info, null, len);
    info[len] = 0;
    ((WineWrapper_String_Free)Get(lib, "String_Free"))(list);
    WineWrapperDevice dev = ((WineWrapper_SoundDevice_Construct)Get(lib, "SoundDevice_Construct"))(info);
    WineWrapperSource s = {0, Zero64, Nop, Nop, Zero32, Nop, Zero64, TimeNop, Read, TimeNop, Nop};
    ((WineWrapper_SoundDevice_SetSource)Get(lib, "SoundDevice_SetSource"))(dev, &s);
    if (!((WineWrapper_SoundDevice_Init)Get(lib, "SoundDevice_Init"))(dev, "{\"Name\": \"Quaviro\"}"))
        return 14;
    if (!((WineWrapper_SoundDevice_Open)Get(lib, "SoundDevice_Open"))(dev, "{\"Latency\": 0.01, \"UpdateInterval\": "
            "0.001, \"Samplerate\": 48000, \"Channels\": \"0,1\", \"sampleFormat\": 160}"))
        return 15;
    if (!((WineWrapper_SoundDevice_Start)Get(lib, "SoundDevice_Start"))(dev))
        return 16;
    for (int i = 0; i < 4000 && g_Reads < 100; ++i)
        Sleep(5);
    ((WineWrapper_SoundDevice_Stop)Get(lib, "SoundDevice_Stop"))(dev);
    ((WineWrapper_SoundDevice_Destruct)Get(lib, "SoundDevice_Destruct"))(dev);
    ((WineWrapper_Fini)Get(lib, "Fini"))();
    printf("buffers %s\n", g_Reads >= 100 ? "100" : "too few");
    return g_Reads >= 100 ? 0 : 17;
}
)";

// Both tests work in one scratch folder, named after the process id so that test programs running
// side by side don't meet. It holds the Wine prefix, the XDG folders and whatever the tests
// compile.
class RealWine : public zik::test::EmulatedWineTest
{
protected:
    void SetUp() override
    {
        // The check comes before anything is installed or created, and its status is non-zero if
        // either program is missing. A skip leaves m_Folder empty, which TearDown relies on.
        if (std::system("command -v wine >/dev/null 2>&1 && command -v winegcc >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "Debian's wine and wine64-tools are not installed (scripts/setup-deps installs them)";
        EmulatedWineTest::SetUp();
        m_Folder = fs::temp_directory_path() / ("quaviro-real-wine-" + std::to_string(::getpid()));
        // A folder left by an earlier process with the same id would bring its old prefix and
        // results along.
        fs::remove_all(m_Folder);
        fs::create_directories(m_Folder);
        // These go through SetEnv so that the commands run below inherit them and the base class
        // can put the old values back. The prefix and the XDG folders lie in the scratch folder,
        // away from the user's own; without DISPLAY no X server is used.
        SetEnv("WINEPREFIX", (m_Folder / "prefix").c_str());
        SetEnv("WINEDEBUG", "-all");
        SetEnv("DISPLAY", nullptr);
        SetEnv("XDG_DATA_HOME", (m_Folder / "data").c_str());
        SetEnv("XDG_CACHE_HOME", (m_Folder / "cache").c_str());
    }
    void TearDown() override
    {
        // TearDown runs after a skipped SetUp too, and then there is no folder to remove.
        if (!m_Folder.empty())
            fs::remove_all(m_Folder);
        EmulatedWineTest::TearDown();
    }
    // A program's standard output; the exit code in `code`. The output goes through a pipe: wine keeps what a
    // console program writes to a plain file to itself.
    std::string Output(const std::string &command, int &code) const
    {
        // The exit code takes a detour through a file because the status of a pipeline is that of
        // its last command, here cat. The shell sees { command 2>err.txt; echo $? >exit.txt; } |
        // cat >out.txt, so $? is still the command's own.
        const fs::path out = m_Folder / "out.txt", err = m_Folder / "err.txt", exit = m_Folder / "exit.txt";
        std::system(("{ " + command + " 2>" + Quoted(err) + "; echo $? >" + Quoted(exit) + "; } | cat >" +
                     Quoted(out))
                        .c_str());
        // A missing or empty exit.txt leaves the -1 in place, so a command that never got as far
        // as reporting fails the callers' comparison with 0.
        code = -1;
        std::ifstream(exit) >> code;
        std::ifstream in(out);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string Quoted(const fs::path &path) const { return Wine::EscapePosixShell(path.string()); }
    fs::path m_Folder;
};

TEST_F(RealWine, WinesConvertersAgreeWithTheEmulatedDriveZ)
{
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the compiler opens it.
    std::ofstream(m_Folder / "probe.c") << ProbeSource;
    int code = 0;
    Output("winegcc -o " + Quoted(m_Folder / "probe.exe") + " " + Quoted(m_Folder / "probe.c"), code);
    ASSERT_EQ(code, 0);
    const std::string out = Output("wine " + Quoted(m_Folder / "probe.exe"), code);
    ASSERT_EQ(code, 0);
    // The DriveZ exports are handed to this context directly, because SetUp installed the
    // NativePaths profile for the program as a whole.
    const Wine::Context emulated(Wine::VersionContext(), &Wine::EmulatedExports(Wine::EmulationProfile::DriveZ));
    // The emulated results are joined with the same line ends as the probe's printf, so a
    // difference in either direction of the conversion shows up.
    EXPECT_EQ(out, EncodeUTF8(emulated.PathToWindows("/a b")) + "\n" + emulated.PathToPosix(u"Z:\\a b") + "\n");
}

TEST_F(RealWine, TheBuildScriptMakesAWrapperAWinelibProgramPlays)
{
    fs::create_directories(m_Folder / "program");
    // The copy is named by SupportArchiveName while the extraction below spells the file name out,
    // so the two have to stay equal.
    fs::copy_file(ZIK_WINE_SUPPORT_ZIP, m_Folder / "program" / Wine::SupportArchiveName);
    Wine::SetupSettings settings;
    settings.compileVerbosity = -1;
    Wine::SetupHost host;
    host.configFolder = (m_Folder / "config").u16string();
    // The closing slash matters: the archive's name is appended to this string as it stands.
    host.programFolder = (m_Folder / "program").u16string() + u"/";
    const Wine::Context context = MakeContext();
    const Wine::WineIntegrationPaths paths(context, settings, host);
    // The tree without the emulation's compiler stand-ins: the host's wineg++ builds it.
    Wine::FileTree tree = Wine::ExtractSupportArchive(host.programFolder + u"quaviro-wine-support.zip");
    // The tree is passed without a move since the interface header is taken from it again further
    // down.
    const Wine::ExecResult result = context.ExecutePosixShellScript(Wine::BuildScript(context, settings, paths),
                                                                    Wine::ExecFlagSilent, tree, "");
    ASSERT_EQ(result.exitcode, 0) << result.output;
    // Both names are checked before at() is used on them, as at() throws for a missing key.
    ASSERT_TRUE(result.filetree.count("quaviro_wine_wrapper.dll"));
    ASSERT_TRUE(result.filetree.count("libquaviro_native_support.so"));
    const auto &dll = result.filetree.at("quaviro_wine_wrapper.dll");
    // Guards the four bytes read from the start of the library next.
    ASSERT_GT(dll.size(), 4u);
    // The literal is in two pieces because a hex escape takes in as many hex digits as follow: in
    // one piece, the E of ELF would become part of the escape.
    EXPECT_EQ(std::string(dll.begin(), dll.begin() + 4), "\x7f" "ELF") << "a Winelib DLL";

    // An ofstream creates no folders, so this one has to exist before the write. It comes from the
    // same paths object the build script was generated with.
    fs::create_directories(paths.m_NativeFolder);
    const auto write = [](const fs::path &path, const std::vector<char> &bytes)
    { std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size())); };
    write(fs::path(paths.m_NativeFolder) / "libquaviro_native_support.so",
          result.filetree.at("libquaviro_native_support.so"));
    write(m_Folder / "quaviro_wine_wrapper.dll", dll);
    // host.c includes the header as include/WineWrapperInterface.h, which is looked up relative to
    // the folder of host.c.
    fs::create_directories(m_Folder / "include");
    write(m_Folder / "include" / "WineWrapperInterface.h", tree.at("include/WineWrapperInterface.h"));
    std::ofstream(m_Folder / "host.c") << HostSource;
    int code = 0;
    // The cd lets the compiler take and leave its files by plain name in the scratch folder.
    // Joined by &&, a failed cd also gives a code other than 0.
    Output("cd " + Quoted(m_Folder) + " && winegcc -o host.exe host.c", code);
    ASSERT_EQ(code, 0);
    // The host program passes its argument to LoadLibraryA, so the path is given in Windows form:
    // /tmp/x/w.dll becomes Z:\tmp\x\w.dll.
    std::string windowsPath = "Z:" + (m_Folder / "quaviro_wine_wrapper.dll").string();
    for (char &c : windowsPath)
    {
        if (c == '/')
            c = '\\';
    }
    // The escaping keeps the shell from eating the backslashes.
    const std::string out = Output("wine " + Quoted(m_Folder / "host.exe") + " " + Wine::EscapePosixShell(windowsPath),
                                   code);
    // The exit code tells how far the host program came: 11 the wrapper did not load, 12 Init
    // failed, 13 no "Native-Null" in the device list, 14 to 16 Init, Open or Start of the device
    // failed, 17 fewer than 100 buffers in the 4000 waits of 5 ms, about 20 seconds.
    EXPECT_EQ(code, 0) << out;
    // 34 is the length of the host program's name table, each name found adding one. It prints 100
    // for any number of buffers from 100 up, so the text does not depend on when the device
    // stopped.
    EXPECT_EQ(out, "bound 34\nbuffers 100\n");
}

} // namespace
