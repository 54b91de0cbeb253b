// The pattern view's commands over many patterns, pressed as keys on the view of a playing song: a small song
// (4 channels, 2 patterns of 64 rows) and a large one (127 channels, 200 patterns of 1024 rows). Each works on
// copies beside the song and swaps them in, so the longest hold of the audio lock does not grow with the song; so
// do their undo and redo, which give back every cell and order as it was.

#include "tests/audiolock/EditLockHoldFixture.h"

#include "zikdesk/pattern/PatternClipboard.h"
#include "zikdesk/patternpane/CtrlPatterns.h"
#include "zikdesk/patternpane/OrderList.h"

#include <QScrollBar>

#include <cctype>
#include <iterator>
#include <string>

namespace zik::test
{
namespace
{

class ViewCommandsLockHold : public EditLockHold
{
public:
    void SetUp() override
    {
        EditLockHold::SetUp();
        RegisterPatternView(m_Settings.get());
        RegisterPatternPane();
    }
    void TearDown() override
    {
        Close();
        UnregisterPatternPane();
        UnregisterPatternView();
        EditLockHold::TearDown();
    }
    // The song of that size playing, its "Patterns" page shown in record mode, the cursor on row 2 of order 0.
    CViewPattern &PlayOnPatternPage(const SongSize &size)
    {
        Play(ShortFrames, false, MOD_TYPE_NATIVE, [&](CSoundFile &song) { ShapeSong(song, size); });
        ShowPage(QStringLiteral("Patterns"));
        auto *view = dynamic_cast<CViewPattern *>(Editor());
        EXPECT_NE(view, nullptr);
        view->OnModViewMsg(11, 1);
        view->SetCurrentRow(2);
        return *view;
    }
    static void Key(CViewPattern &view, std::uint32_t command)
    {
        SendPrivateMessage(&view, ViewMsg::KeyCommand, command, 0);
    }
    // What undo must give back: every pattern's cells and the current order list.
    std::size_t SongState()
    {
        const CSoundFile &song = m_Document->Song();
        std::string bytes;
        for (PATTERNINDEX p = 0; p < song.m_Patterns.Size(); p++)
        {
            const Pattern &pattern = song.m_Patterns[p];
            if (!pattern.IsValid())
                continue;
            bytes += std::to_string(p) + ':' + std::to_string(pattern.GetNumRows()) + ';';
            bytes.append(reinterpret_cast<const char *>(pattern.Cells().data()),
                         pattern.Cells().size() * sizeof(PatternCell));
        }
        for (const PATTERNINDEX order : song.m_Sequences())
            bytes += std::to_string(order) + ',';
        return std::hash<std::string>{}(bytes);
    }
};

struct ViewCommand
{
    const char *name;
    std::function<void(CViewPattern &)> run;
    // The song shows the command's work.
    std::function<bool(const CSoundFile &, const SongSize &)> done;
};

const ViewCommand kViewCommands[] = {
    {"Transpose Channel",
     [](CViewPattern &view)
     {
         view.m_AskNumber = [](const char *, int, int, int &amount)
         {
             amount = 1;
             return true;
         };
         ViewCommandsLockHold::Key(view, kcTransposeChannel);
     },
     [](const CSoundFile &song, const SongSize &size)
     { return song.m_Patterns[size.patterns - 1].GetCell(size.rows - 1, 0).note == 62; }},
    {"Insert Row across patterns",
     [](CViewPattern &view) { ViewCommandsLockHold::Key(view, kcInsertRowSAllChannelsGlobal); },
     [](const CSoundFile &song, const SongSize &size)
     {
         // The last row of each pattern is pushed into the next one's first.
         return song.m_Patterns[size.patterns - 1].GetCell(1, size.channels - 1).note == 61 &&
                song.m_Patterns[size.patterns - 1].GetCell(0, size.channels - 1).note == 61;
     }},
    {"Delete Row across patterns",
     [](CViewPattern &view) { ViewCommandsLockHold::Key(view, kcDeleteRowSAllChannelsGlobal); },
     [](const CSoundFile &song, const SongSize &size)
     {
         // The next pattern's first row comes up to the previous one's last.
         return song.m_Patterns[size.patterns - 2].GetCell(size.rows - 1, size.channels - 1).note == 61 &&
                song.m_Patterns[size.patterns - 2].GetCell(size.rows - 2, size.channels - 1).note == 61 &&
                song.m_Patterns[size.patterns - 1].GetCell(size.rows - 1, size.channels - 1).note == 0;
     }},
    {"Paste of orders with their patterns",
     [](CViewPattern &view)
     {
         // Orders 0 and 1 with their patterns, copied before; pasted they become new patterns after order 0.
         ViewCommandsLockHold::Key(view, kcPaste);
     },
     [](const CSoundFile &song, const SongSize &size)
     {
         const Sequence &order = song.m_Sequences();
         return order.GetLengthTailTrimmed() == size.patterns + 2 && order[1] == size.patterns &&
                order[2] == size.patterns + 1 && song.m_Patterns.IsValidPat(size.patterns + 1) &&
                song.m_Patterns[size.patterns + 1].GetCell(size.rows - 1, size.channels - 1).note == 61;
     }},
};

// One test for each command, so that each keeps within the time a test may take under ThreadSanitizer, where the
// large song takes minutes to make and copy.
class ViewCommandLockHold : public ViewCommandsLockHold, public testing::WithParamInterface<std::size_t>
{
};

TEST_P(ViewCommandLockHold, HoldsTheLockForASwapWhateverTheSongsSize)
{
    const ViewCommand &command = kViewCommands[GetParam()];
    SCOPED_TRACE(command.name);
    Holds holds[2] = {Holds::For(0), Holds::For(1)};
    for (const int size : {0, 1})
    {
        Holds &hold = holds[size];
        for (int r = 0; r < Repeats; r++)
        {
            CViewPattern &view = PlayOnPatternPage(SongSizes[size]);
            ASSERT_TRUE(PatternClipboard::CopyOrders(m_Document->Song(), 0, 1, false));
            const std::size_t original = SongState();
            Keep(size, hold.command, Hold([&] { command.run(view); }));
            ASSERT_TRUE(command.done(m_Document->Song(), SongSizes[size]));
            const std::size_t edited = SongState();
            // Undo and redo over and over on the small song; on the large one, where each restore of its 200
            // patterns takes many seconds under ThreadSanitizer, once in each run.
            for (int cycle = 0; cycle < (size == 0 ? Repeats : 1); cycle++)
            {
                Keep(size, hold.undo, Hold([&] { Key(view, kcUndo); }));
                ASSERT_EQ(SongState(), original) << "undo " << cycle;
                Keep(size, hold.redo, Hold([&] { Key(view, kcRedo); }));
                ASSERT_EQ(SongState(), edited) << "redo " << cycle;
            }
        }
    }
    ExpectNoGrowth(holds);
}

INSTANTIATE_TEST_SUITE_P(PatternViewCommands, ViewCommandLockHold,
                         testing::Range<std::size_t>(0, std::size(kViewCommands)),
                         [](const testing::TestParamInfo<std::size_t> &info)
                         {
                             std::string name;
                             for (const char *c = kViewCommands[info.param].name; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c)))
                                     name += *c;
                             return name;
                         });

// A click on an order of the order list while the pane follows the song moves playback there, as if the song had
// played up to it: the walk from the song's start to the order runs beside the paused player without the lock,
// which the player waits for only while the walk's result goes in. The lock is taken as often on the large song as
// on the small one: a walk that held it in slices would take it thousands of times, each hold short enough to hide
// among the others unless the system interrupts the thread in one of them.
class OrderClickLockHold : public ViewCommandsLockHold, public testing::WithParamInterface<bool>
{
};

TEST_P(OrderClickLockHold, WhileFollowingHoldsTheLockForAMoveWhateverTheSongsSize)
{
    std::int64_t holds[2] = {0, INT64_MAX}, counts[2] = {0, INT64_MAX};
    for (const int size : {0, 1})
    {
        const SongSize &shape = SongSizes[size];
        const ORDERINDEX target = size == 0 ? 1 : shape.patterns / 2;
        for (int r = 0; r < Repeats; r++)
        {
            PlayOnPatternPage(shape);
            // The option that continues every sample where it would be, which makes the walk follow them.
            if (GetParam())
                m_Document->host.settings.patternSetup |= 0x80000000u;
            auto *pane = dynamic_cast<CCtrlPatterns *>(m_Frame->GetPaneHost()->GetCurrentControlDlg());
            ASSERT_NE(pane, nullptr);
            ASSERT_TRUE(pane->IsFollowSong());
            COrderList &list = pane->GetOrderList();
            list.horizontalScrollBar()->setValue(target - 1);
            Pump();
            ASSERT_GE(target, list.GetFirstVisible());
            const QPoint column((target - list.GetFirstVisible()) * list.ColumnWidth() + list.ColumnWidth() / 2,
                                list.viewport()->height() / 2);
            Keep(size, holds[size],
                 Hold([&] { QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, column); }));
            Keep(size, counts[size], AudioLockTiming::Holds());
            ASSERT_EQ(list.GetCurrentOrder(), target);
            AudioCriticalSection lock;
            const PlaybackState &state = m_Document->Song().m_PlayState;
            EXPECT_TRUE(state.order == target || state.nextOrder == target) << "playback moved to the order";
        }
    }
    ExpectNoGrowth(holds, "order click: ");
    EXPECT_LE(counts[1], AllowedFactor * counts[0])
        << "the lock taken " << counts[1] << " times against " << counts[0] << " on the small song";
}

INSTANTIATE_TEST_SUITE_P(ViewCommandsLockHold, OrderClickLockHold, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &info)
                         { return info.param ? "FollowingSamples" : "PlayState"; });

} // namespace
} // namespace zik::test
