// A song whose first order plays practically for ever (loops nested in sixteen channels at speed 255): playing from
// a row of the order after it cannot work out the state the song would have there. The program plays from the row
// all the same, and its status bar says that it does so without that state; a later seek that works it out takes
// the notice away.

#include "tests/zikdesk/MainWindowFixture.h"

#include "tests/zikdesk/doc/DocTestSupport.h"
#include "tests/zikdesk/export/ExportTestSupport.h"
#include "zikdesk/app/TrackApp.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/dialogs/ScriptedUserInteraction.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/exportui/ProgramExportServices.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/pattern/ViewPattern.h"
#include "zikdesk/patternpane/CtrlPatterns.h"
#include "zikdesk/patternpane/OrderList.h"
#include "zikdesk/views/ChildFrm.h"
#include "zikdesk/views/PaneFramework.h"

#include <QCheckBox>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

namespace
{

const QString Notice =
    QStringLiteral("The song's state at this row could not be worked out: playing from here without it.");
const QString ExportNotice = QStringLiteral("The song's state where playback stood before the export could not be "
                                            "worked out: it goes on from there without it.");

class SeekGaveUpTest : public zik::test::MainWindowTest
{
protected:
    // Order 0 plays pattern 0, whose loops never let it end; order 1 plays pattern 1, a note on each of its 16 rows.
    std::filesystem::path WriteEndlessFirstOrder()
    {
        const auto path = Folder() / "endless.it";
        FakeDocumentHost host;
        host.settings.defaultDocType = MOD_TYPE_IT;
        CModDoc doc(host);
        EXPECT_TRUE(doc.OnNewDocument());
        CSoundFile &song = doc.GetSoundFile();
        song.m_NumChannels = 32;
        song.m_DefaultSpeed = 255;
        song.m_Patterns.ClearAll();
        EXPECT_TRUE(song.m_Patterns.CreateAt(0, 64));
        EXPECT_TRUE(song.m_Patterns.CreateAt(1, 16));
        Pattern &loops = song.m_Patterns[0];
        for (CHANNELINDEX c = 0; c < 16; c++)
        {
            loops.GetCell(c, c).command = EffectCommand::S3MExtended;
            loops.GetCell(c, c).param = 0xB0;
            loops.GetCell(63 - c, c).command = EffectCommand::S3MExtended;
            loops.GetCell(63 - c, c).param = 0xBF;
        }
        for (std::uint32_t row = 0; row < 64; row++)
        {
            loops.GetCell(row, 16).command = EffectCommand::S3MExtended;
            loops.GetCell(row, 16).param = 0xEF;
        }
        for (std::uint32_t row = 0; row < 16; row++)
            song.m_Patterns[1].GetCell(row, 0).note = static_cast<std::uint8_t>(49 + row);
        // Order 1 itself is quick to render: speed 1 from its first row.
        song.m_Patterns[1].GetCell(0, 1).command = EffectCommand::SetSpeed;
        song.m_Patterns[1].GetCell(0, 1).param = 1;
        song.m_Sequences().assign({0, 1});
        EXPECT_TRUE(doc.SaveModule(zik::FilePath::FromStdPath(path), false));
        return path;
    }

    void OpenSong()
    {
        m_View = Open(WriteEndlessFirstOrder());
        ASSERT_NE(m_View, nullptr);
        QCoreApplication::processEvents();
        m_View->setFocus(Qt::OtherFocusReason);
        m_Pane = dynamic_cast<CCtrlPatterns *>(CChildFrame::GetActiveFrame()->GetPaneHost()->GetCurrentControlDlg());
        ASSERT_NE(m_Pane, nullptr);
    }
    void SetFollowSong(bool on)
    {
        if (m_Pane->FollowSongBox().isChecked() != on)
            QTest::mouseClick(&m_Pane->FollowSongBox(), Qt::LeftButton);
        ASSERT_EQ(m_Pane->FollowSongBox().isChecked(), on);
    }
    void CursorToRow(std::uint32_t row)
    {
        m_View->setFocus(Qt::OtherFocusReason);
        while (m_View->GetCurrentRow() > row)
            QTest::keyClick(m_View, Qt::Key_Up);
        for (int i = 0; i < 64 && m_View->GetCurrentRow() < row; i++)
            QTest::keyClick(m_View, Qt::Key_Down);
        ASSERT_EQ(m_View->GetCurrentRow(), row);
    }
    void ClickOrder(ORDERINDEX order)
    {
        COrderList &list = m_Pane->GetOrderList();
        list.MeasureColumns();
        ASSERT_GT(list.ColumnWidth(), 0);
        const int x = (order - list.GetFirstVisible()) * list.ColumnWidth() + list.ColumnWidth() / 2;
        QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(x, list.viewport()->height() / 2));
        QCoreApplication::processEvents();
    }
    // The first pattern and row the view shows playing once the song renders.
    std::pair<int, std::uint32_t> FirstPlayed()
    {
        for (int block = 0; block < 200 && Frame().GetPlayback().IsPlaying(); block++)
        {
            Render(512);
            if (m_View->GetPlayPattern() != CViewPattern::NoPattern)
                return {m_View->GetPlayPattern(), m_View->GetPlayRow()};
        }
        return {-1, 0};
    }
    void Stop()
    {
        m_View->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(m_View, Qt::Key_Escape);
        QCoreApplication::processEvents();
        ASSERT_FALSE(Frame().GetPlayback().IsPlaying());
    }

    // What the status bar's message pane says.
    QString Message() { return Frame().GetPaneText(0); }

    CViewPattern *m_View = nullptr;
    CCtrlPatterns *m_Pane = nullptr;
};

} // namespace

// Ctrl+F6 (Play Song from Cursor) on row 3 of order 1 plays from there and says that it could not work out the
// song's state; from row 2 of order 0, which it can, the notice goes.
TEST_F(SeekGaveUpTest, PlayFromTheCursorBehindEndlessLoopsSaysSo)
{
    ASSERT_NO_FATAL_FAILURE(OpenSong());
    // The order is chosen without a seek: Follow Song off, the song stopped.
    ASSERT_NO_FATAL_FAILURE(SetFollowSong(false));
    m_Pane->GetOrderList().SelectOrder(1, true);
    ASSERT_EQ(m_View->GetCurrentPattern(), 1);
    ASSERT_NO_FATAL_FAILURE(CursorToRow(3));
    ASSERT_NE(Message(), Notice);

    QTest::keyClick(m_View, Qt::Key_F6, Qt::ControlModifier);
    ASSERT_TRUE(Frame().GetPlayback().IsPlaying());
    EXPECT_EQ(Message(), Notice);
    EXPECT_EQ(FirstPlayed(), (std::pair<int, std::uint32_t>{1, 3}));
    ASSERT_NO_FATAL_FAILURE(Stop());
    EXPECT_EQ(Message(), Notice) << "the notice stays until a seek works the state out";

    m_Pane->GetOrderList().SelectOrder(0, true);
    ASSERT_EQ(m_View->GetCurrentPattern(), 0);
    ASSERT_NO_FATAL_FAILURE(CursorToRow(2));
    QTest::keyClick(m_View, Qt::Key_F6, Qt::ControlModifier);
    ASSERT_TRUE(Frame().GetPlayback().IsPlaying());
    EXPECT_TRUE(Message().isEmpty()) << Message().toStdString();
    EXPECT_EQ(FirstPlayed(), (std::pair<int, std::uint32_t>{0, 2}));
    ASSERT_NO_FATAL_FAILURE(Stop());
}

// A click on order 1 in the order list while the song plays (Follow Song on) moves playback there and says so.
TEST_F(SeekGaveUpTest, AnOrderClickWhilePlayingSaysSo)
{
    ASSERT_NO_FATAL_FAILURE(OpenSong());
    ASSERT_NO_FATAL_FAILURE(SetFollowSong(true));
    m_View->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(m_View, Qt::Key_F5);
    ASSERT_TRUE(Frame().GetPlayback().IsPlaying());
    ASSERT_EQ(FirstPlayed().first, 0);
    ASSERT_NE(Message(), Notice);

    ASSERT_NO_FATAL_FAILURE(ClickOrder(1));
    ASSERT_TRUE(Frame().GetPlayback().IsPlaying());
    EXPECT_EQ(Message(), Notice);
    bool reached = false;
    for (int block = 0; block < 200 && !reached; block++)
    {
        Render(512);
        reached = m_View->GetPlayPattern() == 1;
    }
    EXPECT_TRUE(reached) << "playback went on in order 1";
    ASSERT_NO_FATAL_FAILURE(Stop());
}

// Render to Wave of order 1 from the order list's menu while the song plays from row 3 of order 1: the export renders
// order 1 alone (the list's restart would have taken it into the endless order 0) and puts playback back where it
// stood, which the walk back cannot work out either, and the status bar says so.
TEST_F(SeekGaveUpTest, AnExportThatCannotWalkBackSaysSo)
{
    ASSERT_NO_FATAL_FAILURE(OpenSong());
    ASSERT_NO_FATAL_FAILURE(SetFollowSong(false));
    m_Pane->GetOrderList().SelectOrder(1, true);
    ASSERT_NO_FATAL_FAILURE(CursorToRow(3));
    QTest::keyClick(m_View, Qt::Key_F6, Qt::ControlModifier);
    ASSERT_TRUE(Frame().GetPlayback().IsPlaying());
    ASSERT_EQ(FirstPlayed().first, 1);
    ASSERT_EQ(Message(), Notice);

    auto *services = dynamic_cast<ProgramExportServices *>(IExportServices::Current());
    ASSERT_NE(services, nullptr);
    SettingsContainer &conf = App().GetSettings()->GetContainer();
    services->SetDialog(
        [&](QWidget *, CSoundFile &, ORDERINDEX first, ORDERINDEX last, ORDERINDEX,
            const std::vector<const IEncoderFactory *> &)
        {
            const auto factories = services->Factories();
            EncoderFormatSettings wave(conf, factories[0]->GetDescription());
            wave.Samplerate = 48000;
            wave.Channels = 2;
            wave.Dither = 0;
            wave.Format = exporttest::FormatIndex(factories[0]->GetDescription(), 48000, 2, SampleFormat::Int16);
            conf.Write(SettingPath(u"Export", u"Encoder"), SettingValue(zik::ustring(u"Wave")));
            auto choices = services->StoredChoices(first, last);
            // Should the render run on past order 1, a limit ends it before it fills the disk.
            if (choices)
                choices->lengthLimitSeconds = 10;
            return choices;
        });
    const auto target = Folder() / "order.wav";
    FileDialogAnswer save;
    save.paths = {zik::FilePath::FromStdPath(target).ToWide()};
    User().fileAnswers.push_back(save);

    COrderList &list = m_Pane->GetOrderList();
    list.MeasureColumns();
    const QPoint second((1 - list.GetFirstVisible()) * list.ColumnWidth() + list.ColumnWidth() / 2,
                        list.viewport()->height() / 2);
    ASSERT_EQ(list.OrderAt(second), 1);
    bool rendered = false;
    list.m_MenuRunner = [&](QMenu &menu, QPoint)
    {
        for (QAction *item : menu.actions())
            if (item->text().section(QLatin1Char('\t'), 0, 0) == QStringLiteral("Render to &Wave"))
                rendered = list.OnCommand(item->data().toUInt());
    };
    QTest::mouseClick(list.viewport(), Qt::RightButton, {}, second);
    list.m_MenuRunner = nullptr;
    ASSERT_TRUE(rendered);
    const exporttest::Decoded decoded = exporttest::ReadWithSndfile(Contents(target));
    ASSERT_TRUE(decoded.ok);
    // Order 1's 16 rows at speed 1 and tempo 125: 16 ticks of 20 ms.
    EXPECT_NEAR(double(decoded.info.frames), 16 * 960, 960);
    EXPECT_EQ(Message(), ExportNotice);
}
