#include "tests/zikdesk/keys/KeyTestSupport.h"
#include "tests/zikdesk/pattern/PatternViewFixture.h"
#include "zikdesk/keys/InputHandler.h"
#include "zikdesk/keys/KeyCommandIds.h"
#include "zikdesk/pattern/PatternClipboard.h"
#include "zikdesk/pattern/PatternEntry.h"
#include "zikdesk/pattern/QuickChannelProperties.h"

#include <QKeyEvent>
#include <QTest>

#include <array>
#include <filesystem>
#include <string>

namespace
{

// Four channels, pattern 0 with 64 rows and pattern 1 with 32, played in the order 0, 1. The
// tests' edge values come from here: the last row of pattern 0 is 63 and the last channel is 3.
SongBuilder TwoPatterns(MODTYPE type = MOD_TYPE_IT)
{
    SongBuilder b(type, 4);
    b.Pattern(0, 64).Pattern(1, 32).Orders({0, 1});
    return b;
}

// The pattern view with the built-in key bindings, as the main window's input handler gives them.
class PatternKeysTest : public PatternViewTest
{
protected:
    void SetUp() override
    {
        // The process id keeps two runs of the test program at the same time out of each other's
        // folder. Tests within one run share the name, which is why TearDown removes the folder.
        m_Folder = std::filesystem::temp_directory_path() / ("zik_patternkeys_" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_Folder);
        InputHandlerSettings settings;
        // Appending an empty path component gives the folder a trailing separator, so the settings
        // receive it as a directory path.
        settings.configFolder = zik::FilePath::FromStdPath(m_Folder / "");
        m_Handler = std::make_unique<InputHandler>(nullptr, settings);
    }
    void TearDown() override
    {
        // The base class is torn down while the input handler still exists, and the handler goes
        // before its config folder is deleted.
        PatternViewTest::TearDown();
        m_Handler.reset();
        std::filesystem::remove_all(m_Folder);
        // This entry memory is static and would outlive the test, so a value remembered here could
        // change what a key writes in the next test of the same run.
        PatternEntry::SharedMemory() = {};
    }
    // Message 11 switches recording and message 12 sets the edit step, the number of rows the
    // cursor moves after an entry. Tests that need several entries in one cell pass a step of 0.
    // Effect letters are set from the song's own format, because the same letter can mean
    // different effects in different formats.
    void StartEditing(CSoundFile &song, std::uint32_t editStep = 1, std::uint32_t setup = 0)
    {
        Start(song, setup);
        // A fixed base octave makes the note numbers predictable: Q is the first semitone of
        // octave 4, so it gives 4 * 12 + 1 = 49, W gives 50 and E gives 51.
        m_View->m_BaseOctave = [] { return 4; };
        m_Handler->SetEffectLettersForFormat(song.GetModSpecifications());
        m_View->OnModViewMsg(11, 1);
        m_View->OnModViewMsg(12, editStep);
    }
    // A key click is a press followed by a release, so a note typed here also sends its note-off
    // before the next letter is pressed.
    void Type(const char *keys)
    {
        for (const char *c = keys; *c; ++c)
            QTest::keyClick(m_View.get(), *c);
    }
    void Key(Qt::Key key, int times = 1)
    {
        for (int i = 0; i < times; ++i)
            QTest::keyClick(m_View.get(), key);
    }

    ScopedKeyEnvironment m_Keys;
    std::filesystem::path m_Folder;
    std::unique_ptr<InputHandler> m_Handler;
};

} // namespace

TEST_F(PatternKeysTest, NoteKeysWriteNotesAndStepWhileRecording)
{
    SongBuilder song = TwoPatterns();
    StartEditing(song.Song());
    Type("qwe");
    const Pattern &pattern = song->m_Patterns[0];
    EXPECT_EQ(pattern.GetCell(0, 0).note, 49); // C-4
    EXPECT_EQ(pattern.GetCell(1, 0).note, 50);
    EXPECT_EQ(pattern.GetCell(2, 0).note, 51);
    // Three entries with a step of 1 take the cursor from row 0 to row 3, and each is an undo step
    // of its own.
    EXPECT_EQ(m_View->GetCurrentRow(), 3u);
    EXPECT_EQ(m_Document->m_UndoSteps.size(), 3u);
    EXPECT_EQ(m_Document->m_ModifiedCalls, 3);
    // Each entry tells the other views which pattern changed.
    ASSERT_FALSE(m_Document->m_Hints.empty());
    EXPECT_EQ(m_Document->m_Hints.back(), 0x90u);

    // The same note again changes nothing, so it is no undo step; the cursor still moves on.
    Key(Qt::Key_Up);
    Type("e");
    EXPECT_EQ(m_Document->m_UndoSteps.size(), 3u);
    EXPECT_EQ(m_View->GetCurrentRow(), 3u);
}

TEST_F(PatternKeysTest, WithRecordingOffANoteIsOnlyPreviewed)
{
    SongBuilder song = TwoPatterns();
    StartEditing(song.Song());
    // Takes back the recording that StartEditing switched on, so the same Q key now has to leave
    // the cell and the cursor alone.
    m_View->OnModViewMsg(11, 0);
    PatternViewOptions options = m_View->Options();
    options.noEditPopup = true;
    m_View->SetOptions(options);
    Type("q");
    EXPECT_EQ(song->m_Patterns[0].GetCell(0, 0).note, 0);
    EXPECT_EQ(m_View->GetCurrentRow(), 0u);
    ASSERT_EQ(m_Document->m_Previews.size(), 1u);
    EXPECT_EQ(m_Document->m_Previews[0], 49);
    // The release stops that note.
    ASSERT_EQ(m_Document->m_NoteOffs.size(), 1u);
    EXPECT_EQ(m_Document->m_NoteOffs[0], 49);

    // Space switches recording on when there is no pane button to ask.
    Key(Qt::Key_Space);
    EXPECT_TRUE(m_View->IsEditingEnabled());
    Type("q");
    EXPECT_EQ(song->m_Patterns[0].GetCell(0, 0).note, 49);
}

TEST_F(PatternKeysTest, ArrowsAndTabMoveTheCursor)
{
    SongBuilder song = TwoPatterns();
    StartEditing(song.Song());
    Key(Qt::Key_Down, 2);
    EXPECT_EQ(m_View->GetCursor(), PatternCursor(2, 0, 0));
    // A channel has five cursor columns, 0 to 4. Six steps right from column 0 of channel 0 cross
    // into channel 1 and end at column 1; two steps left from there end at the last column of
    // channel 0.
    Key(Qt::Key_Right, 6);
    EXPECT_EQ(m_View->GetCursor(), PatternCursor(2, 1, 1));
    Key(Qt::Key_Left, 2);
    EXPECT_EQ(m_View->GetCursor(), PatternCursor(2, 0, 4));
    // Tab changes the channel and keeps the column, here 4.
    Key(Qt::Key_Tab);
    EXPECT_EQ(m_View->GetCursor(), PatternCursor(2, 1, 4));
    // Three steps up from row 2 must stop at row 0 instead of wrapping to the end of the pattern.
    Key(Qt::Key_Up, 3);
    EXPECT_EQ(m_View->GetCurrentRow(), 0u);
    // Home goes to the first channel, then to the first row.
    Key(Qt::Key_Down, 5);
    Key(Qt::Key_Home);
    EXPECT_EQ(m_View->GetCursor(), PatternCursor(5, 0, 0));
    Key(Qt::Key_Home);
    EXPECT_EQ(m_View->GetCursor(), PatternCursor(0, 0, 0));
    Key(Qt::Key_End);
    EXPECT_EQ(m_View->GetCursor(), PatternCursor(0, 3, 4));
    Key(Qt::Key_End);
    EXPECT_EQ(m_View->GetCurrentRow(), 63u);
}

TEST_F(PatternKeysTest, EveryColumnTakesItsOwnKeys)
{
    SongBuilder song = TwoPatterns();
    // With a step of 0 the cursor stays in row 0, so every key below lands in the same cell and
    // two-digit values can be completed.
    StartEditing(song.Song(), 0);
    Type("q");
    Key(Qt::Key_Right);
    // Digits build the value up: 1 and then 2 give 1 * 10 + 2 = 12. The effect parameter further
    // down is compared as hexadecimal.
    Type("12");
    Key(Qt::Key_Right);
    Type("v40");
    Key(Qt::Key_Right);
    Type("a");
    Key(Qt::Key_Right);
    Type("06");
    // A reference into the pattern, not a copy, so the checks after the deletions see the cell as
    // it is by then.
    const PatternCell &cell = song->m_Patterns[0].GetCell(0, 0);
    EXPECT_EQ(cell.note, 49);
    EXPECT_EQ(cell.instr, 12);
    EXPECT_EQ(cell.volcmd, VolumeCommand::Volume);
    EXPECT_EQ(cell.vol, 40);
    EXPECT_EQ(cell.command, EffectCommand::SetSpeed); // "A" in IT
    EXPECT_EQ(cell.param, 0x06);

    // Delete clears the field under the cursor, Shift+Delete is the whole cell in the default keys.
    Key(Qt::Key_Left, 2);
    Key(Qt::Key_Delete);
    EXPECT_EQ(cell.volcmd, VolumeCommand::None);
    EXPECT_EQ(cell.note, 49);
    m_View->HandleKeyCommand(kcClearRow, 0);
    EXPECT_TRUE(cell.IsEmpty());
}

TEST_F(PatternKeysTest, AHeldNoteKeyRepeatsOnlyWithAStep)
{
    SongBuilder song = TwoPatterns();
    StartEditing(song.Song(), 0);
    // The repeat flag in the packed key combination is what marks the command as coming from a
    // held key; the command id is the same as for a first press.
    const std::uint32_t held = KeyCombo(kCtxViewPatternsNote, 0, 'Q', kKeyEventRepeat).AsUint32();
    auto hold = [this, held] { m_View->HandleKeyCommand(kcBaseOctaveC, held); };
    Type("w");
    // With a step of 0 a repeat would keep rewriting one cell, so it is ignored and the 50 from W
    // remains. The cursor has not moved either, so with a step of 1 the next repeat writes 49 into
    // that same row.
    hold();
    EXPECT_EQ(song->m_Patterns[0].GetCell(0, 0).note, 50);
    m_View->OnModViewMsg(12, 1);
    hold();
    EXPECT_EQ(song->m_Patterns[0].GetCell(0, 0).note, 49);
}

TEST_F(PatternKeysTest, SelectionAndStepCommands)
{
    SongBuilder song = TwoPatterns();
    StartEditing(song.Song());
    // Shift held extends the selection with the cursor.
    m_View->HandleKeyCommand(kcSelectionKey, 0);
    m_View->HandleKeyCommand(kcNavigateDownSelect, 0);
    m_View->HandleKeyCommand(kcNavigateDownSelect, 0);
    m_View->HandleKeyCommand(kcNavigateRightSelect, 0);
    m_View->HandleKeyCommand(kcDeselect, 0);
    EXPECT_EQ(m_View->GetSelection(), PatternRect(PatternCursor(0, 0, 0), PatternCursor(2, 0, 1)));
    // Select Beat widens a partial selection to whole beats, then to whole cells, then to all channels.
    m_View->HandleKeyCommand(kcSelectBeat, 0);
    EXPECT_EQ(m_View->GetSelection(), PatternRect(PatternCursor(0, 0, 0), PatternCursor(3, 0, 1)));
    m_View->HandleKeyCommand(kcSelectBeat, 0);
    EXPECT_EQ(m_View->GetSelection(), PatternRect(PatternCursor(0, 0, 0), PatternCursor(3, 0, 4)));
    m_View->HandleKeyCommand(kcSelectBeat, 0);
    EXPECT_EQ(m_View->GetSelection(), PatternRect(PatternCursor(0, 0, 0), PatternCursor(3, 3, 4)));

    // The step stays within 0 to 1024: raising it at the top or lowering it at the bottom changes
    // nothing, and 0 does not wrap round to a huge unsigned number.
    m_View->OnModViewMsg(12, 1024);
    m_View->HandleKeyCommand(kcIncreaseEditStep, 0);
    EXPECT_EQ(m_View->GetEditStep(), 1024u);
    m_View->OnModViewMsg(12, 0);
    m_View->HandleKeyCommand(kcDecreaseEditStep, 0);
    EXPECT_EQ(m_View->GetEditStep(), 0u);

    // Previous channel from channel 0 goes to the last one, next channel from there back to 0.
    m_View->HandleKeyCommand(kcNavigateToPreviousChannel, 0);
    EXPECT_EQ(m_View->GetCurrentChannel(), 3u);
    m_View->HandleKeyCommand(kcNavigateToNextChannel, 0);
    EXPECT_EQ(m_View->GetCurrentChannel(), 0u);

    EXPECT_EQ(m_View->HandleKeyCommand(kcPatternRandomizer, 0), -1);
}

TEST_F(PatternKeysTest, PatternSteppingFollowsTheOrderList)
{
    SongBuilder song = TwoPatterns();
    StartEditing(song.Song());
    m_View->HandleKeyCommand(kcNextPattern, 0);
    EXPECT_EQ(m_View->GetCurrentPattern(), 1u);
    EXPECT_EQ(m_View->GetCurrentOrder(), 1u);
    // Order 1 is the last, so stepping on wraps to order 0, and stepping back from order 0 wraps
    // to order 1.
    m_View->HandleKeyCommand(kcNextPattern, 0);
    EXPECT_EQ(m_View->GetCurrentPattern(), 0u);
    EXPECT_EQ(m_View->GetCurrentOrder(), 0u);
    m_View->HandleKeyCommand(kcPreviousPattern, 0);
    EXPECT_EQ(m_View->GetCurrentPattern(), 1u);

    // Jump to the next entry in the column crosses into the next order's pattern.
    song.Note(1, 7, 0, 61);
    m_View->HandleKeyCommand(kcPreviousPattern, 0);
    EXPECT_EQ(m_View->GetCurrentPattern(), 0u);
    m_View->HandleKeyCommand(kcJumpToNextEntryInColumn, 0);
    EXPECT_EQ(m_View->GetCurrentPattern(), 1u);
    EXPECT_EQ(m_View->GetCurrentRow(), 7u);
}

TEST_F(PatternKeysTest, NoteOffInProTrackerIsAVolumeEffect)
{
    SongBuilder song = TwoPatterns(MOD_TYPE_MOD);
    StartEditing(song.Song());
    // The MOD format has no note-off to store in the note field. The key writes a set-volume
    // effect with parameter 0 instead, which silences the channel, and the note stays empty.
    m_View->HandleKeyCommand(kcNoteOff, 0);
    const PatternCell &cell = song->m_Patterns[0].GetCell(0, 0);
    EXPECT_EQ(cell.note, 0);
    EXPECT_EQ(cell.command, EffectCommand::SetVolume);
    EXPECT_EQ(cell.param, 0);
}

TEST_F(PatternKeysTest, SetOctaveMovesTheCursorNote)
{
    SongBuilder song = TwoPatterns();
    StartEditing(song.Song(), 1);
    song.Note(0, 0, 0, 65); // E-5
    // The semitone is kept and the octave replaced: 65 is (65 - 1) % 12 = 4 semitones above C, so
    // in octave 6 it becomes 6 * 12 + 4 + 1 = 77.
    m_View->HandleKeyCommand(kcSetOctave6, 0);
    EXPECT_EQ(song->m_Patterns[0].GetCell(0, 0).note, 77);
    // The cursor has stepped on to an empty row; the key's release still stops the note it entered.
    ASSERT_EQ(m_View->GetCurrentRow(), 1u);
    // Cleared so that the check below sees the key's release and nothing from the entry itself.
    m_Document->m_NoteOffs.clear();
    m_View->HandleKeyCommand(kcSetOctaveStop6, 0);
    EXPECT_EQ(m_Document->m_NoteOffs, std::vector<std::uint8_t>{77});
}

TEST_F(PatternKeysTest, ThePanesRecordButtonSwitchesRecordingOnce)
{
    // A pane that answers the request by telling the view, as the pattern pane does.
    class RecordPane final : public IPatternPane
    {
    public:
        std::intptr_t SendPaneMessage(std::uint32_t code, std::intptr_t) override
        {
            // Here 27 is the view's request to toggle recording. If the view also flipped its own
            // state after asking, the two changes would cancel out and recording would end up off,
            // which the test would catch.
            if (code == 27 && view)
                view->OnModViewMsg(11, view->IsEditingEnabled() ? 0 : 1);
            return 0;
        }
        CViewPattern *view = nullptr;
    } pane;
    SongBuilder song = TwoPatterns();
    StartEditing(song.Song());
    m_View->OnModViewMsg(11, 0);
    pane.view = m_View.get();
    m_View->SetPane(&pane);
    m_View->HandleKeyCommand(kcEnableRecording, 0);
    EXPECT_TRUE(m_View->IsEditingEnabled());
    // The local pane is destroyed when this test body ends, while the view belongs to the fixture
    // and lives on, so the view must not keep pointing at it.
    m_View->SetPane(&m_Pane);
}

TEST_F(PatternKeysTest, TheChannelClipboardMakesAnUndoStepOnlyWhenItPastes)
{
    SongBuilder song = TwoPatterns();
    StartEditing(song.Song(), 0);
    // The channel clipboard lives as long as the program: only a run that has copied nothing yet sees it empty.
    if (!PatternClipboard::HasChannelOrPattern(false))
    {
        // Nothing copied yet: the paste key changes nothing and leaves nothing to undo.
        m_View->HandleKeyCommand(kcPasteFromPatternChannelClipboard, 0);
        EXPECT_TRUE(m_Document->m_UndoSteps.empty());
    }

    song.Note(0, 3, 0, 60);
    m_View->HandleKeyCommand(kcCopyToPatternChannelClipboard, 0);
    // The note is wiped from the song after copying, so finding 60 there again proves that the
    // paste wrote it.
    song.Note(0, 3, 0, 0);
    // Steps are counted from here, so whatever was recorded earlier in the test does not matter.
    const std::size_t before = m_Document->m_UndoSteps.size();
    m_View->HandleKeyCommand(kcPasteFromPatternChannelClipboard, 0);
    EXPECT_EQ(m_Document->m_UndoSteps.size(), before + 1);
    EXPECT_EQ(song->m_Patterns[0].GetCell(3, 0).note, 60);
}

TEST_F(PatternKeysTest, ApplyCurrentInstrumentKeysWriteLikeTheMenu)
{
    // The pane's current instrument is 3.
    class InstrumentPane final : public RecordingPane
    {
    public:
        std::intptr_t SendPaneMessage(std::uint32_t code, std::intptr_t param) override
        {
            RecordingPane::SendPaneMessage(code, param);
            // The base class still records the message; this override changes just the answer,
            // giving 3 for the current instrument and 0 for other requests.
            return code == CViewPattern::paneCurrentInstrument ? 3 : 0;
        }
    } pane;
    // Rows: a bare note, a parameter-control event, a cell with an instrument only, an empty cell.
    const struct
    {
        int key;
        std::array<std::uint8_t, 4> instruments;
    } cases[] = {{kcApplyCurrentInstrument, {3, 3, 3, 0}}, {kcApplyCurrentInstrumentToExistingOnly, {0, 0, 3, 0}}};
    for (const auto &c : cases)
    {
        // Each case gets a fresh song and a fresh start. The check on the undo descriptions
        // compares the whole list, so a step left over from the first case would fail the second.
        SongBuilder song = TwoPatterns();
        StartEditing(song.Song(), 0);
        m_View->SetPane(&pane);
        song.Note(0, 0, 0, 50);
        song.Note(0, 1, 0, Notes::PC);
        // Note 0 with instrument 1 gives the one row that the existing-only command may change,
        // from 1 to 3. The other command also fills the two rows that have a note but no
        // instrument, and both skip the empty cell.
        song.Note(0, 2, 0, 0, 1);
        m_View->SetSelectionRect(PatternCursor(0, 0, 0), PatternCursor(3, 0, PatternCursor::LastColumn));
        m_View->HandleKeyCommand(c.key, 0);
        for (std::uint32_t row = 0; row < 4; ++row)
            EXPECT_EQ(song->m_Patterns[0].GetCell(row, 0).instr, c.instruments[row]) << c.key << " row " << row;
        // One entry for the whole selection: the changed rows must not become separate undo steps.
        EXPECT_EQ(m_Document->m_UndoDescriptions, std::vector<std::string>{"Set Instrument"}) << c.key;
        m_View->SetPane(&m_Pane);
    }
}

TEST_F(PatternKeysTest, QuickChannelSettingsOpenCentredOnTheView)
{
    SongBuilder song = TwoPatterns();
    StartEditing(song.Song(), 0);
    m_View->show();
    m_View->HandleKeyCommand(kcQuickChannelSettings, 0);
    QuickChannelProperties *popup = m_View->GetQuickChannelProperties();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->Channel(), 0u);
    const QPoint centre = m_View->mapToGlobal(m_View->rect().center());
    // Centres are rounded to whole pixels, so a popup and a view of odd and even sizes can differ
    // by one pixel in each direction, two in total.
    EXPECT_LE((popup->geometry().center() - centre).manhattanLength(), 2);
    popup->hide();
}
