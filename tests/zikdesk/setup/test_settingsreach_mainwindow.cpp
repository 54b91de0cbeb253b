// Settings the setup sheet stores reach what they control in the running program, without a restart: new songs'
// highlights, the FLAC writer's compression level, the main toolbar's flat buttons, an edit on the Advanced page
// against the page that also stores its key, and the keyboard scheme chosen in the first run's welcome dialog.

#include "soundlib/Sndfile.h"
#include "tests/soundlib/ExtensionBytes.h"
#include "tests/zikdesk/setup/SetupSheetWindowTest.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/dialogs/InputDlg.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/keys/InputHandler.h"
#include "zikdesk/mainwnd/MainToolBar.h"
#include "zikdesk/setup/OptionsAdvanced.h"
#include "zikdesk/setup/OptionsColors.h"
#include "zikdesk/setup/OptionsGeneral.h"
#include "zikdesk/setup/OptionsSampleEditor.h"
#include "zikdesk/update/WelcomeDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace
{

constexpr std::uint32_t NewXM = 32772; // File > New > XM

class SettingsReachTest : public zik::test::SetupSheetWindowTest
{
protected:
    static void Type(QLineEdit *edit, const QString &text)
    {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }

    // File > New > XM; the new document once its window is the active one.
    CModDoc *NewXMSong()
    {
        CModDoc *before = ActiveDocument();
        if (!Choose(NewXM) || !QTest::qWaitFor([&] { return ActiveDocument() != before; }))
            return nullptr;
        return ActiveDocument();
    }

    // The General page's option of that name ticked or cleared, then OK.
    void SetGeneralOption(const QString &name, bool on)
    {
        OnSheetPage<COptionsGeneral>(
            SetupPage::General,
            [&](COptionsGeneral &page)
            {
                const auto found = page.Control<QListWidget>(2072)->findItems(name, Qt::MatchExactly);
                ASSERT_EQ(found.size(), 1) << name.toStdString();
                found[0]->setCheckState(on ? Qt::Checked : Qt::Unchecked);
            },
            true);
    }

    std::vector<QToolButton *> MainToolbarButtons()
    {
        std::vector<QToolButton *> buttons;
        for (QToolButton *button : Frame().GetMainToolBar()->findChildren<QToolButton *>(Qt::FindDirectChildrenOnly))
        {
            if (button->defaultAction() != nullptr && !button->defaultAction()->isSeparator())
                buttons.push_back(button);
        }
        return buttons;
    }
};

TEST_F(SettingsReachTest, NewSongsTakeTheDisplayPagesHighlights)
{
    OnSheetPage<COptionsColors>(
        SetupPage::Display,
        [](COptionsColors &page)
        {
            Type(page.Control<QLineEdit>(2226), QStringLiteral("8"));
            Type(page.Control<QLineEdit>(2227), QStringLiteral("-2"));
            EXPECT_EQ(page.Control<QLineEdit>(2227)->text(), QStringLiteral("2")) << "no minus sign to be typed";
        },
        true);
    CModDoc *doc = NewXMSong();
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->GetSoundFile().GetType(), MOD_TYPE_XM);
    EXPECT_EQ(doc->GetSoundFile().m_DefaultRowsPerMeasure, 8u);
    EXPECT_EQ(doc->GetSoundFile().m_DefaultRowsPerBeat, 2u);

    // 0 stands for the default of each.
    OnSheetPage<COptionsColors>(
        SetupPage::Display,
        [](COptionsColors &page)
        {
            Type(page.Control<QLineEdit>(2226), QStringLiteral("0"));
            Type(page.Control<QLineEdit>(2227), QStringLiteral("0"));
        },
        true);
    doc = NewXMSong();
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->GetSoundFile().m_DefaultRowsPerBeat, 4u);
    EXPECT_EQ(doc->GetSoundFile().m_DefaultRowsPerMeasure, 16u);
}

TEST_F(SettingsReachTest, TheSamplesPagesFlacLevelReachesTheSampleWriter)
{
    // Half a second of a chord with a little noise: something that each level packs differently.
    CSoundFile song;
    song.InitializeForType(MOD_TYPE_IT);
    Sample &sample = song.m_Samples[1];
    sample.ResetToDefaults(MOD_TYPE_IT);
    sample.m_Flags |= SampleFlag::SixteenBit;
    sample.m_Length = 24000;
    ASSERT_NE(sample.AllocateData(), 0u);
    std::uint32_t noise = 1;
    for (std::uint32_t i = 0; i < sample.m_Length; i++)
    {
        noise = noise * 1103515245u + 12345u;
        const double t = i / 48000.0;
        sample.GetSample16()[i] = static_cast<std::int16_t>(
            9000 * std::sin(2 * M_PI * 220 * t) + 7000 * std::sin(2 * M_PI * 277 * t) + int((noise >> 16) % 64) - 32);
    }
    song.m_NumSamples = 1;

    std::string files[2];
    for (const int level : {0, 8})
    {
        OnSheetPage<COptionsSampleEditor>(
            SetupPage::Samples, [&](COptionsSampleEditor &page) { page.Control<QSlider>(1501)->setValue(level); },
            true);
        std::ostringstream out;
        ASSERT_TRUE(song.SaveFLACSample(1, out));
        files[level == 0 ? 0 : 1] = out.str();
    }
    EXPECT_NE(files[0], files[1]);
    EXPECT_LT(files[1].size(), files[0].size()) << "level 8 packs tighter";
    for (const std::string &file : files)
    {
        CSoundFile decoded;
        decoded.InitializeForType(MOD_TYPE_IT);
        zik::FileCursor cursor = CursorOver(file);
        ASSERT_TRUE(decoded.ReadFLACSample(1, cursor));
        ASSERT_EQ(decoded.m_Samples[1].m_Length, sample.m_Length);
        EXPECT_TRUE(std::equal(sample.GetSample16(), sample.GetSample16() + sample.m_Length,
                               decoded.m_Samples[1].GetSample16()));
    }
}

TEST_F(SettingsReachTest, TheMainToolbarFollowsFlatButtons)
{
    const bool flat = (Frame().GetSettings().m_PatternSetup.Get() & 0x100) != 0;
    ASSERT_FALSE(MainToolbarButtons().empty());
    for (QToolButton *button : MainToolbarButtons())
        EXPECT_EQ(button->autoRaise(), flat) << button->defaultAction()->text().toStdString();
    SetGeneralOption(QStringLiteral("Flat Buttons"), !flat);
    for (QToolButton *button : MainToolbarButtons())
        EXPECT_EQ(button->autoRaise(), !flat) << button->defaultAction()->text().toStdString();
}

TEST_F(SettingsReachTest, EnterOnTheAdvancedPageEditsTheRowAndTheEditOutlivesTheSheetsOK)
{
    Frame().GetSettings().m_RowSpacing = 16u;
    OnSheetPage<COptionsAdvanced>(
        SetupPage::Advanced,
        [&](COptionsAdvanced &page)
        {
            page.Control<QLineEdit>(1101)->setText(QStringLiteral("pattern editor.rowspacing="));
            QTreeWidgetItem *row = page.Row(SettingPath(u"Pattern Editor", u"RowSpacing"));
            ASSERT_NE(row, nullptr);
            page.List()->setCurrentItem(row);
            // With the focus on "&Save now", Enter edits the row instead of pressing the sheet's OK.
            QPushButton *save = page.Control<QPushButton>(1001);
            save->setFocus();
            OnNextModal<CInputDlg>(
                [](CInputDlg &dialog)
                {
                    dialog.Edit().setText(QStringLiteral("12"));
                    dialog.accept();
                });
            QTest::keyClick(save, Qt::Key_Return);
            EXPECT_TRUE(Answered());
            EXPECT_TRUE(page.isVisible()) << "the sheet stays open";
            EXPECT_EQ(row->text(2), QStringLiteral("12"));
        },
        true);
    // The Display page, which shows the same key, wrote what it showed (16) at OK; the later edit wins.
    EXPECT_EQ(Frame().GetSettings().m_RowSpacing.Get(), 12u);
}

TEST_F(SettingsReachTest, TheWelcomeDialogsSchemeBecomesTheBindings)
{
    // A FastTracker 2 map that plays the song from the start on F7.
    const std::filesystem::path folder = App().GetPaths().m_PackageFolder.ToStdPath() / "extraKeymaps";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "US_zik-ft2_classic.zkb") << "version:1\n0:1029:0:118:1\n";
    const KeyCombo f7(0, ModNone, 118, kKeyEventDown);
    ASSERT_NE(InputHandler::Instance()->GetKeyCommands().GetKey(kcPlaySongFromStart, 0), f7);

    // What start-up runs on the first run (the fixture's parts stay quiet there).
    Parts().ProgramParts::ShowWelcome(Frame());
    WelcomeDlg *welcome = Frame().findChild<WelcomeDlg *>();
    ASSERT_NE(welcome, nullptr);
    QComboBox *schemes = welcome->KeymapList();
    ASSERT_GE(schemes->findText(QStringLiteral("FastTracker 2")), 0);
    EXPECT_LT(schemes->findText(QStringLiteral("Impulse Tracker")), 0) << "its file did not ship";
    schemes->setCurrentIndex(schemes->findText(QStringLiteral("FastTracker 2")));
    welcome->AutoUpdateBox()->setChecked(false);
    welcome->OkButton()->click();

    const KeyCommandSet &active = InputHandler::Instance()->GetKeyCommands();
    ASSERT_EQ(active.GetKeyListSize(kcPlaySongFromStart), 1);
    EXPECT_EQ(active.GetKey(kcPlaySongFromStart, 0), f7);
    EXPECT_TRUE(MenuItem(MenuCommand::PlayFromStart)->text().endsWith(QStringLiteral("\tF7")))
        << MenuItem(MenuCommand::PlayFromStart)->text().toStdString();
    // Kept for the next start.
    Restart();
    EXPECT_EQ(InputHandler::Instance()->GetKeyCommands().GetKey(kcPlaySongFromStart, 0), f7);
}

} // namespace
