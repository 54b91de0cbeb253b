/*
 * Checks the import of Scala scale files into a Tuning: the forms of a ratio, the reasons for
 * failure, the size limits, and where the tuning and its notes get their names. Small helpers
 * build the file text line by line, and Import feeds it through a string stream. The last ratio
 * line of a scale is the one at which the scale repeats, so it sets the group ratio, and its name
 * goes to note 0.
 */
#include "soundlib/model/ScalaImport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

namespace
{
// Note names for twelve-note scales, used when the file does not name every note.
const std::array<zik::ustring, 12> kNames{u"C-", u"C#", u"D-", u"D#", u"E-", u"F-",
                                          u"F#", u"G-", u"G#", u"A-", u"A#", u"B-"};

// The base is the name to fall back on when the text offers none. On failure the importer leaves
// the tuning pointer null.
ScalaImportResult Import(const std::string &text, std::unique_ptr<Tuning> &tuning, const zik::ustring &base = u"")
{
    std::istringstream stream(text, std::ios::binary);
    return ImportScalaScale(stream, base, tuning, kNames);
}

// A scale of the given ratio lines, with the count taken from them.
std::string Scale(const std::vector<std::string> &lines, const std::string &eol = "\r\n",
                  const std::string &description = "test scale")
{
    // The comment line carries a file name because the importer may take the tuning's name from
    // it. The line with a bare "!" has to be skipped between the count and the ratios.
    std::string text = "! test.scl" + eol + description + eol + " " + std::to_string(lines.size()) + eol + "!" + eol;
    for (const auto &line : lines)
        text += line + eol;
    return text;
}

std::string TwelveTone(const std::vector<std::string> &names)
{
    std::vector<std::string> lines;
    for (int i = 1; i <= 12; i++)
        lines.push_back(std::to_string(i * 100) + ".0" + (names.empty() ? "" : " " + names[std::size_t(i - 1)]));
    return Scale(lines);
}
} // namespace

TEST(ScalaImport, RatioForms)
{
    struct Case
    {
        const char *line;
        // A decimal point marks a value in cents, so 700.0 gives 2^(700/1200) = 1.4983; a number
        // without one is a ratio, and "2" means 2/1. Leading blanks and text after the value are
        // ignored.
        float ratio;
    } cases[] = {{"700.0", 1.4983f}, {"701.955", 1.5f}, {"3/2", 1.5f}, {"  2", 2.0f}, {"\t5/4 third", 1.25f}, {"1200.0 cents", 2.0f}};
    for (const auto &c : cases)
    {
        std::unique_ptr<Tuning> tuning;
        ASSERT_EQ(Import(Scale({c.line, "2/1"}), tuning), ScalaImportResult::Success) << c.line;
        EXPECT_NEAR(tuning->GetRatio(1), c.ratio, 1e-4) << c.line;
        EXPECT_EQ(tuning->GetRatio(0), 1.0f);
        EXPECT_EQ(tuning->GetType(), TuningType::GroupGeometric);
        EXPECT_EQ(tuning->GetGroupSize(), 2);
        EXPECT_EQ(tuning->GetGroupRatio(), 2.0f);
        EXPECT_EQ(tuning->GetFineStepCount(), 15u);
        EXPECT_EQ(tuning->GetNoteRange().first, -64);
        EXPECT_EQ(tuning->GetNoteRange().last, 63);
    }
}

TEST(ScalaImport, HostileFilesFailWithTheirReason)
{
    // Each text fails for one reason. 3000000000 does not fit a signed 32-bit integer, and 257 is
    // one note over the limit. A final ratio of 0 parses, but no tuning can be built on it. A
    // ratio line of 128 digits is too long and is reported as a wrong count.
    struct Case
    {
        std::string text;
        ScalaImportResult result;
    } cases[] = {
        {Scale({"2/0"}), ScalaImportResult::ZeroDenominator},
        {Scale({"3000000000/1"}), ScalaImportResult::ValueTooLarge},
        {Scale({"3/3000000000"}), ScalaImportResult::ValueTooLarge},
        {Scale({"-100.0", "2/1"}), ScalaImportResult::BadRatio},
        {Scale({"3/-2", "2/1"}), ScalaImportResult::BadRatio},
        // Too large for a float: the player could only compute infinite pitches from it.
        {Scale({"99999999999.0", "2/1"}), ScalaImportResult::BadRatio},
        {"x\n 257\n", ScalaImportResult::TooManyNotes},
        {"x\n 3\n3/2\n2/1\n", ScalaImportResult::CountMismatch},
        {"x\n 1\n3/2\n2/1\n", ScalaImportResult::CountMismatch},
        {Scale({std::string(128, '1'), "2/1"}), ScalaImportResult::CountMismatch},
        {"x\n 0\n", ScalaImportResult::CreationFailed},
        {Scale({"3/2", "0"}), ScalaImportResult::CreationFailed},
        {"", ScalaImportResult::CreationFailed},
        {"! only a comment", ScalaImportResult::CreationFailed},
    };
    for (const auto &c : cases)
    {
        // Starts with a tuning in place, so the null check proves that a failed import clears the
        // old one.
        std::unique_ptr<Tuning> tuning = std::make_unique<Tuning>();
        EXPECT_EQ(Import(c.text, tuning), c.result) << c.text.substr(0, 60);
        EXPECT_EQ(tuning, nullptr);
    }
}

TEST(ScalaImport, CountLimitAndLongLines)
{
    // 256 notes is the largest scale allowed. The note range, which otherwise ends at 63, grows to
    // 255 so that a whole group fits.
    std::vector<std::string> lines(256, "1/1");
    lines.back() = "2/1";
    std::unique_ptr<Tuning> tuning;
    ASSERT_EQ(Import(Scale(lines), tuning), ScalaImportResult::Success);
    EXPECT_EQ(tuning->GetGroupSize(), 256);
    EXPECT_EQ(tuning->GetNoteRange().last, 255);

    // 127 characters (the carriage return among them) still fit a ratio line.
    const std::string longest = "3/2" + std::string(123, ' ');
    EXPECT_EQ(Import(Scale({longest, "2/1"}), tuning), ScalaImportResult::Success);
}

TEST(ScalaImport, EmptyDescriptionNeedsCarriageReturns)
{
    std::unique_ptr<Tuning> tuning;
    // With CR LF the description line holds a carriage return and is not blank: the name comes from the comment.
    ASSERT_EQ(Import(Scale({"3/2", "2/1"}, "\r\n", ""), tuning, u"file"), ScalaImportResult::Success);
    EXPECT_EQ(tuning->GetName(), u"test.scl");
    // With LF it is skipped, so the count line becomes the description and the parse goes wrong.
    EXPECT_NE(Import(Scale({"3/2", "2/1"}, "\n", ""), tuning, u"file"), ScalaImportResult::Success);
    EXPECT_EQ(tuning, nullptr);
}

TEST(ScalaImport, NameSources)
{
    std::unique_ptr<Tuning> tuning;
    ASSERT_EQ(Import(Scale({"3/2", "2/1"}), tuning, u"base"), ScalaImportResult::Success);
    EXPECT_EQ(tuning->GetName(), u"test scale");
    // There is neither a comment nor a description here, only a bare carriage return, so the name
    // passed in by the caller is used.
    ASSERT_EQ(Import("\r\n 2\r\n3/2\r\n2/1\r\n", tuning, u"base"), ScalaImportResult::Success);
    EXPECT_EQ(tuning->GetName(), u"base");

    std::string twelve = TwelveTone({});
    // The 12 skips the 10 characters of "test scale" and its line end.
    twelve = twelve.substr(twelve.find("test scale") + 12); // no comment, no description: starts at the count
    ASSERT_EQ(Import("\r\n" + twelve, tuning), ScalaImportResult::Success);
    // With no name passed in either, one is made from the note count and the group ratio.
    EXPECT_EQ(tuning->GetName(), u"12 notes: 2.000000:1");
    // Latin-1 text survives.
    ASSERT_EQ(Import(Scale({"3/2", "2/1"}, "\r\n", "caf\xe9"), tuning), ScalaImportResult::Success);
    EXPECT_EQ(tuning->GetName(), u"caf\u00e9");
}

TEST(ScalaImport, NoteNames)
{
    std::unique_ptr<Tuning> tuning;
    // The "!" before a name is dropped, and "octave" on the last line names note 0, because that
    // line is the same note one group higher.
    ASSERT_EQ(Import(Scale({"3/2 fifth", "100.0 cents", "7/4 ! seventh", "2/1 octave"}), tuning),
              ScalaImportResult::Success);
    EXPECT_EQ(tuning->GetNoteName(1, false), u"fifth");
    EXPECT_EQ(tuning->GetNoteName(2, false), u"C:"); // "cents" is a unit, not a name
    EXPECT_EQ(tuning->GetNoteName(3, false), u"seventh");
    EXPECT_EQ(tuning->GetNoteName(0, false), u"octave");

    const std::vector<std::string> own{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "top"};
    ASSERT_EQ(Import(TwelveTone(own), tuning), ScalaImportResult::Success);
    EXPECT_EQ(tuning->GetNoteName(0, false), u"top");
    EXPECT_EQ(tuning->GetNoteName(1, false), u"a");
    EXPECT_EQ(tuning->GetNoteName(11, false), u"k");

    std::vector<std::string> oneMissing = own;
    // One missing name in a twelve-note scale discards the other eleven as well, so the scale
    // never mixes its own names with the default ones.
    oneMissing[4].clear();
    ASSERT_EQ(Import(TwelveTone(oneMissing), tuning), ScalaImportResult::Success);
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(tuning->GetNoteName(static_cast<NOTEINDEXTYPE>(i), false), kNames[std::size_t(i)]);
    EXPECT_NEAR(tuning->GetRatio(12), 2.0f, 1e-5);
}
