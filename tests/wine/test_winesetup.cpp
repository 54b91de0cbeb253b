// The Wine set-up under the emulated Wine: when it runs at all, which folder a build goes to, the support archive,
// and what it does with the script's results. The host script is a stand-in here; the real build is in
// test_winebuild.cpp.

#include "tests/wine/WineEmulation.h"

#include "wine/ComponentWineWrapper.h"
#include "wine/WineSetup.h"

#include <minizip/zip.h>

#include <filesystem>
#include <fstream>

using namespace zik;
using zik::test::WineError;
namespace fs = std::filesystem;

namespace
{

// A zip of the given entries (stored, not deflated, so a test can spoil their bytes).
void WriteZip(const fs::path &path, const std::vector<std::pair<std::string, std::string>> &entries)
{
    zipFile zip = zipOpen64(path.string().c_str(), APPEND_STATUS_CREATE);
    // An ASSERT returns from this helper only, not from the test that called it, and needs a
    // function returning void.
    ASSERT_NE(zip, nullptr);
    for (const auto &[name, bytes] : entries)
    {
        zip_fileinfo info{};
        // The last two arguments are method 0 and level 0, which store the bytes as they are.
        ASSERT_EQ(zipOpenNewFileInZip(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 0, 0), ZIP_OK);
        ASSERT_EQ(zipWriteInFileInZip(zip, bytes.data(), static_cast<unsigned>(bytes.size())), ZIP_OK);
        zipCloseFileInZip(zip);
    }
    zipClose(zip, nullptr);
}

std::string Text(const std::vector<char> &bytes)
{
    return {bytes.begin(), bytes.end()};
}

// Runs the set-up against a host made of callbacks. The run callback starts nothing: it records
// the script and its tree and returns m_Result, so a test picks the outcome of a build by changing
// m_Result before RunSetup. Messages and window switches are recorded in the order they come.
class WineSetup : public zik::test::EmulatedWineTest
{
protected:
    void SetUp() override
    {
        EmulatedWineTest::SetUp();
        m_Folder = fs::temp_directory_path() / ("quaviro-wine-setup-" + std::to_string(::getpid()));
        // Process ids are used again, so a folder from an earlier run that broke off may still be
        // here, and a stored build in it would change the results.
        fs::remove_all(m_Folder);
        fs::create_directories(m_Folder / "program");
        // The set-up reads its support archive from the program folder, so each test starts with a
        // small valid one.
        WriteZip(m_Folder / "program" / Wine::SupportArchiveName, {{"build/wine/dialog.sh", "#!/bin/sh\n"}});
        // The native support library is stored below the data folder; this keeps it out of the
        // user's real home.
        SetEnv("XDG_DATA_HOME", (m_Folder / "data").c_str());
        m_Settings.enabled = true;
        // At -1 the build runs silently, without a progress window.
        m_Settings.compileVerbosity = -1;
        m_Host.configFolder = (m_Folder / "config").u16string();
        m_Host.programFolder = (m_Folder / "program").u16string() + u"/";
        // The callbacks hold a pointer to the fixture, which works because m_Host is a member and
        // ends with it.
        m_Host.notify = [this](const std::string &text) { m_Messages.push_back("notify: " + text); };
        m_Host.error = [this](const std::string &text) { m_Messages.push_back("error: " + text); };
        m_Host.confirm = [this](const std::string &) { return m_Confirm; };
        m_Host.enableMainWindow = [this](bool enable) { m_Enabled.push_back(enable); };
        m_Host.run = [this](const Wine::Context &, const std::string &script, Wine::ExecFlags, Wine::FileTree tree,
                            const std::string &, const std::string &)
        {
            m_Scripts.push_back(script);
            m_Trees.push_back(std::move(tree));
            return m_Result;
        };
        // By default the build succeeds: exit code 0 and both libraries, one byte each, so the
        // tests can tell their contents apart.
        m_Result.exitcode = 0;
        m_Result.filetree = {{"quaviro_wine_wrapper.dll", {'W'}}, {"libquaviro_native_support.so", {'N'}}};
    }
    void TearDown() override
    {
        // Wrapper path and current context belong to the process, not to the fixture. Left set,
        // they would break tests that expect an empty path or no context.
        Wine::SetWineWrapperDllPath({});
        Wine::SetCurrentContext(nullptr);
        fs::remove_all(m_Folder);
        EmulatedWineTest::TearDown();
    }
    void RunSetup() { Wine::WineIntegrationSetup(m_Settings, m_Host); }
    std::string StoredPath() const { return fs::path(Wine::GetWineWrapperDllPath()).string(); }

    fs::path m_Folder;
    Wine::SetupSettings m_Settings;
    Wine::SetupHost m_Host;
    Wine::ExecResult m_Result;
    // The answer to the question asked before compiling; it matters only with askCompile set.
    bool m_Confirm = true;
    std::vector<std::string> m_Messages, m_Scripts;
    std::vector<Wine::FileTree> m_Trees;
    std::vector<bool> m_Enabled;
};

TEST_F(WineSetup, DisabledRunsNothingAndMakesNothing)
{
    m_Settings.enabled = false;
    RunSetup();
    EXPECT_TRUE(m_Scripts.empty());
    EXPECT_TRUE(m_Messages.empty());
    // Being disabled has to take effect before any folder is made or any context is created.
    EXPECT_FALSE(fs::exists(m_Folder / "config"));
    EXPECT_EQ(Wine::CurrentContext(), nullptr);
}

TEST_F(WineSetup, ABuildIsStoredAndReusedUntilItsInputsChange)
{
    RunSetup();
    ASSERT_EQ(m_Scripts.size(), 1u);
    // The streamed front() is evaluated only when the check fails, that is when the list has an
    // entry.
    EXPECT_TRUE(m_Messages.empty()) << m_Messages.front();
    // The main window is disabled once for the build and enabled again after it.
    EXPECT_EQ(m_Enabled, (std::vector<bool>{false, true}));
    ASSERT_NE(Wine::CurrentContext(), nullptr);
    const fs::path wrapper = StoredPath();
    EXPECT_EQ(wrapper.filename(), "quaviro_wine_wrapper.dll");
    // The library lies two folders below "Wine", so three steps up from the file lead back to it.
    EXPECT_EQ(wrapper.parent_path().parent_path().parent_path(), m_Folder / "config" / "Wine");
    std::string bytes;
    std::ifstream(wrapper) >> bytes;
    EXPECT_EQ(bytes, "W");
    // The marker tells later starts that this folder holds a finished build; a failed build must
    // not leave one.
    std::ifstream(wrapper.parent_path() / "success.txt") >> bytes;
    EXPECT_EQ(bytes, "1");
    // The native library goes to the data folder under the same two folder names as the wrapper,
    // so the two halves of a build stay matched.
    const fs::path native = m_Folder / "data" / "Quaviro" / "Wine" / wrapper.parent_path().parent_path().filename() /
                            wrapper.parent_path().filename() / "libquaviro_native_support.so";
    std::ifstream(native) >> bytes;
    EXPECT_EQ(bytes, "N");
    // The archive's files are the script's working tree, with the emulation's compiler stand-ins.
    EXPECT_TRUE(m_Trees.front().count("build/wine/dialog.sh"));
    EXPECT_TRUE(m_Trees.front().count("build/wine/shim/wineg++"));

    // Clearing the path first makes sure that the second run finds the stored build itself and
    // does not just leave the old value standing.
    Wine::SetWineWrapperDllPath({});
    RunSetup();
    EXPECT_EQ(m_Scripts.size(), 1u) << "the second start builds nothing";
    EXPECT_EQ(StoredPath(), wrapper);

    // A setting that is not part of the folder name leads to the same stored build, while
    // PortAudio below changes the name and so forces a new one.
    m_Settings.enableRtAudio = 0;
    RunSetup();
    EXPECT_EQ(m_Scripts.size(), 1u) << "RtAudio is not part of the folder";
    m_Settings.enablePortAudio = 0;
    RunSetup();
    EXPECT_EQ(m_Scripts.size(), 2u);
    EXPECT_NE(StoredPath(), wrapper);
    // The settings that name the folder stay the same, so the third build replaces the library in
    // the folder of the second.
    m_Settings.alwaysRecompile = true;
    // Another start storing the same library at once writes a temporary file of its own, which this one neither
    // takes over nor leaves behind.
    const fs::path other = StoredPath() + ".tmp";
    std::ofstream(other) << "other";
    // A different byte shows that the stored file was really replaced and not kept.
    m_Result.filetree["quaviro_wine_wrapper.dll"] = {'X'};
    RunSetup();
    EXPECT_EQ(m_Scripts.size(), 3u);
    std::ifstream(StoredPath()) >> bytes;
    EXPECT_EQ(bytes, "X");
    std::ifstream(other) >> bytes;
    EXPECT_EQ(bytes, "other");
    // Counts names that begin with the library's name: the library and the foreign ".tmp" make 2,
    // and a temporary file left by this run would make 3.
    std::size_t files = 0;
    for (const fs::directory_entry &entry : fs::directory_iterator(fs::path(StoredPath()).parent_path()))
        files += entry.path().filename().string().starts_with("quaviro_wine_wrapper.dll") ? 1 : 0;
    EXPECT_EQ(files, 2u) << "the library and the other start's file";
}

TEST_F(WineSetup, FailedBuildsStoreNothingAndSayWhy)
{
    struct Case
    {
        std::int32_t exitcode;
        Wine::FileTree tree;
        std::string message;
    };
    // A failed script explains itself in message.txt; an empty one gives way to a general text.
    // Exit code 0 is not enough either: a wrapper that is missing or has no bytes counts as a
    // failed build.
    const std::vector<Case> cases{
        {1, {{"message.txt", {'b', 'o', 'o', 'm'}}}, "Setting up Quaviro Wine integration failed: boom"},
        {1, {{"message.txt", {}}}, "Setting up Quaviro Wine integration failed: Executing Wine integration build "
                                   "script failed."},
        {0, {{"libquaviro_native_support.so", {'N'}}},
         "Setting up Quaviro Wine integration failed: The Wine integration build script left no "
         "quaviro_wine_wrapper.dll."},
        {0, {{"quaviro_wine_wrapper.dll", {}}, {"libquaviro_native_support.so", {'N'}}},
         "Setting up Quaviro Wine integration failed: The Wine integration build script left no "
         "quaviro_wine_wrapper.dll."},
    };
    for (const Case &c : cases)
    {
        m_Messages.clear();
        m_Result.exitcode = c.exitcode;
        m_Result.filetree = c.tree;
        RunSetup();
        // Comparing the whole list also proves that a failure is reported once and not followed by
        // a second message.
        EXPECT_EQ(m_Messages, std::vector<std::string>{"error: " + c.message});
        EXPECT_TRUE(Wine::GetWineWrapperDllPath().empty());
    }
    for (const auto &entry : fs::recursive_directory_iterator(m_Folder / "config"))
        EXPECT_NE(entry.path().filename(), "success.txt") << "a later start builds again";

    m_Messages.clear();
    // A run can also end in an exception, as on cancel. It has to become an error message like the
    // others, and the main window must be enabled again all the same.
    m_Host.run = [](const Wine::Context &, const std::string &, Wine::ExecFlags, Wine::FileTree, const std::string &,
                    const std::string &) -> Wine::ExecResult { throw Wine::Exception("Canceled."); };
    m_Enabled.clear();
    RunSetup();
    EXPECT_EQ(m_Messages, std::vector<std::string>{"error: Setting up Quaviro Wine integration failed: Canceled."});
    EXPECT_EQ(m_Enabled, (std::vector<bool>{false, true}));
}

TEST_F(WineSetup, AskingFirstAndUnsupportedHosts)
{
    m_Settings.askCompile = true;
    // Declining is not an error: no script runs and no wrapper path is set.
    m_Confirm = false;
    RunSetup();
    EXPECT_TRUE(m_Scripts.empty());
    EXPECT_TRUE(Wine::GetWineWrapperDllPath().empty());

    const Wine::SetupSettings defaults;
    Wine::SetupSettings anyHost;
    anyHost.allowUnknownHost = true;
    struct Case
    {
        const char *build, *system;
        bool supported, supportedAnyHost;
    };
    // Linux and FreeBSD are accepted by default, the other systems only with allowUnknownHost. A
    // missing build id is refused even then, as is the unreadable version "x" below.
    for (const Case &c : {Case{"id", "Linux", true, true}, Case{"id", "FreeBSD", true, true},
                          Case{"id", "DragonFly", false, true}, Case{"id", "Darwin", false, true},
                          Case{"", "Linux", false, false}})
    {
        const Wine::VersionContext version("8.0", c.build, c.system, "1");
        EXPECT_EQ(Wine::IsSupportedWineVersion(version, defaults), c.supported) << c.system;
        EXPECT_EQ(Wine::IsSupportedWineVersion(version, anyHost), c.supportedAnyHost) << c.system;
    }
    EXPECT_FALSE(Wine::IsSupportedWineVersion(Wine::VersionContext("x", "id", "Linux", "1"), anyHost));
}

TEST_F(WineSetup, FolderNamesKeepOnlyPlainCharacters)
{
    // Each character outside the plain set becomes one underscore, so " (" gives two and "/\$"
    // gives three, while dots, tildes, dashes, plus and exclamation marks stay.
    EXPECT_EQ(Wine::WineIntegrationPaths::SanitizeFolderName("wine-8.0 (Debian 8.0~repack-4)!+/\\$"),
              "wine-8.0__Debian_8.0~repack-4_!+___");
    const std::string name = Wine::WineIntegrationPaths::BuildFolderName(m_Settings, m_Host.programFolder);
    EXPECT_EQ(name.find(' '), std::string::npos);
    // From the last dash to the end there are 17 characters: the dash and a 16-character ending.
    EXPECT_EQ(name.size() - name.rfind('-'), 17u);
    Wine::SetupSettings other = m_Settings;
    // A changed PulseAudio setting has to change the name, or a build made with other settings
    // would be reused.
    other.enablePulseAudio = 2;
    EXPECT_NE(Wine::WineIntegrationPaths::BuildFolderName(other, m_Host.programFolder), name);
}

TEST_F(WineSetup, TheArchiveBecomesTheScriptsTree)
{
    const fs::path zip = m_Folder / "support.zip";
    // Three entries give two files: the folder entry is dropped. Backslashes in names become
    // slashes, and the line ends of the makefile lose their carriage return.
    WriteZip(zip, {{"build\\wine\\a.mk", "x\r\ny\r\n"}, {"folder/", ""}, {"src/b.cpp", "b"}});
    const Wine::FileTree tree = Wine::ExtractSupportArchive(zip.u16string());
    ASSERT_EQ(tree.size(), 2u);
    EXPECT_EQ(Text(tree.at("build/wine/a.mk")), "x\ny\n");
    EXPECT_EQ(Text(tree.at("src/b.cpp")), "b");

    // A stored entry with one byte changed no longer matches its checksum.
    std::string bytes;
    {
        std::ifstream in(zip, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The entries are stored, so the text can be found in the raw archive. Changing the case of
    // one letter keeps all lengths and offsets valid, and just the checksum differs.
    bytes[bytes.find("x\r\ny")] = 'X';
    std::ofstream(zip, std::ios::binary | std::ios::trunc) << bytes;
    EXPECT_EQ(WineError([&] { Wine::ExtractSupportArchive(zip.u16string()); }), "Archive is corrupted.");

    std::ofstream(zip, std::ios::binary | std::ios::trunc) << "not a zip";
    EXPECT_EQ(WineError([&] { Wine::ExtractSupportArchive(zip.u16string()); }), "Archive is not a zip file");
    m_Messages.clear();
    // A missing archive gives the same text as a broken one, and RunSetup passes it to the error
    // callback instead of throwing.
    fs::remove(m_Folder / "program" / Wine::SupportArchiveName);
    RunSetup();
    EXPECT_EQ(m_Messages,
              std::vector<std::string>{"error: Setting up Quaviro Wine integration failed: Archive is not a zip file"});
}

TEST_F(WineSetup, TheScriptFollowsTheVerbosity)
{
    const Wine::Context context = MakeContext();
    const Wine::WineIntegrationPaths paths(context, m_Settings, m_Host);
    // Lists fragments that the script for one verbosity must contain and others it must not, so
    // the rest of the script may change freely.
    struct Case
    {
        std::int32_t verbosity;
        std::vector<std::string> present, absent;
    };
    // Verbosity 2 shows a gauge in the terminal, 0 has neither a message box nor captured output
    // files, and 7 uses the graphical dialog, prints the working directory and passes V=6 on to
    // the build.
    const std::vector<Case> cases{
        {2, {"ZIK_PROGRESS_FILE=\"&4\"", "stdexit.txt", " V=2", "dialog.sh tui --gauge"}, {"echo Working directory:"}},
        {0, {" V=0 "}, {"--msgbox", "stdexit.txt"}},
        {7, {" V=6", "echo Working directory:", "dialog.sh gui --msgbox"}, {"dialog.sh tui"}},
    };
    for (const Case &c : cases)
    {
        Wine::SetupSettings settings = m_Settings;
        settings.compileVerbosity = c.verbosity;
        const std::string script = Wine::BuildScript(context, settings, paths);
        for (const std::string &text : c.present)
            EXPECT_NE(script.find(text), std::string::npos) << c.verbosity << ": " << text;
        for (const std::string &text : c.absent)
            EXPECT_EQ(script.find(text), std::string::npos) << c.verbosity << ": " << text;
    }
    // The progress window belongs to verbosity 0 and 2 but not to -1, and of these three only 2
    // runs interactively.
    EXPECT_EQ(Wine::BuildRunFlags(2), Wine::ExecFlagProgressWindow | Wine::ExecFlagInteractive);
    EXPECT_EQ(Wine::BuildRunFlags(0), Wine::ExecFlagProgressWindow | Wine::ExecFlagSilent);
    EXPECT_EQ(Wine::BuildRunFlags(-1), Wine::ExecFlagSilent);
}

TEST_F(WineSetup, HostFoldersThatCouldChangeTheBuildAreRefused)
{
    // Make would run "$(shell ...)" as a command if the folder reached a makefile. The folder has
    // to be refused before the run callback is called, so no script is recorded.
    SetEnv("XDG_DATA_HOME", (m_Folder / "$(shell touch pwned)").c_str());
    RunSetup();
    ASSERT_EQ(m_Messages.size(), 1u);
    EXPECT_NE(m_Messages.front().find("Host folder cannot be used for building"), std::string::npos)
        << m_Messages.front();
    EXPECT_TRUE(m_Scripts.empty());
}

} // namespace
