/*
 * Checks the note map's editing rules on plain values and a bare Instrument, with no window or
 * document. Digit entry and cursor moves are tested as functions from an old value to a new one.
 * The whole-map operations change the instrument in place and call a callback that stands for
 * preparing undo, so counting its calls shows how many undo steps an edit would make.
 */
#include "zikdesk/instrument/NoteMapEdit.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// Feeds each result back in as the next call's starting value, as successive key presses would: 1
// then 5 runs 0, 1, 15.
int TypeDigits(std::initializer_list<int> digits, int samples)
{
    int v = 0;
    for (int d : digits)
        v = NoteMapEdit::FoldSampleEntry(v, d, samples);
    return v;
}

} // namespace

TEST(NoteMapEdit, TypedSampleNumbersFoldIntoTheSongsRange)
{
    struct Case
    {
        std::initializer_list<int> digits;
        int samples, expected;
    };
    // With 20 samples, 1, 5, 3 runs 1, 15, 153 and loses its hundreds digit, giving 53. A result
    // may still exceed the sample count: with 9 samples 35 becomes 5, but 15 and 40 stay.
    const Case cases[] = {
        {{1, 5}, 20, 15}, {{1, 5, 3}, 20, 53}, {{3, 5}, 9, 5},      {{4, 0}, 9, 40},
        {{1, 5}, 9, 15},  {{1, 2, 3}, 200, 123}, {{4, 5, 6, 7}, 3000, 567}, {{1, 2, 3, 4}, 500, 234}, {{1, 2, 3, 4}, 2000, 1234},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TypeDigits(c.digits, c.samples), c.expected) << c.samples;
}

TEST(NoteMapEdit, ADigitSetsTheOctaveAndKeepsTheSemitone)
{
    // An entry is octave * 12 + semitone + 1, which leaves 0 for empty. D#4 is 52, and digit 6
    // makes it 76.
    constexpr int DSharp4 = 4 * 12 + 3 + 1, DSharp6 = 6 * 12 + 3 + 1, D3 = 3 * 12 + 2 + 1;
    EXPECT_EQ(NoteMapEdit::NoteEntryForDigit(DSharp4, 6, 0), DSharp6);
    EXPECT_EQ(NoteMapEdit::NoteEntryForDigit(0, 3, 14), D3) << "an empty entry takes the key's semitone";
}

TEST(NoteMapEdit, NavigationStopsAtTheEnds)
{
    using NoteMapEdit::MapCursor;
    using NoteMapEdit::NavKey;
    // The flag is true in the sample column. Left and Right walk the cells in reading order, so
    // Left from key 10's note lands on key 9's sample; nullopt means the cursor cannot move.
    EXPECT_EQ(NoteMapEdit::Navigate({2, false}, NavKey::PageUp), (MapCursor{0, false}));
    EXPECT_EQ(NoteMapEdit::Navigate({0, false}, NavKey::PageUp), std::nullopt);
    EXPECT_EQ(NoteMapEdit::Navigate({118, false}, NavKey::PageDown), (MapCursor{119, false}));
    EXPECT_EQ(NoteMapEdit::Navigate({119, false}, NavKey::Down), std::nullopt);
    EXPECT_EQ(NoteMapEdit::Navigate({10, false}, NavKey::Left), (MapCursor{9, true}));
    EXPECT_EQ(NoteMapEdit::Navigate({10, true}, NavKey::Left), (MapCursor{10, false}));
    EXPECT_EQ(NoteMapEdit::Navigate({10, true}, NavKey::Right), (MapCursor{11, false}));
    EXPECT_EQ(NoteMapEdit::Navigate({119, true}, NavKey::Right), std::nullopt);
    EXPECT_EQ(NoteMapEdit::Navigate({0, false}, NavKey::Left), std::nullopt);
    EXPECT_EQ(NoteMapEdit::Navigate({50, true}, NavKey::End), (MapCursor{119, true}));
}

TEST(NoteMapEdit, TransposeKeepsEntriesWithinTheNoteRange)
{
    Instrument instrument;
    for (std::size_t k = 0; k < Instrument::NoteCount; k++)
        instrument.m_NoteMap[k] = static_cast<std::uint8_t>(k + 1);
    instrument.m_NoteMap[3] = 0;
    instrument.m_NoteMap[125] = 99;
    int prepared = 0;
    const auto before = [&] { prepared++; };
    EXPECT_TRUE(NoteMapEdit::TransposeMap(instrument, 7, before));
    EXPECT_EQ(prepared, 1) << "one undo step for the whole map";
    EXPECT_EQ(instrument.m_NoteMap[0], 8);
    EXPECT_EQ(instrument.m_NoteMap[3], 7) << "an empty entry moved up becomes the step";
    EXPECT_EQ(instrument.m_NoteMap[119], 120) << "120 stays";
    // Key 115 held 116, and 116 + 7 = 123 is cut to 120.
    EXPECT_EQ(instrument.m_NoteMap[115], 120) << "clamped";
    EXPECT_EQ(instrument.m_NoteMap[125], 99) << "the keys beyond 119 are left alone";
    instrument.m_NoteMap[0] = 1;
    EXPECT_TRUE(NoteMapEdit::TransposeMap(instrument, -1, before));
    EXPECT_EQ(instrument.m_NoteMap[0], 1) << "1 stays";
}

TEST(NoteMapEdit, WholeMapOperationsPrepareOnceAndOnlyOnChange)
{
    Instrument instrument;
    int prepared = 0;
    const auto before = [&] { prepared++; };
    EXPECT_FALSE(NoteMapEdit::ResetNotes(instrument, before)) << "already the identity";
    EXPECT_TRUE(NoteMapEdit::FillSamples(instrument, 4, before));
    EXPECT_FALSE(NoteMapEdit::FillSamples(instrument, 4, before));
    EXPECT_TRUE(NoteMapEdit::FillNotes(instrument, 50, before));
    EXPECT_EQ(prepared, 2);
    // Filling and resetting reach key 127, whereas transposing stops after key 119.
    EXPECT_EQ(instrument.m_NoteMap[127], 50);
    EXPECT_EQ(instrument.m_SampleMap[127], 4);
    EXPECT_TRUE(NoteMapEdit::ResetNotes(instrument, before));
    EXPECT_EQ(instrument.m_NoteMap[127], 128);
}
