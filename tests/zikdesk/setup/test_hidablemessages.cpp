// The notices the user can switch off, the plain note list of the note choosers, and the input dialog's decimals
// under the user's own separator.

#include "soundlib/Sndfile.h"
#include "tests/settings/MemoryBackend.h"
#include "tests/zikdesk/setup/ModalAnswer.h"
#include "zikdesk/dialogs/InputDlg.h"
#include "zikdesk/dialogs/MsgBoxHidable.h"
#include "zikdesk/dialogs/NoteLists.h"
#include "zikdesk/dialogs/ScriptedUserInteraction.h"
#include "zikdesk/settings/SettingConverters.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QTest>

#include <gtest/gtest.h>

namespace
{

using SetupPageTest::ModalAnswer;

std::uint32_t Flags(SettingsContainer &conf)
{
    return conf.Read<std::uint32_t>(u"Display", u"MsgBoxVisibilityFlags", 0xFFFFFFFFu);
}

TEST(HidableNotice, TickingTheBoxHidesTheNoticeForGood)
{
    zik::test::MemoryBackend backend;
    SettingsContainer conf(&backend);

    // The real box: the sign conversion notice starts unticked; the user ticks it and presses OK.
    QString shown;
    bool startedTicked = true;
    ModalAnswer<CMsgBoxHidable> answer(
        [&](CMsgBoxHidable &box)
        {
            shown = box.Text()->text();
            startedTicked = box.IsTicked();
            QTest::mouseClick(box.TickBox(), Qt::LeftButton, {}, QPoint(6, box.TickBox()->height() / 2));
            box.accept();
        });
    ShowHidableMessageBox(conf, HidableMessage::SignUnsign);
    ASSERT_TRUE(answer.Answered());
    EXPECT_TRUE(shown.startsWith("Press OK to apply signed/unsigned conversion\n"));
    EXPECT_FALSE(startedTicked);
    EXPECT_EQ(Flags(conf), 0xFFFFFFFFu & ~0x4u);

    // From now on the notice stays away; the others still show.
    ScriptedUserInteraction user;
    ShowHidableMessageBox(conf, HidableMessage::SignUnsign);
    EXPECT_TRUE(user.notices.empty());
    // The compatibility export hint offers itself unticked: left so, it keeps showing, for each format.
    ShowHidableMessageBox(conf, HidableMessage::ITCompatibilityExport);
    ShowHidableMessageBox(conf, HidableMessage::XMCompatibilityExport);
    ASSERT_EQ(user.notices.size(), 2u);
    EXPECT_EQ(Flags(conf), 0xFFFFFFFFu & ~0x4u) << "unticked: the hints keep showing";
    // Ticked for one format, it stays away for every format.
    user.noticeAnswers = {true};
    ShowHidableMessageBox(conf, HidableMessage::ITCompatibilityExport);
    EXPECT_EQ(Flags(conf), 0xFFFFFFFFu & ~0x4u & ~0x2u & ~0x8u);
    ShowHidableMessageBox(conf, HidableMessage::XMCompatibilityExport);
    ShowHidableMessageBox(conf, HidableMessage::ITCompatibilityExport);
    EXPECT_EQ(user.notices.size(), 3u);
    // An index outside the table shows nothing.
    ShowHidableMessageBox(conf, 5);
    ShowHidableMessageBox(conf, -1);
    EXPECT_EQ(user.notices.size(), 3u);
}

TEST(NoteChooser, PlainListStopsAtTheLastNote)
{
    QComboBox notes;
    FillNoteComboBox(notes, 1, 200);
    ASSERT_EQ(notes.count(), 120);
    EXPECT_EQ(notes.itemData(0).toInt(), 1);
    EXPECT_EQ(notes.itemText(0), QString::fromStdU16String(CSoundFile::FormatNoteName(1)));
    EXPECT_EQ(notes.itemData(119).toInt(), 120);
    QComboBox some;
    FillNoteComboBox(some, 61, 63);
    EXPECT_EQ(some.count(), 3);
    EXPECT_EQ(some.itemText(0), QString::fromStdU16String(CSoundFile::FormatNoteName(61)));
}

TEST(InputDialogLocale, DecimalsReadTheUsersSeparator)
{
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    {
        CInputDlg dialog(nullptr, QStringLiteral("Factor:"), 0.0, 10.0, 1.5);
        EXPECT_EQ(dialog.Edit().text(), QString("1,5"));
        dialog.show();
        dialog.Edit().selectAll();
        QTest::keyClicks(&dialog.Edit(), QStringLiteral("2,5"));
        QTest::keyClick(&dialog.Edit(), Qt::Key_Return);
        EXPECT_DOUBLE_EQ(dialog.resultAsDouble, 2.5);
    }
    QLocale::setDefault(previous);

    // An empty integer range asks for text: no arrows, the text as typed.
    CInputDlg text(nullptr, QStringLiteral("Name:"), 0, 0, 7);
    EXPECT_EQ(text.GetMode(), CInputDlg::Mode::Text);
    text.show();
    EXPECT_TRUE(text.Spin().isHidden());
    text.Edit().setText(QStringLiteral(" 12 apples"));
    text.accept();
    EXPECT_EQ(text.resultAsString, QString(" 12 apples"));
}

} // namespace
