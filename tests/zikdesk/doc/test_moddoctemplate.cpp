/*
 * Opens songs by the routes a user or the shell can take: a folder, a single file, a template or
 * example, and a command string. The manager receives the path or command, while the template
 * keeps the list of open documents that the tests count. Side effects are read from the host's
 * lists and from the recorded message boxes. The songs themselves are written to a scratch folder
 * by short-lived documents that the template does not know of.
 */
#include "tests/zikdesk/doc/DocTestSupport.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/doc/ModDocTemplate.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{

struct PluginHost : FakeDocumentHost
{
    bool RegisterPluginLibrary(const zik::FilePath &path) override
    {
        // Accepting the library matters to the folder test: a registered file is not among those
        // reported as unopened.
        registered.push_back(path);
        return true;
    }
    void BringMainWindowToFront() override { raised++; }
    void ActivateDocumentFrame(CModDoc &document) override { activated.push_back(&document); }
    std::vector<zik::FilePath> registered;
    std::vector<CModDoc *> activated;
    int raised = 0;
};

struct TemplateFixture : ::testing::Test
{
    PluginHost host;
    RecordingBoxes boxes;
    ScratchFolder folder;
    // The order of declaration counts: the template needs the host, and the manager needs both.
    CModDocTemplate docTemplate{host};
    CModDocManager manager{docTemplate, host};

    // Changes the host's default type to IT and leaves it so for the rest of the test. It uses
    // EXPECT because the ASSERT macros return without a value and cannot stand in a function that
    // returns a path.
    zik::FilePath SaveSong(const zik::FilePath &path)
    {
        host.settings.defaultDocType = MOD_TYPE_IT;
        CModDoc doc(host);
        EXPECT_TRUE(doc.OnNewDocument());
        EXPECT_TRUE(doc.SaveModule(path, false));
        return path;
    }
};

TEST_F(TemplateFixture, AFolderOpensItsModulesRegistersLibrariesAndReportsTheRest)
{
    std::filesystem::create_directories(folder.Path() / "sub");
    SaveSong(folder.File("a.it"));
    SaveSong(folder.File("sub/b.it"));
    WriteWholeFile(folder.File("notes.txt"), "nothing to play");
    WriteWholeFile(folder.File("sub/effect.so"), "library");

    // Of the four files two open, one is registered and one is left over. There is a single box
    // for the whole folder, not one for each file.
    manager.OpenDocumentFile(zik::FilePath::FromStdPath(folder.Path()), true);
    EXPECT_EQ(docTemplate.DocumentCount(), 2u);
    ASSERT_EQ(host.registered.size(), 1u);
    EXPECT_EQ(host.registered[0], folder.File("sub/effect.so"));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_NE(boxes.boxes[0].text.find(u"notes.txt"), zik::ustring::npos);
}

TEST_F(TemplateFixture, FailureTextsSayWhatHappened)
{
    const zik::FilePath missing = folder.File("gone.it");
    EXPECT_EQ(manager.OpenDocumentFile(missing, true), nullptr);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, u"Unable to open \"" + missing.ToWide() + u"\": file does not exist.");
    // The mask keeps the icon part of the flags, so the choice of buttons does not affect the
    // check.
    EXPECT_EQ(boxes.boxes[0].flags & 0xF0, MessageBoxFlags::IconError);
    ASSERT_FALSE(host.removedRecent.empty());
    // A file that cannot be found is also taken off the list of recent files.
    EXPECT_EQ(host.removedRecent.back(), missing);

    // Each failure says what happened, with the error icon.
    const std::string song = [&]
    {
        SaveSong(folder.File("whole.it"));
        return ReadWholeFile(folder.File("whole.it"));
    }();
    // Guards the cut below: a song of 100 bytes or fewer would be written whole and would not
    // count as damaged.
    ASSERT_GT(song.size(), 100u);
    std::string noise(10240, '\0');
    // A fixed seed gives the same noise on every run. The unsigned arithmetic wraps by definition,
    // and the top byte is taken because the low bits of such a generator repeat after a short
    // period.
    std::uint32_t state = 12345;
    for (char &c : noise)
    {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    struct Case
    {
        const char *name;
        std::string contents;
        const char16_t *reason;
    };
    const Case cases[] = {
        {"empty.it", "", u"the file is empty."},
        {"cut.it", song.substr(0, 100),
         u"the file is damaged or incomplete. Its beginning is that of a module, but its data does not hold together."},
        {"noise.xm", noise, u"the file type was not recognised."},
    };
    for (const Case &c : cases)
    {
        const zik::FilePath path = folder.File(c.name);
        WriteWholeFile(path, c.contents);
        // Emptied for each case, so that the count of one below speaks for this file alone.
        boxes.boxes.clear();
        EXPECT_EQ(manager.OpenDocumentFile(path, true), nullptr) << c.name;
        ASSERT_EQ(boxes.boxes.size(), 1u) << c.name;
        EXPECT_EQ(boxes.boxes[0].text, u"Unable to open \"" + path.ToWide() + u"\": " + c.reason) << c.name;
        EXPECT_EQ(boxes.boxes[0].flags & 0xF0, MessageBoxFlags::IconError) << c.name;
    }
    EXPECT_EQ(docTemplate.DocumentCount(), 0u);
}

TEST_F(TemplateFixture, AFileThatIsOpenAlreadyIsShownInsteadOfOpenedAgain)
{
    const zik::FilePath song = SaveSong(folder.File("song.it"));
    CModDoc *first = manager.OpenDocumentFile(song, true);
    ASSERT_NE(first, nullptr);
    // Opening the song may already have raised the window, so only the increase from here on is
    // checked.
    const int raised = host.raised;
    // The same file by another name of its folder.
    const zik::FilePath again = zik::FilePath::FromStdPath(folder.Path() / "." / "song.it");
    EXPECT_EQ(manager.OpenDocumentFile(again, true), first);
    EXPECT_EQ(docTemplate.DocumentCount(), 1u);
    ASSERT_EQ(host.activated.size(), 1u);
    EXPECT_EQ(host.activated[0], first);
    EXPECT_EQ(host.raised, raised + 1);
    // A new song is never one of them.
    EXPECT_NE(manager.OpenDocumentFile({}, true), first);
}

TEST_F(TemplateFixture, OpenDocumentsAreTrackedUntilTheyClose)
{
    CModDoc *first = manager.OpenDocumentFile({}, true);
    CModDoc *second = manager.OpenDocumentFile({}, true);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->GetTitle(), u"Module1");
    EXPECT_EQ(second->GetTitle(), u"Module2");
    EXPECT_TRUE(docTemplate.DocumentExists(first));
    EXPECT_TRUE(docTemplate.CloseDocument(first));
    EXPECT_FALSE(docTemplate.DocumentExists(first));
    EXPECT_TRUE(docTemplate.DocumentExists(second));
    // A document that is no longer tracked is refused, so closing it twice does no more than
    // return false.
    EXPECT_FALSE(docTemplate.CloseDocument(first));

    const zik::FilePath song = SaveSong(folder.File("song.it"));
    // Saving the song may have added it to the recent files already; after this the single entry
    // has to come from opening it.
    host.recent.clear();
    CModDoc *opened = manager.OpenDocumentFile(song, true);
    ASSERT_NE(opened, nullptr);
    ASSERT_EQ(host.recent.size(), 1u);
    EXPECT_EQ(host.recent[0], song);
}

TEST_F(TemplateFixture, ExamplesAndTemplatesOpenWithoutAFileName)
{
    const zik::FilePath song = SaveSong(folder.File("Demo Song.it"));
    // The flag chooses between the two: true opens an example, titled after its file without the
    // extension, and false starts a new song from a template.
    CModDoc *example = docTemplate.OpenFromTemplate(song, true);
    ASSERT_NE(example, nullptr);
    // Without a path the new document is not tied to the source file, so saving it does not
    // silently replace that file.
    EXPECT_TRUE(example->GetPathName().empty());
    EXPECT_EQ(example->GetTitle(), u"Demo Song");

    host.settings.defaultArtist = u"someone";
    CModDoc *fromTemplate = docTemplate.OpenFromTemplate(song, false);
    ASSERT_NE(fromTemplate, nullptr);
    EXPECT_TRUE(fromTemplate->GetPathName().empty());
    // The example used up no number, so the first song made from a template is still Module1.
    EXPECT_EQ(fromTemplate->GetTitle(), u"Module1");
    EXPECT_EQ(fromTemplate->GetSoundFile().m_CreatedWithVersion, 0x01300005u);
    EXPECT_EQ(fromTemplate->GetSoundFile().m_Artist, u"someone");
}

TEST(DDECommand, VerbAndArgumentAreTakenApart)
{
    struct Case
    {
        const char16_t *command, *verb, *argument;
    };
    // The verb keeps its upper and lower case, empty brackets give an empty argument, and a
    // doubled opening bracket or missing parentheses are tolerated. "print" is taken apart like
    // the rest; refusing it is left to OnDDECommand.
    for (const Case &c : {Case{u"[open(\"x\")]", u"open", u"x"}, Case{u"[Edit(\"/a b/c.it\")]", u"Edit", u"/a b/c.it"},
                          Case{u"[open()]", u"open", u""}, Case{u"[[New]", u"New", u""},
                          Case{u"[print(\"x\")]", u"print", u"x"}})
    {
        const DDECommand parsed = ParseDDECommand(c.command);
        EXPECT_EQ(parsed.verb, c.verb) << zik::FilePath(c.command).ToNative();
        EXPECT_EQ(parsed.argument, c.argument) << zik::FilePath(c.command).ToNative();
    }
}

TEST_F(TemplateFixture, ShellCommandsOpenFilesAndMakeNewSongs)
{
    const zik::FilePath song = SaveSong(folder.File("x.it"));
    // The verb is matched regardless of case, as the upper-case EDIT below shows.
    EXPECT_TRUE(manager.OnDDECommand(u"[open(\"" + song.ToWide() + u"\")]"));
    // The same file again is the open document, shown.
    EXPECT_TRUE(manager.OnDDECommand(u"[EDIT(\"" + song.ToWide() + u"\")]"));
    EXPECT_EQ(docTemplate.DocumentCount(), 1u);
    EXPECT_EQ(host.activated.size(), 1u);
    EXPECT_GE(host.raised, 2);
    // Opening needs a file name and is refused without one, while New needs no argument.
    EXPECT_FALSE(manager.OnDDECommand(u"[open()]"));
    EXPECT_FALSE(manager.OnDDECommand(u"[print(\"" + song.ToWide() + u"\")]"));
    EXPECT_FALSE(manager.OnDDECommand(u""));
    EXPECT_TRUE(manager.OnDDECommand(u"[New]"));
    EXPECT_EQ(docTemplate.DocumentCount(), 2u);
}

} // namespace
