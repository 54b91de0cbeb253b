/*
 * Checks the text form of an instrument envelope in both directions, and loading it from a file
 * into an instrument. Most tests feed a hand-written body through Parse(), which puts the header
 * in front, and then look at the points, indices and flags that come out. Damaged input is mostly
 * repaired rather than refused: once the header passes, counts, ticks, values and indices are
 * brought into range. The file fixture adds a real document, because loading needs an existing
 * instrument.
 */
#include "tests/zikdesk/doc/DocTestSupport.h"
#include "soundlib/model/FormatSpecification.h"
#include "soundlib/model/Instrument.h"
#include "zikdesk/doc/ModDoc.h"

#include <gtest/gtest.h>

namespace
{

// Carries its line end, so a test's body begins directly with the line of counts and flags.
const std::string kHeader = "Zumbrel Tracker Envelope\r\n";

Envelope SustainedEnvelope()
{
    Envelope envelope;
    envelope.assign({{0, 64}, {10, 32}, {20, 0}});
    envelope.m_Flags = EnvelopeFlag::On | EnvelopeFlag::Sustain;
    // Sustain start and end are point indices, not ticks: index 1 is the point at tick 10.
    envelope.m_SustainStart = envelope.m_SustainEnd = 1;
    return envelope;
}

// A text whose header line passes, followed by the rest.
Envelope Parse(const std::string &rest, const FormatSpecification &format = ModSpecs::native)
{
    Envelope envelope;
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(CModDoc::EnvelopeFromText(kHeader + rest, envelope, format));
    return envelope;
}

TEST(EnvelopeText, WritesTheDocumentedLinesAndReadsThemBack)
{
    const Envelope envelope = SustainedEnvelope();
    std::string text;
    ASSERT_TRUE(CModDoc::EnvelopeToText(text, envelope));
    // The second line reads: 3 points, sustain from 1 to 1, loop from 0 to 0, then the switches,
    // of which sustain is set. The closing 255 stands for no release node.
    EXPECT_EQ(text, kHeader + "3,1,1,0,0,1,0,0\r\n0,64\r\n10,32\r\n20,0\r\n255\r\n");

    Envelope back;
    back.m_Flags = EnvelopeFlag::Filter; // bits the text does not carry are kept
    ASSERT_TRUE(CModDoc::EnvelopeFromText(text, back, ModSpecs::native));
    // The casts compare the points alone; the flags differ on purpose and are checked next.
    EXPECT_EQ(static_cast<const std::vector<EnvelopePoint> &>(back),
              static_cast<const std::vector<EnvelopePoint> &>(envelope));
    EXPECT_EQ(back.m_Flags, envelope.m_Flags | EnvelopeFlag::Filter);
    EXPECT_EQ(back.m_SustainStart, 1);
    EXPECT_EQ(back.m_SustainEnd, 1);
    EXPECT_EQ(back.m_ReleaseNode, Envelope::NoReleaseNode);
}

TEST(EnvelopeText, AnEmptyEnvelopeWritesNothing)
{
    std::string text = "kept";
    EXPECT_FALSE(CModDoc::EnvelopeToText(text, Envelope{}));
    EXPECT_EQ(text, "kept");
}

TEST(EnvelopeText, RefusesForeignTextAndLeavesTheEnvelope)
{
    // The first text is the bare header with nothing behind it, which is refused, although a
    // header followed by an empty line is accepted further down. The second is cut short, and the
    // third is well formed under another name.
    for (const std::string &text : {std::string("Zumbrel Tracker Envelope\r\n"), std::string("Zumbrel"),
                                   std::string("Some Other Tracker Envelope\r\n1,0,0,0,0,0,0,0\r\n0,1\r\n")})
    {
        Envelope envelope = SustainedEnvelope();
        EXPECT_FALSE(CModDoc::EnvelopeFromText(text, envelope, ModSpecs::native)) << text;
        EXPECT_EQ(envelope.size(), 3u);
    }
    // The header's case does not matter.
    Envelope lower;
    EXPECT_TRUE(CModDoc::EnvelopeFromText("zumbrel tracker envelope\r\n1,0,0,0,0,0,0,0\r\n0,7\r\n", lower,
                                          ModSpecs::native));
    ASSERT_EQ(lower.size(), 1u);
    EXPECT_EQ(lower[0].m_Value, 7);
}

TEST(EnvelopeText, PointCountIsLimitedByTheFormat)
{
    // The points lie two ticks apart, so the 25th, index 24, is at tick 48. That the last tick is
    // 48 shows that the first 25 points are kept and the rest dropped.
    std::string text = "50,0,0,0,0,0,0,0\r\n";
    for (int i = 0; i < 50; i++)
        text += std::to_string(i * 2) + ",10\r\n";
    ASSERT_EQ(ModSpecs::it.maxEnvelopePoints, 25);
    const Envelope envelope = Parse(text + "255\r\n", ModSpecs::it);
    ASSERT_EQ(envelope.size(), 25u);
    EXPECT_EQ(envelope.back().m_Tick, 48);
    // A negative count compares as a huge one.
    EXPECT_EQ(Parse("-1,0,0,0,0,0,0,0\r\n", ModSpecs::it).size(), 25u);
}

TEST(EnvelopeText, TicksThatFallBackContinueFromThePreviousOne)
{
    // Tick 3 comes after tick 5, so it is replaced by 5 + 1 = 6. The point keeps its own value,
    // 20.
    const Envelope envelope = Parse("3,0,0,0,0,0,0,0\r\n0,0\r\n5,10\r\n3,20\r\n");
    ASSERT_EQ(envelope.size(), 3u);
    EXPECT_EQ(envelope[1].m_Tick, 5);
    EXPECT_EQ(envelope[2].m_Tick, 6);
    EXPECT_EQ(envelope[2].m_Value, 20);
}

TEST(EnvelopeText, MalformedNumbersAndIndicesAreTamed)
{
    // Values clamp to 64, signs before numbers are passed over, loop and sustain indices stay within the points,
    // and missing point lines give {0, 0}.
    const Envelope envelope = Parse("3,9,7,2,1,1,1,1\r\n0,200\r\n-4,x-12\r\n");
    ASSERT_EQ(envelope.size(), 3u);
    EXPECT_EQ(envelope[0].m_Value, 64);
    EXPECT_EQ(envelope[1].m_Tick, 4);
    EXPECT_EQ(envelope[1].m_Value, 12);
    EXPECT_EQ(envelope[2].m_Tick, 4);
    EXPECT_EQ(envelope[2].m_Value, 0);
    EXPECT_EQ(envelope.m_SustainEnd, 0); // 7 is beyond the points
    EXPECT_EQ(envelope.m_SustainStart, 0);
    EXPECT_EQ(envelope.m_LoopEnd, 1);
    EXPECT_EQ(envelope.m_LoopStart, 1);
    EXPECT_EQ(envelope.m_Flags, EnvelopeFlag::On | EnvelopeFlag::Loop | EnvelopeFlag::Sustain | EnvelopeFlag::Carry);
    // Nothing after the header but a line end: an empty envelope, switched off.
    const Envelope empty = Parse("\r\n");
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(empty.m_Flags & EnvelopeFlag::On, 0);
}

TEST(EnvelopeText, ReleaseNode)
{
    const std::string body = "3,0,0,0,0,0,0,0\r\n0,1\r\n1,2\r\n2,3\r\n";
    struct Case
    {
        std::string node;
        const FormatSpecification *format;
        std::uint8_t expected;
    };
    // With three points, 1 and 2 are usable nodes. 0 means none, 3 is past the end, and 258 keeps
    // its low byte, 258 - 256 = 2. The last row repeats a valid node with the IT format, which
    // drops it.
    const Case cases[] = {
        {"1\r\n", &ModSpecs::native, 1},
        {"0\r\n", &ModSpecs::native, Envelope::NoReleaseNode},
        {"3\r\n", &ModSpecs::native, Envelope::NoReleaseNode},
        {"258\r\n", &ModSpecs::native, 2}, // taken as 8 bits
        {"", &ModSpecs::native, Envelope::NoReleaseNode},
        {"1\r\n", &ModSpecs::it, Envelope::NoReleaseNode},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Parse(body + c.node, *c.format).m_ReleaseNode, c.expected) << c.node;
}

TEST(EnvelopeText, LfOnlyHeaderStartsOneCharacterIntoLineTwo)
{
    Envelope envelope;
    // Two characters are passed over as the header's line end, so a lone LF takes the "1" of "12"
    // along. One point line follows for the two points counted; the other is filled in.
    ASSERT_TRUE(CModDoc::EnvelopeFromText("Zumbrel Tracker Envelope\n12,0,0,0,0,0,0,0\n0,5\n", envelope,
                                          ModSpecs::native));
    EXPECT_EQ(envelope.size(), 2u); // "2" of "12" is the count
}

struct EnvelopeFileFixture : ::testing::Test
{
    FakeDocumentHost host;
    RecordingBoxes boxes;
    ScratchFolder folder;
};

TEST_F(EnvelopeFileFixture, LoadsIntoTheChosenEnvelopeOfAnExistingInstrument)
{
    host.settings.defaultDocType = MOD_TYPE_NATIVE;
    CModDoc doc(host);
    ASSERT_TRUE(doc.OnNewDocument());
    const zik::FilePath file = folder.File("fade.envelope");
    std::string text;
    ASSERT_TRUE(CModDoc::EnvelopeToText(text, SustainedEnvelope()));
    // The NUL and the text after it must not disturb the three points read before them.
    WriteWholeFile(file, text + std::string(1, '\0') + "trailing garbage");

    EXPECT_FALSE(doc.LoadEnvelopeFile(1, EnvelopeKind::Panning, file)); // no instrument yet
    ASSERT_EQ(doc.AddInstrument(1, kInstrumentIndexInvalid, true), 1);
    EXPECT_FALSE(doc.LoadEnvelopeFile(2, EnvelopeKind::Panning, file));
    EXPECT_FALSE(doc.LoadEnvelopeFile(1, EnvelopeKind::Panning, folder.File("missing.envelope")));
    const Instrument &instrument = *doc.GetSoundFile().m_Instruments[1];
    // A copy, taken before loading, since the instrument itself is changed by the load. It shows
    // that choosing the panning envelope leaves the size of the volume envelope alone.
    const Envelope volumeBefore = instrument.m_VolumeEnvelope;
    ASSERT_TRUE(doc.LoadEnvelopeFile(1, EnvelopeKind::Panning, file));
    EXPECT_EQ(instrument.m_PanningEnvelope.size(), 3u);
    EXPECT_EQ(instrument.m_PanningEnvelope[1], (EnvelopePoint{10, 32}));
    EXPECT_EQ(instrument.m_VolumeEnvelope.size(), volumeBefore.size());
}

} // namespace
