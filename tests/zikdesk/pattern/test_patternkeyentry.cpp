// The pattern view's key commands as the key bindings send them: the dispatch of the switches and dialogs, and
// the entry of notes with their timing rules (auto-chords, delay commands, quantised note-offs, aftertouch).
#include "tests/zikdesk/pattern/PatternViewFixture.h"

#include "zikdesk/doc/ModDocMidi.h"
#include "zikdesk/keys/KeyCommandIds.h"
#include "zikdesk/pattern/PatternEntry.h"

namespace
{

class PatternKeyEntryTest : public PatternViewTest
{
protected:
    void TearDown() override
    {
        PatternViewTest::TearDown();
        PatternEntry::SharedMemory() = {};
        MidiInputOptions::Override(nullptr);
    }
    // Recording on, base octave 4, the given edit step and pattern setup.
    void StartRecording(CSoundFile &song, std::uint32_t setup = PatternViewOptions::PlayNewNotes,
                        std::uint32_t editStep = 1)
    {
        Start(song, setup);
        m_View->m_BaseOctave = [this] { return m_Octave; };
        m_View->m_Clock = [this] { return m_Now; };
        m_View->OnModViewMsg(11, 1);
        m_View->OnModViewMsg(12, editStep);
    }
    // A note key of the base octave: C is 0.
    int Note(int semitone)
    {
        return m_View->HandleKeyCommand(static_cast<std::uint32_t>(kcVPStartNotes + semitone), 0);
    }
    int NoteUp(int semitone)
    {
        return m_View->HandleKeyCommand(static_cast<std::uint32_t>(kcVPStartNoteStops + semitone), 0);
    }
    // The song plays this view's pattern 0 at the given row and tick, and the view follows it.
    void PlayAt(std::uint32_t row, std::uint32_t tick, std::uint32_t speed, std::uint16_t pattern = 0,
                std::uint16_t order = 0)
    {
        m_View->OnModViewMsg(8, 1);
        m_Document->m_Playing = true;
        PatternPlayPosition at;
        at.type = PatternPlayPosition::Position;
        at.order = order;
        at.pattern = pattern;
        at.row = row;
        at.tick = tick;
        at.ticksOnRow = speed;
        m_View->OnPlaybackNotify(at);
    }
    bool Sent(std::uint32_t code, std::intptr_t value) const
    {
        for (const auto &[c, v] : m_Pane.m_Messages)
            if (c == code && v == value)
                return true;
        return false;
    }

    int m_Octave = 4;
    std::uint64_t m_Now = 1000;
};

SongBuilder Song(MODTYPE type = MOD_TYPE_IT, std::uint32_t rows = 16)
{
    SongBuilder b(type, 4);
    b.Pattern(0, rows).Pattern(1, rows).Orders({0, 1});
    return b;
}

} // namespace

TEST_F(PatternKeyEntryTest, SwitchesAndChannelCommandsOfTheDispatch)
{
    SongBuilder song = Song();
    while (song->m_Sequences.GetNumSequences() < 3)
        song->m_Sequences.AppendSequence();
    song->m_Sequences.SetCurrentSequence(0);
    StartRecording(song.Song());

    // Previous Sequence from the first of three wraps to the last.
    EXPECT_EQ(m_View->HandleKeyCommand(kcPreviousSequence, 0), kcPreviousSequence);
    EXPECT_TRUE(Sent(17, 2));

    // The overflow-paste and note-off switches flip the view's setup and tell every view and pane.
    const std::uint32_t before = m_View->Options().patternSetup;
    m_Document->m_Hints.clear();
    EXPECT_EQ(m_View->HandleKeyCommand(kcToggleOverflowPaste, 0), kcToggleOverflowPaste);
    EXPECT_EQ(m_View->Options().patternSetup, before ^ PatternViewOptions::OverflowPaste);
    ASSERT_FALSE(m_Document->m_Hints.empty());
    EXPECT_EQ(m_Document->m_Hints.back() & UpdateHint::Options, UpdateHint::Options);
    m_View->HandleKeyCommand(kcToggleNoteOffRecordPCKeyboard, 0);
    EXPECT_TRUE(m_View->Options().Has(PatternViewOptions::RecordNoteOff));

    // Mute on transition marks every channel of the selection; solo and unmute on transition act on all.
    m_View->SetSelectionRect(PatternCursor(0, 1, 0), PatternCursor(0, 2, 4));
    m_View->HandleKeyCommand(kcToggleChanMuteOnPatTransition, 0);
    EXPECT_EQ(song->m_MuteOnTransition[0], false);
    EXPECT_EQ(song->m_MuteOnTransition[1], true);
    EXPECT_EQ(song->m_MuteOnTransition[2], true);
    m_View->HandleKeyCommand(kcUnmuteAllChannelsOnPatternTransition, 0);
    EXPECT_EQ(song->m_MuteOnTransition[1], false);
    m_View->SetCurrentColumn(3, 0);
    m_View->HandleKeyCommand(kcSoloChannelOnPatternTransition, 0);
    EXPECT_EQ(song->m_MuteOnTransition[0], true);
    EXPECT_EQ(song->m_MuteOnTransition[3], false);

    // Lock playback to the selected rows; with a one-cell selection the same key lifts the lock.
    m_View->SetSelectionRect(PatternCursor(2, 0, 0), PatternCursor(5, 0, 0));
    EXPECT_EQ(m_View->HandleKeyCommand(kcLockPlaybackToRows, 0), kcLockPlaybackToRows);
    EXPECT_EQ(song->m_LockRowStart, 2u);
    EXPECT_EQ(song->m_LockRowEnd, 5u);
    m_View->SetSelectionRect(PatternCursor(3, 0, 0), PatternCursor(3, 0, 0));
    m_View->HandleKeyCommand(kcLockPlaybackToRows, 0);
    EXPECT_EQ(song->m_LockRowStart, std::uint32_t(-1));
}

TEST_F(PatternKeyEntryTest, TheHighestNoteIsLimitedByTheFormat)
{
    const struct
    {
        MODTYPE type;
        std::uint8_t entered;
    } cases[] = {{MOD_TYPE_XM, 108}, {MOD_TYPE_IT, 109}};
    for (const auto &c : cases)
    {
        SongBuilder song = Song(c.type);
        StartRecording(song.Song());
        m_Octave = 9; // C-9 is note 109
        Note(0);
        EXPECT_EQ(song.Cell(0, 0, 0).note, c.entered) << c.type;
    }
}

TEST_F(PatternKeyEntryTest, WithRecordingOffANoteKeyPreviewsAndLeavesNoUndoStep)
{
    SongBuilder song = Song();
    StartRecording(song.Song());
    m_View->OnModViewMsg(11, 0);
    Note(0);
    EXPECT_TRUE(song.Cell(0, 0, 0).IsEmpty());
    EXPECT_TRUE(m_Document->m_UndoSteps.empty());
    EXPECT_EQ(m_Document->m_Previews, std::vector<std::uint8_t>{49});
}

TEST_F(PatternKeyEntryTest, LiveEntryGetsADelayCommandForItsTick)
{
    const struct
    {
        std::uint32_t speed;
        std::uint8_t param;
    } cases[] = {{6, 0xD3}, {3, 0xD2}};
    for (const auto &c : cases)
    {
        SongBuilder song = Song();
        StartRecording(song.Song(), PatternViewOptions::AutoDelayCommands);
        PlayAt(5, 3, c.speed);
        ASSERT_TRUE(m_View->IsLiveRecord());
        Note(0);
        const PatternCell &cell = song.Cell(0, 5, 0);
        EXPECT_EQ(cell.note, 49);
        EXPECT_EQ(cell.command, EffectCommand::S3MExtended) << c.speed;
        EXPECT_EQ(cell.param, c.param) << c.speed;
    }
}

TEST_F(PatternKeyEntryTest, DelayedLiveEntryAndReleaseGoToThePlayingRowWhereverTheCursorIs)
{
    // The song plays row 5; the cursor was moved down in between two notifications, so it does not stand there.
    SongBuilder song = Song();
    StartRecording(song.Song(), PatternViewOptions::AutoDelayCommands | PatternViewOptions::RecordNoteOff);
    PlayAt(5, 2, 6);
    ASSERT_TRUE(m_View->IsLiveRecord());
    for (int i = 0; i < 4; ++i)
        m_View->HandleKeyCommand(kcNavigateDownBy1Row, 0);
    ASSERT_EQ(m_View->GetCursor().GetRow(), 9u);
    Note(0);
    EXPECT_EQ(song.Cell(0, 5, 0).note, 49);
    EXPECT_EQ(song.Cell(0, 5, 0).param, 0xD2);
    EXPECT_TRUE(song.Cell(0, 9, 0).IsEmpty());

    // The key goes up four ticks into row 7: the note-off is timed on that row, not on the cursor's.
    PlayAt(7, 4, 6);
    m_View->HandleKeyCommand(kcNavigateDownBy1Row, 0);
    ASSERT_NE(m_View->GetCursor().GetRow(), 7u);
    NoteUp(0);
    const PatternCell &off = song.Cell(0, 7, 0);
    EXPECT_EQ(off.note, Notes::NoteCut);
    EXPECT_EQ(off.command, EffectCommand::S3MExtended);
    EXPECT_EQ(off.param, 0xD4);
    for (std::uint32_t row : {8u, 9u})
        EXPECT_TRUE(song.Cell(0, row, 0).IsEmpty()) << row;
}

TEST_F(PatternKeyEntryTest, NotesTypedQuicklyIntoARecordGroupShareARow)
{
    const struct
    {
        std::uint64_t apart;
        std::uint32_t secondRow;
    } cases[] = {{59, 0}, {61, 1}};
    for (const auto &c : cases)
    {
        SongBuilder song = Song();
        StartRecording(song.Song());
        for (std::uint32_t ch = 1; ch < 4; ch++)
            m_Document->m_RecordGroups[ch] = 1;
        m_View->SetCurrentColumn(1, 0);
        Note(0);
        m_Now += c.apart;
        Note(4);
        EXPECT_EQ(song.Cell(0, 0, 1).note, 49) << c.apart;
        EXPECT_EQ(song.Cell(0, c.secondRow, 2).note, 53) << c.apart;
        EXPECT_TRUE(song.Cell(0, 0, 0).IsEmpty()) << "channel 0 is in no group";
        m_Now += 1000;
    }
}

TEST_F(PatternKeyEntryTest, AReleaseOutsideTheNoteColumnStillFreesItsChannelOfTheRecordGroup)
{
    SongBuilder song = Song();
    StartRecording(song.Song());
    m_Document->m_RecordGroups[1] = m_Document->m_RecordGroups[2] = 1;
    m_View->SetCurrentColumn(1, 0);
    Note(0); // into channel 1; the cursor goes on to channel 2, the group's free one
    ASSERT_EQ(m_View->GetCursor().GetChannel(), 2u);
    m_View->SetCurrentColumn(2, PatternCursor::VolumeColumn);
    NoteUp(0); // records nothing from the volume column
    m_View->SetCurrentColumn(2, 0);
    Note(4);
    EXPECT_EQ(m_View->GetCursor().GetChannel(), 1u) << "channel 1 is free again";
}

TEST_F(PatternKeyEntryTest, RecordedNoteOffsFollowTheFormatAndTheInstruments)
{
    // IT has both note-off and note cut: without instruments the release cuts the note, with them it ends it.
    for (const bool instruments : {false, true})
    {
        SongBuilder song = Song();
        if (instruments)
            song.AddInstrument(1, 1);
        StartRecording(song.Song(), PatternViewOptions::RecordNoteOff);
        Note(0);
        NoteUp(0);
        EXPECT_EQ(song.Cell(0, 1, 0).note, instruments ? Notes::KeyOff : Notes::NoteCut) << instruments;
    }
}

TEST_F(PatternKeyEntryTest, ALiveNoteOffSnapsToTheGridLikeItsNote)
{
    // Quantise 4 at speed 6 in 8-row patterns: the note plays at row 1 and lands on row 0; the key goes up at
    // row 7, whose nearer grid line is row 8, the first row of the pattern that plays next.
    SongBuilder song = Song(MOD_TYPE_IT, 8);
    StartRecording(song.Song(), PatternViewOptions::RecordNoteOff);
    PatternViewOptions options = m_View->Options();
    options.recordQuantize = 4;
    m_View->SetOptions(options);
    PlayAt(1, 0, 6);
    Note(0);
    EXPECT_EQ(song.Cell(0, 0, 0).note, 49);
    PlayAt(7, 0, 6);
    NoteUp(0);
    EXPECT_EQ(song.Cell(1, 0, 0).note, Notes::NoteCut);
    EXPECT_EQ(song.Cell(0, 7, 0).note, 0);
}

TEST_F(PatternKeyEntryTest, AftertouchWritesWhereTheFormatHasRoom)
{
    MidiInputOptions midi;
    MidiInputOptions::Override(&midi);

    // MOD has no volume column: the pressure becomes the volume effect, only in an empty or volume-effect cell.
    midi.aftertouchBehaviour = 1;
    SongBuilder mod = Song(MOD_TYPE_MOD);
    StartRecording(mod.Song());
    m_View->AftertouchEntry(0, 127);
    EXPECT_EQ(mod.Cell(0, 0, 0).command, EffectCommand::SetVolume);
    EXPECT_EQ(mod.Cell(0, 0, 0).param, 64);
    mod.Cell(0, 0, 0).command = EffectCommand::PortamentoUp;
    mod.Cell(0, 0, 0).param = 3;
    m_View->AftertouchEntry(0, 20);
    EXPECT_EQ(mod.Cell(0, 0, 0).command, EffectCommand::PortamentoUp);
    EXPECT_EQ(mod.Cell(0, 0, 0).param, 3);

    // As macros in a format that has no macro effects, nothing is written.
    midi.aftertouchBehaviour = 2;
    SongBuilder plain = Song(MOD_TYPE_MOD);
    StartRecording(plain.Song());
    m_View->AftertouchEntry(0, 100);
    EXPECT_TRUE(plain.Cell(0, 0, 0).IsEmpty());
    EXPECT_TRUE(m_Document->m_UndoSteps.empty());
}

TEST_F(PatternKeyEntryTest, AParameterControlEventTakesTheValueAndParameterOfTheMacroItReplaces)
{
    SongBuilder song = Song(MOD_TYPE_NATIVE);
    CSoundFile &s = song.Song();
    s.m_MidiCfg.CreateSFxMacro(0, ParameteredMacroType::PluginParameter, 5);
    s.m_PlayState.channels[0].activeMacro = 0;
    s.m_ChannelSettings[0].mixPlugin = 2;
    PatternCell &macro = song.Cell(0, 0, 0);
    macro.command = EffectCommand::MidiMacro;
    macro.param = 64;
    StartRecording(s);
    m_View->HandleKeyCommand(394, 0); // "Parameter Control"
    const PatternCell &cell = song.Cell(0, 0, 0);
    EXPECT_EQ(cell.note, Notes::PC);
    EXPECT_EQ(cell.instr, 2) << "the channel's plug-in";
    EXPECT_EQ(cell.GetValueVolCol(), 5) << "the parameter the channel's macro controls";
    EXPECT_EQ(cell.GetValueEffectCol(), (64 * 999 + 63) / 127) << "the macro's value on the event's scale";
}

TEST_F(PatternKeyEntryTest, AChordGoesBackToItsPatternWhenTheViewHasMovedOn)
{
    SongBuilder song = Song();
    StartRecording(song.Song());
    for (std::uint32_t ch = 1; ch < 4; ch++)
        m_Document->m_RecordGroups[ch] = 1;
    m_View->SetCurrentColumn(1, 0);
    Note(0);
    // The view shows the next order's pattern before the second key of the chord.
    m_View->SetCurrentOrder(1);
    m_View->SetCurrentPattern(1, 5);
    m_Pane.m_Messages.clear();
    m_Now += 10;
    Note(4);
    EXPECT_EQ(song.Cell(0, 0, 2).note, 53);
    EXPECT_TRUE(song.Cell(1, 5, 2).IsEmpty());
    EXPECT_EQ(m_View->GetCurrentPattern(), 0u);
    EXPECT_TRUE(Sent(CViewPattern::paneSelectOrder, 0));
}
