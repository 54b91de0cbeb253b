#include "soundlib/model/FormatSpecification.h"
#include "tests/zikdesk/pattern/PatternViewFixture.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/doc/ModDocMidi.h"
#include "zikdesk/keys/KeyCombo.h"
#include "zikdesk/keys/KeyCommandIds.h"
#include "zikdesk/pattern/PatternEntry.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
constexpr std::int8_t None = ChordRecord::NoNote;
constexpr std::uint8_t C4 = 49, E4 = 53, G4 = 56, ASharp4 = 59;

class SplitDocument : public FakePatternDocument
{
public:
    using FakePatternDocument::FakePatternDocument;
    SplitKeyboardSettings *GetSplitKeyboardSettings() override { return &m_Split; }
    void NoteOff(std::uint8_t note, bool fade, std::uint16_t instrument, std::uint32_t voice) override
    {
        FakePatternDocument::NoteOff(note, fade, instrument, voice);
        m_NoteOffInstruments.push_back(instrument);
    }
    SplitKeyboardSettings m_Split;
    std::vector<std::uint16_t> m_NoteOffInstruments;
};

// Note entry through the view's key commands, base octave 4, with a chord table and a keyboard split of its own.
class ChordEntryTest : public PatternViewTest
{
protected:
    void StartEntry(CSoundFile &song, std::uint32_t setup = PatternViewOptions::PlayNewNotes, std::uint32_t step = 1)
    {
        Start(song, setup);
        m_Document = std::make_unique<SplitDocument>(song);
        m_View->SetPatternDocument(m_Document.get());
        m_View->m_BaseOctave = [] { return 4; };
        m_View->m_ChordTable = [this] { return m_Chords.data(); };
        m_View->OnModViewMsg(11, 1);
        m_View->OnModViewMsg(12, step);
    }
    SplitDocument &Doc() { return static_cast<SplitDocument &>(*m_Document); }
    void Press(std::uint32_t command) { m_View->HandleKeyCommand(command, 0); }
    std::vector<std::uint8_t> RowNotes(const CSoundFile &song, std::uint32_t row) const
    {
        std::vector<std::uint8_t> notes;
        for (CHANNELINDEX ch = 0; ch < song.GetNumChannels(); ++ch)
            notes.push_back(song.m_Patterns[0].GetCell(row, ch).note);
        return notes;
    }

    std::array<ChordRecord, AppSettings::NumChords> m_Chords = [] {
        std::array<ChordRecord, AppSettings::NumChords> chords{};
        chords[0] = {0, {4, 7, 10}};    // C: C E G A#
        chords[1] = {63, {4, 7, None}}; // C#: relative to the note in the cell
        chords[2] = {2, {5, 9, None}};  // D: D F A
        return chords;
    }();
};

} // namespace

TEST(ChordNotes, TheFormatDecidesWhichNotesOfTheChordAreEntered)
{
    const auto defaults = AppSettings::DefaultChords();
    struct Case
    {
        std::uint8_t note;
        int octave;
        std::uint8_t previous;
        const FormatSpecification *format;
        std::vector<std::uint8_t> notes;
    };
    const Case cases[] = {
        {C4, 4, 0, &ModSpecs::itEx, {C4, E4, G4, ASharp4}},
        // B-8 with notes above the XM range: only the base note is left.
        {108, 8, 0, &ModSpecs::itEx, {108, 112, 115, 118}},
        {108, 8, 0, &ModSpecs::xmEx, {108}},
        // Keys outside the three octaves of chords, and a negative octave counting as 4.
        {48, 4, 0, &ModSpecs::itEx, {}},
        {49 + 36, 4, 0, &ModSpecs::itEx, {}},
        {C4, -1, 0, &ModSpecs::itEx, {C4, E4, G4, ASharp4}},
    };
    for (const Case &c : cases)
    {
        const PatternEntry::ChordNotes chord = PatternEntry::BuildChordNotes(c.note, c.octave, c.previous,
                                                                             defaults.data(), *c.format);
        EXPECT_EQ(std::vector<std::uint8_t>(chord.notes.begin(), chord.notes.begin() + chord.count), c.notes)
            << int(c.note) << " in octave " << c.octave;
    }
    // A relative chord builds on the previous note, or on the key's own note without one.
    std::array<ChordRecord, AppSettings::NumChords> relative{};
    relative[0] = {63, {3, 7, None}};
    const auto onPrevious = PatternEntry::BuildChordNotes(C4, 4, 60, relative.data(), ModSpecs::itEx);
    EXPECT_EQ(onPrevious.count, 3u);
    EXPECT_EQ(onPrevious.notes, (std::array<std::uint8_t, 4>{60, 63, 67, 0}));
    EXPECT_EQ(PatternEntry::BuildChordNotes(C4, 4, 0, relative.data(), ModSpecs::itEx).base, C4);
}

TEST(ChordNotes, TheSplitMovesOnlyLinkedLowerZoneNotesAndStaysInRange)
{
    SplitKeyboardSettings split;
    EXPECT_FALSE(PatternEntry::IsSplitActive(&split)) << "nothing set: no split";
    EXPECT_FALSE(PatternEntry::IsSplitActive(nullptr));
    split.octaveModifier = -2;
    EXPECT_FALSE(PatternEntry::IsSplitActive(&split)) << "octaves that are not linked change nothing";
    split.octaveLink = true;
    EXPECT_TRUE(PatternEntry::IsSplitNote(&split, 60));
    EXPECT_FALSE(PatternEntry::IsSplitNote(&split, 61));
    EXPECT_EQ(PatternEntry::SplitZoneNote(49, split, ModSpecs::itEx), 25);
    EXPECT_EQ(PatternEntry::SplitZoneNote(10, split, ModSpecs::itEx), 1) << "kept a note";
    split.octaveModifier = 3;
    EXPECT_EQ(PatternEntry::SplitZoneNote(100, split, ModSpecs::xmEx), ModSpecs::xmEx.noteMax);
    split.octaveModifier = 0x7FFFFFFF;
    EXPECT_EQ(PatternEntry::SplitZoneNote(49, split, ModSpecs::itEx), 120);
    EXPECT_EQ(PatternEntry::SplitZoneNote(Notes::KeyOff, split, ModSpecs::itEx), Notes::KeyOff);
}

TEST_F(ChordEntryTest, AChordKeySpreadsItsChordOverTheRowAndPreviewsIt)
{
    SongBuilder song(MOD_TYPE_IT, 4);
    song.Pattern(0, 64).Orders({0});
    song.Cell(0, 0, 2).instr = 5;
    StartEntry(song.Song());
    m_View->SetCurrentColumn(2, PatternCursor::NoteColumn);
    Press(kcBaseOctaveChordC);
    // In the last but one channel only two of the four notes find a channel; the cursor channel's instrument goes
    // with them.
    EXPECT_EQ(RowNotes(song.Song(), 0), (std::vector<std::uint8_t>{0, 0, C4, E4}));
    EXPECT_EQ(song->m_Patterns[0].GetCell(0, 3).instr, 5);
    EXPECT_EQ(m_Document->m_UndoDescriptions, std::vector<std::string>{"Chord Entry"});
    EXPECT_EQ(m_Document->m_ModifiedCalls, 1);
    EXPECT_EQ(m_View->GetCurrentRow(), 1u);
    EXPECT_EQ(m_Document->m_Previews, (std::vector<std::uint8_t>{C4, E4, G4, ASharp4}));
    EXPECT_TRUE(m_View->GetStatus() & CViewPattern::psChordPlaying);

    // The key going up stops all four.
    Press(kcStopBaseOctaveChordC);
    EXPECT_EQ(m_Document->m_NoteOffs, (std::vector<std::uint8_t>{C4, E4, G4, ASharp4}));
    EXPECT_FALSE(m_View->GetStatus() & CViewPattern::psChordPlaying);
    EXPECT_EQ(m_Document->m_UndoSteps.size(), 1u) << "no note-off recorded without the option";

    // The same chord into the same channels again changes nothing.
    m_View->SetCurrentRow(0);
    Press(kcBaseOctaveChordC);
    EXPECT_EQ(m_Document->m_UndoSteps.size(), 1u);
    EXPECT_EQ(m_Document->m_ModifiedCalls, 1);
}

TEST_F(ChordEntryTest, AChordStaysInTheCursorsRecordGroup)
{
    SongBuilder song(MOD_TYPE_IT, 6);
    song.Pattern(0, 64).Orders({0});
    StartEntry(song.Song());
    const std::uint32_t groups[] = {2, 1, 0, 2, 1, 2};
    for (std::uint32_t ch = 0; ch < 6; ++ch)
        m_Document->SetChannelRecordGroup(ch, groups[ch]);
    Press(kcBaseOctaveChordC);
    EXPECT_EQ(RowNotes(song.Song(), 0), (std::vector<std::uint8_t>{C4, 0, 0, E4, 0, G4}));

    // A cursor channel without a group takes the channels without one.
    m_View->SetCurrentRow(4);
    m_View->SetCurrentColumn(2, PatternCursor::NoteColumn);
    Press(kcBaseOctaveChordD);
    EXPECT_EQ(RowNotes(song.Song(), 4), (std::vector<std::uint8_t>{0, 0, 51, 0, 0, 0}));
}

TEST_F(ChordEntryTest, RelativeChordsBuildOnTheCellOrThePreviousBase)
{
    SongBuilder song(MOD_TYPE_IT, 4);
    song.Pattern(0, 64).Orders({0});
    song.Cell(0, 0, 0).note = 60;
    StartEntry(song.Song());
    Press(kcBaseOctaveChordCSharp);
    EXPECT_EQ(RowNotes(song.Song(), 0), (std::vector<std::uint8_t>{60, 64, 67, 0}));
    Press(kcStopBaseOctaveChordCSharp);
    // Row 1 is empty: the chord builds on the base of the one before.
    Press(kcBaseOctaveChordCSharp);
    EXPECT_EQ(RowNotes(song.Song(), 1), (std::vector<std::uint8_t>{60, 64, 67, 0}));
}

TEST_F(ChordEntryTest, ReleasingAChordRecordsItsNoteOffsAndAStaleReleaseDoesNothing)
{
    SongBuilder song(MOD_TYPE_IT, 4);
    song.Pattern(0, 64).Orders({0});
    StartEntry(song.Song(), PatternViewOptions::PlayNewNotes | PatternViewOptions::RecordNoteOff);
    Press(kcBaseOctaveChordD);
    // The next chord key stops the chord that sounds.
    Press(kcBaseOctaveChordC);
    EXPECT_EQ(m_Document->m_NoteOffs, (std::vector<std::uint8_t>{51, 54, 58}));
    // The first key going up finds its chord stopped: nothing is stopped or recorded.
    Press(kcStopBaseOctaveChordD);
    EXPECT_EQ(m_Document->m_NoteOffs.size(), 3u);
    EXPECT_EQ(RowNotes(song.Song(), 2), (std::vector<std::uint8_t>(4, 0)));
    EXPECT_TRUE(m_View->GetStatus() & CViewPattern::psChordPlaying);

    // The chord that sounds gets its note-offs in the cursor row, in one step; this song without instruments cuts.
    Press(kcStopBaseOctaveChordC);
    EXPECT_EQ(RowNotes(song.Song(), 1), (std::vector<std::uint8_t>{C4, E4, G4, ASharp4}));
    EXPECT_EQ(RowNotes(song.Song(), 2), (std::vector<std::uint8_t>(4, Notes::NoteCut)));
    EXPECT_EQ(m_Document->m_UndoDescriptions.back(), "Note Stop Entry");
    EXPECT_EQ(m_Document->m_UndoSteps.size(), 3u);
}

TEST_F(ChordEntryTest, WithRecordingOffAChordIsOnlyPreviewed)
{
    SongBuilder song(MOD_TYPE_IT, 4);
    song.Pattern(0, 64).Orders({0});
    StartEntry(song.Song(), 0);
    m_View->OnModViewMsg(11, 0);
    Press(kcBaseOctaveChordD);
    EXPECT_EQ(RowNotes(song.Song(), 0), (std::vector<std::uint8_t>(4, 0)));
    EXPECT_EQ(m_Document->m_Previews, (std::vector<std::uint8_t>{51, 54, 58}));
    EXPECT_EQ(m_View->GetCurrentRow(), 0u);
    // A held chord key does not repeat while not recording.
    m_View->HandleKeyCommand(kcBaseOctaveChordD, KeyCombo(kCtxViewPatternsNote, 1, 'E', kKeyEventRepeat).AsUint32());
    EXPECT_EQ(m_Document->m_Previews.size(), 3u);
}

TEST_F(ChordEntryTest, TheLowerZoneOfTheSplitHasItsOwnInstrumentVolumeAndOctave)
{
    SongBuilder song(MOD_TYPE_IT, 4);
    song.Pattern(0, 64).Orders({0});
    StartEntry(song.Song(), PatternViewOptions::PlayNewNotes | PatternViewOptions::RecordNoteOff, 0);
    Doc().m_Split = {-1, 60, 3, 40, true};
    Press(kcBaseOctaveC);
    const PatternCell &low = song->m_Patterns[0].GetCell(0, 0);
    EXPECT_EQ(low.note, C4 - 12);
    EXPECT_EQ(low.instr, 3);
    EXPECT_EQ(low.volcmd, VolumeCommand::Volume);
    EXPECT_EQ(low.vol, 40);
    ASSERT_FALSE(m_Document->m_Previews.empty());
    EXPECT_EQ(m_Document->m_Previews.back(), C4 - 12);
    // Its release stops the moved note with the split's instrument.
    Press(kcStopBaseOctaveC);
    EXPECT_EQ(m_Document->m_NoteOffs, std::vector<std::uint8_t>{C4 - 12});
    EXPECT_EQ(Doc().m_NoteOffInstruments, std::vector<std::uint16_t>{3});

    // Above the split note everything is as without a split.
    m_View->SetCurrentColumn(1, PatternCursor::NoteColumn);
    Press(kcBaseOctaveC + 12);
    const PatternCell &high = song->m_Patterns[0].GetCell(0, 1);
    EXPECT_EQ(high.note, 61);
    EXPECT_EQ(high.instr, 0);
    EXPECT_EQ(high.volcmd, VolumeCommand::None);
}

TEST_F(ChordEntryTest, SplitNotesGoToGroupTwoAndTheRestToGroupOne)
{
    SongBuilder song(MOD_TYPE_IT, 4);
    song.Pattern(0, 64).Orders({0});
    StartEntry(song.Song(), PatternViewOptions::PlayNewNotes | PatternViewOptions::RecordNoteOff, 0);
    Doc().m_Split = {0, 60, 2, 0, false};
    for (const auto &[ch, group] : {std::pair{0u, 1u}, {1u, 2u}, {2u, 1u}, {3u, 2u}})
        m_Document->SetChannelRecordGroup(ch, group);
    // A lower-zone note typed into a group-1 channel goes to the first free channel of group 2.
    Press(kcBaseOctaveC);
    EXPECT_EQ(RowNotes(song.Song(), 0), (std::vector<std::uint8_t>{0, C4, 0, 0}));
    // Its note-off is found under the note as typed and recorded there once the key goes up.
    m_View->SetCurrentRow(1);
    Press(kcStopBaseOctaveC);
    EXPECT_EQ(RowNotes(song.Song(), 1), (std::vector<std::uint8_t>{0, Notes::NoteCut, 0, 0}));

    // An upper-zone note typed into a group-2 channel goes to group 1.
    m_View->SetCurrentRow(2);
    m_View->SetCurrentColumn(3, PatternCursor::NoteColumn);
    Press(kcBaseOctaveC + 12);
    EXPECT_EQ(RowNotes(song.Song(), 2), (std::vector<std::uint8_t>{61, 0, 0, 0}));

    // Key pressure finds a held lower-zone note's channel through the split's table.
    Press(kcBaseOctaveC);
    EXPECT_EQ(RowNotes(song.Song(), 2), (std::vector<std::uint8_t>{61, C4, 0, 0}));
    MidiInputOptions options;
    options.aftertouchBehaviour = 1;
    MidiInputOptions::Override(&options);
    m_View->AftertouchEntry(C4, 127);
    MidiInputOptions::Override(nullptr);
    EXPECT_EQ(song->m_Patterns[0].GetCell(2, 1).volcmd, VolumeCommand::Volume);
    EXPECT_EQ(song->m_Patterns[0].GetCell(2, 1).vol, 64);
    EXPECT_EQ(song->m_Patterns[0].GetCell(2, 0).volcmd, VolumeCommand::None);
}
