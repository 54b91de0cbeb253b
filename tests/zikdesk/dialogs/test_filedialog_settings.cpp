/*
 * Runs one scripted file dialog with audio preview on and checks which hovered files reach the
 * play hook, how often the stop hook runs, and which of the added places the request carries.
 */
#include "zikdesk/dialogs/FileDialog.h"
#include "zikdesk/dialogs/ScriptedUserInteraction.h"

#include "tests/zikdesk/views/ViewsFixture.h"

#include <gtest/gtest.h>

namespace zik::test
{
namespace
{

using FileDialogSettingsTest = ViewsTest;

TEST_F(FileDialogSettingsTest, PreviewPlaysEachNewFileOnceAndStopsWhenTheDialogCloses)
{
    m_Settings->m_PreviewInFileDialogs = true;
    ScriptedUserInteraction ui;
    // Four hovers give two plays: the second a.wav repeats the file already playing, and the empty
    // name is no file.
    ui.hoveredFiles = {u"/s/a.wav", u"/s/a.wav", u"", u"/s/b.wav"};
    ui.fileAnswers.push_back(FileDialogAnswer{{u"/s/b.wav"}, 1});
    std::vector<zik::ustring> played;
    int stops = 0;
    FileDialogBuilder::SetPreviewHooks({[&](const zik::ustring &f) {
                                            played.push_back(f);
                                            return true;
                                        },
                                        [&] { stops++; }});
    std::filesystem::create_directories(Folder() / "mine");
    FileDialogBuilder dlg;
    dlg.EnableAudioPreview().AddPlace(zik::FilePath::FromStdPath(Folder() / "mine").ToWide()).AddPlace(u"/no/such/dir");
    EXPECT_TRUE(dlg.Show());
    // The hooks hold references to this test's locals, so they are taken out before those locals
    // are gone.
    FileDialogBuilder::SetPreviewHooks({});
    EXPECT_EQ(played, (std::vector<zik::ustring>{u"/s/a.wav", u"/s/b.wav"}));
    EXPECT_EQ(stops, 1);
    ASSERT_EQ(ui.fileRequests.size(), 1u);
    EXPECT_TRUE(ui.fileRequests[0].preview);
    const auto &places = ui.fileRequests[0].places;
    // back() on an empty vector is undefined, so the test has to end here if no place came
    // through.
    ASSERT_FALSE(places.empty());
    EXPECT_EQ(places.back(), zik::FilePath::FromStdPath(Folder() / "mine").ToWide());
    for (const auto &place : places)
        EXPECT_NE(place, u"/no/such/dir");
}

} // namespace
} // namespace zik::test
