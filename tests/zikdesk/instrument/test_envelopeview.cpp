// The envelope view as a musician reaches it: open an IT song, click the "Instruments" tab, and edit the envelope
// below the pane with the mouse, the strip's buttons, the context menu, the keys and the Edit menu.

#include "tests/zikdesk/MainWindowFixture.h"
#include "tests/zikdesk/instrument/InstrumentTestSupport.h"
#include "zikdesk/controls/NumberEdit.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/instrument/CtrlInstruments.h"
#include "zikdesk/instrument/EnvelopeScaleDlg.h"
#include "zikdesk/instrument/ViewInstrument.h"
#include "zikdesk/views/ChildFrm.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <fstream>

namespace
{

constexpr std::uint32_t kEditUndo = 57643, kEditPaste = 57637;

class EnvelopeViewWindowTest : public zik::test::MainWindowTest
{
protected:
    static void Settle()
    {
        for (int i = 0; i < 6; i++)
            QCoreApplication::processEvents();
    }
    // Opens an IT song with `instruments` instruments and shows its Instruments page.
    void OpenSong(INSTRUMENTINDEX instruments, MODTYPE type = MOD_TYPE_IT)
    {
        zik::test::InstrumentDocument source(type);
        for (INSTRUMENTINDEX i = 1; i <= instruments; i++)
            source.AddInstrument(i, 0);
        source.Song().m_Patterns.ClearAll();
        ASSERT_TRUE(source.Song().m_Patterns.CreateAt(0, 16));
        source.Song().m_Sequences().assign({0});
        const auto path = Folder() / (type == MOD_TYPE_XM ? "song.xm" : "song.it");
        ASSERT_TRUE(source.doc.SaveModule(zik::FilePath::FromStdPath(path), false));
        ASSERT_NE(Open(path), nullptr);
        CChildFrame *child = CChildFrame::GetActiveFrame();
        ASSERT_NE(child, nullptr);
        ShowInstruments();
        m_Pane = dynamic_cast<CCtrlInstruments *>(child->GetPaneHost()->GetCurrentControlDlg());
        ASSERT_NE(m_Pane, nullptr);
        Settle();
        m_Song = &ActiveDocument()->GetSoundFile();
        // A saved instrument comes back with default envelopes; the tests start from empty ones.
        for (INSTRUMENTINDEX i = 1; i <= instruments; i++)
            Ins(i).m_VolumeEnvelope = Ins(i).m_PanningEnvelope = Ins(i).m_PitchEnvelope = Envelope();
        m_View->UpdateView(UpdateHint(0x1), nullptr);
    }
    static void ClickTab(int page)
    {
        EXPECT_TRUE(ShowPage(page));
        Settle();
    }
    void ShowInstruments()
    {
        CChildFrame *child = CChildFrame::GetActiveFrame();
        ClickTab(IDD_CONTROL_INSTRUMENTS);
        ASSERT_TRUE(QTest::qWaitFor([&] { return dynamic_cast<CViewInstrument *>(child->GetEditorView()); }));
        m_View = dynamic_cast<CViewInstrument *>(child->GetEditorView());
        Settle();
        m_View->setFocus(Qt::MouseFocusReason);
        Settle();
    }
    Instrument &Ins(INSTRUMENTINDEX i) const { return *m_Song->m_Instruments[i]; }
    std::size_t UndoSteps(INSTRUMENTINDEX i) const
    {
        const auto *steps = ActiveDocument()->GetInstrumentUndo().Slot(UndoList::Undo, i);
        return steps ? steps->size() : 0;
    }
    void ClickSlot(int slot)
    {
        QTest::mouseMove(&m_View->Strip(), m_View->SlotRect(slot).center());
        QTest::mouseClick(&m_View->Strip(), Qt::LeftButton, Qt::NoModifier, m_View->SlotRect(slot).center());
        Settle();
    }
    QWidget *Graph() const { return m_View->viewport(); }
    void Move(QPoint to, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(Graph()->mapToGlobal(to)), Qt::NoButton,
                         Qt::LeftButton, mods);
        QApplication::sendEvent(Graph(), &move);
    }
    void Drag(QPoint from, QPoint to, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::mousePress(Graph(), Qt::LeftButton, Qt::NoModifier, from);
        Move((from + to) / 2, mods);
        Move(to, mods);
        QTest::mouseRelease(Graph(), Qt::LeftButton, Qt::NoModifier, to);
    }
    // The point at a tick and value on the screen.
    QPoint At(int tick, int value) const
    {
        const EnvelopeEdit::Geometry g = m_View->Geometry();
        return {EnvelopeEdit::TickToX(g, tick), EnvelopeEdit::ValueToY(g, value)};
    }
    // Right-clicks and chooses the item with `command` from the context menu; false when missing or greyed.
    bool ChooseFromMenu(QPoint at, std::uint32_t command)
    {
        bool chosen = false;
        m_View->m_RunPopupMenu = [&](QMenu &menu, QPoint)
        {
            for (QAction *action : menu.actions())
            {
                if (action->data().toUInt() == command && action->isEnabled())
                {
                    chosen = true;
                    action->trigger();
                }
            }
        };
        QTest::mouseClick(Graph(), Qt::RightButton, Qt::NoModifier, at);
        m_View->m_RunPopupMenu = nullptr;
        Settle();
        return chosen;
    }
    QAction *MenuItemFor(QPoint at, std::uint32_t command)
    {
        QAction *found = nullptr;
        static QMenu *kept = nullptr;
        m_View->m_RunPopupMenu = [&](QMenu &menu, QPoint)
        {
            for (QAction *action : menu.actions())
                if (action->data().toUInt() == command)
                {
                    delete kept;
                    kept = new QMenu;
                    found = kept->addAction(action->text());
                    found->setEnabled(action->isEnabled());
                    found->setCheckable(action->isCheckable());
                    found->setChecked(action->isChecked());
                }
        };
        QTest::mouseClick(Graph(), Qt::RightButton, Qt::NoModifier, at);
        m_View->m_RunPopupMenu = nullptr;
        return found;
    }
    void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::keyClick(m_View, static_cast<Qt::Key>(key), mods);
        Settle();
    }
    void AnswerFile(const std::filesystem::path &path)
    {
        FileDialogAnswer answer;
        answer.paths = {zik::FilePath::FromStdPath(path).ToWide()};
        User().fileAnswers.push_back(answer);
    }

    CViewInstrument *m_View = nullptr;
    CCtrlInstruments *m_Pane = nullptr;
    CSoundFile *m_Song = nullptr;
};

} // namespace

TEST_F(EnvelopeViewWindowTest, AnEmptyEnvelopeAndTheZoomLimits)
{
    OpenSong(2);
    ASSERT_TRUE(Ins(1).m_VolumeEnvelope.empty());
    EXPECT_EQ(m_View->CurrentInstrument(), 1);
    EXPECT_EQ(m_View->ScrollTotalWidth(), static_cast<int>(std::lround(2 * m_View->Zoom())));
    EXPECT_EQ(m_View->ButtonState(0) & 2, 2u) << "the volume envelope is shown";

    // The zoom buttons stop at the limits and are disabled there.
    for (int i = 0; i < 4; i++)
        ClickSlot(18);
    EXPECT_EQ(m_View->Zoom(), EnvelopeEdit::kMinZoom);
    EXPECT_EQ(m_View->ButtonState(18) & 4, 4u);
    ClickSlot(18);
    EXPECT_EQ(m_View->Zoom(), EnvelopeEdit::kMinZoom);
    ClickSlot(17);
    EXPECT_EQ(m_View->Zoom(), 3.0f);
    EXPECT_EQ(m_View->ButtonState(18) & 4, 0u);
    // Ctrl and the wheel zoom as far as the top.
    for (int i = 0; i < 40; i++)
    {
        QWheelEvent wheel(QPointF(10, 10), QPointF(Graph()->mapToGlobal(QPoint(10, 10))), QPoint(), QPoint(0, 1200),
                          Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(Graph(), &wheel);
    }
    EXPECT_EQ(m_View->Zoom(), EnvelopeEdit::kMaxZoom);
    EXPECT_EQ(m_View->ButtonState(17) & 4, 4u);
    // The zoom-out key brings it back one step.
    Key(Qt::Key_Minus, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_EQ(m_View->Zoom(), EnvelopeEdit::kMaxZoom - 1);

    // The panning button shows the panning envelope; the strip names the key of a button.
    ClickSlot(1);
    EXPECT_EQ(m_View->EnvelopeType(), 1);
    EXPECT_EQ(m_View->ToolTipText(9), QStringLiteral("Enable or disable the envelope loop (Ctrl+L)"));
    ClickSlot(0);
    EXPECT_EQ(m_View->EnvelopeType(), 0);

    // The page remembers the envelope shown and the guidelines while another page is shown.
    ClickSlot(2);
    ClickSlot(15);
    ClickTab(IDD_CONTROL_PATTERNS);
    ShowInstruments();
    EXPECT_EQ(m_View->EnvelopeType(), 2);
    EXPECT_FALSE(m_View->ShowGrid());
}

TEST_F(EnvelopeViewWindowTest, TheMouseInsertsDragsAndRemovesPoints)
{
    OpenSong(2);
    const Envelope &volume = Ins(1).m_VolumeEnvelope;
    QTest::mouseDClick(Graph(), Qt::LeftButton, Qt::NoModifier, At(0, 32));
    QTest::mouseRelease(Graph(), Qt::LeftButton, Qt::NoModifier, At(0, 32));
    ASSERT_EQ(volume.size(), 2u);
    EXPECT_EQ(volume[0], (EnvelopePoint{0, 64}));
    EXPECT_EQ(volume[1].m_Tick, 16);
    EXPECT_NEAR(volume[1].m_Value, 32, 1);
    EXPECT_TRUE(volume.m_Flags & EnvelopeFlag::On);
    EXPECT_EQ(m_View->SelectedItem(), 2u);

    // Point 0 keeps its tick whatever the drag.
    Drag(At(0, 64), At(8, 40));
    EXPECT_EQ(volume[0].m_Tick, 0);
    EXPECT_NEAR(volume[0].m_Value, 40, 1);
    EXPECT_EQ(UndoSteps(1), 2u) << "one step for the insertion, one for the whole drag";

    // Shift and a click insert; a point between ticks 10 and 20 stays in 11..19.
    QTest::mouseClick(Graph(), Qt::LeftButton, Qt::ShiftModifier, At(10, 20));
    QTest::mouseClick(Graph(), Qt::LeftButton, Qt::ShiftModifier, At(13, 20));
    ASSERT_EQ(volume.size(), 4u);
    EXPECT_EQ(volume[1].m_Tick, 10);
    EXPECT_EQ(volume[2].m_Tick, 13);
    EXPECT_EQ(volume[3].m_Tick, 16);
    Ins(1).m_VolumeEnvelope[3].m_Tick = 20;
    Drag(At(13, 20), At(40, 20));
    EXPECT_EQ(volume[2].m_Tick, 19);
    Drag(At(19, 20), At(2, 20));
    EXPECT_EQ(volume[2].m_Tick, 11);

    // Ctrl drags the later points along.
    Drag(At(10, 20), At(14, 20), Qt::ControlModifier);
    EXPECT_EQ(volume[1].m_Tick, 14);
    EXPECT_EQ(volume[2].m_Tick, 15);
    EXPECT_EQ(volume[3].m_Tick, 24);

    // Ctrl and the right button remove the nearest point; the middle button too.
    QTest::mouseClick(Graph(), Qt::RightButton, Qt::ControlModifier, At(24, 20));
    EXPECT_EQ(volume.size(), 3u);
    QTest::mouseClick(Graph(), Qt::MiddleButton, Qt::NoModifier, At(15, 20));
    QTest::mouseClick(Graph(), Qt::MiddleButton, Qt::NoModifier, At(14, 20));
    EXPECT_TRUE(volume.empty()) << "one point left resets the envelope";
    EXPECT_FALSE(volume.m_Flags & EnvelopeFlag::On);

    // Edit > Undo takes the removal back.
    ASSERT_TRUE(Choose(kEditUndo));
    Settle();
    EXPECT_EQ(volume.size(), 2u);
}

TEST_F(EnvelopeViewWindowTest, TheContextMenuAndTheKeys)
{
    OpenSong(2);
    Envelope &volume = Ins(1).m_VolumeEnvelope;
    volume.assign({{0, 64}, {10, 32}, {20, 0}});
    volume.m_Flags = EnvelopeFlag::On;
    m_View->UpdateView(UpdateHint(0x1), nullptr);

    // "&Loop" from the menu switches the loop on over all points.
    ASSERT_TRUE(ChooseFromMenu(At(10, 32), EnvelopeCmd::Loop));
    EXPECT_TRUE(volume.m_Flags & EnvelopeFlag::Loop);
    EXPECT_EQ(volume.m_LoopEnd, 2);
    EXPECT_EQ(m_View->SelectedItem(), 2u) << "the menu selects the nearest point";
    ASSERT_TRUE(ChooseFromMenu(At(20, 0), EnvelopeCmd::InsertPoint));
    EXPECT_EQ(volume.size(), 4u);
    EXPECT_EQ(volume[3].m_Tick, 21) << "the tick was taken, so the point goes one later";
    ASSERT_TRUE(ChooseFromMenu(At(21, 0), EnvelopeCmd::RemovePoint));
    EXPECT_EQ(volume.size(), 3u);
    // Release nodes are the native format's: in IT the item is greyed.
    QAction *node = MenuItemFor(At(10, 32), EnvelopeCmd::ReleaseNode);
    ASSERT_NE(node, nullptr);
    EXPECT_FALSE(node->isEnabled());

    // "&Insert Point" is greyed at the format's own limit.
    volume.clear();
    for (int i = 0; i < 25; i++)
        volume.push_back({static_cast<std::uint16_t>(i * 2), 10});
    QAction *insert = MenuItemFor(At(10, 10), EnvelopeCmd::InsertPoint);
    ASSERT_NE(insert, nullptr);
    EXPECT_FALSE(insert->isEnabled());
    volume.resize(3);
    volume[0] = {0, 64}, volume[1] = {10, 32}, volume[2] = {20, 0};

    // Keys: the arrows select, Ctrl and the arrows move, letters set markers.
    QTest::mouseClick(Graph(), Qt::LeftButton, Qt::NoModifier, m_View->PointPosition(1));
    ASSERT_EQ(m_View->SelectedItem(), 2u);
    Key(Qt::Key_Right);
    EXPECT_EQ(m_View->SelectedItem(), 3u);
    Key(Qt::Key_Right);
    EXPECT_EQ(m_View->SelectedItem(), 1u) << "past the last point the first follows";
    const std::size_t steps = UndoSteps(1);
    Key(Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(UndoSteps(1), steps) << "point 0 cannot move, and no step stays behind";
    Key(Qt::Key_Right);
    Key(Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(volume[1].m_Tick, 11);
    Key(Qt::Key_Up);
    EXPECT_EQ(volume[1].m_Value, 33);
    // Letters without Ctrl play notes here; the sustain comes from the menu.
    ASSERT_TRUE(ChooseFromMenu(m_View->PointPosition(1), EnvelopeCmd::Sustain));
    EXPECT_TRUE(volume.m_Flags & EnvelopeFlag::Sustain);
    EXPECT_EQ(volume.m_SustainStart, 1);
    Key(Qt::Key_Insert);
    ASSERT_EQ(volume.size(), 4u);
    EXPECT_EQ(volume[2], (EnvelopePoint{15, 16}));
    EXPECT_EQ(m_View->SelectedItem(), 3u);
    Key(Qt::Key_Delete);
    EXPECT_EQ(volume.size(), 3u);
    Key(Qt::Key_L, Qt::ControlModifier);
    EXPECT_FALSE(volume.m_Flags & EnvelopeFlag::Loop);
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(volume.m_Flags & EnvelopeFlag::Loop) << "Ctrl+Z undoes in the view";
}

TEST_F(EnvelopeViewWindowTest, CopyPasteFilesAndScaling)
{
    OpenSong(2);
    Envelope &volume = Ins(1).m_VolumeEnvelope;
    volume.assign({{0, 64}, {1, 32}, {2, 0}});
    volume.m_Flags = EnvelopeFlag::On | EnvelopeFlag::Loop | EnvelopeFlag::Sustain;
    volume.m_LoopStart = 1, volume.m_LoopEnd = 2, volume.m_SustainStart = volume.m_SustainEnd = 1;
    m_View->UpdateView(UpdateHint(0x1), nullptr);

    // Nothing on the clipboard: a paste changes nothing and leaves no step.
    QGuiApplication::clipboard()->clear();
    Envelope &other = Ins(2).m_VolumeEnvelope;
    m_View->OnModViewMsg(26, 2);
    ASSERT_EQ(m_View->CurrentInstrument(), 2);
    ASSERT_TRUE(ChooseFromMenu(At(0, 0), EnvelopeCmd::Paste));
    EXPECT_TRUE(other.empty());
    EXPECT_EQ(UndoSteps(2), 0u);

    m_View->OnModViewMsg(26, 1);
    ASSERT_TRUE(ChooseFromMenu(At(1, 32), EnvelopeCmd::Copy));
    ASSERT_TRUE(QGuiApplication::clipboard()->mimeData()->hasFormat("text/plain"));
    m_View->OnModViewMsg(26, 2);
    ASSERT_TRUE(Choose(kEditPaste));
    EXPECT_EQ(static_cast<const std::vector<EnvelopePoint> &>(other),
              static_cast<const std::vector<EnvelopePoint> &>(volume));
    EXPECT_EQ(other.m_Flags, volume.m_Flags);
    EXPECT_EQ(other.m_LoopStart, 1);
    EXPECT_EQ(other.m_LoopEnd, 2);
    EXPECT_EQ(other.m_SustainStart, 1);
    EXPECT_EQ(UndoSteps(2), 1u);

    // Scaling ticks 0, 1, 2 by 0.4 keeps them rising; the factors are kept for the next use.
    OnNextModal<CScaleEnvPointsDlg>(
        [](CScaleEnvPointsDlg &dialog)
        {
            EXPECT_EQ(dialog.TickEdit().text(), QStringLiteral("1"));
            dialog.TickEdit().setText(QStringLiteral("0.4"));
            dialog.ValueEdit().setText(QStringLiteral("-1"));
            dialog.accept();
        });
    ASSERT_TRUE(ChooseFromMenu(At(1, 32), EnvelopeCmd::Scale));
    EXPECT_TRUE(Answered());
    EXPECT_EQ(other[1].m_Tick, 1);
    EXPECT_EQ(other[2].m_Tick, 2);
    EXPECT_EQ(other[0].m_Value, 0) << "the volume envelope mirrors";
    EXPECT_EQ(other[2].m_Value, 64);
    OnNextModal<CScaleEnvPointsDlg>(
        [](CScaleEnvPointsDlg &dialog)
        {
            EXPECT_EQ(dialog.TickEdit().text(), QStringLiteral("0.4"));
            dialog.reject();
        });
    ASSERT_TRUE(ChooseFromMenu(At(1, 32), EnvelopeCmd::Scale));
    EXPECT_TRUE(Answered());

    // Save through the strip, load into the first instrument's panning envelope.
    const auto file = Folder() / "shape.envelope";
    AnswerFile(file);
    ClickSlot(21);
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(Contents(file).rfind("Zumbrel Tracker Envelope\r\n", 0), 0u);
    m_View->OnModViewMsg(26, 1);
    ClickSlot(1);
    ASSERT_TRUE(Ins(1).m_PanningEnvelope.empty());
    // An empty envelope is not saved: no file dialog opens.
    const std::size_t requests = User().fileRequests.size();
    ClickSlot(21);
    EXPECT_EQ(User().fileRequests.size(), requests);
    AnswerFile(file);
    ClickSlot(20);
    EXPECT_EQ(Ins(1).m_PanningEnvelope.size(), 3u);

    // An envelope file dropped from the desktop replaces the shown envelope.
    ClickSlot(0);
    {
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Graph(), &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Graph(), &drop);
    }
    ASSERT_EQ(Ins(1).m_VolumeEnvelope.size(), 3u);
    EXPECT_EQ(Ins(1).m_VolumeEnvelope[0].m_Value, 0) << "the saved, mirrored shape";
    ClickSlot(1);

    // A save that cannot be written says so.
    AnswerFile(Folder() / "missing" / "shape.envelope");
    ClickSlot(21);
    ASSERT_FALSE(User().boxes.empty());
    EXPECT_EQ(User().boxes.back().caption, u"Quaviro");
    EXPECT_EQ(User().boxes.back().text.rfind(u"Unable to save file ", 0), 0u);

    // A file that is no envelope is refused and leaves no step.
    const auto junk = Folder() / "junk.envelope";
    std::ofstream(junk) << "nothing here";
    const std::size_t before = UndoSteps(1);
    AnswerFile(junk);
    ClickSlot(20);
    EXPECT_EQ(UndoSteps(1), before);
    EXPECT_EQ(Ins(1).m_PanningEnvelope.size(), 3u);
}

TEST_F(EnvelopeViewWindowTest, TheStripSwitchesEnvelopesAndTheReleaseNodeStaysRed)
{
    OpenSong(1);
    // The volume switch gives an empty envelope its two points; the carry button is there in IT.
    ClickSlot(4);
    EXPECT_TRUE(Ins(1).m_VolumeEnvelope.m_Flags & EnvelopeFlag::On);
    EXPECT_EQ(Ins(1).m_VolumeEnvelope.size(), 2u);
    EXPECT_EQ(m_View->ButtonState(4) & 2, 2u);
    ClickSlot(4);
    EXPECT_FALSE(Ins(1).m_VolumeEnvelope.m_Flags & EnvelopeFlag::On);
    ClickSlot(7);
    EXPECT_EQ(Ins(1).m_PitchEnvelope.m_Flags & 0x11, 0x11);
    ClickSlot(6);
    EXPECT_EQ(Ins(1).m_PitchEnvelope.m_Flags & 0x11, 0x01);
    ClickSlot(11);
    EXPECT_TRUE(Ins(1).m_VolumeEnvelope.m_Flags & EnvelopeFlag::Carry);
    ClickSlot(15);
    EXPECT_FALSE(m_View->ShowGrid());

    // A selected release node is drawn red.
    Envelope &volume = Ins(1).m_VolumeEnvelope;
    volume.m_ReleaseNode = 1;
    QTest::mouseClick(Graph(), Qt::LeftButton, Qt::NoModifier, m_View->PointPosition(1));
    ASSERT_EQ(m_View->SelectedItem(), 2u);
    const QImage graph = m_View->RenderGraph();
    const QPoint p = m_View->PointPosition(1);
    const int r = m_View->PointRadius();
    EXPECT_EQ(QColor(graph.pixel(p.x() - r + 1, p.y())), QColor(Qt::red));
    EXPECT_TRUE(m_View->accessibleName().endsWith(QStringLiteral(", release node")))
        << m_View->accessibleName().toStdString();
    EXPECT_EQ(QColor(graph.pixel(m_View->PointPosition(0).x() + r - 1, m_View->PointPosition(0).y())),
              QColor(Qt::white));
}

TEST_F(EnvelopeViewWindowTest, XMKeepsItsOwnLimits)
{
    OpenSong(1, MOD_TYPE_XM);
    // Pitch, filter and carry are IT's.
    for (int slot : {2, 6, 7, 11})
        EXPECT_EQ(m_View->ButtonState(slot) & 4, 4u) << slot;
    ClickSlot(1);
    Envelope &panning = Ins(1).m_PanningEnvelope;
    panning.assign({{0, 32}, {10, 32}});
    m_View->UpdateView(UpdateHint(0x1), nullptr);
    Drag(m_View->PointPosition(1), At(10, 64));
    EXPECT_EQ(panning[1].m_Value, 63) << "XM panning stops at 63";
    QAction *insert = nullptr;
    for (int i = 0; i < 10; i++)
        panning.push_back({static_cast<std::uint16_t>(20 + i), 10});
    insert = MenuItemFor(At(5, 10), EnvelopeCmd::InsertPoint);
    ASSERT_NE(insert, nullptr);
    EXPECT_FALSE(insert->isEnabled()) << "12 points are XM's most";
}

TEST_F(EnvelopeViewWindowTest, ItsAltKeysComeBeforeTheMenuBarsMnemonics)
{
    OpenSong(1);
    m_View->setFocus(Qt::OtherFocusReason);
    Settle();
    // Alt+P, Alt+I and Alt+V are the view's own keys, though "&View" and others are mnemonics of the menu bar.
    Key(Qt::Key_P, Qt::AltModifier);
    EXPECT_EQ(m_View->EnvelopeType(), 1);
    Key(Qt::Key_I, Qt::AltModifier);
    EXPECT_EQ(m_View->EnvelopeType(), 2);
    Key(Qt::Key_V, Qt::AltModifier);
    EXPECT_EQ(m_View->EnvelopeType(), 0);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "no menu opened";
}
