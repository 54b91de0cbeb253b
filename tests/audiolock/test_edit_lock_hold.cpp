// How long an edit keeps the player waiting. Each command runs through the program's own path on a sample that the
// playing song strikes on every row, once with 10 000 frames and once with 10 000 000: its work is done beside the
// song, so the longest hold of the audio lock by the editing thread must not grow with the sample (a ratio of the
// two holds, so that a busy machine does not decide it). Undo and redo of each give back the exact bytes.

#include "tests/audiolock/EditLockHoldFixture.h"

#include <gtest/gtest.h>

namespace zik::test
{
namespace
{

// What the command table reaches: the pane and the view of the open sample.
class EditLockHoldAccess
{
public:
    EditLockHoldAccess(CCtrlSamples &pane, CViewSample &view) : pane(pane), view(view) {}
    CCtrlSamples &pane;
    CViewSample &view;
    void Select(std::uint32_t frames) { view.SetCurSel(frames / 10, frames / 10 * 9); }
    int Key(std::uint32_t command) { return int(SendPrivateMessage(&view, ViewMsg::KeyCommand, command, 0)); }
};

struct Command
{
    const char *name;
    bool stereo;
    // Runs the command on the open sample of `frames` frames.
    std::function<void(EditLockHoldAccess &, std::uint32_t frames)> run;
};

const Command kCommands[] = {
    {"Normalize", false, [](EditLockHoldAccess &a, std::uint32_t) { a.pane.OnCommand(CCtrlSamples::idNormalize, false); }},
    {"Reverse", false,
     [](EditLockHoldAccess &a, std::uint32_t frames)
     {
         a.Select(frames);
         a.pane.OnCommand(CCtrlSamples::idReverse, false);
     }},
    {"Invert", false,
     [](EditLockHoldAccess &a, std::uint32_t frames)
     {
         a.Select(frames);
         a.pane.OnCommand(CCtrlSamples::idInvert, false);
     }},
    {"Amplify", false,
     [](EditLockHoldAccess &a, std::uint32_t)
     {
         a.pane.m_RunDialog = [](QDialog &dialog)
         {
             auto &amp = dynamic_cast<CAmpDlg &>(dialog);
             amp.FactorBox().setValue(50);
             amp.accept();
             return true;
         };
         a.pane.ToolbarAction(CCtrlSamples::idAmplify)->trigger();
     }},
    {"Quick Fade", false,
     [](EditLockHoldAccess &a, std::uint32_t frames)
     {
         // A fade in: the selection starts at the sample's start.
         a.view.SetCurSel(0, frames / 2);
         a.pane.OnCommand(CCtrlSamples::idQuickFade, false);
     }},
    {"Silence", false,
     [](EditLockHoldAccess &a, std::uint32_t frames)
     {
         a.Select(frames);
         a.pane.OnCommand(CCtrlSamples::idSilence, false);
     }},
    {"Remove DC Offset", false,
     [](EditLockHoldAccess &a, std::uint32_t) { a.pane.OnCommand(CCtrlSamples::idRemoveDC, false); }},
    {"Sign / Unsign", false,
     [](EditLockHoldAccess &a, std::uint32_t) { a.pane.OnCommand(CCtrlSamples::idSignUnsign, false); }},
    {"Stereo Separation", true,
     [](EditLockHoldAccess &a, std::uint32_t)
     {
         a.pane.m_AskNumber = [](const zik::ustring &, double, double, double) { return 150.0; };
         a.pane.OnCommand(CCtrlSamples::idStereoSeparation, false);
     }},
    {"Mix to Mono", true, [](EditLockHoldAccess &a, std::uint32_t) { a.Key(CViewSample::kcMonoMix); }},
    {"8-Bit Conversion", false, [](EditLockHoldAccess &a, std::uint32_t) { a.Key(CViewSample::kcConvertBits); }},
    {"Delete Selection", false,
     [](EditLockHoldAccess &a, std::uint32_t frames)
     {
         a.Select(frames);
         a.Key(CViewSample::kcDeleteSelection);
     }},
    {"Trim", false,
     [](EditLockHoldAccess &a, std::uint32_t frames)
     {
         a.Select(frames);
         a.Key(CViewSample::kcTrimLoop);
     }},
    {"Crossfade Loop", false,
     [](EditLockHoldAccess &a, std::uint32_t)
     {
         a.pane.m_RunDialog = [](QDialog &dialog)
         {
             dynamic_cast<CSampleXFadeDlg &>(dialog).accept();
             return true;
         };
         a.pane.OnCommand(CCtrlSamples::idCrossfade, false);
     }},
    {"Insert Paste", false,
     [](EditLockHoldAccess &a, std::uint32_t frames)
     {
         a.view.SetCurSel(0, 1000);
         a.Key(CViewSample::kcCopy);
         a.view.SetCurSel(frames / 2, frames / 2);
         a.Key(CViewSample::kcInsertPaste);
     }},
    {"Mix Paste", false,
     [](EditLockHoldAccess &a, std::uint32_t frames)
     {
         a.view.SetCurSel(0, 1000);
         a.Key(CViewSample::kcCopy);
         a.view.SetCurSel(frames / 2, frames / 2);
         a.view.m_RunDialog = [](QDialog &dialog)
         {
             dynamic_cast<CMixSampleDlg &>(dialog).accept();
             return true;
         };
         a.Key(CViewSample::kcMixPaste);
     }},
    {"Slice at Cues", false, [](EditLockHoldAccess &a, std::uint32_t) { a.Key(CViewSample::kcSliceAtCues); }},
    {"Add Silence", false,
     [](EditLockHoldAccess &a, std::uint32_t frames)
     {
         a.view.m_RunDialog = [frames](QDialog &dialog)
         {
             auto &silence = dynamic_cast<AddSilenceDlg &>(dialog);
             silence.m_Mode = AddSilenceDlg::AddAtEnd;
             silence.m_Value = frames / 10;
             return true;
         };
         a.Key(CViewSample::kcAddSilence);
     }},
    {"Draw", false,
     [](EditLockHoldAccess &a, std::uint32_t)
     {
         if (!a.view.IsDrawMode())
             a.Key(CViewSample::kcToggleDraw);
         QWidget *surface = a.view.viewport();
         QTest::mousePress(surface, Qt::LeftButton, Qt::NoModifier, QPoint(100, 40));
         for (const int x : {300, 600})
         {
             QMouseEvent move(QEvent::MouseMove, QPointF(x, 150), surface->mapToGlobal(QPointF(x, 150)),
                              Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
             QApplication::sendEvent(surface, &move);
         }
         QTest::mouseRelease(surface, Qt::LeftButton, Qt::NoModifier, QPoint(600, 150));
     }},
};

TEST_F(EditLockHold, EachSampleCommandHoldsTheLockForASwapWhateverTheLength)
{
    for (const Command &command : kCommands)
    {
        SCOPED_TRACE(command.name);
        Holds holds[2] = {Holds::For(0), Holds::For(1)};
        for (const int size : {0, 1})
        {
            const std::uint32_t frames = size == 0 ? ShortFrames : LongFrames;
            EditLockHoldAccess access(Pane(), Play(frames, command.stereo));
            ASSERT_NO_FATAL_FAILURE(HoldsOfSampleCommand(size, holds[size], [&] { command.run(access, frames); }));
        }
        ExpectNoGrowth(holds);
    }
}

// The module tree's Duplicate and Delete of the playing sample and "Initialize OPL Instrument" over it: the copy is
// made and the replaced buffer freed beside the song.
TEST_F(EditLockHold, TreeCommandsAndOPLInitializationHoldTheLockForASwapWhateverTheLength)
{
    const struct
    {
        const char *name;
        MODTYPE type;
        std::function<bool(EditLockHold &)> run;
    } commands[] = {
        {"Duplicate Sample", MOD_TYPE_IT,
         [](EditLockHold &test)
         {
             return ModTreeCommands::InsertOrDuplicate(test.Doc(),
                                                       TreeItemRef{1, 0, TreeItemKind::Sample}, false, nullptr);
         }},
        {"Delete Sample", MOD_TYPE_IT,
         [](EditLockHold &test)
         {
             return ModTreeCommands::DeleteItem(test.Doc(),
                                                TreeItemRef{1, 0, TreeItemKind::Sample}, nullptr);
         }},
        {"Initialize OPL Instrument", MOD_TYPE_S3M,
         [](EditLockHold &test) { return test.Pane().OnCommand(CCtrlSamples::idInitOPL, false); }},
    };
    m_User.defaultBoxAnswer = MessageBoxResult::Yes; // "Remove sample 1?"
    for (const auto &command : commands)
    {
        SCOPED_TRACE(command.name);
        std::int64_t holds[2] = {0, INT64_MAX};
        for (const int size : {0, 1})
        {
            for (int r = 0; r < Repeats; r++)
            {
                Play(size == 0 ? ShortFrames : LongFrames, false, command.type);
                const std::size_t original = State();
                bool done = false;
                const std::int64_t hold = Hold([&] { done = command.run(*this); });
                ASSERT_TRUE(done);
                Keep(size, holds[size], hold);
                if (command.name == std::string_view("Duplicate Sample"))
                {
                    EXPECT_EQ(State(2), original);
                    continue;
                }
                Key(View(), CViewSample::kcUndo);
                EXPECT_EQ(State(), original) << "undo";
            }
        }
        ExpectNoGrowth(holds);
    }
}

// Copying an instrument with its samples from another open song, by dropping it from the tree on the Instruments
// page or on the instrument's item in the tree, with the undo and redo of the replaced instrument; and the Cleanup
// dialog's removals of unused samples, of unused instruments with their samples and of the data after the loops,
// with the undo and redo of the sample. Each on a fresh song, three times.
TEST_F(EditLockHold, InstrumentCopiesAndCleanupHoldTheLockForASwapWhateverTheLength)
{
    enum class Page
    {
        Samples,
        Instruments
    };
    // The drop of the other song's instrument 1 on this song's instrument 1 (which plays sample 1, long as well).
    const auto ownInstrument = [](CSoundFile &song)
    {
        delete song.m_Instruments[1];
        song.m_Instruments[1] = new Instrument(1);
        std::snprintf(song.m_Instruments[1]->m_Name, sizeof(song.m_Instruments[1]->m_Name), "own");
        song.m_NumInstruments = 1;
    };
    // Sample 2, a copy of sample 1, is what the song plays: sample 1 is unused.
    const auto playSampleTwo = [](CSoundFile &song)
    {
        EXPECT_TRUE(song.CopySampleFromSong(2, song, 1));
        for (std::uint32_t row = 0; row < song.m_Patterns[0].GetNumRows(); row++)
            song.m_Patterns[0].GetCell(row, 0).instr = 2;
    };
    const struct
    {
        const char *name;
        Page page;
        std::function<void(CSoundFile &)> prepare;
        std::function<bool(EditLockHold &)> run;
    } commands[] = {
        {"Instrument dropped on the Instruments page", Page::Instruments, ownInstrument,
         [](EditLockHold &test)
         {
             const TreeDragRecord record{&test.m_Source->Song(), TreeDragKind::Instrument, 1, 0};
             auto &view = dynamic_cast<CViewInstrument &>(*test.Editor());
             return SendPrivateMessage(&view, ViewMsg::DragOnCtrlWnd, TreeDragDrop,
                                       reinterpret_cast<MsgParam>(&record)) == 1;
         }},
        {"Instrument dropped on the tree's instrument", Page::Instruments, ownInstrument,
         [](EditLockHold &test)
         {
             ModTreeDragCore drag(*test.m_Tree, {});
             const bool dropped =
                 drag.Begin(test.m_TreeStore->Child(test.m_Tree->Nodes(test.m_Source->doc)->instruments, 0), true) &&
                 drag.DropOnItem(test.m_TreeStore->Child(test.m_Tree->Nodes(test.Doc())->instruments, 0), true);
             drag.Release(ModTreeDragCore::LeftButton);
             drag.Forget();
             return dropped;
         }},
        {"Cleanup: remove unused samples", Page::Samples, playSampleTwo,
         [](EditLockHold &test) { return test.Cleanup({ModCleanup::UnusedSamples}); }},
        {"Cleanup: remove unused instruments and their samples", Page::Samples,
         [playSampleTwo](CSoundFile &song)
         {
             playSampleTwo(song);
             for (INSTRUMENTINDEX i = 1; i <= 2; i++)
             {
                 delete song.m_Instruments[i];
                 song.m_Instruments[i] = new Instrument(i);
             }
             song.m_NumInstruments = 2;
         },
         [](EditLockHold &test)
         {
             // "Remove samples associated with unused instruments?" Yes; "reorganize the remaining instruments?" No.
             test.m_User.boxAnswers = {MessageBoxResult::Yes, MessageBoxResult::No};
             return test.Cleanup({ModCleanup::UnusedInstruments});
         }},
        {"Cleanup: remove unused sample data", Page::Samples, {},
         [](EditLockHold &test) { return test.Cleanup({ModCleanup::OptimizeSamples}); }},
    };
    m_User.defaultBoxAnswer = MessageBoxResult::Yes;
    for (const auto &command : commands)
    {
        SCOPED_TRACE(command.name);
        const bool instrument = command.page == Page::Instruments;
        Holds holds[2] = {Holds::For(0), Holds::For(1)};
        for (const int size : {0, 1})
        {
            const std::uint32_t frames = size == 0 ? ShortFrames : LongFrames;
            Holds &hold = holds[size];
            for (int r = 0; r < Repeats; r++)
            {
                Play(frames, false, MOD_TYPE_IT, command.prepare);
                std::size_t copied = 0;
                if (instrument)
                {
                    copied = State(Source(frames).m_Samples[1]);
                    m_TreeStore = std::make_unique<MemoryTreeStore>();
                    m_Tree = std::make_unique<ModTreeCore>(*m_TreeStore, true);
                    m_Tree->Initialize(0);
                    m_Tree->OnDocumentCreated(m_Source->doc);
                    m_Tree->OnDocumentCreated(Doc());
                    ShowPage(QStringLiteral("Instruments"));
                }
                QWidget *view = Editor();
                ASSERT_NE(dynamic_cast<CModScrollView *>(view), nullptr);
                const auto state = [&] { return instrument ? InstrumentState() : State(); };
                const auto key = [view](std::uint32_t command)
                { SendPrivateMessage(view, ViewMsg::KeyCommand, command, 0); };

                const std::size_t original = state();
                bool done = false;
                Keep(size, hold.command, Hold([&] { done = command.run(*this); }));
                ASSERT_TRUE(done);
                const std::size_t edited = state();
                ASSERT_NE(edited, original) << "the command did nothing";
                if (instrument)
                {
                    EXPECT_EQ(State(1), copied) << "the instrument's sample came along";
                }
                Keep(size, hold.undo, Hold([&] { key(kcUndo); }));
                ASSERT_EQ(state(), original) << "undo";
                Keep(size, hold.redo, Hold([&] { key(kcRedo); }));
                ASSERT_EQ(state(), edited) << "redo";
                key(kcUndo);
                ASSERT_EQ(state(), original);
            }
        }
        ExpectNoGrowth(holds);
    }
}

// Cleanup's rewrites of every pattern: "Rearrange" of the patterns, the renumbering of the instruments that
// follows the removal of an unused one, the conversion of the notes to samples when all instruments go, and the
// merge of the sequences with its moved jumps. The new patterns or cells are made beside the song and only swapped
// in under the lock, so the hold does not grow with the patterns' rows.
TEST_F(EditLockHold, CleanupsPatternRewritesHoldTheLockForASwapWhateverTheirSize)
{
    constexpr PATTERNINDEX Patterns = 64;
    // Patterns 1..64 of `rows` rows, each with a note of instrument `instrument` on every row of channel 2 and its
    // own number on the last row of channel 3.
    const auto patterns = [](CSoundFile &song, std::uint32_t rows, std::uint8_t instrument)
    {
        for (PATTERNINDEX p = 1; p <= Patterns; p++)
        {
            EXPECT_TRUE(song.m_Patterns.CreateAt(p, rows));
            for (std::uint32_t row = 0; row < rows; row++)
            {
                song.m_Patterns[p].GetCell(row, 1).note = 61;
                song.m_Patterns[p].GetCell(row, 1).instr = instrument;
            }
            song.m_Patterns[p].GetCell(rows - 1, 2).note = static_cast<std::uint8_t>(p);
        }
    };
    const auto instruments = [](CSoundFile &song, INSTRUMENTINDEX count)
    {
        for (INSTRUMENTINDEX i = 1; i <= count; i++)
        {
            delete song.m_Instruments[i];
            song.m_Instruments[i] = new Instrument(1);
        }
        song.m_NumInstruments = count;
    };
    // Every cell of channel 2 in patterns 1..64 reads `instrument`, and pattern p carries the number `mark(p)`.
    const auto cellsRead = [](const CSoundFile &song, std::uint8_t instrument, auto mark)
    {
        for (PATTERNINDEX p = 1; p <= Patterns; p++)
        {
            const Pattern &pattern = song.m_Patterns[p];
            if (!pattern.IsValid() || pattern.GetCell(pattern.GetNumRows() - 1, 2).note != mark(p))
                return false;
            for (std::uint32_t row = 0; row < pattern.GetNumRows(); row++)
            {
                if (pattern.GetCell(row, 1).instr != instrument)
                    return false;
            }
        }
        return true;
    };
    const struct
    {
        const char *name;
        ModCleanup::Option option;
        std::function<void(CSoundFile &, std::uint32_t rows)> prepare;
        std::function<bool(const CSoundFile &)> check;
        MODTYPE type = MOD_TYPE_IT;
    } commands[] = {
        {"Rearrange patterns", ModCleanup::RearrangePatterns,
         [patterns](CSoundFile &song, std::uint32_t rows)
         {
             // Played last to first after pattern 0: they are numbered the other way round.
             patterns(song, rows, 0);
             std::vector<PATTERNINDEX> order{0};
             for (PATTERNINDEX p = Patterns; p >= 1; p--)
                 order.push_back(p);
             song.m_Sequences().assign(order.begin(), order.end());
         },
         [cellsRead](const CSoundFile &song)
         {
             for (PATTERNINDEX p = 0; p <= Patterns; p++)
             {
                 if (song.m_Sequences()[p] != p)
                     return false;
             }
             return cellsRead(song, 0, [](PATTERNINDEX p) { return Patterns + 1 - p; });
         }},
        {"Remove unused instruments", ModCleanup::UnusedInstruments,
         [patterns, instruments](CSoundFile &song, std::uint32_t rows)
         {
             // Pattern 0 plays instrument 1, the others instrument 3: instrument 2 goes, 3 becomes 2.
             instruments(song, 3);
             patterns(song, rows, 3);
         },
         [cellsRead](const CSoundFile &song)
         {
             return song.GetNumInstruments() == 2 && cellsRead(song, 2, [](PATTERNINDEX p) { return p; });
         }},
        {"Remove all instruments", ModCleanup::RemoveAllInstruments,
         [patterns, instruments](CSoundFile &song, std::uint32_t rows)
         {
             instruments(song, 1);
             patterns(song, rows, 1);
         },
         [cellsRead](const CSoundFile &song)
         {
             // The notes play instrument 1's sample 1 directly.
             return song.GetNumInstruments() == 0 && cellsRead(song, 1, [](PATTERNINDEX p) { return p; });
         }},
        {"Merge sequences", ModCleanup::MergeSequences,
         [patterns](CSoundFile &song, std::uint32_t rows)
         {
             // A second sequence plays patterns 1..64, each but the last jumping on to the next from its first
             // row: the merge reads every cell and moves every jump.
             patterns(song, rows, 0);
             std::vector<PATTERNINDEX> second;
             for (PATTERNINDEX p = 1; p <= Patterns; p++)
             {
                 second.push_back(p);
                 if (p < Patterns)
                 {
                     song.m_Patterns[p].GetCell(0, 0).command = EffectCommand::PositionJump;
                     song.m_Patterns[p].GetCell(0, 0).param = static_cast<std::uint8_t>(p);
                 }
             }
             const SEQUENCEINDEX added = song.m_Sequences.AppendSequence();
             song.m_Sequences(added).assign(second.begin(), second.end());
             song.m_Sequences.SetCurrentSequence(0);
         },
         [cellsRead](const CSoundFile &song)
         {
             // Pattern 0, a stop, then the second sequence, whose jumps moved two orders on.
             const Sequence &order = song.m_Sequences();
             if (song.m_Sequences.GetNumSequences() != 1 || order.size() != Patterns + 2u || order[1] != kOrderStop)
                 return false;
             for (PATTERNINDEX p = 1; p <= Patterns; p++)
             {
                 if (order[p + 1] != p ||
                     (p < Patterns && song.m_Patterns[p].GetCell(0, 0).param != p + 2))
                     return false;
             }
             return cellsRead(song, 0, [](PATTERNINDEX p) { return p; });
         },
         MOD_TYPE_NATIVE},
    };
    for (const auto &command : commands)
    {
        SCOPED_TRACE(command.name);
        std::int64_t holds[2] = {0, INT64_MAX};
        for (const int size : {0, 1})
        {
            for (int r = 0; r < Repeats; r++)
            {
                Play(ShortFrames, false, command.type,
                     [&](CSoundFile &song)
                     { command.prepare(song, size == 0 ? 4 : song.GetModSpecifications().rowsMax); });
                // "Remove samples associated with unused instruments?" No; "reorganize the remaining instruments?"
                // Yes.
                m_User.boxAnswers = {MessageBoxResult::No, MessageBoxResult::Yes};
                bool done = false;
                const std::int64_t hold = Hold([&] { done = Cleanup({command.option}); });
                ASSERT_TRUE(done);
                Keep(size, holds[size], hold);
                ASSERT_TRUE(command.check(m_Document->Song()));
            }
        }
        ExpectNoGrowth(holds);
    }
}

// Cleanup's removals and renumbering of patterns, with the undo and redo of the removals from the pattern editor, on
// a song of 4 patterns and one of 3999 (the order lists as short in both): the patterns and order lists are made
// beside the song and swapped in at once, and what goes is freed after the lock, so the hold does not grow with the
// number of patterns (a step for each pattern under the lock, or freeing them there, would outgrow the factor).
TEST_F(EditLockHold, CleanupsPatternRemovalsHoldTheLockForASwapWhateverTheNumberOfPatterns)
{
    RegisterPatternView(m_Settings.get());
    RegisterPatternPane();
    struct Pages
    {
        EditLockHold &test;
        ~Pages()
        {
            test.Close();
            UnregisterPatternPane();
            UnregisterPatternView();
        }
    } pages{*this};
    constexpr PATTERNINDEX Counts[2] = {4, 3999};
    // Pattern 0 (which strikes every row) and patterns 1..count of 4 rows, pattern p with the note `note(p)` on its
    // first row, played in the order given.
    const auto shape = [](CSoundFile &song, PATTERNINDEX count, auto note, std::vector<PATTERNINDEX> orders)
    {
        for (PATTERNINDEX p = 1; p <= count; p++)
        {
            EXPECT_TRUE(song.m_Patterns.CreateAt(p, 4));
            song.m_Patterns[p].GetCell(0, 1).note = static_cast<std::uint8_t>(note(p));
            song.m_Patterns[p].SetName("pattern");
        }
        song.m_Sequences().assign(orders.begin(), orders.end());
    };
    const auto own = [](PATTERNINDEX p) { return 1 + p % 100; };
    const auto same = [](PATTERNINDEX) { return 0; };
    const struct
    {
        const char *name;
        ModCleanup::Option option;
        std::function<void(CSoundFile &, PATTERNINDEX)> prepare;
        std::function<bool(const CSoundFile &, PATTERNINDEX)> check;
        bool undone;
    } commands[] = {
        {"Remove unused patterns", ModCleanup::UnusedPatterns,
         [&](CSoundFile &song, PATTERNINDEX count) { shape(song, count, own, {0}); },
         [](const CSoundFile &song, PATTERNINDEX count)
         {
             return song.m_Patterns.IsValidPat(0) && !song.m_Patterns.IsValidPat(1) &&
                    !song.m_Patterns.IsValidPat(count);
         },
         true},
        {"Remove duplicate patterns", ModCleanup::DuplicatePatterns,
         [&](CSoundFile &song, PATTERNINDEX count) { shape(song, count, same, {0, 1, PATTERNINDEX(count)}); },
         // Patterns 2.. are copies of pattern 1.
         [](const CSoundFile &song, PATTERNINDEX count)
         { return song.m_Sequences()[2] == 1 && song.m_Patterns.IsValidPat(1) && !song.m_Patterns.IsValidPat(count); },
         true},
        {"Rearrange patterns", ModCleanup::RearrangePatterns,
         // The last one is played first: every pattern moves on by one.
         [&](CSoundFile &song, PATTERNINDEX count) { shape(song, count, own, {PATTERNINDEX(count), 0}); },
         [&](const CSoundFile &song, PATTERNINDEX count)
         {
             return song.m_Sequences()[0] == 0 && song.m_Sequences()[1] == 1 &&
                    song.m_Patterns[0].GetCell(0, 1).note == own(count) &&
                    song.m_Patterns[count].GetCell(0, 1).note == own(count - 1);
         },
         false},
        {"Remove all patterns", ModCleanup::RemoveAllPatterns,
         [&](CSoundFile &song, PATTERNINDEX count) { shape(song, count, own, {0}); },
         [](const CSoundFile &song, PATTERNINDEX) { return song.m_Patterns.Size() == 0; }, false},
    };
    for (const auto &command : commands)
    {
        SCOPED_TRACE(command.name);
        Holds holds[2] = {Holds::For(0), Holds::For(1)};
        for (const int size : {0, 1})
        {
            for (int r = 0; r < Repeats; r++)
            {
                Play(ShortFrames, false, MOD_TYPE_NATIVE,
                     [&](CSoundFile &song) { command.prepare(song, Counts[size]); });
                ShowPage(QStringLiteral("Patterns"));
                auto *view = dynamic_cast<CViewPattern *>(Editor());
                ASSERT_NE(view, nullptr);
                view->OnModViewMsg(11, 1); // record on: undo edits the song
                bool done = false;
                Keep(size, holds[size].command, Hold([&] { done = Cleanup({command.option}); }));
                ASSERT_TRUE(done);
                ASSERT_TRUE(command.check(m_Document->Song(), Counts[size]));
                if (!command.undone)
                    continue;
                Keep(size, holds[size].undo, Hold([&] { view->OnEditUndo(); }));
                ASSERT_TRUE(m_Document->Song().m_Patterns.IsValidPat(Counts[size])) << "undo";
                Keep(size, holds[size].redo, Hold([&] { view->OnEditRedo(); }));
                ASSERT_TRUE(command.check(m_Document->Song(), Counts[size])) << "redo";
            }
        }
        ExpectNoGrowth({holds[0].command, holds[1].command}, command.name);
        if (command.undone)
        {
            ExpectNoGrowth({holds[0].undo, holds[1].undo}, "undo: ");
            ExpectNoGrowth({holds[0].redo, holds[1].redo}, "redo: ");
        }
    }
}

// A conversion to another format from the Song Properties rewrites every cell of every pattern: the converted
// patterns are made beside the song and swapped in, so the hold does not grow with the patterns' rows.
TEST_F(EditLockHold, ASongConversionHoldsTheLockForASwapWhateverThePatternsSize)
{
    constexpr PATTERNINDEX Patterns = 200;
    const struct Dialogs
    {
        Dialogs() { SongDialogs::Install(); }
        ~Dialogs() { SongDialogs::Withdraw(); }
    } dialogs;
    std::int64_t holds[2] = {0, INT64_MAX};
    for (const int size : {0, 1})
    {
        for (int r = 0; r < Repeats; r++)
        {
            Play(ShortFrames, false, MOD_TYPE_IT,
                 [&](CSoundFile &song)
                 {
                     const std::uint32_t rows = size == 0 ? 4 : song.GetModSpecifications().rowsMax;
                     for (PATTERNINDEX p = 1; p <= Patterns; p++)
                     {
                         ASSERT_TRUE(song.m_Patterns.CreateAt(p, rows));
                         // A volume slide that XM cannot leave at "the last one": the conversion writes it out.
                         song.m_Patterns[p].GetCell(0, 1) = PatternCell{61, 1, VolumeCommand::None, EffectCommand::VolumeSlide, 0, 0x04};
                         song.m_Patterns[p].GetCell(rows - 1, 1).command = EffectCommand::VolumeSlide;
                     }
                 });
            OnNextModal<CModTypeDlg>(
                [](CModTypeDlg &dialog)
                {
                    ASSERT_TRUE(CModTypeDlg::SelectData(dialog.TypeBox(), MOD_TYPE_XM));
                    dialog.accept();
                });
            const std::int64_t hold = Hold([&] { Doc().OnSongProperties(); });
            ASSERT_TRUE(m_ModalAnswered);
            const CSoundFile &song = m_Document->Song();
            ASSERT_EQ(song.GetType(), MOD_TYPE_XM);
            const Pattern &last = song.m_Patterns[Patterns];
            EXPECT_EQ(last.GetCell(last.GetNumRows() - 1, 1).param, 0x04);
            Keep(size, holds[size], hold);
        }
    }
    ExpectNoGrowth(holds);
}

// A conversion of a whole song changes its patterns, order lists and instruments in copies made beside the playing
// song and takes them all in at once, so the hold grows neither with the patterns, nor with the instruments, nor
// with the samples: a native song with instruments to IT (the restart position written as a jump, the pattern
// signatures removed, every instrument converted), a native song to MOD (the defaults moved into the first pattern,
// stop items removed), and an IT song of samples to XM, which makes an instrument for each sample.
TEST_F(EditLockHold, ASongConversionHoldsTheLockForASwapWhateverTheSongsSize)
{
    // 64 channels, which MOD can keep without asking which ones to remove.
    constexpr SongSize Sizes[2] = {{4, 2, 64}, {64, 200, 64}};
    constexpr INSTRUMENTINDEX Items[2] = {2, 250};
    const struct Dialogs
    {
        Dialogs() { SongDialogs::Install(); }
        ~Dialogs() { SongDialogs::Withdraw(); }
    } dialogs;
    const auto instruments = [](CSoundFile &song, INSTRUMENTINDEX count)
    {
        for (INSTRUMENTINDEX i = 1; i <= count; i++)
        {
            delete song.m_Instruments[i];
            song.m_Instruments[i] = new Instrument(1);
            song.m_Instruments[i]->m_VolumeEnvelope.assign({{0, 64}, {10, 20}, {30, 50}});
        }
        song.m_NumInstruments = count;
    };
    const auto noInstruments = [](CSoundFile &song)
    {
        for (Instrument *&instrument : song.m_Instruments)
        {
            delete instrument;
            instrument = nullptr;
        }
        song.m_NumInstruments = 0;
    };
    const auto signatures = [](CSoundFile &song)
    {
        for (PATTERNINDEX p = 0; p < song.m_Patterns.Size(); p++)
        {
            if (song.m_Patterns.IsValidPat(p))
                song.m_Patterns[p].SetSignature(4, 16);
        }
    };
    const struct Case
    {
        const char *name;
        MODTYPE from, to;
        std::function<void(CSoundFile &, int)> shape;
        std::function<void(const CSoundFile &, int)> check;
    } cases[] = {
        {"native with instruments to IT: ", MOD_TYPE_NATIVE, MOD_TYPE_IT,
         [&](CSoundFile &song, int size)
         {
             ShapeSong(song, Sizes[size]);
             instruments(song, Items[size]);
             signatures(song);
             song.m_Sequences().SetRestartPos(1);
         },
         [&](const CSoundFile &song, int size)
         {
             EXPECT_EQ(song.GetNumInstruments(), Items[size]);
             EXPECT_EQ(song.m_Sequences().GetRestartPos(), 0);
             const Pattern &last = song.m_Patterns[PATTERNINDEX(Sizes[size].patterns - 1)];
             EXPECT_FALSE(last.HasOwnSignature());
             const auto jump = [](const PatternCell &cell) { return cell.command == EffectCommand::PositionJump; };
             EXPECT_TRUE(std::any_of(last.Cells().begin(), last.Cells().end(), jump));
         }},
        {"native to MOD: ", MOD_TYPE_NATIVE, MOD_TYPE_MOD,
         [&](CSoundFile &song, int size)
         {
             ShapeSong(song, Sizes[size]);
             noInstruments(song);
             signatures(song);
             song.m_DefaultTempo = 1400000;
             std::vector<PATTERNINDEX> order(song.m_Sequences().begin(), song.m_Sequences().end());
             order.insert(order.begin() + 1, kOrderStop);
             song.m_Sequences().assign(order.begin(), order.end());
         },
         [&](const CSoundFile &song, int size)
         {
             EXPECT_EQ(song.m_DefaultTempo, 1250000u);
             // The stop item is gone, and MOD keeps 128 orders.
             EXPECT_EQ(song.m_Sequences().GetLengthTailTrimmed(), std::min<ORDERINDEX>(Sizes[size].patterns, 128));
             const auto tempo = [](const PatternCell &cell) { return cell.command == EffectCommand::SetTempo; };
             const auto &cells = song.m_Patterns[0].Cells();
             EXPECT_TRUE(std::any_of(cells.begin(), cells.end(), tempo));
         }},
        {"IT samples to XM: ", MOD_TYPE_IT, MOD_TYPE_XM,
         [&](CSoundFile &song, int size)
         {
             ShapeSong(song, Sizes[size]);
             noInstruments(song);
             for (SAMPLEINDEX s = 2; s <= Items[size]; s++)
             {
                 song.m_Samples[s].m_Length = 16;
                 ASSERT_NE(song.m_Samples[s].AllocateData(), 0u);
                 song.m_Samples[s].PrepareLoops(song.m_CompatFlags);
             }
             song.m_NumSamples = Items[size];
         },
         [&](const CSoundFile &song, int size)
         {
             EXPECT_EQ(song.GetNumInstruments(), Items[size]);
             EXPECT_NE(song.m_Instruments[Items[size]], nullptr);
         }},
    };
    for (const Case &test : cases)
    {
        std::int64_t holds[2] = {0, INT64_MAX};
        for (const int size : {0, 1})
        {
            for (int r = 0; r < Repeats; r++)
            {
                Play(ShortFrames, false, test.from, [&](CSoundFile &song) { test.shape(song, size); });
                m_User.defaultBoxAnswer = MessageBoxResult::Yes;
                // The conversion alone, which Song Properties runs (the road itself is tested above).
                const std::int64_t hold = Hold([&] { ASSERT_TRUE(Doc().ChangeModType(test.to)); });
                ASSERT_EQ(m_Document->Song().GetType(), test.to) << test.name;
                test.check(m_Document->Song(), size);
                Keep(size, holds[size], hold);
            }
        }
        // The swap's hold is the same few steps for either song, so a tighter factor than the house one holds here:
        // converting the 250 instruments under the lock again makes the long hold some 15 times the short one.
        constexpr std::int64_t Factor = 5;
        EXPECT_LE(holds[1], Factor * holds[0]) << test.name << holds[1] << " ns against " << holds[0] << " ns";
    }
}

// A conversion that changes how many order lists the song may have: IT's one list, split at its separator into two
// sequences of the native format when the user says yes, and the native format's two sequences merged into IT's
// one. Either moves the position jumps of the patterns it puts elsewhere. The split and the merge are made on
// copies beside the playing song, so the hold grows neither with the patterns' rows nor with their channels.
TEST_F(EditLockHold, ASongConversionSplitsAndMergesSequencesHoldingTheLockForASwap)
{
    constexpr PATTERNINDEX Patterns = 100, Half = Patterns / 2;
    constexpr SongSize Sizes[2] = {{4, Patterns, 4}, {127, Patterns, 200}};
    const struct Dialogs
    {
        Dialogs() { SongDialogs::Install(); }
        ~Dialogs() { SongDialogs::Withdraw(); }
    } dialogs;
    // Each half of the patterns plays in turn, every pattern jumping to the next order of its half on its last row
    // and the last one back to the half's first.
    const auto jumps = [](CSoundFile &song, PATTERNINDEX first, ORDERINDEX firstOrder)
    {
        for (PATTERNINDEX k = 0; k < Half; k++)
        {
            Pattern &pattern = song.m_Patterns[PATTERNINDEX(first + k)];
            PatternCell &cell = pattern.GetCell(pattern.GetNumRows() - 1, 0);
            cell.command = EffectCommand::PositionJump;
            cell.param = static_cast<std::uint8_t>(firstOrder + (k + 1 < Half ? k + 1 : 0));
        }
    };
    const auto jumpOf = [](const CSoundFile &song, PATTERNINDEX index)
    {
        const Pattern &pattern = song.m_Patterns[index];
        return pattern.GetCell(pattern.GetNumRows() - 1, 0).param;
    };
    const struct Case
    {
        const char *name;
        MODTYPE from, to;
        std::function<void(CSoundFile &, const SongSize &)> shape;
        std::function<void(const CSoundFile &)> check;
    } cases[] = {
        {"split: ", MOD_TYPE_IT, MOD_TYPE_NATIVE,
         [&](CSoundFile &song, const SongSize &size)
         {
             ShapeSong(song, size);
             std::vector<PATTERNINDEX> order;
             for (PATTERNINDEX p = 0; p < Patterns; p++)
             {
                 if (p == Half)
                     order.push_back(kOrderStop);
                 order.push_back(p);
             }
             song.m_Sequences().assign(order.begin(), order.end());
             jumps(song, 0, 0);
             jumps(song, Half, Half + 1);
         },
         [&](const CSoundFile &song)
         {
             ASSERT_EQ(song.m_Sequences.GetNumSequences(), 2);
             ASSERT_EQ(song.m_Sequences(1).GetLengthTailTrimmed(), Half);
             EXPECT_EQ(song.m_Sequences(1)[0], Half);
             // The second half's jumps now count from the start of its own sequence; the first half's stay.
             EXPECT_EQ(jumpOf(song, Half), 1);
             EXPECT_EQ(jumpOf(song, Patterns - 1), 0);
             EXPECT_EQ(jumpOf(song, 0), 1);
         }},
        {"merge: ", MOD_TYPE_NATIVE, MOD_TYPE_IT,
         [&](CSoundFile &song, const SongSize &size)
         {
             ShapeSong(song, size);
             std::vector<PATTERNINDEX> first(Half), second(Half);
             for (PATTERNINDEX k = 0; k < Half; k++)
                 first[k] = k, second[k] = PATTERNINDEX(Half + k);
             song.m_Sequences().assign(first.begin(), first.end());
             const SEQUENCEINDEX added = song.m_Sequences.AppendSequence();
             song.m_Sequences(added).assign(second.begin(), second.end());
             song.m_Sequences.SetCurrentSequence(0);
             jumps(song, 0, 0);
             jumps(song, Half, 0);
         },
         [&](const CSoundFile &song)
         {
             ASSERT_EQ(song.m_Sequences.GetNumSequences(), 1);
             const Sequence &order = song.m_Sequences();
             ASSERT_EQ(order.GetLengthTailTrimmed(), Patterns + 1);
             EXPECT_EQ(order[Half], kOrderStop);
             EXPECT_EQ(order[Half + 1], Half);
             // The second sequence's jumps moved on by where it begins now.
             EXPECT_EQ(jumpOf(song, Half), Half + 2);
             EXPECT_EQ(jumpOf(song, 0), 1);
         }},
    };
    for (const Case &test : cases)
    {
        std::int64_t holds[2] = {0, INT64_MAX};
        for (const int size : {0, 1})
        {
            for (int r = 0; r < Repeats; r++)
            {
                Play(ShortFrames, false, test.from, [&](CSoundFile &song) { test.shape(song, Sizes[size]); });
                OnNextModal<CModTypeDlg>(
                    [&test](CModTypeDlg &dialog)
                    {
                        ASSERT_TRUE(CModTypeDlg::SelectData(dialog.TypeBox(), test.to));
                        dialog.accept();
                    });
                // Yes to splitting the order list.
                m_User.defaultBoxAnswer = MessageBoxResult::Yes;
                m_User.boxes.clear();
                const std::int64_t hold = Hold([&] { Doc().OnSongProperties(); });
                ASSERT_TRUE(m_ModalAnswered) << test.name;
                ASSERT_EQ(m_Document->Song().GetType(), test.to) << test.name;
                test.check(m_Document->Song());
                if (test.to == MOD_TYPE_NATIVE)
                {
                    ASSERT_TRUE(std::any_of(m_User.boxes.begin(), m_User.boxes.end(),
                                            [](const auto &box) { return box.caption == u"Order list conversion"; }));
                }
                Keep(size, holds[size], hold);
            }
        }
        ExpectNoGrowth(holds, test.name);
    }
}

// Commands over the whole song on a small one (4 channels, 2 patterns of 64 rows) and a large one (127 channels,
// 200 patterns of 1024 rows), native format, both played through: Append Module of a song of the same size, which
// copies its samples and makes its patterns beside the playing song and takes them in, however many, in one step
// (under ThreadSanitizer too, where a move of each pattern under the lock would outgrow the factor); and a note
// entered in the pattern editor, whose marking of the song as modified checks the record of played rows against
// every order and pattern.
TEST_F(EditLockHold, WholeSongCommandsHoldTheLockForASwapWhateverTheSongsSize)
{
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("zik-append-" + std::to_string(::getpid()) + ".zikm");
    struct Remove
    {
        const std::filesystem::path &path;
        ~Remove() { std::filesystem::remove(path); }
    } remove{file};

    // The window's "Patterns" page, for the note entry; gone again after the last window.
    RegisterPatternView(m_Settings.get());
    RegisterPatternPane();
    struct Pages
    {
        EditLockHold &test;
        ~Pages()
        {
            test.Close();
            UnregisterPatternPane();
            UnregisterPatternView();
        }
    } pages{*this};

    std::int64_t append[2] = {0, INT64_MAX}, note[2] = {0, INT64_MAX};
    for (const int size : {0, 1})
    {
        {
            // The song to append: the same shape, its own sample.
            SampleDocument source(MOD_TYPE_NATIVE);
            source.AddSine(1, ShortFrames);
            ShapeSong(source.Song(), SongSizes[size]);
            ASSERT_TRUE(source.doc.SaveModule(zik::FilePath::FromStdPath(file), false));
        }
        for (int r = 0; r < Repeats; r++)
        {
            Play(ShortFrames, false, MOD_TYPE_NATIVE, [&](CSoundFile &song) { ShapeSong(song, SongSizes[size]); });
            const CSoundFile &song = m_Document->Song();
            Keep(size, append[size], Hold([&] { Doc().AppendModules({zik::FilePath::FromStdPath(file)}); }));
            ASSERT_EQ(song.m_Patterns.Size(), 2 * SongSizes[size].patterns) << "the appended patterns came";
            ASSERT_EQ(song.m_Sequences.GetNumSequences(), 2);
            ASSERT_EQ(song.m_Sequences().GetLengthTailTrimmed(), SongSizes[size].patterns) << "and their sequence";
            ASSERT_EQ(song.GetNumSamples(), 2);
            const Pattern &last = song.m_Patterns[2 * SongSizes[size].patterns - 1];
            ASSERT_EQ(last.GetCell(SongSizes[size].rows - 1, SongSizes[size].channels - 1).instr, 2);

            // Record mode on, a note on row 2 of the pattern shown.
            ShowPage(QStringLiteral("Patterns"));
            auto *view = dynamic_cast<CViewPattern *>(Editor());
            ASSERT_NE(view, nullptr);
            view->OnModViewMsg(11, 1);
            view->SetCurrentRow(2);
            view->EnterNote(50); // the record of played rows is sized for the appended song here
            view->SetCurrentRow(3);
            Keep(size, note[size], Hold([&] { view->EnterNote(62); }));
            ASSERT_TRUE(Doc().IsModified());
        }
    }
    ExpectNoGrowth(append, "Append Module: ");
    ExpectNoGrowth(note, "note entry: ");
}

// Append Module takes its patterns in however many come: a song of 2 short patterns and one of 1000 appended to the
// small song while it plays hold the lock alike (a move of each pattern under the lock would outgrow the factor).
TEST_F(EditLockHold, AppendModuleTakesItsPatternsInAtOnceHoweverMany)
{
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("zik-append-many-" + std::to_string(::getpid()) + ".zikm");
    struct Remove
    {
        const std::filesystem::path &path;
        ~Remove() { std::filesystem::remove(path); }
    } remove{file};
    constexpr SongSize Appended[2] = {{4, 2, 4}, {4, 1000, 4}};
    std::int64_t holds[2] = {0, INT64_MAX};
    for (const int size : {0, 1})
    {
        {
            SampleDocument source(MOD_TYPE_NATIVE);
            source.AddSine(1, ShortFrames);
            ShapeSong(source.Song(), Appended[size]);
            ASSERT_TRUE(source.doc.SaveModule(zik::FilePath::FromStdPath(file), false));
        }
        for (int r = 0; r < Repeats; r++)
        {
            Play(ShortFrames, false, MOD_TYPE_NATIVE, [&](CSoundFile &song) { ShapeSong(song, SongSizes[0]); });
            Keep(size, holds[size], Hold([&] { Doc().AppendModules({zik::FilePath::FromStdPath(file)}); }));
            const CSoundFile &song = m_Document->Song();
            const PATTERNINDEX count = SongSizes[0].patterns + Appended[size].patterns;
            ASSERT_EQ(song.m_Patterns.Size(), count);
            ASSERT_EQ(song.m_Sequences().GetLengthTailTrimmed(), Appended[size].patterns);
            EXPECT_EQ(song.m_Patterns[PATTERNINDEX(count - 1)].GetCell(3, 3).instr, 2);
        }
    }
    ExpectNoGrowth(holds, "Append Module: ");
}

} // namespace
} // namespace zik::test
