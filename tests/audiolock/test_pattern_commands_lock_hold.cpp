// How long the pattern pane's and the order list's commands keep the player waiting. Each runs through the pane's
// command path (its toolbar, the order list's menu, a key of the pattern view) on a small song (4 channels, 2
// patterns of 64 rows) and a large one (127 channels, 200 patterns of 1024 rows) while it plays: the new patterns and
// order lists are made beside the song and swapped in, so the longest hold of the audio lock by the editing thread
// must not grow with the song. Undo and redo of each give back every cell and order.

#include "tests/audiolock/EditLockHoldFixture.h"

#include "zikdesk/patternpane/CtrlPatterns.h"
#include "zikdesk/patternpane/OrderList.h"
#include "zikdesk/patternpane/PatternPropertiesDlg.h"

#include <QComboBox>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <string_view>

namespace zik::test
{
namespace
{

class PatternCommandLockHold;

struct PatternCommand
{
    const char *name;
    // Shapes the song further before it plays (may be empty).
    std::function<void(CSoundFile &, const SongSize &)> prepare;
    std::function<void(PatternCommandLockHold &, const SongSize &)> run;
};

// The record of played rows with room for longer order lists and longer patterns than the song has, as after
// playing such a song: its growth, which every edit checks when it marks the song modified, is measured with the
// note entry, not here.
void RoomInTheRecordOfPlayedRows(CSoundFile &song, const SongSize &size)
{
    const PATTERNINDEX spare = song.m_Patterns.Size();
    ASSERT_TRUE(song.m_Patterns.CreateAt(spare, song.GetModSpecifications().rowsMax));
    const SEQUENCEINDEX current = song.m_Sequences.GetCurrentIndex();
    const std::size_t orders = std::max<std::size_t>(2u * size.patterns, song.m_Sequences().size()) + 4u;
    const SEQUENCEINDEX longer = song.m_Sequences.AppendSequence();
    song.m_Sequences(longer).assign(orders, spare);
    song.PrepareVisitedRows();
    song.m_Sequences.DeleteSequence(longer);
    song.m_Sequences.SetCurrentSequence(current);
    song.m_Patterns.SetSize(spare);
}

class PatternCommandLockHold : public EditLockHold
{
public:
    void SetUp() override
    {
        EditLockHold::SetUp();
        RegisterPatternView(m_Settings.get());
        RegisterPatternPane();
        m_User.defaultBoxAnswer = MessageBoxResult::Yes;
    }
    void TearDown() override
    {
        Close();
        UnregisterPatternPane();
        UnregisterPatternView();
        EditLockHold::TearDown();
    }

    // The song of the size, shaped further by `prepare`, playing in a window on its "Patterns" page.
    void Open(int size, const std::function<void(CSoundFile &, const SongSize &)> &prepare)
    {
        Play(ShortFrames, false, MOD_TYPE_NATIVE,
             [&](CSoundFile &song)
             {
                 ShapeSong(song, SongSizes[size]);
                 if (prepare)
                     prepare(song, SongSizes[size]);
                 RoomInTheRecordOfPlayedRows(song, SongSizes[size]);
             });
        ShowPage(QStringLiteral("Patterns"));
        ASSERT_NE(dynamic_cast<CCtrlPatterns *>(m_Frame->GetPaneHost()->GetCurrentControlDlg()), nullptr);
        ASSERT_NE(dynamic_cast<CViewPattern *>(Editor()), nullptr);
        // Following the song, an order chosen after an edit looks up its play time; that search is measured with
        // the playback commands, not here.
        if (Patterns().FollowSongBox().isChecked())
            QTest::mouseClick(&Patterns().FollowSongBox(), Qt::LeftButton);
        ASSERT_FALSE(Patterns().IsFollowSong());
    }
    CCtrlPatterns &Patterns() { return *dynamic_cast<CCtrlPatterns *>(m_Frame->GetPaneHost()->GetCurrentControlDlg()); }
    COrderList &Orders() { return Patterns().GetOrderList(); }
    CViewPattern &PatternView() { return *dynamic_cast<CViewPattern *>(Editor()); }
    void Key(std::uint32_t command) { SendPrivateMessage(&PatternView(), ViewMsg::KeyCommand, command, 0); }

    // What undo must give back: every pattern's rows and cells, every order list and which one is current.
    std::size_t SongState()
    {
        const CSoundFile &song = m_Document->Song();
        std::size_t state = song.m_Sequences.GetCurrentIndex();
        const auto mix = [&state](std::string_view bytes)
        { state = state * 1000003u ^ std::hash<std::string_view>{}(bytes); };
        for (PATTERNINDEX p = 0; p < song.m_Patterns.Size(); p++)
        {
            const Pattern &pattern = song.m_Patterns[p];
            if (!pattern.IsValid())
                continue; // an empty slot is no pattern, wherever the list ends
            mix(std::string_view(reinterpret_cast<const char *>(pattern.Cells().data()),
                                 pattern.Cells().size() * sizeof(PatternCell)));
            state ^= (std::size_t(p) << 32) ^ pattern.GetNumRows();
        }
        for (const Sequence &sequence : song.m_Sequences)
            mix(std::string_view(reinterpret_cast<const char *>(sequence.data()),
                                 sequence.size() * sizeof(PATTERNINDEX)));
        return state;
    }
    CSoundFile &Song() { return m_Document->Song(); }

    // Runs each command, its undo and its redo on both songs, three times each, and compares the holds.
    void RunCommands(std::initializer_list<PatternCommand> commands)
    {
        for (const PatternCommand &command : commands)
        {
            SCOPED_TRACE(command.name);
            Holds holds[2] = {Holds::For(0), Holds::For(1)};
            for (const int size : {0, 1})
            {
                Holds &hold = holds[size];
                for (int r = 0; r < Repeats; r++)
                {
                    Open(size, command.prepare);
                    if (::testing::Test::HasFatalFailure())
                        return;
                    const std::size_t original = SongState();
                    Keep(size, hold.command, Hold([&] { command.run(*this, SongSizes[size]); }));
                    Pump();
                    const std::size_t edited = SongState();
                    ASSERT_NE(edited, original) << "the command did nothing";
                    Keep(size, hold.undo, Hold([&] { Key(kcUndo); }));
                    ASSERT_EQ(SongState(), original) << "undo";
                    Keep(size, hold.redo, Hold([&] { Key(kcRedo); }));
                    ASSERT_EQ(SongState(), edited) << "redo";
                    Key(kcUndo);
                    ASSERT_EQ(SongState(), original);
                }
            }
            ExpectNoGrowth(holds);
        }
    }
};

// Patterns 0 and 1 with half their rows: room to double them, or to merge both.
void HalveFirstPatterns(CSoundFile &song, const SongSize &size)
{
    for (PATTERNINDEX p = 0; p < 2; p++)
        ASSERT_TRUE(song.m_Patterns[p].SetRowCount(size.rows / 2, true));
}

TEST_F(PatternCommandLockHold, PatternCommandsHoldTheLockForASwapWhateverTheSongsSize)
{
    RunCommands({
        {"Expand Pattern", HalveFirstPatterns,
         [](PatternCommandLockHold &test, const SongSize &)
         { test.Patterns().OnCommand(CCtrlPatterns::idExpandPattern); }},
        {"Shrink Pattern",
         {},
         [](PatternCommandLockHold &test, const SongSize &)
         { test.Patterns().OnCommand(CCtrlPatterns::idShrinkPattern); }},
        {"Pattern Properties: rows",
         {},
         [](PatternCommandLockHold &test, const SongSize &size)
         {
             // Half the rows, from the bottom; "Data at the end of the pattern will be lost": Yes.
             test.OnNextModal<CPatternPropertiesDlg>(
                 [&size](CPatternPropertiesDlg &dialog)
                 {
                     dialog.BottomButton().setChecked(true);
                     dialog.RowsBox().setEditText(QString::number(size.rows / 2));
                     dialog.accept();
                 });
             test.Patterns().OnCommand(CCtrlPatterns::idPatternProperties);
             EXPECT_TRUE(test.m_ModalAnswered);
         }},
        {"New Pattern",
         {},
         [](PatternCommandLockHold &test, const SongSize &)
         { test.Patterns().OnCommand(CCtrlPatterns::idInsertPattern); }},
        {"Duplicate Pattern",
         {},
         [](PatternCommandLockHold &test, const SongSize &)
         { test.Patterns().OnCommand(COrderList::cmdDuplicatePatterns); }},
        {"Merge Patterns", HalveFirstPatterns,
         [](PatternCommandLockHold &test, const SongSize &)
         {
             test.Orders().SelectOrder(0);
             test.Orders().SetSelectionEnd(1);
             test.Patterns().OnCommand(COrderList::cmdMergePatterns);
         }},
    });
}

TEST_F(PatternCommandLockHold, OrderListCommandsHoldTheLockForASwapWhateverTheSongsSize)
{
    const auto select = [](PatternCommandLockHold &test, ORDERINDEX first, ORDERINDEX last)
    {
        test.Orders().SelectOrder(first);
        test.Orders().SetSelectionEnd(last);
    };
    const auto sequence = [](std::uint8_t command)
    { return static_cast<std::uint32_t>(COrderList::cmdSequenceFirst + command); };
    RunCommands({
        {"Insert Orders",
         {},
         [select](PatternCommandLockHold &test, const SongSize &size)
         {
             select(test, 0, static_cast<ORDERINDEX>(size.patterns - 1));
             test.Orders().OnCommand(COrderList::cmdInsertOrders);
         }},
        {"Remove Orders",
         {},
         [select](PatternCommandLockHold &test, const SongSize &size)
         {
             select(test, 1, static_cast<ORDERINDEX>(size.patterns - 1));
             test.Orders().OnCommand(COrderList::cmdRemoveOrders);
         }},
        {"Insert Separator",
         {},
         [](PatternCommandLockHold &test, const SongSize &)
         {
             test.Orders().SelectOrder(0);
             test.Orders().OnCommand(COrderList::cmdInsertSeparator);
         }},
        {"Create Sequence",
         {},
         [sequence](PatternCommandLockHold &test, const SongSize &)
         { test.Orders().OnCommand(sequence(COrderList::seqCreateEmpty)); }},
        {"Duplicate Sequence",
         {},
         [sequence](PatternCommandLockHold &test, const SongSize &)
         { test.Orders().OnCommand(sequence(COrderList::seqDuplicate)); }},
        {"Delete Sequence",
         [](CSoundFile &song, const SongSize &)
         {
             // A second sequence, a copy of the first: "Remove sequence 1?" Yes.
             const std::vector<PATTERNINDEX> orders(song.m_Sequences().begin(), song.m_Sequences().end());
             const SEQUENCEINDEX added = song.m_Sequences.AppendSequence();
             song.m_Sequences(added).assign(orders.begin(), orders.end());
             song.m_Sequences.SetCurrentSequence(0);
         },
         [sequence](PatternCommandLockHold &test, const SongSize &)
         { test.Orders().OnCommand(sequence(COrderList::seqDelete)); }},
        {"Split Sequences",
         [](CSoundFile &song, const SongSize &size)
         {
             // A stop item after pattern 0, and the last pattern jumps to the order after it, which the split
             // moves: the split looks through every cell of the patterns after the stop.
             Sequence &orders = song.m_Sequences();
             orders.insert(orders.begin() + 1, kOrderStop);
             PatternCell &cell = song.m_Patterns[size.patterns - 1].GetCell(0, 1);
             cell.command = EffectCommand::PositionJump;
             cell.param = static_cast<std::uint8_t>(std::min<int>(size.patterns + 1, 255));
         },
         [sequence](PatternCommandLockHold &test, const SongSize &)
         {
             test.Orders().OnCommand(sequence(COrderList::seqSplit));
             EXPECT_EQ(test.Song().m_Sequences.GetNumSequences(), 2);
         }},
    });
}

// The order list's commands on a list as long as the format takes (every pattern, then skip items up to the limit
// but for room to insert a few) against the small song's two orders: the commit checks that the record of played
// rows has room for the list it swaps in, which must not keep the player waiting for a look at every order.
TEST_F(PatternCommandLockHold, OrderListCommandsOnALongOrderListHoldTheLockForASwap)
{
    const auto lengthen = [](CSoundFile &song, const SongSize &size)
    {
        if (size.patterns != SongSizes[1].patterns)
            return;
        Sequence &orders = song.m_Sequences();
        const std::size_t limit = song.GetModSpecifications().maxOrders;
        orders.insert(orders.end(), limit - 4 - orders.size(), kOrderSkip);
    };
    RunCommands({
        {"Insert Separator", lengthen,
         [](PatternCommandLockHold &test, const SongSize &)
         {
             test.Orders().SelectOrder(1);
             test.Orders().OnCommand(COrderList::cmdInsertSeparator);
         }},
        {"Remove Orders", lengthen,
         [](PatternCommandLockHold &test, const SongSize &)
         {
             test.Orders().SelectOrder(1);
             test.Orders().SetSelectionEnd(1);
             test.Orders().OnCommand(COrderList::cmdRemoveOrders);
         }},
    });
}

// Split Pattern from the pattern view's key, at the middle row of the pattern shown. Its two halves and the order
// lists are made beside the song and swapped in.
TEST_F(PatternCommandLockHold, SplitPatternHoldsTheLockForASwapWhateverTheSongsSize)
{
    RunCommands({{"Split Pattern",
                  {},
                  [](PatternCommandLockHold &test, const SongSize &size)
                  {
                      test.PatternView().SetCurrentRow(size.rows / 2);
                      test.Key(kcSplitPattern);
                  }}});
}

} // namespace
} // namespace zik::test
