/*
 * Checks how a song message is taken in from plain text, fixed-width records or a file cursor, and
 * how it is given out again. In the message a line ends with a single CR, whatever the source
 * used. The line-end kind passed in decides which source bytes count as line ends, and export
 * replaces each CR by the form asked for.
 */
#include "soundlib/model/SongMessage.h"

#include "common/FileCursor.h"

#include <gtest/gtest.h>

using namespace std::string_literals;

TEST(SongMessage, SetFromTextConvertsLineEnds)
{
    const struct
    {
        // A string with its own length, so that a case can contain NUL bytes, at which a plain
        // char pointer would end.
        std::string bytes;
        SongMessage::LineEnding kind;
        std::string expected;
    } cases[] = {
        {"a\r\nb\r\n", SongMessage::leAutodetect, "a\rb\r"},     // CR LF detected
        {"a\rb\nc", SongMessage::leAutodetect, "a\rb\rc"},       // mixed
        {"a\rb\nc", SongMessage::leCR, "a\rb c"},                // LF is no line end here
        {"a\rb\nc", SongMessage::leLF, "a b\rc"},                // nor is CR here
        {"a\nb\n", SongMessage::leAutodetect, "a\rb\r"},         // LF only
        {"a\rb\r", SongMessage::leAutodetect, "a\rb\r"},         // CR only
        {"a\r\n\nb", SongMessage::leCRLF, "a\rb"},               // stray LF dropped
        {"a\r\nb", SongMessage::leMixed, "a\r\rb"},              // mixed: both end a line
        {"plain text", SongMessage::leAutodetect, "plain text"}, // no line end at all
        {"a\0b\0\0"s, SongMessage::leAutodetect, "a b"},         // inner NUL a space, trailing ones gone
    };
    for (const auto &c : cases)
    {
        SongMessage message;
        message.SetFromText(c.bytes.data(), c.bytes.size(), c.kind);
        EXPECT_EQ(message, c.expected) << c.bytes;
    }
}

TEST(SongMessage, FixedWidthLines)
{
    SongMessage message;
    // Each record is 4 characters plus 1 that is skipped, the X. The last record has only 2
    // characters and still becomes a line.
    ASSERT_TRUE(message.SetFromFixedWidthLines("abcdXefghXij", 12, 4, 1));
    EXPECT_EQ(message, "abcd\refgh\rij\r");

    const std::string withBreaks = "a\nc\0  \r"s;
    // Seven bytes at width 3 make records of 3, 3 and 1. Line breaks and NULs inside a record
    // become spaces, so only the record width decides where lines end.
    ASSERT_TRUE(message.SetFromFixedWidthLines(withBreaks.data(), withBreaks.size(), 3, 0));
    EXPECT_EQ(message, "a c\r   \r \r");

    // A width of 0 is refused and the earlier message stays.
    EXPECT_FALSE(message.SetFromFixedWidthLines("abc", 3, 0, 1));
    EXPECT_EQ(message, "a c\r   \r \r");
}

TEST(SongMessage, ReadsFromCursorAndAdvances)
{
    const std::string data = "ab\r\ncdTAIL";
    const auto *bytes = reinterpret_cast<const std::byte *>(data.data());
    zik::FileCursor file(bytes, bytes + data.size());
    SongMessage message;
    message.SetFromFile(file, 6, SongMessage::leAutodetect);
    EXPECT_EQ(message, "ab\rcd");
    EXPECT_EQ(file.Tell(), 6u);

    message.SetFromFile(file, 100, SongMessage::leCR); // only what is there
    EXPECT_EQ(message, "TAIL");
    EXPECT_EQ(file.Tell(), data.size());

    zik::FileCursor lines(bytes, bytes + data.size());
    // The 4 is a byte count and not a number of lines; at width 2 it gives two lines, the second
    // being the CR LF turned into spaces.
    ASSERT_TRUE(message.SetFromFixedWidthLinesInFile(lines, 4, 2, 0));
    EXPECT_EQ(message, "ab\r  \r");
    EXPECT_EQ(lines.Tell(), 4u);
}

TEST(SongMessage, ExportAndSetText)
{
    SongMessage message;
    message.SetFromText("one\rtwo\r", SongMessage::leCR);
    EXPECT_EQ(message.ExportText(SongMessage::leCRLF), "one\r\ntwo\r\n");
    EXPECT_EQ(message.ExportText(SongMessage::leLF), "one\ntwo\n");
    EXPECT_EQ(message.ExportText(SongMessage::leCR), "one\rtwo\r");
    EXPECT_EQ(message.ExportText(SongMessage::leAutodetect), "one\rtwo\r");

    // The result tells whether the message changed. The text is converted before it is compared.
    EXPECT_TRUE(message.SetText("x\r\ny", SongMessage::leCRLF));
    EXPECT_EQ(message, "x\ry");
    EXPECT_FALSE(message.SetText("x\r\ny", SongMessage::leCRLF));
    EXPECT_FALSE(message.SetText("x\ny", SongMessage::leLF)); // the same message in another form
    EXPECT_TRUE(message.SetText("x\nz", SongMessage::leLF));
    EXPECT_EQ(message, "x\rz");
    EXPECT_FALSE(message.SetText("x\rz", SongMessage::leCR));
}
