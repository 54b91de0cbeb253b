/*
 * Checks how the pattern view writes cells, looks up keys, keeps its position and places live
 * notes. The tests act through the view and read the results from the song and from a fake
 * document that logs undo steps and update hints. An edit follows a fixed order: the undo step
 * without the audio lock, the write under it, then the hint. Live entry also needs editing
 * switched on and a reported play position before a note is entered.
 */
#include "tests/zikdesk/pattern/PatternViewFixture.h"

#include "soundlib/model/AudioCriticalSection.h"
#include "zikdesk/pattern/PatternKeyContext.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace
{

// Notes whether the audio lock was held while the undo step was saved.
class LockWatchingDocument : public FakePatternDocument
{
public:
    using FakePatternDocument::FakePatternDocument;
    bool PrepareUndo(std::uint16_t pattern, std::uint32_t ch, std::uint32_t row, std::uint32_t w, std::uint32_t h,
                     const char *description, bool linked) override
    {
        // Sampled before the base class runs, so it shows the state in which the view made the
        // call.
        m_LockedDuringUndo = GlobalMutex::Instance().IsLockedByCurrentThread();
        return FakePatternDocument::PrepareUndo(pattern, ch, row, w, h, description, linked);
    }
    // Starts as true so that the test fails if no undo step is ever saved.
    bool m_LockedDuringUndo = true;
};

SongBuilder TwoPatterns()
{
    SongBuilder b(MOD_TYPE_IT, 4);
    b.Pattern(0, 32).Pattern(1, 32);
    b.Orders({0, 1});
    return b;
}

} // namespace

TEST_F(PatternViewTest, EditsWriteUnderTheAudioLockAfterTheirUndoStep)
{
    SongBuilder song = TwoPatterns();
    Start(song.Song());
    auto document = std::make_unique<LockWatchingDocument>(song.Song());
    m_View->SetPatternDocument(document.get());
    m_View->SetCurrentPattern(1);
    bool lockedDuringWrite = false;
    // The view chooses the pattern and passes it in; the callback fixes only row 3, channel 2.
    auto write = [&](Pattern &pattern)
    {
        lockedDuringWrite = GlobalMutex::Instance().IsLockedByCurrentThread();
        pattern.GetCell(3, 2).note = 49;
    };
    EXPECT_FALSE(m_View->EditCells(PatternCursor(3, 2, 0), PatternCursor(3, 2, 0), "Note", write))
        << "nothing is written while editing is off";
    EXPECT_EQ(song.Cell(1, 3, 2).note, 0);

    m_View->OnModViewMsg(11, 1);
    ASSERT_TRUE(m_View->EditCells(PatternCursor(3, 2, 0), PatternCursor(3, 2, 0), "Note", write));
    EXPECT_EQ(song.Cell(1, 3, 2).note, 49);
    EXPECT_TRUE(lockedDuringWrite);
    EXPECT_FALSE(document->m_LockedDuringUndo);
    EXPECT_FALSE(GlobalMutex::Instance().IsLockedByCurrentThread());
    // The step is logged under pattern 1, the one shown, and only once: the refused first try left
    // none.
    EXPECT_EQ(document->m_UndoSteps, (std::vector<std::uint16_t>{1}));
    EXPECT_EQ(document->m_ModifiedCalls, 1);
    // Pattern 1 shifted by 10 bits plus 0x90 gives 0x490.
    EXPECT_EQ(document->m_Hints, (std::vector<std::uint32_t>{(1u << 10) | 0x90}));
    // The view outlives this local document, so it has to let go of it first.
    m_View->SetPatternDocument(nullptr);
}

TEST_F(PatternViewTest, KeysAreLookedUpInTheColumnsContextThenItsNeighbour)
{
    namespace K = PatternKeyContext;
    using K::ContextsFor;
    EXPECT_EQ(ContextsFor(PatternCursor::EffectColumn, true, false),
              (std::vector<std::uint8_t>{K::Effect, K::Parameter}));
    EXPECT_EQ(ContextsFor(PatternCursor::ParamColumn, true, false),
              (std::vector<std::uint8_t>{K::Parameter, K::Effect}));
    EXPECT_EQ(ContextsFor(PatternCursor::InstrColumn, true, false),
              (std::vector<std::uint8_t>{K::Instrument, K::Note}));
    EXPECT_EQ(ContextsFor(PatternCursor::VolumeColumn, true, false), (std::vector<std::uint8_t>{K::Volume}));
    EXPECT_EQ(ContextsFor(PatternCursor::VolumeColumn, false, true), (std::vector<std::uint8_t>{K::Note}));

    SongBuilder song = TwoPatterns();
    Start(song.Song());
    m_View->SetCurrentColumn(0, PatternCursor::ParamColumn);
    std::vector<std::uint8_t> asked;
    m_View->m_KeyDispatcher = [&](std::uint8_t context, const QKeyEvent &)
    {
        asked.push_back(context);
        // Refusing the parameter context forces the lookup on to its neighbour; accepting there
        // ends it and marks the key event as handled.
        return context == K::Effect;
    };
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QCoreApplication::sendEvent(m_View.get(), &press);
    EXPECT_EQ(asked, (std::vector<std::uint8_t>{K::Parameter, K::Effect}));
    EXPECT_TRUE(press.isAccepted());
}

TEST_F(PatternViewTest, SavedStateRestoresPositionAndSelection)
{
    SongBuilder song = TwoPatterns();
    Start(song.Song());
    m_View->SetCurrentPattern(1);
    m_View->SetCurrentRow(9);
    m_View->SetCurrentColumn(2, 3);
    m_View->OnModViewMsg(22, 3);
    CViewPattern::SavedState state;
    // The message carries only an address, so the state object must live until the restoring
    // message has been handled.
    m_View->OnModViewMsg(4, reinterpret_cast<std::intptr_t>(&state));
    // Pattern, row and detail level are all changed, so the checks below can't pass on leftovers.
    m_View->SetCurrentPattern(0);
    m_View->SetCurrentRow(0);
    m_View->OnModViewMsg(22, 1);
    m_View->OnModViewMsg(5, reinterpret_cast<std::intptr_t>(&state));
    EXPECT_EQ(m_View->GetCurrentPattern(), 1u);
    EXPECT_EQ(m_View->GetCursor(), PatternCursor(9, 2, 3));
    EXPECT_EQ(m_View->Geometry().detailLevel, 3);
}

TEST_F(PatternViewTest, QuantisedLiveEntryLandsOnTheGridEvenInTheNextPattern)
{
    SongBuilder song(MOD_TYPE_IT, 4);
    song.Pattern(0, 8).Pattern(1, 8).Orders({0, 1});
    // Automatic delays are switched on, which gives the later check for a missing delay command
    // its meaning.
    Start(song.Song(), PatternViewOptions::AutoDelayCommands);
    PatternViewOptions options = m_View->Options();
    options.recordQuantize = 4;
    m_View->SetOptions(options);
    m_View->OnModViewMsg(11, 1);
    m_View->OnModViewMsg(8, 1);
    m_Document->m_Playing = true;

    // Playing row 5, tick 2 of pattern 0 at speed 6: the grid line at row 4 is nearer.
    PatternPlayPosition at;
    at.type = PatternPlayPosition::Position;
    at.order = 0;
    at.pattern = 0;
    at.row = 5;
    at.tick = 2;
    at.ticksOnRow = 6;
    m_View->OnPlaybackNotify(at);
    ASSERT_TRUE(m_View->IsLiveRecord());
    m_View->EnterNote(61);
    EXPECT_EQ(song.Cell(0, 4, 0).note, 61);
    EXPECT_EQ(song.Cell(0, 5, 0).note, 0);
    EXPECT_EQ(song.Cell(0, 4, 0).command, EffectCommand::None) << "a quantised note takes no delay";

    // Row 7 snaps to row 8, the first row of the next order's pattern; a note there pushes it one row down.
    song.Cell(1, 0, 1).note = 50;
    at.row = 7;
    m_View->OnPlaybackNotify(at);
    m_View->SetCurrentColumn(1, PatternCursor::NoteColumn);
    m_View->EnterNote(62);
    EXPECT_EQ(song.Cell(0, 7, 1).note, 0);
    EXPECT_EQ(song.Cell(1, 0, 1).note, 50);
    EXPECT_EQ(song.Cell(1, 1, 1).note, 62);
    // The hint names pattern 1, where the note was written, although pattern 0 is the one playing.
    EXPECT_EQ(m_Document->m_Hints.back(), (1u << 10) | 0x90);
}
