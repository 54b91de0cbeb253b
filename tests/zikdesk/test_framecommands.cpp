// The main frame's own commands: the setup sheet, help, the example and template menus, sound banks and the
// maker's pages.
#include "tests/zikdesk/PlaybackFixture.h"

#include "zikdesk/dialogs/ScriptedUserInteraction.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/mainwnd/ModTreeBar.h"
#include "zikdesk/mainwnd/SetupSheet.h"
#include "zikdesk/views/PaneFramework.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

using namespace PlaybackTest;

namespace
{

// Each service the frame asks for is replaced by a lambda that records its arguments in a member,
// so a test runs a menu command through the router and then reads those members. Folder paths are
// copied into the services by MakeFrame and must be set before it; m_Chosen and m_UrlsOpen are
// read when a service is called and may be changed at any time.
class FrameCommandsTest : public SettingsFolder
{
protected:
    void SetUp() override
    {
        SettingsFolder::SetUp();
        // Both paths end in a slash because tests append names to them directly, as in `m_Program
        // + "ExampleSongs"`. Neither folder is created here; a test makes the ones it needs.
        m_Program = zik::FilePath::FromStdPath(Folder() / "program/");
        m_Config = zik::FilePath::FromStdPath(Folder() / "config/");
    }
    void TearDown() override
    {
        // A test that never called MakeFrame has no frame. Otherwise the frame goes before the
        // base class tears down, since it was given a bare pointer to the settings.
        if (m_Frame)
        {
            m_Frame->Shutdown();
            m_Frame.reset();
        }
        SettingsFolder::TearDown();
    }
    // Call it once per test: a second call would replace the frame without its Shutdown. Files
    // that the menus should list are put in place before it.
    CMainFrame &MakeFrame()
    {
        CMainFrame::Services services;
        services.settings = m_Settings.get();
        services.programFolder = m_Program;
        services.configFolder = m_Config;
        // The attempt is recorded before the answer is chosen, so a refused file shows up in
        // m_Templates as well. Any name containing "bad" plays a file that can't be loaded.
        services.openTemplate = [this](const zik::FilePath &path, bool isExample) {
            m_Templates.emplace_back(path, isExample);
            return path.NamePart().ToWide().find(u"bad") == zik::ustring::npos;
        };
        // Behaves like a user who picks one file and presses OK: whatever the list held is
        // replaced by m_Chosen, and the start folder is kept for checking.
        services.showOpenModulesDialog = [this](std::vector<zik::FilePath> &files, const zik::FilePath &start) {
            m_DialogStarts.push_back(start);
            files = {m_Chosen};
            return true;
        };
        // Recorded so that a test can prove this path was not taken.
        services.openDocument = [this](const zik::ustring &file) {
            m_Opened.push_back(file);
            return true;
        };
        // Refuses exactly one name, so a test can mix good and bad banks in one selection.
        services.addSoundBank = [this](const zik::FilePath &path) {
            m_Banks.push_back(path);
            return path.NamePart().ToWide() != u"broken.sf2";
        };
        services.openUrl = [this](const QUrl &url) {
            m_Urls.push_back(url);
            return m_UrlsOpen;
        };
        m_Frame = std::make_unique<CMainFrame>(std::move(services));
        m_Frame->Initialize();
        return *m_Frame;
    }
    // Names depend only on the index (song0.it, song1.it, ...), so two folders filled this way
    // hold files of the same names.
    void MakeFiles(const std::filesystem::path &folder, int count)
    {
        std::filesystem::create_directories(folder);
        for (int i = 0; i < count; i++)
            std::ofstream(folder / ("song" + std::to_string(i) + ".it")) << "x";
    }
    // Titles are compared with their "&" shortcut marks, so "&Help" matches and "Help" does not.
    // Gives null when no menu has the title.
    QMenu *TopMenu(const QString &title) const
    {
        for (QAction *top : m_Frame->menuBar()->actions())
        {
            if (top->text() == title)
                return top->menu();
        }
        return nullptr;
    }
    // The popup that took the place of an item of the menu.
    static QMenu *Popup(QMenu *menu, const QString &title)
    {
        // The check for a submenu passes over a plain item with the same text. The menu itself
        // must not be null.
        for (QAction *action : menu->actions())
        {
            if (action->menu() && action->text() == title)
                return action->menu();
        }
        return nullptr;
    }
    // Separators are left out, so sizes and back() speak of real entries.
    static std::vector<QAction *> Items(QMenu *menu)
    {
        std::vector<QAction *> items;
        for (QAction *action : menu->actions())
        {
            if (!action->isSeparator())
                items.push_back(action);
        }
        return items;
    }

    zik::FilePath m_Program, m_Config;
    std::unique_ptr<CMainFrame> m_Frame;
    // The flag is true for an example and false for a template.
    std::vector<std::pair<zik::FilePath, bool>> m_Templates;
    std::vector<zik::FilePath> m_DialogStarts;
    std::vector<zik::ustring> m_Opened;
    // What the open dialog answers.
    zik::FilePath m_Chosen = zik::FilePath(u"/songs/chosen.it");
    std::vector<zik::FilePath> m_Banks;
    std::vector<QUrl> m_Urls;
    // What openUrl answers; false plays a desktop that can't open addresses.
    bool m_UrlsOpen = true;
};

TEST_F(FrameCommandsTest, ExampleAndTemplateMenusListAtMostFiftyFilesThenBrowse)
{
    // One file more than the limit of 50. The menu then has 50 files plus "Browse...", 51 items,
    // with the ids ExampleFirst + 0 to + 49 for the files and + 50 for "Browse...".
    MakeFiles(Folder() / "program/ExampleSongs", 51);
    // Templates only in the configuration folder.
    MakeFiles(Folder() / "config/TemplateModules", 2);
    // Qt takes a single "&" in a menu text as a shortcut mark, so the name has to appear with the
    // sign doubled.
    std::ofstream(Folder() / "config/TemplateModules/rock & roll.it") << "x";
    // A folder among the files: two songs and "rock & roll.it" make the three entries expected
    // below, and this one must not be counted.
    std::filesystem::create_directories(Folder() / "config/TemplateModules/a folder");
    CMainFrame &frame = MakeFrame();

    ASSERT_EQ(frame.GetExampleFiles().size(), 50u);
    QMenu *examples = Popup(TopMenu("&Help"), "&Example Modules");
    ASSERT_NE(examples, nullptr);
    std::vector<QAction *> items = Items(examples);
    ASSERT_EQ(items.size(), 51u);
    EXPECT_EQ(items.back()->text(), QString("Browse..."));
    EXPECT_EQ(items.back()->data().toUInt(), MenuCommand::ExampleFirst + 50);

    ASSERT_EQ(frame.GetTemplateFiles().size(), 3u) << "files only";
    QMenu *templates = Popup(frame.GetFileMenu(), "Open &Template");
    ASSERT_NE(templates, nullptr);
    EXPECT_EQ(frame.GetFileMenu()->actions().indexOf(templates->menuAction()), 2) << "in the item's place";
    bool escaped = false;
    for (QAction *item : Items(templates))
        escaped = escaped || item->text() == "rock && roll.it";
    EXPECT_TRUE(escaped);

    // An example keeps its title; "Browse..." starts in the examples folder and makes a song from what was chosen,
    // as the listed entries do, never opening the file itself for saving over.
    ASSERT_TRUE(frame.GetRouter().Execute(MenuCommand::ExampleFirst + 3));
    ASSERT_EQ(m_Templates.size(), 1u);
    // The offset in the command id is the index in the list, so + 3 has to hand over the fourth
    // file.
    EXPECT_EQ(m_Templates[0].first, frame.GetExampleFiles()[3]);
    EXPECT_TRUE(m_Templates[0].second);
    // Set before the command runs, because the dialog service answers with it at once. A file
    // other than index 3 tells this step from the one before.
    m_Chosen = frame.GetExampleFiles()[7];
    ASSERT_TRUE(frame.GetRouter().Execute(MenuCommand::ExampleFirst + 50));
    ASSERT_EQ(m_DialogStarts.size(), 1u);
    EXPECT_EQ(m_DialogStarts[0], m_Program + zik::FilePath(u"ExampleSongs"));
    ASSERT_EQ(m_Templates.size(), 2u);
    EXPECT_EQ(m_Templates[1].first, m_Chosen);
    EXPECT_TRUE(m_Templates[1].second);
    EXPECT_TRUE(m_Opened.empty());
    ASSERT_TRUE(frame.GetRouter().Execute(MenuCommand::TemplateFirst));
    EXPECT_FALSE(m_Templates.back().second) << "a template becomes a new song";
}

TEST_F(FrameCommandsTest, ModuleListsSeeEachFolderOnceAndNoFolderAsAnEmptyGreyItem)
{
    MakeFiles(Folder() / "program/ExampleSongs", 2);
    // The same folder given as both program and configuration folder yields its 2 files once, not
    // 4 entries.
    EXPECT_EQ(CMainFrame::ListModuleFolder(m_Program, m_Program, u"ExampleSongs/", 50).size(), 2u);
    MakeFiles(Folder() / "config/ExampleSongs", 3);
    // 2 + 3 = 5, although song0.it and song1.it exist in both folders: files are told apart by
    // their full path, not by name.
    EXPECT_EQ(CMainFrame::ListModuleFolder(m_Program, m_Config, u"ExampleSongs/", 50).size(), 5u);
    // The limit applies to both folders together: 4 of the 5 files, not up to 4 from each.
    EXPECT_EQ(CMainFrame::ListModuleFolder(m_Program, m_Config, u"ExampleSongs/", 4).size(), 4u);

    CMainFrame &frame = MakeFrame();
    // No TemplateModules folder exists in this test, so the menu gets its placeholder.
    QMenu *templates = Popup(frame.GetFileMenu(), "Open &Template");
    ASSERT_NE(templates, nullptr);
    const std::vector<QAction *> items = Items(templates);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->text(), QString("No items found"));
    // The menu is never popped up here, so the signal Qt sends before showing one is emitted by
    // hand, and the enabled state is read after it.
    emit templates->aboutToShow();
    EXPECT_FALSE(items[0]->isEnabled());
}

TEST_F(FrameCommandsTest, AListedFileThatIsGoneOrUnreadableIsReported)
{
    MakeFiles(Folder() / "program/ExampleSongs", 1);
    // This file stays on disk but the fixture's openTemplate refuses it, which leads to the "can't
    // be read" message. The other file is deleted to get the "does not exist" message.
    std::ofstream(Folder() / "program/ExampleSongs/bad.it") << "x";
    ScriptedUserInteraction boxes;
    CMainFrame &frame = MakeFrame();
    ASSERT_EQ(frame.GetExampleFiles().size(), 2u);
    for (std::size_t i = 0; i < 2; i++)
    {
        // The listing order is not assumed: the name decides which of the two cases an index
        // stands for.
        const zik::FilePath path = frame.GetExampleFiles()[i];
        if (path.NamePart().ToWide() == u"bad.it")
            frame.GetRouter().Execute(MenuCommand::ExampleFirst + static_cast<std::uint32_t>(i));
        else
        {
            // Deleted after the frame has listed it, so the menu command still points at a path
            // that is gone.
            std::filesystem::remove(path.ToStdPath());
            frame.GetRouter().Execute(MenuCommand::ExampleFirst + static_cast<std::uint32_t>(i));
        }
    }
    ASSERT_EQ(boxes.boxes.size(), 2u);
    std::vector<zik::ustring> texts = {boxes.boxes[0].text, boxes.boxes[1].text};
    // The boxes come in listing order, so they are sorted longest first. The "can't be read"
    // ending is 10 characters longer than "does not exist", while bad.it is only 2 shorter than
    // song0.it, which puts it at index 0.
    std::sort(texts.begin(), texts.end(), [](const zik::ustring &a, const zik::ustring &b) {
        return a.size() > b.size();
    });
    EXPECT_NE(texts[0].find(u"' exists but can't be read."), zik::ustring::npos);
    EXPECT_NE(texts[1].find(u"' does not exist."), zik::ustring::npos);
    EXPECT_EQ(texts[1].rfind(u"The file '", 0), 0u);
}

TEST(HelpTopic, TheSetupPageShownElseTheActiveEditor)
{
    // The first argument chooses the source: when true the page number counts and the view's class
    // is ignored, when false the other way round.
    EXPECT_EQ(CMainFrame::HelpTopic(true, SetupPage::MIDI, "CViewPattern"), QString("Setup_MIDI.html"));
    EXPECT_EQ(CMainFrame::HelpTopic(true, SetupPage::Paths, ""), QString("Setup_Paths_Auto_Save.html"));
    // A page without a topic gives an empty string and does not fall back to the active view,
    // though one is named here.
    EXPECT_EQ(CMainFrame::HelpTopic(true, 12, "CViewPattern"), QString());
    EXPECT_EQ(CMainFrame::HelpTopic(false, SetupPage::MIDI, "CViewPattern"), QString("Patterns.html"));
    EXPECT_EQ(CMainFrame::HelpTopic(false, 0, "CViewGlobals"), QString("General.html"));
    EXPECT_EQ(CMainFrame::HelpTopic(false, 0, "Something"), QString());
}

TEST_F(FrameCommandsTest, HelpFromTheMidiSetupPageOpensItsPage)
{
    std::filesystem::create_directories(Folder() / "program/Quaviro Manual");
    std::ofstream(Folder() / "program/Quaviro Manual/Setup_MIDI.html") << "<html></html>";
    std::ofstream(Folder() / "program/Quaviro Manual/index.html") << "<html></html>";
    CMainFrame &frame = MakeFrame();

    bool sawSheet = false;
    // The setup command further down does not return until the sheet is closed, so the checks are
    // queued first and run inside the sheet's own event loop. The reject() at their end lets the
    // command return.
    QTimer::singleShot(0, [&] {
        auto *sheet = dynamic_cast<CSetupSheet *>(QApplication::activeModalWidget());
        ASSERT_NE(sheet, nullptr);
        sawSheet = true;
        EXPECT_EQ(sheet->windowTitle(), QString("Quaviro Setup"));
        // Pages are numbered from 0 and Wine is the last, so its index equals the number of tabs
        // when it is absent.
        ASSERT_EQ(sheet->Tabs()->count(), SetupPage::Wine) << "the Wine page shows only under Wine";
        EXPECT_EQ(sheet->Tabs()->tabText(SetupPage::MIDI), QString("MIDI"));
        sheet->Tabs()->setCurrentIndex(SetupPage::MIDI);
        EXPECT_TRUE(frame.IsSetupSheetOpen());
        // A second setup command while it is open opens nothing; help names the page shown.
        frame.GetRouter().Execute(MenuCommand::ViewOptions);
        frame.GetRouter().Execute(MenuCommand::Help);
        sheet->reject();
    });
    frame.GetRouter().Execute(MenuCommand::ViewOptions);
    EXPECT_TRUE(sawSheet);
    EXPECT_FALSE(frame.IsSetupSheetOpen());
    // The page is remembered even though the sheet was closed with reject().
    EXPECT_EQ(SetupPage::LastActive(), SetupPage::MIDI);
    // Exactly one address: it came from the Help command run while the sheet was open.
    ASSERT_EQ(m_Urls.size(), 1u);
    EXPECT_EQ(m_Urls[0], QUrl::fromLocalFile(QString::fromStdString((Folder() / "program/Quaviro Manual/Setup_MIDI.html").string())));

    // Without a topic, the manual's first page; without a manual, an error box that names it.
    frame.GetRouter().Execute(MenuCommand::Help);
    // The last page is still MIDI, but with the sheet closed it no longer decides the topic.
    ASSERT_EQ(m_Urls.size(), 2u);
    EXPECT_TRUE(m_Urls[1].toLocalFile().endsWith("Quaviro Manual/index.html"));
    // Removed while the frame is running, so the manual has to be looked for when Help is run.
    std::filesystem::remove_all(Folder() / "program/Quaviro Manual");
    ScriptedUserInteraction boxes;
    frame.GetRouter().Execute(MenuCommand::Help);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text.rfind(u"Could not find help file:\n", 0), 0u);
    EXPECT_NE(boxes.boxes[0].text.find(u"Quaviro Manual"), zik::ustring::npos);
    // The last page is kept in static state that outlives the frame, so it is put back to the
    // first page for the tests that follow.
    SetupPage::SetLastActive(0);
}

TEST(SetupSheet, PagesStoreTheirChoicesOnlyWhenClosedWithOK)
{
    struct Page final : QWidget, ISetupPage
    {
        Page(QWidget *parent, int &stored) : QWidget(parent), m_Stored(stored) {}
        void OnOK() override { m_Stored++; }
        int &m_Stored;
    };
    int stored = 0;
    // The factory is static state and its lambda refers to a local variable, so it must be cleared
    // before this test returns.
    SetupPage::SetFactory(SetupPage::Update,
                          [&stored](QWidget *parent) -> QWidget * { return new Page(parent, stored); });
    {
        CSetupSheet sheet;
        // The cast proves that the tab holds the page the factory made; without it, a count of 0
        // after reject() would prove nothing.
        EXPECT_TRUE(dynamic_cast<Page *>(sheet.Tabs()->widget(SetupPage::Update)));
        sheet.reject();
    }
    EXPECT_EQ(stored, 0);
    {
        CSetupSheet sheet;
        // The sheet is never shown; accept() alone has to reach the pages' OnOK.
        sheet.accept();
        EXPECT_EQ(sheet.result(), QDialog::Accepted);
    }
    EXPECT_EQ(stored, 1);
    // Clearing the factory ends the use of `stored`, and the next sheet shows that the tab then
    // holds some other widget.
    SetupPage::SetFactory(SetupPage::Update, nullptr);
    CSetupSheet plain;
    EXPECT_FALSE(dynamic_cast<Page *>(plain.Tabs()->widget(SetupPage::Update)));
}

TEST_F(FrameCommandsTest, SoundBanksAreAddedAndAFailureIsToldOnce)
{
    ScriptedUserInteraction dialogs;
    CMainFrame &frame = MakeFrame();
    FileDialogAnswer chosen;
    // The refused bank is in the middle, so the third one being recorded shows that a failure
    // doesn't end the loop.
    chosen.paths = {u"/banks/good.sf2", u"/banks/broken.sf2", u"/banks/other.dls"};
    // Queued before the command, which takes this answer in place of showing a file dialog.
    dialogs.fileAnswers.push_back(chosen);
    ASSERT_TRUE(frame.GetRouter().Execute(MenuCommand::AddSoundBank));
    EXPECT_EQ(m_Banks.size(), 3u) << "every file is tried";
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text, u"At least one selected file was not a valid sound bank.");
    ASSERT_EQ(dialogs.fileRequests.size(), 1u);
    EXPECT_TRUE(dialogs.fileRequests[0].multiSelect);
}

TEST_F(FrameCommandsTest, TheMakersPagesOpenInTheBrowser)
{
    CMainFrame &frame = MakeFrame();
    // The order matters: it makes index 2 the WebResources address checked below.
    for (std::uint32_t id : {MenuCommand::ReportBug, MenuCommand::Website, MenuCommand::WebResources})
        ASSERT_TRUE(frame.GetRouter().Execute(id));
    ASSERT_EQ(m_Urls.size(), 3u);
    for (const QUrl &url : m_Urls)
        EXPECT_EQ(url.scheme(), QString("https"));
    EXPECT_EQ(m_Urls[2].path(), QString("/top_picks"));
}

TEST_F(FrameCommandsTest, WithoutABrowserOrFileManagerTheMenuSaysWhereToGo)
{
    ScriptedUserInteraction dialogs;
    CMainFrame &frame = MakeFrame();
    // Works after the frame is built because the openUrl lambda reads the member on each call.
    m_UrlsOpen = false;
    ASSERT_TRUE(frame.GetRouter().Execute(MenuCommand::Website));
    ASSERT_TRUE(frame.GetRouter().Execute(MenuCommand::ShowSettingsFolder));
    ASSERT_EQ(m_Urls.size(), 2u);
    // The settings folder goes through the same openUrl service as web pages, as a local file
    // address.
    EXPECT_EQ(m_Urls[1], QUrl::fromLocalFile(QString::fromStdU16String(m_Config.ToWide())));
    ASSERT_EQ(dialogs.boxes.size(), 2u);
    EXPECT_EQ(dialogs.boxes[0].text,
              u"No web browser could be started. The address is:\n" + m_Urls[0].toString().toStdU16String());
    // The last character, the slash, is cut off before the search, so the check holds whether or
    // not the message shows it.
    EXPECT_NE(dialogs.boxes[1].text.find(m_Config.ToWide().substr(0, m_Config.ToWide().size() - 1)),
              zik::ustring::npos);
    // The mask keeps bits 4 to 7, where the icon is coded, so other flags in the box do not affect
    // the comparison.
    EXPECT_EQ(dialogs.boxes[1].flags & 0xF0, MessageBoxFlags::IconInformation);

    m_UrlsOpen = true;
    ASSERT_TRUE(frame.GetRouter().Execute(MenuCommand::ShowSettingsFolder));
    // Still the two boxes from before, so the successful call added none.
    EXPECT_EQ(dialogs.boxes.size(), 2u) << "an opened folder needs no word";
}

TEST_F(FrameCommandsTest, TheTreeSplitterStoresItsShareOfTheHeight)
{
    // The share is in 256ths, from 0 to 256. The values fit a height less 3 for the splitter: 200
    // * 256 / (403 - 3) = 128, and back again 128 * 400 / 256 = 200.
    EXPECT_EQ(CModTreeBar::RatioFromPosition(0, 403), 0);
    EXPECT_EQ(CModTreeBar::RatioFromPosition(200, 403), 128);
    // A position beyond the bar stops at the full share instead of growing past 256.
    EXPECT_EQ(CModTreeBar::RatioFromPosition(5000, 403), 256);
    // With the divisor held at 4, 3 * 256 / 4 = 192.
    EXPECT_EQ(CModTreeBar::RatioFromPosition(3, 2), 192) << "a tiny bar divides by at least 4";
    EXPECT_EQ(CModTreeBar::UpperHeight(128, 403), 200);
    // A bar lower than the splitter leaves no room, and the upper part gets 0 rather than a
    // negative height.
    EXPECT_EQ(CModTreeBar::UpperHeight(256, 2), 0);

    CMainFrame &frame = MakeFrame();
    CModTreeBar *tree = frame.GetTreeBar();
    ASSERT_NE(tree, nullptr);
    tree->OnSplitterMoved(0);
    EXPECT_EQ(m_Settings->m_MDITreeRatio.Get(), 0) << "fully up";
    // Far below any real bar, so the result does not depend on the height the bar happens to have
    // here.
    tree->OnSplitterMoved(100000);
    EXPECT_EQ(m_Settings->m_MDITreeRatio.Get(), 256) << "fully down";

    // The View menu's Tree item shows and hides the bar.
    const bool shown = !tree->isHidden();
    ASSERT_TRUE(frame.GetRouter().Execute(MenuCommand::ToggleTree));
    // isHidden() tells the bar's own state; isVisible() would also depend on the frame being on
    // screen.
    EXPECT_EQ(!tree->isHidden(), !shown);
}

} // namespace

namespace
{

// Binary mode keeps the bytes as they are. A file that can't be opened gives an empty string, so
// the searches on it fail as expectations.
std::string ReadAll(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

// The manual the build puts beside the program: every page Help can name is there, every link between its pages
// leads to a page, and the key pages list what the maps bind.
TEST(Manual, EveryTopicHasItsPageAndEveryLinkLeadsToOne)
{
    const std::filesystem::path manual = ZIK_MANUAL_DIR;
    std::vector<QString> topics{QStringLiteral("index.html")};
    // Runs up to and including Wine, so that page needs its topic even where the sheet does not
    // show it.
    for (int page = 0; page <= SetupPage::Wine; page++)
        topics.push_back(CMainFrame::HelpTopic(true, page, ""));
    for (const char *view :
         {ViewClass::Globals, ViewClass::Pattern, ViewClass::Sample, ViewClass::Instrument, ViewClass::Comments})
        topics.push_back(CMainFrame::HelpTopic(false, 0, view));
    for (const QString &topic : topics)
    {
        ASSERT_FALSE(topic.isEmpty());
        EXPECT_TRUE(std::filesystem::is_regular_file(manual / topic.toStdString())) << topic.toStdString();
    }

    // Takes links to plain file names. A "#" or ":" before the closing quote prevents a match,
    // which leaves out web addresses and links to a place within a page.
    const std::regex link(R"re(href="([^"#:]+)")re");
    int pages = 0;
    for (const auto &entry : std::filesystem::directory_iterator(manual))
    {
        if (entry.path().extension() != ".html")
            continue;
        pages++;
        // Kept in a named variable because the regex iterator and its matches point into this
        // string.
        const std::string text = ReadAll(entry.path());
        for (std::sregex_iterator it(text.begin(), text.end(), link), end; it != end; ++it)
            EXPECT_TRUE(std::filesystem::is_regular_file(manual / (*it)[1].str()))
                << entry.path().filename() << " links to " << (*it)[1].str();
    }
    // Without this, an empty folder would pass the loop above with no link looked at.
    EXPECT_GT(pages, int(topics.size()));

    // Made from the maps: the built-in map plays the song on F5, the shipped FastTracker 2 map gives the pattern
    // editor's first note to Z.
    EXPECT_NE(ReadAll(manual / "Keys_Default.html").find("<kbd>F5</kbd>"), std::string::npos);
    const std::string ft2 = ReadAll(manual / "Keys_US_zik-ft2_classic.html");
    EXPECT_NE(ft2.find("<h2>Pattern Context [bottom]</h2>"), std::string::npos);
    EXPECT_NE(ft2.find("<kbd>Z</kbd>"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_regular_file(manual / "Keys_US_zik-it2_classic.html"));
}

// Help with the program's own manual beside it opens its first page.
TEST_F(FrameCommandsTest, HelpOpensTheManualBesideTheProgram)
{
    const std::filesystem::path manual = ZIK_MANUAL_DIR;
    // The manual is looked for inside the program folder, so its parent becomes that folder. This
    // has to come before MakeFrame, and the separator is added because parent_path() leaves none.
    m_Program = zik::FilePath::FromStdPath(manual.parent_path()).WithTrailingSeparator();
    CMainFrame &frame = MakeFrame();
    ScriptedUserInteraction boxes;
    frame.GetRouter().Execute(MenuCommand::Help);
    EXPECT_TRUE(boxes.boxes.empty());
    ASSERT_EQ(m_Urls.size(), 1u);
    EXPECT_EQ(m_Urls[0], QUrl::fromLocalFile(QString::fromStdString((manual / "index.html").string())));
}
