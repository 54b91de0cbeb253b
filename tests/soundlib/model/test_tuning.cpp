/*
 * Checks tunings, which map note numbers to frequency ratios and names, from their making through
 * lookup to storage. A tuning is built as general, geometric or group-geometric, may then get fine
 * steps between its notes, and is read through GetRatio and GetNoteName. Storage tests write a
 * tuning to a stream, rewind it and compare what comes back, or build a record by hand to test
 * what a reader accepts. Makers report refusal with false and factories with null, so the tests
 * check for that before they use a result.
 */
#include "soundlib/model/Tuning.h"

#include "tests/soundlib/TuningTestData.h"

#include "common/Serializer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace
{
// Twelve equal steps to a ratio of 2 over the 128 notes from -64 to 63. With a fine step count of
// n, each note is divided into n + 1 parts.
std::unique_ptr<Tuning> Geometric12(std::uint32_t fineSteps = 0)
{
    auto tuning = std::make_unique<Tuning>();
    EXPECT_TRUE(tuning->MakeGeometric(12, 2.0f, {-64, 63}));
    tuning->SetFineStepCount(fineSteps);
    return tuning;
}

// Writes the tuning, rewinds and reads it back. The result is null when reading fails, so callers
// have to check it before they dereference it.
std::unique_ptr<Tuning> RoundTrip(const Tuning &tuning)
{
    std::stringstream stream;
    EXPECT_EQ(tuning.Serialize(stream), 1);
    stream.seekg(0);
    return Tuning::CreateFromKeyed(stream, zik::Charset::UTF8);
}
} // namespace

TEST(Tuning, NewTuningIsNeutral)
{
    const Tuning tuning;
    EXPECT_EQ(tuning.GetType(), TuningType::General);
    EXPECT_EQ(tuning.GetNoteCount(), 128u);
    for (int note : {-64, 0, 63})
    {
        EXPECT_EQ(tuning.GetRatio(static_cast<NOTEINDEXTYPE>(note)), 1.0f);
        EXPECT_EQ(tuning.GetRatio(static_cast<NOTEINDEXTYPE>(note), 5), 1.0f);
    }
    EXPECT_EQ(tuning.GetNoteName(-64), u"-64");
    EXPECT_EQ(tuning.GetNoteName(63), u"63");
    // Note 64 is one past the range: its name is empty, and a ratio outside the range is a neutral
    // 1.0.
    EXPECT_EQ(tuning.GetNoteName(64), u"");
    EXPECT_EQ(tuning.GetRatio(200), 1.0f);
}

TEST(Tuning, GeometricRatiosAndNames)
{
    const auto tuning = Geometric12();
    EXPECT_EQ(tuning->GetType(), TuningType::Geometric);
    EXPECT_FLOAT_EQ(tuning->GetRatio(12), 2.0f);
    EXPECT_FLOAT_EQ(tuning->GetRatio(-12), 0.5f);
    EXPECT_FLOAT_EQ(tuning->GetRatio(0), 1.0f);
    EXPECT_FLOAT_EQ(tuning->GetRatio(7), std::pow(2.0f, 7.0f / 12.0f));
    // A default name is the letter of the position in the group, a colon and the group number plus
    // 5.
    EXPECT_EQ(tuning->GetNoteName(0), u"A:5");
    EXPECT_EQ(tuning->GetNoteName(13), u"B:6");
    // Division rounds down for negative notes: -1 is position 11 of group -1, so L and 4, not a
    // position below A.
    EXPECT_EQ(tuning->GetNoteName(-1), u"L:4");
    EXPECT_EQ(tuning->GetNoteName(-1, false), u"L:");
}

TEST(Tuning, MakeGeometricRefusesBadArgumentsAndChangesNothing)
{
    struct Case
    {
        std::int32_t size;
        float ratio;
        NoteRange range;
    };
    const Case cases[] = {
        {12, 2.0f, {10, 9}},         // reversed
        {0, 2.0f, {-64, 63}},        // no steps
        {12, 0.0f, {-64, 63}},       // ratio not above 0
        {12, -2.0f, {-64, 63}},      //
        {12, 2.0f, {-32768, 32767}}, // more notes than a tuning holds
    };
    for (const auto &c : cases)
    {
        Tuning tuning;
        // The name makes the tuning differ from a new one, so that a refused call that reset it
        // would show in the comparison.
        tuning.SetName(u"kept");
        const Tuning before = tuning;
        EXPECT_FALSE(tuning.MakeGeometric(c.size, c.ratio, c.range));
        EXPECT_EQ(tuning, before);
    }
    Tuning widest;
    // From -16384 to 16382 there are 32767 notes, which is still accepted.
    EXPECT_TRUE(widest.MakeGeometric(12, 2.0f, {-16384, 16382}));
    EXPECT_EQ(widest.GetNoteCount(), 32767u);
}

TEST(Tuning, FineStepsOfGeometricTuning)
{
    const auto tuning = Geometric12(1);
    ASSERT_EQ(tuning->GetFineRatioTable().size(), 1u);
    const float half = std::pow(2.0f, 1.0f / 24.0f);
    // One fine step splits a semitone in two, so the single stored ratio is half a semitone,
    // 2^(1/24).
    EXPECT_FLOAT_EQ(tuning->GetRatio(0, 1), half);
    // A negative fine step goes down to the note below and then up within it: one step below note
    // 0 is note -1 plus one step.
    EXPECT_FLOAT_EQ(tuning->GetRatio(0, -1), tuning->GetRatio(-1) * half);
    EXPECT_FLOAT_EQ(tuning->GetRatio(0, 2), tuning->GetRatio(1));
    EXPECT_EQ(tuning->GetRatio(63, 2), 1.0f); // moved out of the range

    // Beyond the table limit the lookup interpolates and gives the same steps.
    const auto many = Geometric12(1999);
    // 1999 fine steps cut a note into 2000 parts, so step 1000 is the same half semitone. It is
    // interpolated, hence the tolerance instead of an exact comparison.
    EXPECT_TRUE(many->GetFineRatioTable().empty());
    EXPECT_NEAR(many->GetRatio(0, 1000), half, 1e-5);
}

TEST(Tuning, GroupNamesBeyondTheAlphabet)
{
    Tuning thirty;
    ASSERT_TRUE(thirty.MakeGeometric(30, 2.0f, {-64, 63}));
    // Groups too large for single letters use hexadecimal positions: 27 is 1B. With the group
    // number it becomes 1B5, without a colon.
    EXPECT_EQ(thirty.GetNoteName(27, false), u"1B");
    EXPECT_EQ(thirty.GetNoteName(27, true), u"1B5");
    Tuning wide;
    ASSERT_TRUE(wide.MakeGeometric(400, 2.0f, {0, 399}));
    // Position 300 is 12C in hexadecimal. The name keeps the last two digits, in lower case.
    EXPECT_EQ(wide.GetNoteName(300, false), u"2c");
    wide.SetNoteName(300, u"x");
    EXPECT_EQ(wide.GetNoteName(300, false), u"x");
    // An empty name removes the one that was set, and the generated name shows again.
    wide.SetNoteName(300, u"");
    EXPECT_EQ(wide.GetNoteName(300, false), u"2c");
}

TEST(Tuning, GroupGeometricRepeatsTheGroup)
{
    Tuning tuning;
    // The group starts at note 2, so notes 2, 3 and 4 have 1.0, 1.25 and 1.5. Each further group
    // of three is twice the one before: note 5 has 2.0 and note 6 has 2.5.
    ASSERT_TRUE(tuning.MakeGroupGeometric({1.0f, 1.25f, 1.5f}, 2.0f, {-10, 10}, 2));
    EXPECT_EQ(tuning.GetType(), TuningType::GroupGeometric);
    EXPECT_EQ(tuning.GetGroupSize(), 3);
    EXPECT_FLOAT_EQ(tuning.GetRatio(3), 1.25f);
    EXPECT_FLOAT_EQ(tuning.GetRatio(5), 2.0f);
    EXPECT_FLOAT_EQ(tuning.GetRatio(6), 2.5f);
    // Below the start the group repeats divided by its ratio: note 1 is the last position of the
    // group below, 1.5 / 2.
    EXPECT_FLOAT_EQ(tuning.GetRatio(1), 0.75f);
    // Note -10 lies 12 notes, or four groups of three, below note 2: 1 / 2^4.
    EXPECT_FLOAT_EQ(tuning.GetRatio(-10), 1.0f / 16.0f); // four groups below the start

    // Taking the group from the table again keeps it.
    Tuning again = tuning;
    // This overload reads the group from the tuning's own table, here three ratios from note 2 on,
    // and rebuilds the rest from them.
    ASSERT_TRUE(again.MakeGroupGeometric(3, 2.0f, 2));
    EXPECT_EQ(again.GetRatioTable(), tuning.GetRatioTable());
}

TEST(Tuning, MakeGroupGeometricRefusals)
{
    struct Case
    {
        std::vector<float> ratios;
        float groupRatio;
        NoteRange range;
        NOTEINDEXTYPE start;
    };
    const Case cases[] = {
        {{1.0f, 1.5f}, 2.0f, {5, 4}, 5},         // reversed range
        {{}, 2.0f, {-5, 5}, 0},                  // empty group
        {{1.0f, 1.5f}, 2.0f, {-5, 5}, 6},        // start outside
        {{1.0f, 1.5f}, 2.0f, {-5, 5}, 5},        // group does not fit
        {{1.0f, -1.5f}, 2.0f, {-5, 5}, 0},       // negative ratio
        {{1.0f, 1.5f}, 0.0f, {-5, 5}, 0},        // group ratio not above 0
        {{1.0f, 1.5f}, 2.0f, {-32768, 32767}, 0} // too many notes
    };
    for (const auto &c : cases)
    {
        Tuning tuning;
        const Tuning before = tuning;
        // The whole group has to lie within the range: two ratios from note 5 would need note 6,
        // one past the end of -5 to 5.
        EXPECT_FALSE(tuning.MakeGroupGeometric(c.ratios, c.groupRatio, c.range, c.start));
        EXPECT_EQ(tuning, before);
    }
    Tuning tuning;
    EXPECT_FALSE(tuning.MakeGroupGeometric(0, 2.0f, 0));
    // Note -65 is one below the first note of a new tuning, so there is no group to take from
    // there.
    EXPECT_FALSE(tuning.MakeGroupGeometric(12, 2.0f, -65));
}

TEST(Tuning, GroupGeometricFineSteps)
{
    Tuning tuning;
    ASSERT_TRUE(tuning.MakeGroupGeometric({1.0f, 1.5f}, 2.0f, {-8, 7}, 0));
    tuning.SetFineStepCount(3);
    // The steps between notes of a group differ in size, so each position has its own fine ratios:
    // 2 positions * 3 steps = 6.
    EXPECT_EQ(tuning.GetFineRatioTable().size(), 6u);
    // Position 1 steps from 1.5 to 2.0, position 0 from 1.0 to 1.5, in the group below as well.
    EXPECT_FLOAT_EQ(tuning.GetRatio(1, 2), 1.5f * std::sqrt(2.0f / 1.5f));
    // Note -2 is position 0 one group down, so its ratio is 0.5. Two of four parts are half the
    // way to the next note in pitch, which is the square root of the 1.5 between them.
    EXPECT_FLOAT_EQ(tuning.GetRatio(-2, 2), 0.5f * std::sqrt(1.5f));
    // Three fine steps make four parts, so four steps arrive exactly at the next note.
    EXPECT_FLOAT_EQ(tuning.GetRatio(0, 4), 1.5f);
}

TEST(Tuning, FactoryTunings)
{
    const auto tet = Tuning::Create12TET(u"12TET");
    ASSERT_NE(tet, nullptr);
    EXPECT_EQ(tet->GetName(), u"12TET");
    EXPECT_EQ(tet->GetFineStepCount(), 15u);
    EXPECT_EQ(tet->GetNoteName(0), u"C-5");
    // This tuning has the usual note names in place of the letters. Note -11 is position 1 of the
    // group below, so C# in octave 4.
    EXPECT_EQ(tet->GetNoteName(-11), u"C#4");
    EXPECT_EQ(tet->GetNoteName(23), u"B-6");

    // The range grows with the group: 12 ratios fit the usual -64 to 63, while 100 get a range
    // from -100 to 99, with room for one group on either side of 0.
    const std::pair<std::size_t, NoteRange> groups[] = {{12, {-64, 63}}, {100, {-100, 99}}};
    for (const auto &[size, range] : groups)
    {
        const auto group = Tuning::CreateGroupGeometric(std::vector<float>(size, 1.0f), 2.0f, u"g");
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->GetNoteRange().first, range.first);
        EXPECT_EQ(group->GetNoteRange().last, range.last);
        EXPECT_EQ(group->GetFineStepCount(), 15u);
    }
    // A group too large for the range of notes gives null, as does a group ratio of 0.
    EXPECT_EQ(Tuning::CreateGroupGeometric(std::vector<float>(40000, 1.0f), 2.0f, u"g"), nullptr);
    EXPECT_EQ(Tuning::CreateGroupGeometric({1.0f}, 0.0f, u"g"), nullptr);
}

TEST(Tuning, KeyedRoundTripOfEveryKind)
{
    std::vector<std::unique_ptr<Tuning>> tunings;
    // Starts at note -2, has uneven ratios and a name outside ASCII, so that a lost start note, a
    // recomputed ratio or a wrong text encoding would each show in the comparison.
    auto general = Tuning::CreateGeneral(u"Général", {1.0f, 1.1f, 1.3f, 2.0f}, -2);
    general->SetNoteName(-1, u"low");
    general->SetFineStepCount(7);
    tunings.push_back(std::move(general));
    auto group = std::make_unique<Tuning>();
    ASSERT_TRUE(group->MakeGroupGeometric({1.0f, 1.2f, 1.4f, 1.7f}, 2.0f, {-30, 40}, 3));
    group->SetFineStepCount(15);
    group->SetNoteName(2, u"Ré");
    tunings.push_back(std::move(group));
    tunings.push_back(Tuning::Create12TET(u"12TET"));

    for (const auto &tuning : tunings)
    {
        const auto back = RoundTrip(*tuning);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(*back, *tuning);
    }
}

TEST(Tuning, LongGeneralTuningComesBackWhole)
{
    std::vector<float> ratios(1000);
    for (std::size_t i = 0; i < ratios.size(); ++i)
        ratios[i] = 1.0f + float(i) / 100.0f;
    // 1000 ratios from note -300 on cover -300 to 699, far more than the default range.
    const auto tuning = Tuning::CreateGeneral(u"long", ratios, -300);
    const auto back = RoundTrip(*tuning);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(*back, *tuning);

    // Only as many ratios as the stored form takes are written, and all of them come back.
    const auto longest = Tuning::CreateGeneral(u"longest", std::vector<float>(20000, 1.5f), -300);
    const auto cut = RoundTrip(*longest);
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->GetNoteCount(), Tuning::kMaxStoredRatios);
}

TEST(Tuning, KeyedReadRefusals)
{
    // Note 301 is written without complaint; it is the reader that refuses a tuning starting that
    // far out.
    const auto farNote = Tuning::CreateGeneral(u"", {1.0f}, 301);
    std::stringstream stream;
    ASSERT_EQ(farNote->Serialize(stream), 1);
    stream.seekg(0);
    EXPECT_EQ(Tuning::CreateFromKeyed(stream, zik::Charset::UTF8), nullptr);

    std::stringstream garbage("not a tuning at all");
    EXPECT_EQ(Tuning::CreateFromKeyed(garbage, zik::Charset::UTF8), nullptr);

    std::stringstream bad;
    bad.setstate(std::ios::badbit);
    Tuning tuning;
    // A stream that has already failed gives -1, in reading and in writing alike, and 1 means
    // success.
    EXPECT_EQ(tuning.Deserialize(bad, zik::Charset::UTF8), -1);
    EXPECT_EQ(Tuning().Serialize(bad), -1);
}

TEST(Tuning, NamesWithoutTheUtf8FlagUseTheCharset)
{
    std::stringstream stream;
    zik::Serializer ssb(stream);
    // The record is written by hand, since Serialize would store the names as UTF-8. The byte E9
    // is é in ISO 8859-1 but no complete character in UTF-8, so the expected name comes out only
    // if the charset passed in is used.
    ssb.BeginWrite("CTB244RTI", 0x04000004);
    ssb.WriteItemWith(std::string("Caf\xE9"), "0",
                      [](std::ostream &out, const std::string &s)
                      {
                          // The length stands above the two lowest bits of the byte: four
                          // characters are stored as 16.
                          out.put(static_cast<char>(s.size() << 2));
                          out << s;
                      });
    ssb.WriteItem<std::int16_t>(0, "2");
    ssb.FinishWrite();
    stream.seekg(0);
    const auto tuning = Tuning::CreateFromKeyed(stream, zik::Charset::ISO8859_1);
    ASSERT_NE(tuning, nullptr);
    EXPECT_EQ(tuning->GetName(), u"Café");
    EXPECT_EQ(tuning->GetNoteCount(), 128u); // a missing table keeps the default one
}

TEST(Tuning, LongUtf8NamesAreCutOnCodePoints)
{
    Tuning tuning;
    const zik::ustring longName(150, u'é'); // 300 bytes of UTF-8
    tuning.SetName(longName);
    tuning.SetNoteName(0, longName);
    const auto back = RoundTrip(tuning);
    ASSERT_NE(back, nullptr);
    // 127 characters take 254 bytes. One more byte would be half a character, so the cut falls
    // before it.
    EXPECT_EQ(back->GetName(), zik::ustring(127, u'é'));
    EXPECT_EQ(back->GetNoteName(0), zik::ustring(127, u'é'));
}

TEST(Tuning, OldBinaryForm)
{
    tuningtest::OldTuning old;
    old.noteNames = {{0, "zero"}};
    old.fineCount = 4;
    std::stringstream stream(tuningtest::OldBinaryTuning(old));
    const auto tuning = Tuning::CreateFromOldBinary(stream, zik::Charset::ISO8859_1);
    ASSERT_NE(tuning, nullptr);
    EXPECT_EQ(tuning->GetName(), u"old");
    EXPECT_EQ(tuning->GetType(), TuningType::General);
    EXPECT_FLOAT_EQ(tuning->GetRatio(0), 1.5f);
    EXPECT_EQ(tuning->GetNoteName(0), u"zero");
    // The old form stores the number of parts of a note, one more than the steps between: 4 is
    // read as 3.
    EXPECT_EQ(tuning->GetFineStepCount(), 3u);

    // Old geometric tunings become group-geometric ones.
    tuningtest::OldTuning geo;
    geo.version = 2;
    geo.type = 3;
    // The ratios run from note -2 to 3 and double every two notes, so the table fits its group
    // size of 2 and group ratio of 2.
    geo.ratios = {0.5f, 0.75f, 1.0f, 1.5f, 2.0f, 3.0f};
    geo.noteMin = -2;
    geo.groupSize = 2;
    geo.groupRatio = 2.0f;
    std::stringstream geoStream(tuningtest::OldBinaryTuning(geo));
    const auto rebuilt = Tuning::CreateFromOldBinary(geoStream, zik::Charset::ISO8859_1);
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(rebuilt->GetType(), TuningType::GroupGeometric);
    // Note 3 is position 1 in the group above note 1: 1.5 * 2, the value the old table held there.
    EXPECT_FLOAT_EQ(rebuilt->GetRatio(3), 3.0f);
}

TEST(Tuning, OldBinaryRefusals)
{
    // Builds the old record and tells whether the reader refuses it. Each case below changes only
    // the fields it is about.
    const auto fails = [](const tuningtest::OldTuning &t)
    {
        std::stringstream stream(tuningtest::OldBinaryTuning(t));
        return Tuning::CreateFromOldBinary(stream, zik::Charset::ISO8859_1) == nullptr;
    };
    tuningtest::OldTuning farNote;
    farNote.noteMin = 201;
    EXPECT_TRUE(fails(farNote));
    tuningtest::OldTuning badKind;
    badKind.type = 2;
    EXPECT_TRUE(fails(badKind));
    tuningtest::OldTuning noGroup;
    noGroup.type = 1;
    EXPECT_TRUE(fails(noGroup));
    tuningtest::OldTuning shortGroup;
    shortGroup.type = 1;
    shortGroup.groupSize = 4;
    shortGroup.groupRatio = 2.0f;
    EXPECT_TRUE(fails(shortGroup));

    // Without the magic the stream is put back, so that the next reader can try.
    std::stringstream keyed;
    Tuning().Serialize(keyed);
    keyed.seekg(0);
    EXPECT_EQ(Tuning::CreateFromOldBinary(keyed, zik::Charset::UTF8), nullptr);
    EXPECT_EQ(keyed.tellg(), 0);
    // Only possible because the refused attempt left the read position at 0. Callers can try the
    // readers one after another on the same stream.
    EXPECT_NE(Tuning::CreateFromKeyed(keyed, zik::Charset::UTF8), nullptr);

    // A record cut anywhere fails.
    const std::string whole = tuningtest::OldBinaryTuning({});
    // Covers each length from the empty stream to one byte short of the whole record.
    for (std::size_t n = 0; n < whole.size(); ++n)
    {
        std::stringstream cut(whole.substr(0, n));
        EXPECT_EQ(Tuning::CreateFromOldBinary(cut, zik::Charset::UTF8), nullptr) << n;
    }
}

TEST(Tuning, ScalaTextOfGeometricTuning)
{
    // In a Scala file a line that starts with an exclamation mark is a comment, so the name could
    // not begin with one. It is written as a question mark, and the tab as a space.
    const auto tuning = Tuning::Create12TET(u"!12\tTET");
    std::ostringstream out;
    // Only the file name goes into the text, not the folder.
    ASSERT_TRUE(tuning->ExportScala(out, zik::FilePath(u"/some/folder/equal.scl")));
    std::string expected = "! equal.scl\r\n!\r\n?12 TET\r\n 12\r\n!\r\n";
    const char *names[] = {"C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-", "C-"};
    // Pitches are in cents above the first note, which is left out as the format implies it. The
    // last line is the octave, 1200 cents, and bears the name of the first note again.
    for (int k = 1; k <= 12; ++k)
        expected += " " + std::to_string(k * 100) + ".000000 ! " + names[k - 1] + "\r\n";
    EXPECT_EQ(out.str(), expected);
}

TEST(Tuning, ScalaTextOfGeneralAndGroupTunings)
{
    const auto general = Tuning::CreateGeneral(u"g", {0.5f, 1.0f, 2.0f}, 0);
    std::ostringstream out;
    ASSERT_TRUE(general->ExportScala(out, zik::FilePath(u"g.scl")));
    // A general tuning has no group to repeat, so all three notes are listed, measured from the
    // first: 0.5, 1 and 2 give 0, 1200 and 2400 cents. A closing line follows them, hence the
    // count of 4.
    EXPECT_EQ(out.str(), "! g.scl\r\n!\r\ng\r\n 4\r\n!\r\n 0.000000 ! 0\r\n 1200.000000 ! 1\r\n"
                         " 2400.000000 ! 2\r\n 1 ! \r\n");

    Tuning group;
    ASSERT_TRUE(group.MakeGroupGeometric({1.0f, 1.5f}, 2.0f, {-4, 3}, 0));
    std::ostringstream groupOut;
    ASSERT_TRUE(group.ExportScala(groupOut, zik::FilePath(u"x.scl")));
    // A group lists its other positions and then the group ratio: 1.5 is 1200 * log2(1.5) =
    // 701.955 cents, and 2.0 is 1200 under the name of position A.
    EXPECT_NE(groupOut.str().find(" 2\r\n!\r\n 701.955"), std::string::npos);
    EXPECT_NE(groupOut.str().find(" 1200.000000 ! A:\r\n"), std::string::npos);

    std::ostringstream failed;
    failed.setstate(std::ios::badbit);
    EXPECT_FALSE(general->ExportScala(failed, zik::FilePath(u"g.scl")));
}

TEST(Tuning, CountsBeyondTheDataTakeWhatIsThere)
{
    std::stringstream stream;
    zik::Serializer ssb(stream);
    ssb.BeginWrite("CTB244RTI", 0x04000004);
    ssb.WriteItem<std::int16_t>(0, "2");
    ssb.WriteItemWith(0, "RTI0",
                      [](std::ostream &out, int)
                      {
                          // The count claims a thousand million ratios while two follow. The
                          // reader has to go by the data and not by the count.
                          zik::BinaryIO::PutVarSizeLE(out, 1000000000);
                          for (float r : {1.0f, 3.0f})
                              out.write(reinterpret_cast<const char *>(&r), 4);
                      });
    ssb.WriteItemWith(0, "3",
                      [](std::ostream &out, int)
                      {
                          zik::BinaryIO::PutVarSizeLE(out, 70000);
                          // The length is given because the bytes contain a NUL, at which a string
                          // write would stop.
                          out.write("\x05\x00\x02zz", 5);
                      });
    ssb.WriteItem<std::int16_t>(0, "RTI1");
    ssb.FinishWrite();
    stream.seekg(0);
    const auto tuning = Tuning::CreateFromKeyed(stream, zik::Charset::UTF8);
    ASSERT_NE(tuning, nullptr);
    EXPECT_EQ(tuning->GetRatioTable(), (std::vector<float>{1.0f, 3.0f}));
    EXPECT_EQ(tuning->GetNoteNames().size(), 1u);
    // One name was read, but a table of two ratios that holds note 1 cannot reach note 5, so the
    // lookup gives an empty name.
    EXPECT_EQ(tuning->GetNoteName(5), u"");
    EXPECT_EQ(tuning->GetNoteName(1), u"1");
}

TEST(Tuning, FactoriesGiveATuningOrNothing)
{
    const auto geometric = Tuning::CreateDefaultGeometric(u"geo");
    ASSERT_NE(geometric, nullptr);
    EXPECT_EQ(geometric->GetName(), u"geo");
    EXPECT_EQ(geometric->GetNoteRange().first, -64);
    EXPECT_EQ(geometric->GetNoteRange().last, 63);
    EXPECT_EQ(geometric->GetGroupSize(), 12);
    EXPECT_FLOAT_EQ(geometric->GetGroupRatio(), 2.0f);
    EXPECT_EQ(geometric->GetFineStepCount(), 15u);

    EXPECT_EQ(Tuning::CreateGroupGeometric({}, 2.0f, u"empty"), nullptr);
    EXPECT_EQ(Tuning::CreateGroupGeometric({1.0f, -0.5f}, 2.0f, u"negative"), nullptr);

    std::stringstream garbage("not a tuning at all");
    EXPECT_EQ(Tuning::CreateFromOldBinary(garbage, zik::Charset::ISO8859_1), nullptr);
    // An empty stream is refused in the same way as one with the wrong content.
    std::stringstream empty;
    EXPECT_EQ(Tuning::CreateFromOldBinary(empty, zik::Charset::ISO8859_1), nullptr);
}
