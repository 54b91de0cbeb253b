// File > Save As with a name whose extension belongs to another module format: the song is not written under a
// name that says it is something else.

#include "tests/zikdesk/MainWindowFixture.h"

#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/mainwnd/MainFrm.h"

#include <gtest/gtest.h>

#include <filesystem>

using zik::test::MainWindowTest;

TEST_F(MainWindowTest, SaveAsWithAnotherFormatsExtensionSavesUnderTheSongsOwn)
{
    SongShape shape;
    shape.type = MOD_TYPE_IT;
    ASSERT_NE(Open(WriteSong("song.it", shape)), nullptr);
    CModDoc *doc = ActiveDocument();
    ASSERT_NE(doc, nullptr);
    const auto saveAs = [&](const char *name, MessageBoxResult answer)
    {
        FileDialogAnswer chosen;
        chosen.paths = {zik::FilePath::FromStdPath(Folder() / name).ToWide()};
        User().fileAnswers.push_back(chosen);
        User().boxAnswers = {answer};
        User().boxes.clear();
        ASSERT_TRUE(Choose(MenuCommand::FileSaveAs));
    };

    // Declined: nothing is written, the song keeps its name.
    saveAs("mysong.xm", MessageBoxResult::No);
    ASSERT_EQ(User().boxes.size(), 1u);
    EXPECT_EQ(User().boxes[0].text, u"The name \"mysong.xm\" says XM, but this song is in the IT format.\n\n"
                                    u"Save it as \"mysong.it\" instead?");
    EXPECT_EQ(User().boxes[0].flags & 0xF, MessageBoxFlags::YesNo);
    EXPECT_FALSE(std::filesystem::exists(Folder() / "mysong.xm"));
    EXPECT_FALSE(std::filesystem::exists(Folder() / "mysong.it"));
    EXPECT_EQ(doc->GetPathName(), zik::FilePath::FromStdPath(Folder() / "song.it"));

    // Taken: the IT data goes into "mysong.it".
    saveAs("mysong.xm", MessageBoxResult::Yes);
    EXPECT_FALSE(std::filesystem::exists(Folder() / "mysong.xm"));
    ASSERT_TRUE(std::filesystem::exists(Folder() / "mysong.it"));
    EXPECT_EQ(Contents(Folder() / "mysong.it").substr(0, 4), "IMPM");
    EXPECT_EQ(doc->GetPathName(), zik::FilePath::FromStdPath(Folder() / "mysong.it"));

    // Over an existing file the question says so; the song's own extension and names of no module format pass.
    saveAs("song.mod", MessageBoxResult::No);
    ASSERT_EQ(User().boxes.size(), 1u);
    EXPECT_NE(User().boxes[0].text.find(u"The file of that name is replaced."), zik::ustring::npos);
    for (const char *name : {"again.IT", "notes.backup"})
    {
        saveAs(name, MessageBoxResult::No);
        EXPECT_TRUE(User().boxes.empty()) << name;
        EXPECT_TRUE(std::filesystem::exists(Folder() / name)) << name;
    }
}
