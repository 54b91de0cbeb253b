// The channel manager: its modes, reordering, removal and the stored states, on a module document.

#include "soundlib/model/AudioCriticalSection.h"
#include "tests/zikdesk/doc/DocTestSupport.h"
#include "zikdesk/general/ChannelManagerDlg.h"
#include "zikdesk/general/ChannelManagerModel.h"

#include <QPaintEvent>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace
{

class ChannelManagerTest : public ::testing::Test
{
protected:
    // Builds a song whose channels are named "a", "b", "c" and so on, so that a single character
    // tells where a channel went after a rearrangement. The letters run out after 26 channels; the
    // tests here use nine at most.
    void Make(MODTYPE type, CHANNELINDEX channels)
    {
        host.settings.defaultDocType = type;
        doc.OnNewDocument();
        CSoundFile &song = doc.GetSoundFile();
        song.m_NumChannels = channels;
        for (CHANNELINDEX c = 0; c < channels; c++)
        {
            // Clears the whole field, so that the one letter written next is followed by a
            // terminating zero and nothing is left of an earlier name.
            std::memset(song.m_ChannelSettings[c].name, 0, sizeof(song.m_ChannelSettings[c].name));
            song.m_ChannelSettings[c].name[0] = static_cast<char>('a' + c);
        }
    }
    // Reads the first letter of each name in the song's present order. After an Apply this gives
    // the old channels in their new places: "b" in front means that old channel 1 is now channel
    // 0.
    std::vector<char> Names() const
    {
        std::vector<char> names;
        for (CHANNELINDEX c = 0; c < doc.GetSoundFile().GetNumChannels(); c++)
            names.push_back(doc.GetSoundFile().m_ChannelSettings[c].name[0]);
        return names;
    }
    std::vector<CHANNELINDEX> Muted() const
    {
        std::vector<CHANNELINDEX> muted;
        for (CHANNELINDEX c = 0; c < doc.GetSoundFile().GetNumChannels(); c++)
        {
            if (doc.IsChannelMuted(c))
                muted.push_back(c);
        }
        return muted;
    }

    RecordingBoxes boxes;
    // The document is constructed with this host and must not outlive it, so the host comes first.
    FakeDocumentHost host;
    CModDoc doc{host};
    ChannelManagerModel model;
};

using M = ChannelManagerModel;

TEST_F(ChannelManagerTest, SoloingAChannelMutesTheOthersAndSoloingAgainRemovesIt)
{
    Make(MOD_TYPE_IT, 6);
    // BeginDrag starts a new gesture. The two solo clicks are two gestures, while the four presses
    // of the right drag further down share one. The last argument of Press is the mouse button, 1
    // for left and 2 for right.
    model.BeginDrag();
    model.Press(doc, M::kSoloMute, 2, 1);
    EXPECT_TRUE(doc.IsChannelSolo(2));
    EXPECT_EQ(Muted(), (std::vector<CHANNELINDEX>{0, 1, 3, 4, 5}));
    model.BeginDrag();
    model.Press(doc, M::kSoloMute, 2, 1);
    EXPECT_FALSE(doc.IsChannelSolo(2));

    // A right drag that starts on an unmuted channel mutes every channel it passes.
    for (CHANNELINDEX c = 0; c < 6; c++)
        doc.MuteChannel(c, false);
    // Channel 3 is muted beforehand to show that the first channel decides for the whole drag. If
    // each channel were toggled by itself, 3 would come out unmuted and the result would be 1, 2,
    // 4.
    doc.MuteChannel(3, true);
    model.BeginDrag();
    for (CHANNELINDEX c : {1, 2, 3, 4})
        model.Press(doc, M::kSoloMute, c, 2);
    EXPECT_EQ(Muted(), (std::vector<CHANNELINDEX>{1, 2, 3, 4}));
}

TEST_F(ChannelManagerTest, ModeButtonsActOnTheSelectedChannels)
{
    Make(MOD_TYPE_IT, 4);
    model.Select(1, true);
    model.Select(2, true);
    model.ModeButton(doc, M::kSoloMute, false);
    EXPECT_TRUE(doc.IsChannelSolo(1) && doc.IsChannelSolo(2));
    EXPECT_EQ(Muted(), (std::vector<CHANNELINDEX>{0, 3}));
    // The button has ended the selection, which is why the channels are selected anew before each
    // of the next presses.
    EXPECT_FALSE(model.IsSelected(1));

    model.Select(0, true);
    model.Select(3, true);
    model.ModeButton(doc, M::kRecordSelect, true);
    // With true as the last argument the button works on the second record group. The first press
    // puts channels 0 and 3 into group 2, and the same press again takes them out, back to 0.
    EXPECT_EQ(doc.GetChannelRecordGroup(0), 2);
    model.Select(0, true);
    model.Select(3, true);
    model.ModeButton(doc, M::kRecordSelect, true);
    EXPECT_EQ(doc.GetChannelRecordGroup(3), 0);

    model.Select(1, true);
    model.ModeButton(doc, M::kPlugins, true);
    EXPECT_TRUE(doc.IsChannelNoFx(1));
    // The switch has to reach the play state too, not just the document's answer, because the flag
    // is kept for the channel being played.
    EXPECT_TRUE(doc.GetSoundFile().m_PlayState.channels[1].flags & ChannelFlag::BypassPlugins);

    // "Remove" marks, "Cancel All" unmarks and keeps the selection.
    model.Select(2, true);
    model.ModeButton(doc, M::kReorderRemove, false);
    EXPECT_TRUE(model.IsRemoved(2));
    model.Select(2, true);
    model.ModeButton(doc, M::kReorderRemove, true);
    EXPECT_FALSE(model.IsRemoved(2));
    EXPECT_TRUE(model.IsSelected(2));

    // Everything selected and then inverted must leave nothing selected. The loop runs over 128
    // indices although the song has 4 channels, so a selection left behind past the song's end
    // would show up as well.
    model.SelectAll();
    model.InvertSelection();
    for (CHANNELINDEX c = 0; c < 128; c++)
        ASSERT_FALSE(model.IsSelected(c)) << c;
}

TEST_F(ChannelManagerTest, DroppingSelectedChannelsReordersAndApplyRearrangesTheSong)
{
    Make(MOD_TYPE_IT, 8);
    model.Select(1, true);
    model.Select(4, true);
    // Drops the selection at position 0 of 8. Channels 1 and 4 are taken out and go in front in
    // their own order, and the others close up behind them: 0, 2, 3, 5, 6, 7.
    model.MoveSelectedTo(0, 8);
    std::vector<CHANNELINDEX> shown;
    // Up to Apply only the model's order has changed. ChannelAt turns a position on screen into
    // the song's channel number.
    for (int p = 0; p < 8; p++)
        shown.push_back(model.ChannelAt(p));
    EXPECT_EQ(shown, (std::vector<CHANNELINDEX>{1, 4, 0, 2, 3, 5, 6, 7}));
    ASSERT_TRUE(model.Apply(doc));
    EXPECT_EQ(Names(), (std::vector<char>{'b', 'e', 'a', 'c', 'd', 'f', 'g', 'h'}));
    EXPECT_TRUE(doc.IsModified());
    // The song itself now has the new order, so the model goes back to position 0 showing channel
    // 0. Keeping the old order would make a second Apply rearrange the song again.
    EXPECT_EQ(model.ChannelAt(0), 0);
}

TEST_F(ChannelManagerTest, RemovingAChannelShiftsTheStoredStates)
{
    Make(MOD_TYPE_IT, 8);
    for (int mode = M::kSoloMute; mode <= M::kPlugins; mode++)
    {
        for (int p = 0; p < 8; p++)
            model.SetStoredState(M::Mode(mode), p, std::uint16_t(10 * mode + p));
    }
    model.BeginDrag();
    model.Press(doc, M::kReorderRemove, 1, 2);
    EXPECT_TRUE(model.IsRemoved(1));
    ASSERT_TRUE(model.Apply(doc));
    EXPECT_EQ(doc.GetSoundFile().GetNumChannels(), 7);
    EXPECT_EQ(Names(), (std::vector<char>{'a', 'c', 'd', 'e', 'f', 'g', 'h'}));
    for (int mode = M::kSoloMute; mode <= M::kPlugins; mode++)
    {
        EXPECT_EQ(model.StoredState(M::Mode(mode), 0), 10 * mode);
        // With channel 1 gone, each later state moves down by one: slot 1 holds what slot 2 had,
        // 10 * mode + 2, and slot 6 holds what slot 7 had, 10 * mode + 7.
        for (int p = 1; p <= 6; p++)
            EXPECT_EQ(model.StoredState(M::Mode(mode), p), 10 * mode + p + 1) << mode << " " << p;
        // Slot 7 lies past the end of the seven channels that are left. Nothing moves into it, so
        // it keeps its old value, which now stands in slot 6 too.
        EXPECT_EQ(model.StoredState(M::Mode(mode), 7), 10 * mode + 7);
    }
    // The mark must go with the channel. Index 1 now belongs to the old channel 2, which the next
    // Apply would otherwise remove.
    EXPECT_FALSE(model.IsRemoved(1));
}

TEST_F(ChannelManagerTest, StoreAndRestore)
{
    Make(MOD_TYPE_IT, 4);
    doc.MuteChannel(1, true);
    doc.SetChannelSolo(2, true);
    // In this mode a stored 1 means muted and a stored 2 means solo, as the next two checks show.
    model.Store(doc, M::kSoloMute);
    EXPECT_EQ(model.StoredState(M::kSoloMute, 1), 1);
    EXPECT_EQ(model.StoredState(M::kSoloMute, 2), 2);
    doc.MuteChannel(1, false);
    doc.SetChannelSolo(2, false);
    // Channel 3 was unmuted when the states were stored. Muting it now shows that Restore also
    // clears what was set since, and does not merely set the stored flags again.
    doc.MuteChannel(3, true);
    model.Restore(doc, M::kSoloMute);
    EXPECT_EQ(Muted(), (std::vector<CHANNELINDEX>{1}));
    EXPECT_TRUE(doc.IsChannelSolo(2));
}

TEST_F(ChannelManagerTest, ChannelSwitchesWaitForTheAudioThread)
{
    // The audio thread changes the same flag words; a switch made while it renders waits until it is done.
    Make(MOD_TYPE_IT, 4);
    // The flags are atomic because two threads use them: calling says that the inner thread is
    // about to switch channels, released that the outer one is about to give up the lock, and
    // sawRelease keeps what the inner thread found after its switches.
    std::atomic<bool> calling = false, released = false, sawRelease = false;
    std::thread audio(
        [&]
        {
            // The lock is taken before the inner thread starts, so none of the switches can run
            // ahead of it.
            AudioCriticalSection lock;
            std::thread gui(
                [&]
                {
                    calling = true;
                    doc.MuteChannel(1, true);
                    doc.SetChannelSolo(2, true);
                    doc.SetChannelNoFx(3, true);
                    doc.SetChannelSurround(0, true);
                    // Read after the last switch has returned. Had the switches gone through
                    // without waiting, this would normally still be false.
                    sawRelease = released.load();
                });
            while (!calling)
                std::this_thread::yield();
            // Gives the inner thread plenty of turns in which a switch that does not wait would
            // finish while the lock is still held.
            for (int i = 0; i < 1000; i++)
                std::this_thread::yield();
            // Set before the lock is released. In the other order the inner thread could wait
            // correctly, wake up and still read false.
            released = true;
            lock.Release();
            // Joined only after the release: the inner thread needs the lock to finish, so joining
            // while holding it would hang both.
            gui.join();
        });
    audio.join();
    EXPECT_TRUE(sawRelease);
    EXPECT_TRUE(doc.IsChannelMuted(1) && doc.IsChannelSolo(2) && doc.IsChannelNoFx(3));
}

TEST_F(ChannelManagerTest, TheWindowLaysOutEightButtonsARow)
{
    // Nine channels fill one row of eight and put one button into a second row. Position 9 has a
    // rectangle in that row but no channel, hence the -1 for its centre.
    Make(MOD_TYPE_IT, 9);
    CChannelManagerDlg &manager = CChannelManagerDlg::GetInstance();
    manager.Show(doc);
    EXPECT_TRUE(manager.IsVisibleWindow());
    EXPECT_EQ(manager.Rows(), 2);
    const QRect first = manager.ButtonRect(0), ninth = manager.ButtonRect(8);
    EXPECT_EQ(manager.ButtonFromPoint(first.center()), 0);
    EXPECT_EQ(manager.ButtonFromPoint(ninth.center()), 8);
    EXPECT_EQ(manager.ButtonFromPoint(manager.ButtonRect(9).center()), -1);

    // A left click in mode 0 solos the channel under the mouse; the tab selects the mode.
    QTest::mouseClick(&manager, Qt::LeftButton, Qt::NoModifier, manager.ButtonRect(2).center());
    EXPECT_TRUE(doc.IsChannelSolo(2));
    manager.Tabs().setCurrentIndex(3);
    EXPECT_EQ(manager.Mode(), M::kReorderRemove);
    EXPECT_EQ(manager.Button(1005).text(), QStringLiteral("Remove"));
    EXPECT_FALSE(manager.Button(1001).isHidden());

    // Reorder by mouse: Ctrl+click adds channel 5 to channel 2, dropping both on channel 1's button moves them
    // in front; a right click marks channel 8 for removal; Apply does both.
    QTest::mousePress(&manager, Qt::LeftButton, Qt::NoModifier, manager.ButtonRect(1).center());
    QTest::mouseRelease(&manager, Qt::LeftButton, Qt::NoModifier, manager.ButtonRect(1).center());
    QTest::mouseClick(&manager, Qt::LeftButton, Qt::ControlModifier, manager.ButtonRect(4).center());
    QTest::mousePress(&manager, Qt::LeftButton, Qt::NoModifier, manager.ButtonRect(1).center());
    QTest::mouseRelease(&manager, Qt::LeftButton, Qt::NoModifier, manager.ButtonRect(0).center());
    EXPECT_EQ(manager.Model().ChannelAt(0), 1);
    EXPECT_EQ(manager.Model().ChannelAt(1), 4);
    EXPECT_EQ(manager.Model().ChannelAt(2), 0);
    // Both moved channels came from positions before 7, so position 7 still shows channel 7, named
    // "h". That is the letter missing from the names after Apply.
    QTest::mouseClick(&manager, Qt::RightButton, Qt::NoModifier, manager.ButtonRect(7).center());
    EXPECT_TRUE(manager.Model().IsRemoved(7));
    manager.Button(1001).click();
    EXPECT_EQ(Names(), (std::vector<char>{'b', 'e', 'a', 'c', 'd', 'f', 'g', 'i'}));

    manager.Hide();
    EXPECT_FALSE(manager.IsVisibleWindow());
    // The window is a shared instance that would outlive this test, while the document goes with
    // the fixture. It has to let go of the document before that, and destroying it gives the next
    // test a fresh one.
    manager.SetDocument(nullptr);
    CChannelManagerDlg::DestroyInstance();
}


// Records the areas the window repaints.
class PaintRecorder final : public QObject
{
public:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Joins the regions of all paint events since the last reset. Returning false lets the
        // event go on, so the window still paints itself.
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent *>(event)->region();
        return false;
    }
    QRegion painted;
};

TEST_F(ChannelManagerTest, AClickRepaintsItsButtonAndADragShowsTheButtonsSeeThrough)
{
    Make(MOD_TYPE_IT, 8);
    CChannelManagerDlg &manager = CChannelManagerDlg::GetInstance();
    manager.Show(doc);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&manager));
    // Gets the first full paint over with before the recorder is installed, since it would
    // otherwise count as a repaint caused by the click.
    manager.repaint();
    PaintRecorder recorder;
    manager.installEventFilter(&recorder);

    // Muting a channel repaints its button alone; a solo changes them all.
    QTest::mouseClick(&manager, Qt::RightButton, Qt::NoModifier, manager.ButtonRect(4).center());
    ASSERT_TRUE(doc.IsChannelMuted(4));
    // The paint event may come only once the event loop runs, so the test waits for it instead of
    // looking right after the click.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recorder.painted.isEmpty(); }));
    EXPECT_EQ(recorder.painted.boundingRect(), manager.ButtonRect(4));
    recorder.painted = QRegion();
    QTest::mouseClick(&manager, Qt::LeftButton, Qt::NoModifier, manager.ButtonRect(1).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recorder.painted.isEmpty(); }));
    EXPECT_TRUE(recorder.painted.contains(manager.ButtonArea()));
    manager.removeEventFilter(&recorder);

    // A reorder drag: the picked button, drawn in the window colour, goes over its neighbour at 192 of 255.
    manager.Tabs().setCurrentIndex(3);
    const QRect from = manager.ButtonRect(0), over = manager.ButtonRect(1);
    QTest::mousePress(&manager, Qt::LeftButton, Qt::NoModifier, from.center());
    // Moves by exactly the distance between the two buttons, so that the dragged button covers its
    // neighbour completely.
    QTest::mouseMove(&manager, from.center() + (over.topLeft() - from.topLeft()));
    const QImage shown = manager.grab().toImage();
    const QPoint probe = over.topLeft() + QPoint(over.width() / 3, 2);
    const QColor base = manager.palette().base().color(), face = manager.palette().button().color();
    // ButtonRect counts in window units and the grabbed image in device pixels, so the point is
    // scaled by the screen's pixel ratio.
    const QColor seen = shown.pixelColor(probe * manager.devicePixelRatioF());
    // 192 parts of the dragged button and 63 of the one below make up 255. With 255 over 240 this
    // gives (48960 + 15120) / 255 = 251. The checks allow a difference of 2 for rounding.
    auto blend = [](int top, int under) { return (top * 192 + under * 63) / 255; };
    EXPECT_NEAR(seen.red(), blend(base.red(), face.red()), 2);
    EXPECT_NEAR(seen.green(), blend(base.green(), face.green()), 2);
    EXPECT_NEAR(seen.blue(), blend(base.blue(), face.blue()), 2);
    QTest::mouseRelease(&manager, Qt::LeftButton, Qt::NoModifier, from.center());

    manager.Hide();
    manager.SetDocument(nullptr);
    CChannelManagerDlg::DestroyInstance();
}

TEST_F(ChannelManagerTest, ASelectedButtonLooksDifferentFromAnUnselectedOne)
{
    Make(MOD_TYPE_IT, 8);
    CChannelManagerDlg &manager = CChannelManagerDlg::GetInstance();
    const QPalette original = manager.palette();
    // The program's palette, and one of a style that gives the window and the button face one colour.
    QPalette flat = original;
    // With both colours equal, the base colour alone can no longer mark a selected button, so the
    // window has to find another one.
    flat.setColor(QPalette::Base, flat.color(QPalette::Button));
    for (const QPalette &palette : {original, flat})
    {
        manager.setPalette(palette);
        manager.Show(doc);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&manager));
        manager.Tabs().setCurrentIndex(3);
        QTest::mouseClick(&manager, Qt::LeftButton, Qt::ControlModifier, manager.ButtonRect(2).center());
        // Positions and channels are different numbers, so the position clicked is turned into its
        // channel before the selection is asked.
        ASSERT_TRUE(manager.Model().IsSelected(manager.Model().ChannelAt(2)));

        // A point of the face between the mode square and the text, on a selected and an unselected button.
        const QImage shown = manager.grab().toImage();
        auto face = [&](int position) {
            const QRect r = manager.ButtonRect(position);
            return shown.pixelColor(QPoint(r.left() + r.width() / 4, r.top() + 2) * manager.devicePixelRatioF());
        };
        EXPECT_NE(face(2), face(3));
        EXPECT_EQ(face(3), palette.color(QPalette::Button));
        EXPECT_NE(face(2), palette.color(QPalette::Button));
        // The exact colour can only be asked for where the palette tells the two apart. With the
        // flat palette the check above, that the face differs from the button colour, has to do.
        if (palette.color(QPalette::Base) != palette.color(QPalette::Button))
            EXPECT_EQ(face(2), palette.color(QPalette::Base)) << "the window colour";

        // A click in the window's corner, off the buttons, ends the selection, so that the second
        // palette starts with nothing selected.
        QTest::mouseClick(&manager, Qt::LeftButton, Qt::NoModifier, manager.rect().topLeft() + QPoint(1, 1));
        manager.Hide();
    }
    manager.setPalette(original);
    manager.SetDocument(nullptr);
    CChannelManagerDlg::DestroyInstance();
}

} // namespace
