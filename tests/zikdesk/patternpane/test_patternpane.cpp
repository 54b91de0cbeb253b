/*
 * Opens a real child frame on a real document and drives its pattern page as a user would, with
 * clicks, field texts, key commands and command ids. The fixture registers the view and the pane,
 * builds the song before the frame so that the pane starts from finished data, and hands the pane
 * to the test. Results are read back from the song, the pattern view and the installed hosts,
 * which record calls meant for the main frame or the export dialog. The frame works on the
 * document, so it has to be deleted first.
 */
#include "tests/zikdesk/doc/DocTestSupport.h"
#include "tests/soundlib/TestPlugin.h"
#include "tests/zikdesk/views/ViewsFixture.h"
#include "soundlib/model/Instrument.h"
#include "zikdesk/doc/ExportServices.h"
#include "zikdesk/keys/KeyCommandIds.h"
#include "zikdesk/pattern/ChordEditor.h"
#include "zikdesk/mainwnd/PlaybackNotification.h"
#include "zikdesk/pattern/PatternClipboard.h"
#include "zikdesk/pattern/PatternViewRegistration.h"
#include "zikdesk/pattern/ViewPattern.h"
#include "zikdesk/patternpane/CtrlPatterns.h"
#include "zikdesk/patternpane/PatternPaneRegistration.h"

#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
#include <QPushButton>
#include <QToolBar>
#include <QTest>

#include <cstring>

namespace
{

// A view document with a real CModDoc behind it. Both overrides lead to the same document, so the
// song the frame shows is the one the tests edit and check.
class ModuleViewDocument : public zik::test::FakeViewDocument
{
public:
    explicit ModuleViewDocument(MODTYPE type = MOD_TYPE_IT) : FakeViewDocument(type), doc(host)
    {
        // OnNewDocument takes no type, so the wanted format has to be in the host's settings
        // before the call.
        host.settings.defaultDocType = type;
        doc.OnNewDocument();
    }
    CSoundFile &GetSoundFile() override { return doc.GetSoundFile(); }
    CModDoc *GetModDoc() override { return &doc; }

    // Has to be declared before doc: members are constructed in this order, and doc is constructed
    // from host.
    FakeDocumentHost host;
    CModDoc doc;
};

// Records what the pane tells the main frame.
class RecordingPaneHost final : public IPatternPaneHost
{
public:
    // Installs itself for as long as it lives. As a fixture member it is still in place when
    // TearDown deletes the frame, and it is taken out only after that.
    RecordingPaneHost() { Install(this); }
    ~RecordingPaneHost() override { Install(nullptr); }
    void ResetNotificationBuffer() override { resets++; }
    void SetPositionText(const zik::ustring &text) override { positionText = text; }
    // The pane's host supplies the modifier keys, so a test that simulates Shift sets this field
    // as well as the modifier of the Qt event.
    std::uint8_t ModifierState() const override { return modifiers; }
    void OpenOrClosePluginEditor(CModDoc &, std::uint32_t slot, bool closeOthers) override
    {
        pluginEditors.emplace_back(slot, closeOthers);
    }

    std::vector<std::pair<std::uint32_t, bool>> pluginEditors;
    int resets = 0;
    zik::ustring positionText;
    std::uint8_t modifiers = 0;
};

class PatternPaneTest : public zik::test::ViewsTest
{
protected:
    void SetUp() override
    {
        ViewsTest::SetUp();
        RegisterPatternView(m_Settings.get());
        RegisterPatternPane();
    }
    void TearDown() override
    {
        // The frame goes while its document and both registrations still exist. A test that
        // deletes the frame itself must set m_Frame to null; deleting null here then does nothing.
        delete m_Frame;
        Pump();
        m_Document.reset();
        UnregisterPatternPane();
        UnregisterPatternView();
        ViewsTest::TearDown();
    }

    // Opens the document's window on the pattern page; the song gets `patterns` patterns and these orders.
    CCtrlPatterns &Open(MODTYPE type, int patterns, std::vector<PATTERNINDEX> orders)
    {
        // Destroys the document of an earlier call, so a test that opens several windows has to
        // delete the previous frame before it comes here again.
        m_Document = std::make_unique<ModuleViewDocument>(type);
        CSoundFile &song = Song();
        for (int p = 0; p < patterns; p++)
            song.m_Patterns.CreateAt(static_cast<PATTERNINDEX>(p), 64);
        // Written straight into the current sequence. No window exists yet, so nobody has to be
        // told about the change.
        song.m_Sequences().assign(orders.begin(), orders.end());
        m_Frame = CChildFrame::Create(*m_Area, *m_Document);
        // EXPECT instead of ASSERT, because a failing ASSERT returns without a value and this
        // function has to return a reference.
        EXPECT_NE(m_Frame, nullptr);
        m_Frame->ActivateFrame();
        Pump();
        auto *pane = dynamic_cast<CCtrlPatterns *>(m_Frame->GetPaneHost()->GetCurrentControlDlg());
        EXPECT_NE(pane, nullptr);
        // Gives the order list a fixed width to lay out its columns in before a test works out
        // mouse positions.
        pane->resize(900, 120);
        Pump();
        return *pane;
    }
    CSoundFile &Song() { return m_Document->doc.GetSoundFile(); }
    // Null if the frame's editor view is not a pattern view, which is why tests assert the result
    // before they use it.
    CViewPattern *View() { return dynamic_cast<CViewPattern *>(m_Frame->GetEditorView()); }

    RecordingPaneHost m_Host;
    std::unique_ptr<ModuleViewDocument> m_Document;
    CChildFrame *m_Frame = nullptr;
};

QPoint ColumnCentre(COrderList &list, ORDERINDEX order)
{
    // Counts from the first visible column, so the point has to be worked out anew once the list
    // has scrolled. With columns 30 pixels wide and order 0 leftmost, order 3 gives x = 3 * 30 +
    // 15 = 105.
    return QPoint((order - list.GetFirstVisible()) * list.ColumnWidth() + list.ColumnWidth() / 2,
                  list.viewport()->height() / 2);
}

} // namespace

TEST_F(PatternPaneTest, TheOrderListShowsTheSequenceAndFollowsPlayback)
{
    CCtrlPatterns &pane = Open(MOD_TYPE_IT, 3, {0, 1, 2});
    COrderList &list = pane.GetOrderList();
    CViewPattern *view = View();
    ASSERT_NE(view, nullptr);
    ASSERT_GT(list.ColumnWidth(), 0);
    EXPECT_EQ(list.ColumnText(1), QStringLiteral("1"));
    EXPECT_EQ(list.ColumnText(7), QStringLiteral("---")) << "orders past the end read as stop items";

    // The view follows a notification into pattern 2 and tells the pane, whose list moves along.
    ASSERT_TRUE(pane.FollowSongBox().isChecked());
    PlaybackNotification record;
    record.type = PlaybackNotification::Position;
    record.order = 2;
    record.pattern = 2;
    record.row = 5;
    record.ticksOnRow = 6;
    // The record is a local whose address travels as the last parameter. The checks follow without
    // pumping events, so the view and the list must have moved by the time this call returns.
    SendPrivateMessage(static_cast<QWidget *>(m_Document->doc.GetFollowWnd()), 2997, 0,
                       reinterpret_cast<MsgParam>(&record));
    EXPECT_EQ(view->GetCurrentPattern(), 2u);
    EXPECT_EQ(list.GetCurrentOrder(), 2);

    // Choosing an order past the end lengthens the sequence with stop items up to it.
    EXPECT_TRUE(list.SelectOrder(5));
    // The sequence held orders 0 to 2, so reaching order 5 adds 3, 4 and 5 and makes the length 6.
    // Orders count from 0, which makes maxOrders the first index that is refused.
    EXPECT_EQ(Song().m_Sequences().GetLength(), 6);
    EXPECT_EQ(Song().m_Sequences()[5], kOrderStop);
    EXPECT_FALSE(list.SelectOrder(Song().GetModSpecifications().maxOrders));
}

TEST_F(PatternPaneTest, FollowSongDecidesWhetherChoosingAnOrderMovesPlayback)
{
    CCtrlPatterns &pane = Open(MOD_TYPE_IT, 3, {0, 1, 2});
    COrderList &list = pane.GetOrderList();
    CViewPattern *view = View();
    ASSERT_NE(view, nullptr);

    // The box starts out checked, so this first click turns following off.
    pane.FollowSongBox().click();
    ASSERT_FALSE(pane.IsFollowSong());
    // A known start value that differs from the order chosen next; if the choice moved playback,
    // the check below would read 2.
    Song().m_PlayState.nextOrder = 0;
    list.SelectOrder(2);
    EXPECT_EQ(view->GetCurrentPattern(), 2u);
    EXPECT_EQ(Song().m_PlayState.nextOrder, 0) << "only the shown pattern changes";

    pane.FollowSongBox().click();
    ASSERT_TRUE(pane.IsFollowSong());
    list.SelectOrder(1);
    EXPECT_EQ(view->GetCurrentPattern(), 1u);
    EXPECT_EQ(Song().m_PlayState.nextOrder, 1);

    // Choosing an order outside the lock range removes the lock.
    Song().m_LockOrderStart = Song().m_LockOrderEnd = 0;
    // The lock covers order 0 alone, so order 2 lies outside it. kNone in the start field stands
    // for no lock.
    list.SelectOrder(2);
    EXPECT_EQ(Song().m_LockOrderStart, COrderList::kNone);
}

TEST_F(PatternPaneTest, MouseSelectsExtendsAndDragsOrders)
{
    CCtrlPatterns &pane = Open(MOD_TYPE_IT, 8, {0, 1, 2, 3, 4, 5, 6, 7});
    COrderList &list = pane.GetOrderList();
    list.SetMargins(0);
    QWidget *vp = list.viewport();

    QTest::mouseClick(vp, Qt::LeftButton, {}, ColumnCentre(list, 1));
    EXPECT_EQ(list.GetCurrentOrder(), 1);
    // Shift is set in the host and in the Qt event alike, and cleared again before the drag, which
    // is meant to be an unmodified one. The first click left order 1 as the fixed end, so the
    // range becomes 1 to 3, both included.
    m_Host.modifiers = ModShift;
    QTest::mouseClick(vp, Qt::LeftButton, Qt::ShiftModifier, ColumnCentre(list, 3));
    m_Host.modifiers = 0;
    EXPECT_EQ(list.SelectionRange(), (OrderEdit::Range{1, 3}));

    // Dragging the three orders right onto order 6 places them at 4..6 and selects them.
    QTest::mousePress(vp, Qt::LeftButton, {}, ColumnCentre(list, 2));
    // Built by hand to control both button arguments: a move is caused by no button, hence
    // NoButton, while the left button is reported as held down, which is what makes it a drag.
    QMouseEvent move(QEvent::MouseMove, ColumnCentre(list, 6), vp->mapToGlobal(ColumnCentre(list, 6)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &move);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, ColumnCentre(list, 6));
    const Sequence &sequence = Song().m_Sequences();
    // Taking 1, 2, 3 out leaves 0, 4, 5, 6, 7. The block goes back in behind the 6, so its last
    // order ends up at index 6, the column it was dropped on.
    EXPECT_EQ(std::vector<PATTERNINDEX>(sequence.begin(), sequence.end()),
              (std::vector<PATTERNINDEX>{0, 4, 5, 6, 1, 2, 3, 7}));
    EXPECT_EQ(list.SelectionRange(), (OrderEdit::Range{4, 6}));
    EXPECT_TRUE(m_Document->doc.IsModified());

    // A click inside the selection, released without moving, selects that single order.
    QTest::mouseClick(vp, Qt::LeftButton, {}, ColumnCentre(list, 5));
    EXPECT_EQ(list.SelectionRange(), (OrderEdit::Range{5, 5}));
}

TEST_F(PatternPaneTest, KeysAndMenuEditTheSequence)
{
    CCtrlPatterns &pane = Open(MOD_TYPE_IT, 3, {0, 1, 2});
    COrderList &list = pane.GetOrderList();
    list.SelectOrder(1);
    // Order 1 holds pattern 1, which the command lowers to 0. The insert that follows adds an
    // order behind the current one and makes it current, so the length goes from 3 to 4 and the
    // current order from 1 to 2.
    list.OnKeyCommand(static_cast<std::uint32_t>(kcOrderlistPatIndexDecrease), 0);
    EXPECT_EQ(Song().m_Sequences()[1], 0);
    list.OnKeyCommand(static_cast<std::uint32_t>(kcInsertOrder), 0);
    EXPECT_EQ(Song().m_Sequences().GetLength(), 4);
    EXPECT_EQ(list.GetCurrentOrder(), 2);

    QMenu menu;
    // The menu is only filled and not run, so the test does not block on a popup.
    list.BuildContextMenu(menu);
    QStringList items;
    // An item's text may carry its shortcut after a tab. Only the part before the tab is compared;
    // the ampersand of the mnemonic stays in.
    for (QAction *action : menu.actions())
        if (!action->isSeparator())
            items << action->text().section(QLatin1Char('\t'), 0, 0);
    EXPECT_TRUE(items.contains(QStringLiteral("&Insert Separator")));
    // Compared with the format's own limit, so the check demands the entry where several sequences
    // are possible and its absence where they are not.
    EXPECT_EQ(items.contains(QStringLiteral("&Sequences")), Song().GetModSpecifications().maxSequences > 1);
    EXPECT_TRUE(items.contains(QStringLiteral("Render to &Wave")));
    EXPECT_TRUE(list.OnCommand(COrderList::cmdLockPlayback));
    EXPECT_EQ(Song().m_LockOrderStart, 2);
    EXPECT_TRUE(list.OnCommand(COrderList::cmdUnlockPlayback));
    EXPECT_EQ(Song().m_LockOrderStart, COrderList::kNone);
}

TEST_F(PatternPaneTest, SequenceFieldsSwitchSequences)
{
    CCtrlPatterns &pane = Open(MOD_TYPE_NATIVE, 3, {0, 1, 2});
    COrderList &list = pane.GetOrderList();
    SequenceSet &set = Song().m_Sequences;
    set(0).SetName(u"Intro");
    list.SelectOrder(1);
    // Sequence commands are numbered from cmdSequenceFirst, with the action as the offset. The
    // copy becomes the current sequence, so both the index and the name field have to change with
    // it.
    list.OnCommand(std::uint32_t(COrderList::cmdSequenceFirst) + COrderList::seqDuplicate);
    ASSERT_EQ(set.GetNumSequences(), 2);
    EXPECT_EQ(set.GetCurrentIndex(), 1);
    EXPECT_EQ(set(1).GetName(), u"Intro (Copy)");
    EXPECT_EQ(pane.SequenceNameField().text(), QStringLiteral("Intro (Copy)"));
    list.OnCommand(std::uint32_t(COrderList::cmdSequenceFirst) + COrderList::seqCreateEmpty);
    ASSERT_EQ(set.GetNumSequences(), 3);

    // Switching to the sequence already shown changes nothing, not even the lock.
    Song().m_LockOrderStart = Song().m_LockOrderEnd = 0;
    // Takes the offset alone, without cmdSequenceFirst. An offset that is the index of an existing
    // sequence asks for a switch to it.
    list.OnSequenceCommand(set.GetCurrentIndex());
    EXPECT_EQ(Song().m_LockOrderStart, 0);

    // A number beyond the sequences shows and switches to the last one; every switch clears the lock.
    set.SetCurrentSequence(0);
    Pump();
    // The field counts from 1 and the set from 0: with three sequences, 9 is cut to 3 and selects
    // index 2. Going back to sequence 0 beforehand makes this a real switch, since index 2 was the
    // current one.
    pane.SequenceNumberField().setText(QStringLiteral("9"));
    EXPECT_EQ(pane.SequenceNumberField().text(), QStringLiteral("3"));
    EXPECT_EQ(set.GetCurrentIndex(), 2);
    EXPECT_EQ(Song().m_LockOrderStart, COrderList::kNone);
}

TEST_F(PatternPaneTest, PaneFieldsStoreTheirValues)
{
    CCtrlPatterns &pane = Open(MOD_TYPE_IT, 2, {0, 1});
    Pump();
    // The cap of 1024 has to show up in three places: the stored setting, the field's own text,
    // which is rewritten, and the edit step of the view.
    pane.EditStepField().setText(QStringLiteral("2000"));
    EXPECT_EQ(m_Settings->m_Spacing.Get(), 1024u);
    EXPECT_EQ(pane.EditStepField().text(), QStringLiteral("1024"));
    EXPECT_EQ(View()->GetEditStep(), 1024u);

    // Pressing the detail level that is already active leaves the view alone.
    CViewPattern *view = View();
    view->SetDetailLevel(2);
    pane.ToolbarAction(CCtrlPatterns::idDetailHigh)->trigger();
    EXPECT_EQ(view->Geometry().detailLevel, 2);
    pane.ToolbarAction(CCtrlPatterns::idDetailLow)->trigger();
    EXPECT_EQ(view->Geometry().detailLevel, 1);

    // The loop switch sets the song flag, and the pane request toggles it.
    pane.LoopPatternBox().click();
    EXPECT_TRUE(Song().m_SongFlags & SongFlag::PatternLoop);
    pane.OnModCtrlMsg(15, -1);
    EXPECT_FALSE(Song().m_SongFlags & SongFlag::PatternLoop);
    EXPECT_FALSE(pane.LoopPatternBox().isChecked());
}

TEST_F(PatternPaneTest, RenamingAPatternMarksOnlyFormatsThatStoreNames)
{
    for (MODTYPE type : {MOD_TYPE_IT, MOD_TYPE_S3M, MOD_TYPE_MOD})
    {
        CCtrlPatterns &pane = Open(type, 2, {0, 1});
        Pump();
        // Clears whatever opening the window may have marked, so that the flag read below comes
        // from the rename alone.
        m_Document->doc.SetModified(false);
        pane.PatternNameField().setText(QStringLiteral("Verse"));
        // The name reaches the song in all three formats; only the modified flag depends on
        // whether the format is IT.
        EXPECT_EQ(Song().m_Patterns[0].GetName(), "Verse") << type;
        EXPECT_EQ(m_Document->doc.IsModified(), type == MOD_TYPE_IT) << type;
        // The next round replaces the document, so its window must be gone by then. The null
        // pointer also keeps TearDown from deleting the frame a second time after the last round.
        delete m_Frame;
        m_Frame = nullptr;
        Pump();
    }
}

TEST_F(PatternPaneTest, ASongWithoutInstrumentsListsSamplesWithData)
{
    // Built by hand instead of through Open, because the samples have to be in the song before the
    // frame is created.
    m_Document = std::make_unique<ModuleViewDocument>(MOD_TYPE_MOD);
    CSoundFile &song = Song();
    song.m_NumSamples = 3;
    // Samples count from 1. Slot 2 stays without data and is therefore missing from the list, so a
    // row's position and its sample number differ: row 2 is sample 3.
    for (SAMPLEINDEX s : {1, 3})
    {
        // AllocateData takes no size, so the length has to be set before it.
        song.m_Samples[s].m_Length = 16;
        song.m_Samples[s].AllocateData();
    }
    song.SetSampleName(3, "kick");
    m_Frame = CChildFrame::Create(*m_Area, *m_Document);
    m_Frame->ActivateFrame();
    Pump();
    auto *pane = dynamic_cast<CCtrlPatterns *>(m_Frame->GetPaneHost()->GetCurrentControlDlg());
    ASSERT_NE(pane, nullptr);
    QStringList items;
    for (int i = 0; i < pane->InstrumentBox().count(); i++)
        items << pane->InstrumentBox().itemText(i);
    EXPECT_EQ(items, (QStringList{QStringLiteral(" No Instrument"), QStringLiteral("01: "), QStringLiteral("03: kick")}));

    pane->InstrumentStepper().Step(1);
    EXPECT_EQ(pane->GetCurrentInstrument(), 1);
    pane->InstrumentStepper().Step(-1);
    // The rows are 0 for none, 1 for sample 1 and 2 for sample 3. From row 1 the first step back
    // reaches row 0 and the second wraps to row 2. The stepper itself returns to position 0, so it
    // can be stepped either way again.
    pane->InstrumentStepper().Step(-1);
    EXPECT_EQ(pane->GetCurrentInstrument(), 3) << "stepping back from the first item wraps to the last";
    EXPECT_EQ(pane->InstrumentStepper().Pos(), 0);
}

TEST_F(PatternPaneTest, DuplicateAndMergeWorkOnTheSelectedOrders)
{
    CCtrlPatterns &pane = Open(MOD_TYPE_IT, 6, {3, 3, 5});
    COrderList &list = pane.GetOrderList();
    CViewPattern *view = View();
    ASSERT_NE(view, nullptr);

    // Orders holding 3, 3, 5: one copy of each pattern, inserted after the selection and selected.
    list.SelectOrder(0);
    // The last argument extends the selection from order 0 to order 2 instead of moving it.
    list.SelectOrder(2, false, 1);
    ASSERT_TRUE(pane.OnCommand(COrderList::cmdDuplicatePatterns));
    const Sequence &orders = Song().m_Sequences();
    ASSERT_EQ(orders.GetLength(), 6);
    // Patterns 0 to 5 exist, so copies start at slot 6. Pattern 3 is copied once to 6 and used for
    // both of its orders, pattern 5 becomes 7, and the three new orders land at 3 to 5.
    EXPECT_EQ(std::vector<PATTERNINDEX>(orders.begin(), orders.end()), (std::vector<PATTERNINDEX>{3, 3, 5, 6, 6, 7}));
    EXPECT_EQ(list.SelectionRange(), (OrderEdit::Range{3, 5}));
    EXPECT_EQ(view->GetCurrentPattern(), 6);
    EXPECT_TRUE(m_Document->doc.IsModified());

    // Merging two 64-row patterns gives one of 128 rows in the first free slot, in their place.
    list.SelectOrder(0);
    list.SelectOrder(2, false, 1);
    ASSERT_TRUE(pane.OnCommand(COrderList::cmdMergePatterns));
    // The merge swapped in a new order list.
    const Sequence &merges = Song().m_Sequences();
    // Three of six orders shrink to one, which leaves 6 - 3 + 1 = 4. The selected orders 3, 3, 5
    // contribute 64 rows each, so a pattern listed twice counts twice and the result has 192 rows.
    // Slots 0 to 7 are taken, hence slot 8.
    ASSERT_EQ(merges.GetLength(), 4);
    const PATTERNINDEX merged = merges[0];
    EXPECT_EQ(merged, 8) << "the first pattern slot without cells";
    EXPECT_EQ(Song().m_Patterns[merged].GetNumRows(), 192u);
    EXPECT_EQ(list.SelectionRange(), (OrderEdit::Range{0, 0}));
    EXPECT_EQ(view->GetCurrentPattern(), merged);
}

TEST_F(PatternPaneTest, NewPatternGoesAfterTheCurrentOrderAndCopyOrdersFillsTheClipboard)
{
    CCtrlPatterns &pane = Open(MOD_TYPE_IT, 8, {5, 5, 7});
    COrderList &list = pane.GetOrderList();
    // Unlike the other patterns' 64 rows, so the length of the new pattern shows which one it was
    // modelled on.
    Song().m_Patterns[7].SetRowCount(32);
    list.SelectOrder(2);
    ASSERT_TRUE(pane.OnCommand(CCtrlPatterns::idInsertPattern));
    const Sequence &orders = Song().m_Sequences();
    ASSERT_EQ(orders.GetLength(), 4);
    EXPECT_EQ(orders[3], 8) << "the new pattern takes the first free slot";
    EXPECT_EQ(Song().m_Patterns[8].GetNumRows(), 32u) << "shaped like the pattern it follows";
    EXPECT_EQ(list.GetCurrentOrder(), 3);
    EXPECT_EQ(View()->GetCurrentPattern(), 8);

    list.SelectOrder(0);
    // Covers orders 0 to 2 and leaves out order 3 with the new pattern, so the copied list must
    // read 5,5,7.
    list.SelectOrder(2, false, 1);
    ASSERT_TRUE(list.OnCommand(COrderList::cmdCopyOrders));
    const PatternClipboardElement *slot = PatternClipboard::GetSlot(PatternClipboard::GetActiveSlot());
    ASSERT_NE(slot, nullptr);
    EXPECT_NE(slot->content.find("Orders: 5,5,7"), std::string::npos) << slot->content;
}

namespace
{
// Enough of a plug-in for the pane to see one in a slot.
class SilentPlugin final : public TestPluginBase
{
public:
    void Release() override {} // held by the test, not by its slot
    bool IsInstrument() const override { return true; }
    bool CanReceiveMidi() const override { return true; }
    zik::ustring GetDefaultEffectName() override { return u"Silent"; }
    bool HasEditor() const override { return true; }
    uint32_t GetNumInputChannels() const override { return 0; }
};

// Records the order range the export is asked for and cancels its dialog.
class CancelledExport final : public IExportServices
{
public:
    class Wave final : public IEncoderFactory
    {
    public:
        zik::ustring Description() const override { return u"Wave"; }
        zik::ustring Extension() const override { return u"wav"; }
    };
    CancelledExport() { Install(this); }
    ~CancelledExport() override { Install(nullptr); }
    std::vector<const IEncoderFactory *> Encoders() override { return {&wave}; }
    std::optional<WaveExportSettings> ShowExportDialog(QWidget *, CSoundFile &, ORDERINDEX first, ORDERINDEX last,
                                                       ORDERINDEX, const std::vector<const IEncoderFactory *> &) override
    {
        // An empty result stands for a cancelled dialog: the range is on record and nothing has to
        // be rendered.
        ranges.emplace_back(first, last);
        return std::nullopt;
    }
    RenderResult Render(CSoundFile &, std::ostream &, const zik::ustring &, const WaveExportSettings &) override
    {
        return RenderResult::Cancelled;
    }
    Wave wave;
    std::vector<std::pair<ORDERINDEX, ORDERINDEX>> ranges;
};

QStringList BoxItems(QComboBox &box)
{
    QStringList items;
    for (int i = 0; i < box.count(); i++)
        items << box.itemText(i);
    return items;
}
} // namespace

TEST_F(PatternPaneTest, TheChordEditorButtonOpensTheEditorAndReturnsToTheView)
{
    CCtrlPatterns &pane = Open(MOD_TYPE_IT, 1, {0});
    CViewPattern *view = View();
    ASSERT_NE(view, nullptr);
    int shown = 0;
    // Takes the place of running the dialog, so the test does not block. A dialog of another type
    // would leave the count at 0.
    view->m_RunDialog = [&shown](QDialog &dialog)
    {
        shown += dynamic_cast<CChordEditor *>(&dialog) != nullptr;
        return int(QDialog::Rejected);
    };
    QAction *action = pane.ToolbarAction(CCtrlPatterns::idChordEditor);
    ASSERT_NE(action, nullptr);
    auto *toolbar = pane.findChild<QToolBar *>();
    ASSERT_NE(toolbar, nullptr);
    // The click goes to the button that the toolbar made for the action, so the whole way from the
    // mouse to the dialog is covered.
    QWidget *button = toolbar->widgetForAction(action);
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(shown, 1);
}

TEST_F(PatternPaneTest, ThePluginButtonOpensTheCurrentInstrumentsPluginEditor)
{
    m_Document = std::make_unique<ModuleViewDocument>(MOD_TYPE_IT);
    CSoundFile &song = Song();
    song.m_Patterns.CreateAt(0, 64);
    song.m_Sequences().assign({0});
    song.CreateInstrumentSlot(1, 0);
    // m_MixPlugin counts from 1, with 0 for none, while m_MixPlugins is indexed from 0. The value
    // 3 therefore means index 2, the slot filled below and the one the host is told about.
    song.CreateInstrumentSlot(2, 0)->m_MixPlugin = 3;
    song.m_NumInstruments = 2;
    SilentPlugin plugin;
    song.m_MixPlugins[2].instance = &plugin;
    m_Frame = CChildFrame::Create(*m_Area, *m_Document);
    m_Frame->ActivateFrame();
    Pump();
    auto *pane = dynamic_cast<CCtrlPatterns *>(m_Frame->GetPaneHost()->GetCurrentControlDlg());
    ASSERT_NE(pane, nullptr);
    QPushButton *button = nullptr;
    for (QPushButton *b : pane->findChildren<QPushButton *>())
        if (CModControlDlg::GetControlId(*b) == CCtrlPatterns::idPlugin)
            button = b;
    ASSERT_NE(button, nullptr);

    pane->OnModCtrlMsg(13, 1);
    EXPECT_FALSE(button->isEnabled()) << "instrument 1 has no plug-in";
    pane->OnModCtrlMsg(13, 2);
    ASSERT_TRUE(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    // The same click with a modifier state set must ask the host to close the other editors: the
    // second recorded pair has true where the first has false.
    m_Host.modifiers = 1;
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(m_Host.pluginEditors, (std::vector<std::pair<std::uint32_t, bool>>{{2, false}, {2, true}}));

    delete m_Frame;
    m_Frame = nullptr;
    Pump();
    // The plug-in is a local of this test, so the slot has to let go of it before the function
    // ends, and the pane that looks at the slot is deleted earlier still.
    song.m_MixPlugins[2].instance = nullptr;
}

TEST_F(PatternPaneTest, TheInstrumentListShowsTheKeyboardSplitWhileItIsInUse)
{
    m_Document = std::make_unique<ModuleViewDocument>(MOD_TYPE_IT);
    CSoundFile &song = Song();
    song.m_Patterns.CreateAt(0, 64);
    song.m_Sequences().assign({0});
    std::strcpy(song.CreateInstrumentSlot(1, 0)->m_Name, "Piano");
    std::strcpy(song.CreateInstrumentSlot(2, 0)->m_Name, "Bass");
    song.m_NumInstruments = 2;
    m_Frame = CChildFrame::Create(*m_Area, *m_Document);
    m_Frame->ActivateFrame();
    Pump();
    auto *pane = dynamic_cast<CCtrlPatterns *>(m_Frame->GetPaneHost()->GetCurrentControlDlg());
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(BoxItems(pane->InstrumentBox()),
              (QStringList{QStringLiteral(" No Instrument"), QStringLiteral("01: Piano"), QStringLiteral("02: Bass")}));

    // The split dialog's OK sends this hint; the pane then lists what the lower zone plays.
    SplitKeyboardSettings &split = m_Document->doc.GetSplitKeyboardSettings();
    split.splitInstrument = 2;
    split.splitNote = 60;
    pane->UpdateView(UpdateHint(0x140), nullptr);
    // Each entry starts with the split instrument's number and the split note, 60 being written as
    // C-5, then its own number and both names. The row without an instrument stays as it was.
    EXPECT_EQ(BoxItems(pane->InstrumentBox()),
              (QStringList{QStringLiteral(" No Instrument"), QStringLiteral("02 C-5 01: Piano/Bass"),
                           QStringLiteral("02 C-5 02: Bass/Bass")}));
    // Instrument 0 turns the split off. The split note is still 60 and an octave shift is set, yet
    // neither may bring the prefix back.
    split.splitInstrument = 0;
    split.octaveModifier = 1;
    pane->UpdateView(UpdateHint(0x140), nullptr);
    EXPECT_EQ(BoxItems(pane->InstrumentBox())[1], QStringLiteral("01: Piano")) << "octaves without the link change nothing";
}

TEST_F(PatternPaneTest, RenderToWaveExportsTheSelectedOrders)
{
    CancelledExport exporter;
    CCtrlPatterns &pane = Open(MOD_TYPE_IT, 3, {0, 1, 2, 1});
    COrderList &list = pane.GetOrderList();
    list.SelectOrder(1);
    list.SelectOrder(2, false, 1);
    ASSERT_TRUE(list.OnCommand(COrderList::cmdRenderToWave));
    // Shrinks the selection to order 3 alone, so the second request must name 3 as both first and
    // last. The command counts as handled although the dialog was cancelled.
    list.ResetSelectionTo(3);
    ASSERT_TRUE(list.OnCommand(COrderList::cmdRenderToWave));
    EXPECT_EQ(exporter.ranges, (std::vector<std::pair<ORDERINDEX, ORDERINDEX>>{{1, 2}, {3, 3}}));
}
