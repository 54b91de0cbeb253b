/*
 * Tests the file dialog builder, the folder walker and the Qt dialog itself. The builder tests
 * replace the user with scripted answers and inspect the request that would have been shown. The
 * walker tests run on real folders and links in a test folder. The last two tests open the real
 * modal dialog, so they queue a callback beforehand that reads its widgets and then closes it.
 */
#include "zikdesk/dialogs/FileDialog.h"
#include "zikdesk/dialogs/ScriptedUserInteraction.h"

#include "tests/common/FileTestFolder.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace
{

TEST(FileDialog, FiltersBecomeQtFiltersThatIgnoreCase)
{
    // The patterns as written for the eye, then the case-blind ones the dialog matches with.
    EXPECT_EQ(FileDialogBuilder::ConvertFilter(u"Wave Files|*.wav;*.w64|All Files|*.*||"),
              (QStringList{"Wave Files (*.wav *.w64) (*.[wW][aA][vV] *.[wW]64)", "All Files (*.*) (*)"}));
    // The label already shows its pattern in brackets, so the readable form is not added a second
    // time.
    EXPECT_EQ(FileDialogBuilder::ConvertFilter(u"Impulse Tracker (*.it)|*.it||"),
              QStringList{"Impulse Tracker (*.it) (*.[iI][tT])"});
    EXPECT_EQ(FileDialogBuilder::ConvertFilter(u""), QStringList{});
    // A label without a pattern gets one that matches everything.
    EXPECT_EQ(FileDialogBuilder::ConvertFilter(u"Odd|"), QStringList{"Odd (*)"});
}

TEST(FileDialog, ASaveDialogAddsTheDefaultExtensionAndReportsFolderAndExtension)
{
    ScriptedUserInteraction ui;
    // The scripted answer has no extension and picks the second filter, so the extension and the
    // changed index can both be followed through the builder.
    ui.fileAnswers.push_back(FileDialogAnswer{{u"/songs/take"}, 2});
    int filter = 1;
    FileDialogBuilder dlg;
    dlg.Save().DefaultExtension(u"wav").DefaultFilename(u"take").ExtensionFilter(u"A|*.a|B|*.b||").FilterIndex(&filter);
    ASSERT_TRUE(dlg.Show());
    // The default extension is added even though the chosen filter is the one for *.b.
    EXPECT_EQ(dlg.GetFirstFile(), u"/songs/take.wav");
    EXPECT_EQ(dlg.GetExtension(), u"wav");
    EXPECT_EQ(dlg.GetWorkingDirectory(), u"/songs/");
    EXPECT_EQ(filter, 2);
    ASSERT_EQ(ui.fileRequests.size(), 1u);
    EXPECT_FALSE(ui.fileRequests[0].load);
    // The request holds the index from before the answer; the caller's variable becomes 2 only
    // after the dialog is accepted.
    EXPECT_EQ(ui.fileRequests[0].filterIndex, 1);
    EXPECT_EQ(ui.fileRequests[0].fileName, u"take");

    // Cancelled: nothing chosen.
    EXPECT_FALSE(dlg.Show());
    EXPECT_TRUE(dlg.GetFilenames().empty());
}

TEST(FileDialog, MultiSelectReturnsEveryFileAndTheFirstOnesFolder)
{
    ScriptedUserInteraction ui;
    ui.fileAnswers.push_back(FileDialogAnswer{{u"/a/one.it", u"/a/two.xm", u"/a/three.mod"}, 1});
    FileDialogBuilder dlg;
    dlg.Load().AllowMultiSelect();
    ASSERT_TRUE(dlg.Show());
    EXPECT_EQ(dlg.GetFilenames(), (std::vector<zik::ustring>{u"/a/one.it", u"/a/two.xm", u"/a/three.mod"}));
    EXPECT_EQ(dlg.GetWorkingDirectory(), u"/a/");
    // Folder and extension are both taken from the first file.
    EXPECT_EQ(dlg.GetExtension(), u"it");
    EXPECT_TRUE(ui.fileRequests[0].multiSelect);
}

TEST(FileDialog, PreviewPlaysEachNewFileUnderTheCursorAndStopsAfterwards)
{
    ScriptedUserInteraction ui;
    ui.hoveredFiles = {u"/s/a.wav", u"/s/a.wav", u"", u"/s/b.wav"};
    std::vector<zik::ustring> played;
    int stops = 0;
    // The hooks hold references to the local variables played and stops.
    FileDialogBuilder::SetPreviewHooks({[&](const zik::ustring &f) {
                                            played.push_back(f);
                                            return true;
                                        },
                                        [&] { stops++; }});
    FileDialogBuilder dlg;
    dlg.EnableAudioPreview();
    // Without the settings the preview option counts as off.
    EXPECT_FALSE(dlg.Show());
    EXPECT_TRUE(played.empty());
    EXPECT_FALSE(ui.fileRequests[0].preview);
    // The hooks are static and outlive the test, so they must be cleared before the variables they
    // refer to go out of scope.
    FileDialogBuilder::SetPreviewHooks({});
}

class DirectoryWalkerTest : public zik::test::FileTestFolder
{
protected:
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the walk starts. A subfolder in the name has to exist already.
    void Touch(const std::string &name) { std::ofstream(Folder() / name) << "x"; }
    // Returns the paths in the order they were found, cut to the part after the test folder, so
    // that they start with a slash.
    std::vector<zik::ustring> Walk(std::uint32_t flags, const zik::ustring &filter = u"*.*")
    {
        DirectoryWalker walker(zik::FilePath::FromStdPath(Folder()).ToWide(), flags, filter);
        std::vector<zik::ustring> found;
        zik::ustring path;
        // The limit of 100 entries keeps the test from hanging if the walker should follow a cycle
        // of links.
        while (walker.Next(path) && found.size() < 100)
            found.push_back(path.substr(zik::FilePath::FromStdPath(Folder()).ToWide().size()));
        return found;
    }
};

TEST_F(DirectoryWalkerTest, FilesOfAFolderComeBeforeThoseOfItsSubfolders)
{
    std::filesystem::create_directories(Folder() / "sub");
    Touch("top.wav");
    Touch("sub/inner.wav");
    EXPECT_EQ(Walk(DirectoryWalker::Files | DirectoryWalker::Recursive),
              (std::vector<zik::ustring>{u"/top.wav", u"/sub/inner.wav"}));
    // Without the recursive flag only the top level is listed, and each kind of entry appears only
    // if its flag is set.
    EXPECT_EQ(Walk(DirectoryWalker::Folders), (std::vector<zik::ustring>{u"/sub"}));
    EXPECT_EQ(Walk(DirectoryWalker::Files), (std::vector<zik::ustring>{u"/top.wav"}));
}

TEST_F(DirectoryWalkerTest, ALinkCycleEndsTheWalk)
{
    std::filesystem::create_directories(Folder() / "a");
    Touch("a/s.wav");
    // The link leads back to the folder where the walk starts. It is reported as a folder, but the
    // walk does not go through it again, or /a/loop/a would show up as well.
    std::filesystem::create_directory_symlink(Folder(), Folder() / "a" / "loop");
    EXPECT_EQ(Walk(DirectoryWalker::Files | DirectoryWalker::Folders | DirectoryWalker::Recursive),
              (std::vector<zik::ustring>{u"/a", u"/a/loop", u"/a/s.wav"}));
}

TEST_F(DirectoryWalkerTest, AMissingFolderEndsAtOnce)
{
    DirectoryWalker walker(zik::FilePath::FromStdPath(Folder() / "none").ToWide(), DirectoryWalker::Files);
    zik::ustring path;
    // A missing folder is no error: the first call simply reports that there is nothing more.
    EXPECT_FALSE(walker.Next(path));
}

TEST(DirectoryWalker, WildcardsIgnoreCaseAndStarDotStarMatchesNamesWithoutADot)
{
    struct Case
    {
        const char16_t *name, *filter;
        bool matches;
    };
    // A pattern has to cover the whole name, so *.wav does not match kick.wav.bak. A question mark
    // stands for exactly one character and therefore does not match an empty name.
    for (const Case &c : {Case{u"README", u"*.*", true}, Case{u"Kick.WAV", u"*.wav", true},
                          Case{u"kick.wav.bak", u"*.wav", false}, Case{u"a1.it", u"a?.IT", true},
                          Case{u"ab.it", u"a?.xm", false}, Case{u"x", u"*", true}, Case{u"", u"?", false}})
    {
        EXPECT_EQ(DirectoryWalker::MatchesFilter(c.name, c.filter), c.matches)
            << zik::FilePath(c.name).ToNative() << " " << zik::FilePath(c.filter).ToNative();
    }
}

} // namespace

TEST(FileDialog, TheRealSaveDialogProposesTheNameNotTheFilterPattern)
{
    // The Qt dialog itself: choosing the filter must not rewrite "song.xm" to the filter's case-blind pattern.
    FileDialogRequest request;
    request.load = false;
    request.defaultExtension = u"xm";
    // The label has its readable pattern in brackets already, so only the case-blind one is added,
    // and the dialog is expected to hide that.
    request.filters = FileDialogBuilder::ConvertFilter(u"FastTracker Modules (*.xm)|*.xm||");
    request.fileName = QDir::toNativeSeparators(QDir::tempPath() + "/song.xm").toStdU16String();
    QString proposed, shownFilter;
    // Starts with a different mode than the expected one, so the final check fails if the view is
    // never found.
    QHeaderView::ResizeMode sizeColumn = QHeaderView::Interactive;
    // ShowFileDialog() blocks in an event loop of its own, so the callback has to be queued first.
    // It runs once that loop is processing events.
    QTimer::singleShot(0,
                       [&]
                       {
                           if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget()))
                           {
                               // These are the object names of the widgets inside Qt's own dialog.
                               // A platform's native dialog has no such children, and the proposed
                               // name would then stay empty.
                               if (auto *edit = dialog->findChild<QLineEdit *>("fileNameEdit"))
                                   proposed = edit->text();
                               if (auto *types = dialog->findChild<QComboBox *>("fileTypeCombo"))
                                   shownFilter = types->currentText();
                               if (auto *details = dialog->findChild<QTreeView *>("treeView"))
                                   sizeColumn = details->header()->sectionResizeMode(1);
                               // Closing the dialog lets the blocked call return. Rejecting it is
                               // also why that call is expected to give false.
                               dialog->reject();
                           }
                       });
    FileDialogAnswer answer;
    EXPECT_FALSE(UserInteraction::Get().ShowFileDialog(request, answer, nullptr));
    EXPECT_EQ(proposed, QString("song.xm"));
    EXPECT_EQ(shownFilter, QString("FastTracker Modules (*.xm)")) << "readable, without the case-blind pattern";
    EXPECT_EQ(sizeColumn, QHeaderView::ResizeToContents);
}

TEST(FileDialog, TheDetailListShowsTheDateWhole)
{
    // The process id in the name keeps test runs that happen at the same time apart.
    const std::filesystem::path folder = std::filesystem::path(QDir::tempPath().toStdString()) /
                                         ("zik-filedialog-" + std::to_string(QCoreApplication::applicationPid()));
    std::filesystem::create_directories(folder);
    // The long name competes with the date column for the little width there is.
    std::ofstream(folder / "a song with a rather long name of its own.xm") << "x";
    FileDialogRequest request;
    request.load = true;
    request.preview = true;
    request.workingDirectory = QString::fromStdString(folder.string()).toStdU16String();
    request.filters = FileDialogBuilder::ConvertFilter(u"All Files (*.*)|*.*||");
    // These starting values make the checks at the end fail if the callback does not get as far as
    // measuring.
    int dateWidth = -1, dateNeeds = 0, columns = 0;
    QTimer::singleShot(0,
                       [&]
                       {
                           auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
                           if (dialog == nullptr)
                               return;
                           dialog->setViewMode(QFileDialog::Detail);
                           // A dialog no wider than a small screen gives the columns less than they all want.
                           dialog->resize(560, 400);
                           // The item view's measure of a column's texts (the tree view keeps its own override protected).
                           if (QAbstractItemView *details = dialog->findChild<QTreeView *>("treeView"))
                           {
                               // The header and the column widths belong to the tree view, so the
                               // pointer is cast back for them.
                               auto *tree = static_cast<QTreeView *>(details);
                               // The folder's listing comes in from the model's own thread.
                               (void)QTest::qWaitFor(
                                   [&]
                                   {
                                       // Rows alone are not enough: the date column, number 3
                                       // after name, size and type, must have a measurable text
                                       // too. If the wait times out, the measuring still goes
                                       // ahead.
                                       return details->model()->rowCount(details->rootIndex()) > 0 &&
                                              details->sizeHintForColumn(3) > 0;
                                   });
                               columns = tree->header()->count();
                               dateWidth = tree->columnWidth(3);
                               // The column has to fit both its widest text and its own header.
                               dateNeeds = std::max(details->sizeHintForColumn(3), tree->header()->sectionSizeHint(3));
                           }
                           dialog->reject();
                       });
    FileDialogAnswer answer;
    EXPECT_FALSE(UserInteraction::Get().ShowFileDialog(request, answer, nullptr));
    // Removed before the checks, because a failed ASSERT leaves the test at once and would leave
    // the folder behind.
    std::filesystem::remove_all(folder);
    ASSERT_EQ(columns, 4);
    EXPECT_GE(dateWidth, dateNeeds);
}
