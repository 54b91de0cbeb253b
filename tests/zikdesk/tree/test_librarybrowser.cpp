// The instrument library's listings and navigation over a folder tree made in the test.

#include "zikdesk/tree/LibraryBrowser.h"

#include "common/PathUtils.h"
#include "soundlib/Sndfile.h"
#include "soundlib/model/Instrument.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

// Gives a test its own temporary folder, a configuration with fixed extensions and no drives, and
// helpers that flatten a listing for comparison. Config() hands out a callback that captures this
// fixture, so a browser made from it must not outlive the test.
class LibraryBrowserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Dir = zik::ScopedTempDir::Create(u"library");
        // This has to come before fs::canonical, which throws on an empty path. A fatal failure in
        // SetUp also keeps the test body from running.
        ASSERT_FALSE(m_Dir.Path().empty());
        // The canonical form has symbolic links resolved, so the expected texts built from m_Root
        // do not depend on how the system's temporary folder is reached.
        m_Root = fs::canonical(m_Dir.Path().ToStdPath());
    }

    // The drives callback returns nothing, so the machine's own mounts cannot appear in listings
    // that are compared entry by entry. The folder option is a callback on m_ShowDirs, so a test
    // can switch it on a browser that already exists.
    LibraryBrowserConfig Config()
    {
        LibraryBrowserConfig config;
        config.moduleExtensions = {"it", "xm", "mod", "s3m"};
        config.decoderExtensions = {u"m4a"};
        config.showDirsInLibraryTree = [this] { return m_ShowDirs; };
        config.drives = [] { return std::vector<zik::FilePath>{}; };
        return config;
    }

    // A browser in a folder below the test's own.
    std::unique_ptr<LibraryBrowser> BrowserIn(const fs::path &folder)
    {
        auto browser = std::make_unique<LibraryBrowser>(Config());
        browser->SetFolder(zik::FilePath::FromStdPath(folder));
        return browser;
    }

    // Makes missing parent folders first, then fills the file with 'x'. The content is no real
    // audio or module, so these files suit listing tests, where name and size decide, and serve as
    // junk where a song must fail to load.
    void Write(const fs::path &path, std::size_t size)
    {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << std::string(size, 'x');
    }

    // An IT song with two named instruments and three sample slots, the second of them empty.
    void WriteSong(const fs::path &path)
    {
        CSoundFile song;
        song.InitializeForType(MOD_TYPE_IT);
        song.m_NumChannels = 4;
        song.m_NumSamples = 3;
        // Slot 2 is counted by m_NumSamples = 3 but gets neither data nor a name, which leaves a
        // gap between samples 1 and 3 in the saved song.
        for (SAMPLEINDEX s : {1, 3})
        {
            Sample &sample = song.m_Samples[s];
            sample.ResetToDefaults(MOD_TYPE_IT);
            sample.m_Length = 32;
            sample.m_C5Rate = 8363;
            // In a helper, an ASSERT returns from the helper and not from the test. The failure is
            // recorded, and the calling test goes on without a written song.
            ASSERT_NE(sample.AllocateData(), 0u);
        }
        song.SetSampleName(1, "kick");
        song.SetSampleName(3, "snare");
        std::strcpy(song.CreateInstrumentSlot(1, 1)->m_Name, "drums");
        std::strcpy(song.CreateInstrumentSlot(2, 3)->m_Name, "more");
        fs::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary);
        // The song is saved into a memory stream opened for reading as well as writing, and its
        // bytes are copied to the file afterwards. If SaveIT fails, the file stays empty.
        std::stringstream stream(std::ios::in | std::ios::out | std::ios::binary);
        ASSERT_TRUE(song.SaveIT(stream, zik::FilePath::FromStdPath(path)));
        out << stream.str();
    }

    // Keeps the listing's order, so comparing the result checks the sorting as well as which
    // entries are there.
    static std::vector<std::u16string> Texts(const LibraryListing &listing)
    {
        std::vector<std::u16string> texts;
        for (const LibraryEntry &entry : listing.entries)
            texts.push_back(entry.text);
        return texts;
    }
    // Returns the first entry with this exact text, or null. The pointer goes into the listing's
    // own vector, so the listing must be kept while the entry is used; a temporary listing is good
    // for a null check only.
    static const LibraryEntry *Find(const LibraryListing &listing, std::u16string_view text)
    {
        for (const LibraryEntry &entry : listing.entries)
        {
            if (entry.text == text)
                return &entry;
        }
        return nullptr;
    }
    // A negative index means that nothing is selected and gives an empty text, which no expected
    // entry name can match by accident.
    static std::u16string Selected(const LibraryListing &listing)
    {
        return listing.selected >= 0 ? listing.entries[listing.selected].text : u"";
    }
    // Appends the separator unconditionally, as the browser's folder texts end in one. The root
    // would become "//", which is why the tests write it as the literal u"/".
    zik::ustring FolderText(const fs::path &folder) const { return zik::FilePath::FromStdPath(folder).ToWide() + u"/"; }

    zik::ScopedTempDir m_Dir;
    fs::path m_Root;
    // Read through the callback from Config(), so a change reaches a browser built earlier.
    bool m_ShowDirs = false;
};

// The table pins the image number for a name, a tree and two options, with -1 for a file that is
// not listed. Extensions match in either case (A.WAV gives 2), while the "mod." prefix must be
// lower case. Showing all files adds x.dat but still leaves out README.txt and setup.EXE.
TEST_F(LibraryBrowserTest, ClassifiesFilesByTreeAndOptions)
{
    // One row: the file name, the tree it is asked for, the two options and the expected image.
    // For tune.it in the library tree, turning showDirs on changes the answer from -1 to 10.
    struct Case
    {
        const char16_t *name;
        LibraryView view;
        bool showDirs, showAll;
        int image;
    };
    constexpr LibraryView M = LibraryView::ModuleTree, L = LibraryView::LibraryTree;
    const Case cases[] = {
        {u"a.wav", L, false, false, 2},      {u"A.WAV", L, false, false, 2},      {u"a.wav", M, false, false, -1},
        {u"a.wav", M, false, true, 2},       {u"piano.XI", L, false, false, 3},   {u"bank.sf2", L, false, false, 3},
        {u"tune.it", M, false, false, 10},   {u"tune.it", L, false, false, -1},   {u"tune.it", L, true, false, 10},
        {u"mod.title", M, false, false, 10}, {u"MOD.title", M, false, false, -1}, {u"mod.title", L, false, false, -1},
        {u"mod.title", L, true, false, 10},  {u"voice.m4a", L, false, false, 2},  {u"voice.m4a", M, false, false, -1},
        {u"x.dat", L, false, false, -1},     {u"x.dat", L, false, true, 2},       {u"README.txt", L, false, true, -1},
        {u"noext", M, false, true, 2},       {u"setup.EXE", M, false, true, -1},
    };
    for (const Case &c : cases)
    {
        m_ShowDirs = c.showDirs;
        // A new browser per row keeps the show-all setting of one row from reaching the next.
        LibraryBrowser browser(Config());
        browser.SetShowAllFiles(c.view, c.showAll);
        // The rows share one source line, so the message spells out the name and options to tell
        // which row failed.
        EXPECT_EQ(browser.ClassifyFile(c.name, c.view), c.image)
            << zik::FilePath(c.name).ToNative() << " view " << int(c.view) << " dirs " << c.showDirs << " all "
            << c.showAll;
    }
}

// Fills one folder with a file for each rule and compares complete listings, so an entry too many
// fails as surely as a missing one.
TEST_F(LibraryBrowserTest, ListsEachTreeItsKindsSortedWithSizesHiddenNamesAndLinks)
{
    const fs::path dir = m_Root / "lib";
    Write(dir / "b.wav", 16);
    // One byte less than b.wav. The 16-byte file is listed and the 15-byte one is not, which fixes
    // the size limit from both sides.
    Write(dir / "tiny.wav", 15);
    Write(dir / "A.xi", 40);
    Write(dir / "song.it", 40);
    Write(dir / "mod.title", 40);
    Write(dir / "MOD.title", 40);
    Write(dir / "x.dat", 40);
    Write(dir / "README.txt", 40);
    Write(dir / ".hidden.wav", 40);
    fs::create_directories(dir / "sub");
    fs::create_directories(dir / ".git");
    fs::create_directory_symlink(dir / "sub", dir / "linked");
    fs::create_symlink(dir / "b.wav", dir / "snare");
    // The target is never created. A link that leads nowhere has to stay out of the listings
    // although its own name ends in .wav.
    fs::create_symlink(dir / "gone.wav", dir / "broken.wav");
    auto browser = BrowserIn(dir);

    const LibraryListing module = browser->List(LibraryView::ModuleTree);
    EXPECT_EQ(module.rootText, u"Instrument Library (" + FolderText(dir) + u")");
    // Parent first, then folders, then songs, with a linked folder sorted among the real ones.
    // Samples are missing here because they belong to the library tree.
    EXPECT_EQ(Texts(module), (std::vector<std::u16string>{u"..", u"linked", u"sub", u"mod.title", u"song.it"}));
    EXPECT_EQ(Find(module, u"..")->data, 1u);
    EXPECT_EQ(Find(module, u"linked")->image, 5);
    EXPECT_TRUE(Find(module, u"linked")->isFolder);
    EXPECT_EQ(Find(module, u"song.it")->data, 3u);

    // Without folders the library tree lists the sample and instrument files only; a link to a sample lists
    // under its own name.
    const LibraryListing library = browser->List(LibraryView::LibraryTree);
    EXPECT_EQ(library.rootText, FolderText(dir));
    EXPECT_EQ(Texts(library), (std::vector<std::u16string>{u"A.xi", u"b.wav", u"snare"}));
    EXPECT_EQ(Find(library, u"A.xi")->image, 3);
    // The name "snare" has no extension, so the sample image can come only from the link's target
    // b.wav. The path below stays that of the link.
    EXPECT_EQ(Find(library, u"snare")->image, 2);
    EXPECT_EQ(Find(library, u"snare")->data, 4u);
    EXPECT_EQ(Find(library, u"snare")->path, zik::FilePath::FromStdPath(dir / "snare"));

    // The browser was built while this was false. The next listing must pick up the change, which
    // shows that the option is asked for again and not kept from construction.
    m_ShowDirs = true;
    browser->SetShowAllFiles(LibraryView::LibraryTree, true);
    // Songs come as a group before the other files, and within a group case is ignored: MOD.title,
    // which is no song by its upper-case prefix, sorts between b.wav and snare. The short, hidden,
    // broken and .txt files stay out even with all files shown.
    EXPECT_EQ(Texts(browser->List(LibraryView::LibraryTree)),
              (std::vector<std::u16string>{u"..", u"linked", u"sub", u"mod.title", u"song.it", u"A.xi", u"b.wav",
                                           u"MOD.title", u"snare", u"x.dat"}));
}

TEST_F(LibraryBrowserTest, ModuleTreeListsTheDrivesItIsGiven)
{
    const fs::path dir = m_Root / "d";
    fs::create_directories(dir / "sub");
    LibraryBrowserConfig config = Config();
    // The second drive does not have to exist for this test; the listing takes the paths as given.
    // The callback is replaced before the browser is constructed from the configuration.
    config.drives = [] { return std::vector<zik::FilePath>{u"/", u"/media/stick/"}; };
    LibraryBrowser browser(config);
    browser.SetFolder(zik::FilePath::FromStdPath(dir));
    const LibraryListing listing = browser.List(LibraryView::ModuleTree);
    const LibraryEntry *stick = Find(listing, u"/media/stick/");
    ASSERT_NE(stick, nullptr);
    // Drive images count up from FirstDrive in the order of the list: "/" at index 0 gets
    // FirstDrive, the stick at index 1 gets FirstDrive + 1.
    EXPECT_EQ(stick->image, LibraryImage::FirstDrive + 1);
    EXPECT_TRUE(stick->isFolder);
    EXPECT_EQ(Find(listing, u"/")->image, LibraryImage::FirstDrive);
    EXPECT_EQ(Find(browser.List(LibraryView::LibraryTree), u"/"), nullptr);

    // The system's drives start with the root.
    const std::vector<zik::FilePath> system = LibraryBrowserConfig::FromSystem(nullptr).drives();
    ASSERT_FALSE(system.empty());
    EXPECT_EQ(system.front(), zik::FilePath(u"/"));
    for (const zik::FilePath &drive : system)
        EXPECT_TRUE(drive.HasTrailingSeparator()) << drive.ToNative();
}

// Traces one trip: into a/b with ".." selected, back to a with "b" remembered and selected, then
// forward into a/b, which uses up the remembered name.
TEST_F(LibraryBrowserTest, UpSelectsTheFolderLeftAndForwardReturnsIntoIt)
{
    const fs::path a = m_Root / "a";
    Write(a / "b" / "x.wav", 20);
    Write(a / "c.wav", 20);
    auto browser = BrowserIn(a);

    LibraryBrowseResult result = browser->Browse(u"b", false);
    ASSERT_TRUE(result.ok);
    EXPECT_TRUE(result.refreshModuleTree);
    EXPECT_EQ(browser->Folder().ToWide(), FolderText(a / "b"));
    EXPECT_EQ(Selected(browser->List(LibraryView::ModuleTree)), u"..");

    ASSERT_TRUE(browser->Back().ok);
    EXPECT_EQ(browser->Folder().ToWide(), FolderText(a));
    EXPECT_EQ(browser->ForwardName(), u"b");
    EXPECT_EQ(Selected(browser->List(LibraryView::ModuleTree)), u"b");

    ASSERT_TRUE(browser->Forward().ok);
    EXPECT_EQ(browser->Folder().ToWide(), FolderText(a / "b"));
    EXPECT_TRUE(browser->ForwardName().empty());
    // With no name left to go forward to, the call still reports success and the folder stays as
    // it is.
    EXPECT_TRUE(browser->Forward().ok);
    EXPECT_EQ(browser->Folder().ToWide(), FolderText(a / "b"));

    // The root has nothing above it.
    browser->SetFolder(u"/");
    // Going up from the root is no error either; the folder stays "/".
    ASSERT_TRUE(browser->Back().ok);
    EXPECT_EQ(browser->Folder().ToWide(), u"/");
    EXPECT_EQ(Find(browser->List(LibraryView::ModuleTree), u".."), nullptr);
}

// Entering "one" goes on into "only", its sole content, but stops there although "only" again
// holds a single folder. In "two" the file y.wav beside the folder is enough to stay.
TEST_F(LibraryBrowserTest, FolderHoldingOnlyOneSubFolderOpensIt)
{
    fs::create_directories(m_Root / "one" / "only" / "deeper");
    Write(m_Root / "two" / "only" / "x.wav", 20);
    Write(m_Root / "two" / "y.wav", 20);
    auto browser = BrowserIn(m_Root);
    ASSERT_TRUE(browser->Browse(u"one", false).ok);
    // One level only.
    EXPECT_EQ(browser->Folder().ToWide(), FolderText(m_Root / "one" / "only"));
    browser->SetFolder(zik::FilePath::FromStdPath(m_Root));
    ASSERT_TRUE(browser->Browse(u"two", false).ok);
    EXPECT_EQ(browser->Folder().ToWide(), FolderText(m_Root / "two"));
    // A full path (a drive) too.
    ASSERT_TRUE(browser->Browse(FolderText(m_Root / "one"), false).ok);
    EXPECT_EQ(browser->Folder().ToWide(), FolderText(m_Root / "one" / "only"));
}

// A refused browse must leave no trace: folder, listing and refresh flags are compared with the
// state before the call, for names tried as a folder and as a song.
TEST_F(LibraryBrowserTest, FolderThatCannotBeEnteredKeepsTheListing)
{
    Write(m_Root / "lib" / "a.wav", 20);
    Write(m_Root / "lib" / "file.it", 20);
    fs::create_directories(m_Root / "lib" / "locked");
    auto browser = BrowserIn(m_Root / "lib");
    const auto before = Texts(browser->List(LibraryView::ModuleTree));
    const zik::FilePath folder = browser->Folder();

    // The name and whether it is browsed as a song. The same file.it fails both ways: it is no
    // folder, and its 20 filler bytes are no module.
    struct Case
    {
        const char16_t *name;
        bool isSong;
    };
    std::vector<Case> cases = {
        {u"missing", false}, {u"file.it", false}, {u"relative/", false}, {u"file.it", true}, {u"missing.it", true}};
    // A folder the user may not read (the test's user may read everything when it is root).
    fs::permissions(m_Root / "lib" / "locked", fs::perms::none);
    if (::geteuid() != 0)
        cases.push_back({u"locked", false});
    for (const Case &c : cases)
    {
        const LibraryBrowseResult result = browser->Browse(c.name, c.isSong);
        EXPECT_FALSE(result.ok) << zik::FilePath(c.name).ToNative();
        EXPECT_EQ(result.error, u"Unable to browse to \"" + zik::ustring(c.name) + u"\"");
        EXPECT_FALSE(result.refreshModuleTree || result.refreshLibraryTree);
        EXPECT_EQ(browser->Folder(), folder);
        EXPECT_EQ(Texts(browser->List(LibraryView::ModuleTree)), before);
    }
    // Gives the permissions back so that the folder can be opened again when the tree is deleted.
    // The loop above uses EXPECT, which does not return, so a failed case does not skip this line.
    fs::permissions(m_Root / "lib" / "locked", fs::perms::owner_all);
}

TEST_F(LibraryBrowserTest, BrowsedSongListsItsInstrumentsAndSamplesInTheLibraryTree)
{
    const fs::path dir = m_Root / "songs";
    WriteSong(dir / "tune.it");
    Write(dir / "a.wav", 20);
    auto browser = BrowserIn(dir);
    // The result is dropped; the call makes the library tree list the folder first, so that the
    // song has to replace an existing listing.
    browser->List(LibraryView::LibraryTree);

    const LibraryBrowseResult result = browser->Browse(u"tune.it", true);
    ASSERT_TRUE(result.ok);
    EXPECT_TRUE(result.refreshLibraryTree);
    // The song lies in the folder already browsed, so only the library tree changes.
    EXPECT_FALSE(result.refreshModuleTree);
    ASSERT_NE(browser->Song(), nullptr);

    const LibraryListing library = browser->List(LibraryView::LibraryTree);
    EXPECT_EQ(library.rootText, u"tune.it");
    EXPECT_EQ(library.rootImage, LibraryImage::Song);
    // Instruments come first, then samples, with the number padded to three places. Empty slot 2
    // is left out, but the sample after it keeps its number 3.
    EXPECT_EQ(Texts(library), (std::vector<std::u16string>{u"  1: drums", u"  2: more", u"  1: kick", u"  3: snare"}));
    EXPECT_EQ(library.entries[1].image, 3);
    EXPECT_EQ(library.entries[1].data, 4u);
    EXPECT_EQ(library.entries[1].member, 2u);
    EXPECT_EQ(library.entries[3].image, 2);
    EXPECT_EQ(library.entries[3].data, 5u);
    // The member is the slot number in the song, not the place in the listing: the second sample
    // listed has member 3. The path is that of the song file, so path, kind and member together
    // identify the sample.
    EXPECT_EQ(library.entries[3].member, 3u);
    EXPECT_EQ(library.entries[3].path, zik::FilePath::FromStdPath(dir / "tune.it"));

    // The module tree stays on the folder, with the song selected.
    const LibraryListing module = browser->List(LibraryView::ModuleTree);
    EXPECT_EQ(module.rootText, u"Instrument Library (" + FolderText(dir) + u")");
    EXPECT_EQ(Selected(module), u"tune.it");

    // Browsing a folder leaves the song.
    ASSERT_TRUE(browser->Back().ok);
    EXPECT_EQ(browser->Song(), nullptr);
    EXPECT_TRUE(browser->SongName().empty());
    EXPECT_EQ(browser->List(LibraryView::LibraryTree).rootText, FolderText(m_Root));
}

TEST_F(LibraryBrowserTest, SongHandedOverByAPaneOrAPathBecomesTheBrowsedSong)
{
    WriteSong(m_Root / "elsewhere" / "tune.it");
    Write(m_Root / "elsewhere" / "junk.it", 64);
    Write(m_Root / "lib" / "a.wav", 20);
    auto browser = BrowserIn(m_Root / "lib");

    // The extension is right but the content is not a module. The load has to fail before folder
    // or song is replaced.
    EXPECT_FALSE(browser->LoadLibrarySong(zik::FilePath::FromStdPath(m_Root / "elsewhere" / "junk.it")));
    EXPECT_EQ(browser->Folder().ToWide(), FolderText(m_Root / "lib"));
    EXPECT_EQ(browser->Song(), nullptr);

    ASSERT_TRUE(browser->LoadLibrarySong(zik::FilePath::FromStdPath(m_Root / "elsewhere" / "tune.it")));
    EXPECT_EQ(browser->Folder().ToWide(), FolderText(m_Root / "elsewhere"));
    EXPECT_EQ(browser->SongName(), u"tune.it");
    EXPECT_EQ(browser->List(LibraryView::LibraryTree).entries.size(), 4u);

    // A path: a folder is entered, a module file browsed in its folder, a missing path ignored.
    LibraryBrowseResult result = browser->BrowsePath(zik::FilePath::FromStdPath(m_Root / "lib"));
    ASSERT_TRUE(result.ok && result.refreshModuleTree);
    EXPECT_EQ(browser->Folder().ToWide(), FolderText(m_Root / "lib"));
    EXPECT_EQ(browser->Song(), nullptr);
    result = browser->BrowsePath(zik::FilePath::FromStdPath(m_Root / "elsewhere" / "tune.it"));
    // Both trees need a refresh here because the folder changes together with the song.
    ASSERT_TRUE(result.ok && result.refreshModuleTree && result.refreshLibraryTree);
    EXPECT_EQ(browser->List(LibraryView::LibraryTree).rootText, u"tune.it");
    result = browser->BrowsePath(zik::FilePath::FromStdPath(m_Root / "nothing"));
    // Unlike Browse with a missing name, a missing path is no error: the result is ok with both
    // refresh flags off, and the browsed song stays.
    EXPECT_TRUE(result.ok);
    EXPECT_FALSE(result.refreshModuleTree || result.refreshLibraryTree);
    EXPECT_EQ(browser->SongName(), u"tune.it");
}

TEST_F(LibraryBrowserTest, RefreshKeepsTheCaretWhileTheFolderStays)
{
    Write(m_Root / "lib" / "a.wav", 20);
    Write(m_Root / "lib" / "b.wav", 20);
    Write(m_Root / "lib" / "sub" / "c.wav", 20);
    Write(m_Root / "lib" / "sub" / "b.wav", 20);
    auto browser = BrowserIn(m_Root / "lib");
    // The first listing of a folder ignores the caret, as there was no earlier listing of it. The
    // identical call on the next line finds b.wav and selects it.
    EXPECT_EQ(browser->List(LibraryView::LibraryTree, u"b.wav").selected, -1);
    EXPECT_EQ(Selected(browser->List(LibraryView::LibraryTree, u"b.wav")), u"b.wav");
    ASSERT_TRUE(browser->Browse(u"sub", false).ok);
    // The library tree does not show "..": it selects nothing, and the caret of the old folder is not carried.
    EXPECT_EQ(browser->List(LibraryView::LibraryTree, u"b.wav").selected, -1);
}

} // namespace
