// Edits on the Advanced page to keys the settings object keeps in its own members (colours, effects, chords, Zxx
// macros, recent files, folders): the sheet's OK saves those members right after the page wrote the container, so
// the edit must be in the member by then, and it must still be there after the program starts again.

#include "tests/zikdesk/setup/SetupSheetWindowTest.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/dialogs/InputDlg.h"
#include "zikdesk/setup/OptionsAdvanced.h"

#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>

namespace
{

class AdvancedKeptTest : public zik::test::SetupSheetWindowTest
{
protected:
    struct Edit
    {
        SettingPath path;
        QString text;
    };

    // Types each value into its row as the user does: the row selected, Enter, the value, OK.
    void EditOnAdvancedPage(const std::vector<Edit> &edits, bool ok)
    {
        OnSheetPage<COptionsAdvanced>(
            SetupPage::Advanced,
            [&](COptionsAdvanced &page)
            {
                for (const Edit &edit : edits)
                {
                    QTreeWidgetItem *row = page.Row(edit.path);
                    ASSERT_NE(row, nullptr) << QString::fromStdU16String(edit.path.ToDottedString()).toStdString();
                    page.List()->setCurrentItem(row);
                    const QString text = edit.text;
                    OnNextModal<CInputDlg>(
                        [text](CInputDlg &dialog)
                        {
                            dialog.Edit().setText(text);
                            dialog.accept();
                        });
                    QTest::keyClick(page.List(), Qt::Key_Return);
                    EXPECT_TRUE(Answered());
                    EXPECT_EQ(row->text(2), text);
                }
            },
            ok);
    }

    QString Stored(const SettingPath &path)
    {
        const SettingState *state = Frame().GetSettings().GetContainer().Find(path);
        return state ? QString::fromStdU16String(state->value.FormatAsString()) : QStringLiteral("(none)");
    }
};

TEST_F(AdvancedKeptTest, EditsOfKeysKeptInMembersOutliveOKAndARestart)
{
    // A song opened puts a recent file into the list, so that its row exists.
    ASSERT_NE(Open(WriteSong("first.xm")), nullptr);
    const std::filesystem::path other = WriteSong("second.xm");
    const std::filesystem::path songs = Folder() / "songs";
    std::filesystem::create_directories(songs);
    ChordRecord chord;
    chord.key = 5;
    chord.notes = {3, 6, ChordRecord::NoNote};
    const std::vector<Edit> edits = {
        {{u"Display", u"Color05"}, QStringLiteral("1193046")},
        {{u"Effects", u"XBassDepth"}, QStringLiteral("3")},
        {{u"Effects", u"EQ_User2"}, {}},
        {{u"Chords", u"C-1"}, QString::number(chord.Pack())},
        {{u"Zxx Macros", u"Z80"}, QStringLiteral("F0F001FF")},
        {{u"Recent File List", u"File0"}, QString::fromStdString(other.string())},
        {{u"Paths", u"Songs_Directory"}, QString::fromStdString(songs.string() + "/")},
    };
    // An equaliser preset is typed as the hex digits the page shows: the first band's gain (byte 12) becomes
    // 16 or 17.
    std::vector<Edit> typed = edits;
    QString preset = Stored(typed[2].path);
    ASSERT_GE(preset.size(), 26);
    const std::uint32_t gain = preset.mid(24, 2) == QStringLiteral("10") ? 17 : 16;
    preset.replace(24, 2, QString::number(gain, 16));
    typed[2].text = preset;

    const auto checkMembers = [&](const char *when)
    {
        SCOPED_TRACE(when);
        AppSettings &settings = Frame().GetSettings();
        EXPECT_EQ(settings.m_Colors[5], 0x123456u);
        EXPECT_EQ(settings.m_BassSettings.depth, 3u);
        EXPECT_EQ(settings.m_EqUserPresets[1].gains[0], gain);
        EXPECT_EQ(settings.m_Chords[12], chord);
        ASSERT_FALSE(settings.m_RecentFiles.empty());
        EXPECT_EQ(settings.m_RecentFiles[0], zik::FilePath::FromStdPath(other));
        EXPECT_EQ(settings.m_SongsFolder.GetDefault(), zik::FilePath::FromStdPath(songs.string() + "/"));
        for (const Edit &edit : typed)
            EXPECT_EQ(Stored(edit.path), edit.text) << QString::fromStdU16String(edit.path.ToDottedString()).toStdString();
    };
    EditOnAdvancedPage(typed, true);
    checkMembers("after OK");
    Restart();
    checkMembers("after a restart");
}

TEST_F(AdvancedKeptTest, AnEditSurvivesCancelAndTheMembersOtherChanges)
{
    // A colour the program changed since the last save is not lost by an edit of another one.
    Frame().GetSettings().m_Colors[7] = 0x010203;
    EditOnAdvancedPage({{{u"Display", u"Color06"}, QStringLiteral("65280")}}, false);
    EXPECT_EQ(Frame().GetSettings().m_Colors[6], 0x00FF00u);
    EXPECT_EQ(Frame().GetSettings().m_Colors[7], 0x010203u);
    Restart();
    EXPECT_EQ(Frame().GetSettings().m_Colors[6], 0x00FF00u);
    EXPECT_EQ(Frame().GetSettings().m_Colors[7], 0x010203u);
}

} // namespace
