// The General page of the options as the user reaches it in the running program: the default format, the new-file
// choice and its templates, the editor options with their descriptions, and what "zikdesk.ini" holds after OK
// and a restart.

#include "soundlib/model/ModType.h"
#include "tests/zikdesk/setup/SetupSheetWindowTest.h"
#include "soundlib/Sndfile.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/pattern/ViewPattern.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/mainwnd/SetupSheet.h"
#include "zikdesk/settings/IniFileSettingsBackend.h"
#include "zikdesk/settings/SettingsContainer.h"
#include "zikdesk/setup/OptionsGeneral.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>
#include <tuple>

namespace
{

// Counts the page's beeps instead of sounding them. The hook is static and shared by every page,
// so it is swapped for the length of one test and put back afterwards.
class OptionsGeneralWindowTest : public zik::test::SetupSheetWindowTest
{
protected:
    void SetUp() override
    {
        SetupSheetWindowTest::SetUp();
        // The old hook is saved before it is overwritten. The new one captures this fixture, so
        // leaving it installed would let a later beep reach a destroyed object.
        m_SavedBeep = COptionsGeneral::BeepHook();
        COptionsGeneral::BeepHook() = [this] { m_Beeps++; };
    }
    void TearDown() override
    {
        // Put back before the base class takes the window down, so nothing during that shutdown
        // counts on this fixture.
        COptionsGeneral::BeepHook() = m_SavedBeep;
        SetupSheetWindowTest::TearDown();
    }

    // Options > Setup with the General page shown; `work` runs on it, then the sheet closes with OK or Cancel.
    void OnGeneralPage(const std::function<void(COptionsGeneral &)> &work, bool ok = true)
    {
        OnSheetPage<COptionsGeneral>(SetupPage::General, work, ok);
    }

    // A key of the settings file as the program left it.
    template <typename T>
    T Stored(const zik::ustring &section, const zik::ustring &key, const T &missing)
    {
        // Opens the file through a backend of its own instead of asking the running program, so it
        // sees what was really written. The caller's `missing` value comes back when the key is
        // not there.
        IniFileSettingsBackend backend(App().GetPaths().m_SettingsFile);
        SettingsContainer conf(&backend);
        return conf.Read<T>(section, key, missing);
    }

    static void Touch(const std::filesystem::path &file)
    {
        // The parent folders are made first, because opening a stream does not create them. The
        // content is a dummy: these files are only listed by name, not loaded as songs.
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << "x";
    }
    std::filesystem::path ProgramTemplates() { return Frame().GetProgramFolder().ToStdPath() / "TemplateModules"; }
    std::filesystem::path ConfigTemplates() { return Frame().GetConfigFolder().ToStdPath() / "TemplateModules"; }

    // Clicks near the left edge, at half height. A radio button reacts only over its mark and
    // text, and the centre of a wide one can lie beyond both.
    static void Click(QAbstractButton *button) { QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2)); }
    // Picks an entry as a user would. setCurrentIndex() does not emit activated(), so that is sent
    // by hand for code that listens to it. This overload would hide the base class's Choose() for
    // menu commands, hence the using-declaration below.
    static void Choose(QComboBox *combo, const QString &text)
    {
        const int index = combo->findText(text);
        // A text that is not in the list gives -1. The ASSERT returns from this helper only, so
        // the calling test goes on with its selection unchanged.
        ASSERT_GE(index, 0) << text.toStdString();
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }
    using MainWindowTest::Choose;

    int m_Beeps = 0;
    std::function<void()> m_SavedBeep;
};

TEST_F(OptionsGeneralWindowTest, TheChoicesAreStoredAndSurviveARestart)
{
    ASSERT_NE(Open(WriteSong("general.xm")), nullptr);
    // A type the list does not offer.
    Frame().GetSettings().m_DefaultModType = ModTypeSetting{MOD_TYPE_MTM};
    // 2 stands for starting from a template, shown by radio button 1403; 0 stands for the fixed
    // format, shown by 1401.
    Frame().GetSettings().m_DefaultNewFileAction = 2;
    OnGeneralPage(
        [&](COptionsGeneral &page)
        {
            auto *formats = page.Control<QComboBox>(1201);
            // MTM is not among the entries, so the list falls back to MOD instead of showing
            // nothing.
            EXPECT_EQ(formats->currentText(), QString("MOD"));
            EXPECT_TRUE(page.Control<QRadioButton>(1403)->isChecked());
            // Choosing a format means new files take it.
            Choose(formats, "XM");
            EXPECT_TRUE(page.Control<QRadioButton>(1401)->isChecked());

            auto *artist = page.Control<QLineEdit>(1101);
            artist->setFocus();
            artist->selectAll();
            QTest::keyClicks(artist, "Jo Composer");

            auto *options = page.Control<QListWidget>(2072);
            ASSERT_EQ(options->count(), 28);
            auto *description = page.Control<QLabel>(1301);
            EXPECT_TRUE(description->text().startsWith("When this option is enabled, notes entered"));
            // Making a row current changes the description only; its option changes through the
            // check state set below.
            options->setCurrentRow(5);
            EXPECT_EQ(options->item(5)->text(), QString("Display rows in hex"));
            EXPECT_TRUE(description->text().startsWith("With this option enabled, row numbers"));
            // "Play new notes while recording" (0x1) off, "Display rows in hex" (0x80) on.
            options->item(0)->setCheckState(Qt::Unchecked);
            options->item(5)->setCheckState(Qt::Checked);
        });
    const std::uint32_t flags = Frame().GetSettings().m_PatternSetup.Get();
    // The start value ends in 0x55, with 0x1 set and 0x80 clear. Both are flipped, so the low byte
    // becomes 0xD4 and the mask 0x81 leaves 0x80.
    EXPECT_EQ(flags & 0x81u, 0x80u);
    EXPECT_EQ(flags & ~0x81u, 0xD7037155u & ~0x81u) << "the other options keep their bits";

    // The values are read after a restart, so they must have reached the file and not just the
    // settings in memory.
    Restart();
    EXPECT_EQ(Stored<zik::ustring>(u"Misc", u"DefaultArtist", u""), u"Jo Composer");
    EXPECT_EQ(Stored<zik::ustring>(u"Misc", u"DefaultModType", u""), u"xm");
    // Choosing XM moved the radio button, so the stored action went from 2 to 0. The fallback of
    // -1 would reveal a missing key.
    EXPECT_EQ(Stored<std::int32_t>(u"Misc", u"DefaultNewFileAction", -1), 0);
    EXPECT_EQ(Stored<std::uint32_t>(u"Pattern Editor", u"PatternSetup", 0u), flags);
    EXPECT_EQ(m_Beeps, 0);
}

TEST_F(OptionsGeneralWindowTest, TheTemplateChoiceWithoutATemplateFallsBackToTheFixedFormat)
{
    ASSERT_NE(Open(WriteSong("notemplate.xm")), nullptr);
    // Both sources of a template have to be empty for this case: the stored setting here and the
    // edit field on the page.
    Frame().GetSettings().m_DefaultTemplate = zik::FilePath();
    OnGeneralPage(
        [&](COptionsGeneral &page)
        {
            page.Control<QComboBox>(1202)->setEditText("");
            Click(page.Control<QRadioButton>(1403));
            // The radio button keeps the user's choice while the page is open; the beep and the
            // fall back to 0 come with OK.
            EXPECT_TRUE(page.Control<QRadioButton>(1403)->isChecked());
        });
    EXPECT_EQ(m_Beeps, 1);
    EXPECT_EQ(Frame().GetSettings().m_DefaultNewFileAction.Get(), 0);
}

TEST_F(OptionsGeneralWindowTest, TemplatesOfBothFoldersAreOfferedAndBrowsedInTheProgramFolder)
{
    ASSERT_NE(Open(WriteSong("templates.xm")), nullptr);
    Touch(ConfigTemplates() / "mine.it");
    Touch(ProgramTemplates() / "sub" / "theirs.xm");
    Touch(ProgramTemplates() / "plain.it");
    // The trailing separator lets a file name be appended directly, and it is also the form the
    // page passes as the working directory.
    const zik::ustring base = zik::FilePath::FromStdPath(ProgramTemplates()).WithTrailingSeparator().ToWide();
    const zik::ustring nested = zik::FilePath::FromStdPath(ProgramTemplates() / "sub" / "theirs.xm").ToWide();
    // The answers are used in the order they are queued: the first browse gets the file in the
    // subfolder, the second the one directly in the folder.
    FileDialogAnswer inSubfolder, directly;
    inSubfolder.paths = {nested};
    directly.paths = {base + u"plain.it"};
    User().fileAnswers = {inSubfolder, directly};
    // Taken as the starting count, so the checks below concern only requests made by the page.
    const std::size_t asked = User().fileRequests.size(); // opening the song asked too

    OnGeneralPage(
        [&](COptionsGeneral &page)
        {
            auto *templates = page.Control<QComboBox>(1202);
            EXPECT_GE(templates->findText("mine.it"), 0);
            // Entries are named relative to their template folder, which keeps a file in a
            // subfolder apart from one of the same name above it.
            EXPECT_GE(templates->findText("sub/theirs.xm"), 0);
            EXPECT_GE(templates->findText("plain.it"), 0);

            // A bare name is looked for among the program's templates.
            templates->setFocus();
            templates->lineEdit()->selectAll();
            QTest::keyClicks(templates->lineEdit(), "bare.it");
            // Typing a template name is enough to select the template choice, with no click on the
            // radio button.
            EXPECT_TRUE(page.Control<QRadioButton>(1403)->isChecked());
            page.Control<QPushButton>(1001)->click();
            ASSERT_EQ(User().fileRequests.size(), asked + 1);
            EXPECT_EQ(User().fileRequests.back().fileName, base + u"bare.it");
            EXPECT_EQ(templates->currentText().toStdU16String(), nested) << "a subfolder shows the full path";

            // Nothing typed and nothing stored: the dialog starts in the program's templates.
            Frame().GetSettings().m_DefaultTemplate = zik::FilePath();
            // The field and the stored setting are both cleared, since either could supply a
            // starting name for the dialog.
            templates->setEditText("");
            page.Control<QPushButton>(1001)->click();
            ASSERT_EQ(User().fileRequests.size(), asked + 2);
            EXPECT_EQ(User().fileRequests.back().fileName, u"");
            EXPECT_EQ(User().fileRequests.back().workingDirectory, base);
            EXPECT_EQ(templates->currentText(), QString("plain.it")) << "directly in the folder: the name alone";

            // A cancelled dialog changes nothing.
            page.Control<QPushButton>(1001)->click();
            // Both queued answers are used up, so this third request counts as cancelled and the
            // earlier name stays.
            EXPECT_EQ(templates->currentText(), QString("plain.it"));
        });
    // A file directly in the folder is stored by its bare name, the same text the field showed.
    EXPECT_EQ(Frame().GetSettings().m_DefaultTemplate.Get(), zik::FilePath(u"plain.it"));
    EXPECT_EQ(Frame().GetSettings().m_DefaultNewFileAction.Get(), 2);
    EXPECT_EQ(m_Beeps, 0);
}

TEST_F(OptionsGeneralWindowTest, ATemplateInASubfolderIsWhatTheNextNewFileStartsFrom)
{
    // The open song is an IT with 8 rows and the template an XM with 16, so a new song that took
    // its shape from the open one could not pass the checks at the end.
    CViewPattern *view = Open(WriteSong("first.it", {MOD_TYPE_IT, 8, true}));
    ASSERT_NE(view, nullptr);
    const auto target = ProgramTemplates() / "sub" / "tpl.xm";
    std::filesystem::create_directories(target.parent_path());
    // A real song is copied here, because this template will be loaded; copy_file() needs the
    // folder made on the line before.
    std::filesystem::copy_file(WriteSong("tpl.xm", {MOD_TYPE_XM, 16, true}), target);
    FileDialogAnswer answer;
    answer.paths = {zik::FilePath::FromStdPath(target).ToWide()};
    User().fileAnswers = {answer};
    // Browsing is the only action taken, so the template choice checked next must have been
    // selected by the page itself.
    OnGeneralPage([&](COptionsGeneral &page) { page.Control<QPushButton>(1001)->click(); });
    ASSERT_EQ(Frame().GetSettings().m_DefaultNewFileAction.Get(), 2);
    ASSERT_EQ(Frame().GetSettings().m_DefaultTemplate.Get(), zik::FilePath::FromStdPath(target));

    // Ctrl+N in the pattern view.
    view->activateWindow();
    view->setFocus();
    QApplication::processEvents();
    // Native key codes go along with the Qt keys, and the key events carry both.
    constexpr quint32 NativeLeftCtrl = 37, NativeN = 57;
    // The keys go down and up in the order of a real shortcut, Ctrl held around N. The final
    // release reports no modifier, as Ctrl is up by then. The int() casts give all four tuples one
    // type, which the braced list requires.
    for (const auto &[type, key, mods, native] :
         {std::tuple{QEvent::KeyPress, int(Qt::Key_Control), Qt::ControlModifier, NativeLeftCtrl},
          std::tuple{QEvent::KeyPress, int(Qt::Key_N), Qt::ControlModifier, NativeN},
          std::tuple{QEvent::KeyRelease, int(Qt::Key_N), Qt::ControlModifier, NativeN},
          std::tuple{QEvent::KeyRelease, int(Qt::Key_Control), Qt::NoModifier, NativeLeftCtrl}})
    {
        QKeyEvent event(type, key, mods, native, 0, 0, QString());
        QApplication::sendEvent(view, &event);
    }
    QApplication::processEvents();
    CModDoc *made = ActiveDocument();
    ASSERT_NE(made, nullptr);
    // Type and row count both come from the template, which shows that the file was loaded and not
    // just its format taken over.
    EXPECT_EQ(made->GetSoundFile().GetType(), MOD_TYPE_XM);
    EXPECT_EQ(made->GetSoundFile().m_Patterns[0].GetNumRows(), 16u);
}

TEST_F(OptionsGeneralWindowTest, CancelKeepsTheStoredChoices)
{
    ASSERT_NE(Open(WriteSong("cancel.xm")), nullptr);
    // Read before the sheet opens, so the comparison does not depend on what the default artist
    // is.
    const zik::ustring artist = Frame().GetSettings().m_DefaultArtist.Get();
    OnGeneralPage(
        [&](COptionsGeneral &page)
        {
            // Two different kinds of control are changed, so that Cancel has both a typed text and
            // a list choice to throw away.
            page.Control<QLineEdit>(1101)->setText("Someone Else");
            Choose(page.Control<QComboBox>(1201), "S3M");
        },
        false);
    EXPECT_EQ(Frame().GetSettings().m_DefaultArtist.Get(), artist);
    // The test has not set this itself: IT is the format in force before the sheet opened, and the
    // choice of S3M must not replace it.
    EXPECT_EQ(Frame().GetSettings().m_DefaultModType.Get().type, MOD_TYPE_IT);
}

} // namespace
