// Telling the program that wrote an IT file from its header.

#include "soundlib/formats/ITTrackerNames.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

// Every channel gets an ordinary panning, because the recognition also looks at panning values and
// a test may want to change just one of them.
ITFileHeader Header(uint16_t cwtv, uint16_t cmwt, uint32_t reserved = 0)
{
    ITFileHeader h;
    h.cwtv = cwtv;
    h.cmwt = cmwt;
    h.reserved = reserved;
    h.channelPan.fill(0x20);
    return h;
}

// The finding is passed by value, so the caller's copy does not change.
zik::ustring NameOf(const ITFileHeader &h, ITTrackerFinding finding = {})
{
    RecognizeITTracker(h, finding);
    return finding.trackerName;
}

} // namespace

// Up to 0x050 the low twelve bits are a version number, above that a count of days starting from
// 0x050. 0x17CC gives 0x7CC - 0x50 = 1916 days after 2009-10-31, which is 2015-01-29.
TEST(ITTrackerNames, SchismVersionsByDateOrNumber)
{
    EXPECT_EQ(GetSchismTrackerName(0x1051, 0), u"Schism Tracker 2009-11-01");
    EXPECT_EQ(GetSchismTrackerName(0x17CC, 0), u"Schism Tracker 2015-01-29");
    EXPECT_EQ(GetSchismTrackerName(0x19A2, 0), u"Schism Tracker 2016-05-13");
    EXPECT_EQ(GetSchismTrackerName(0x1020, 0), u"Schism Tracker 0.20");
    EXPECT_EQ(GetSchismTrackerName(0x1050, 0), u"Schism Tracker 0.50");
    // 0xFFF takes the day count from the reserved word.
    EXPECT_EQ(GetSchismTrackerName(0x1FFF, 1), u"Schism Tracker 2009-11-01");
    EXPECT_EQ(GetSchismTrackerName(0x1FFF, 366), u"Schism Tracker 2010-11-01");
}

TEST(ITTrackerNames, SchismSetsItsCompatibilityFlags)
{
    ITTrackerFinding finding;
    RecognizeITTracker(Header(0x1051, 0x214), finding);
    EXPECT_EQ(finding.trackerName, u"Schism Tracker 2009-11-01");
    // Indices of compatibility flags. The program's older date needs both, while the later one
    // below needs none.
    EXPECT_EQ(finding.compatFlagsToSet, (std::vector<std::size_t>{7, 38}));
    ITTrackerFinding recent;
    RecognizeITTracker(Header(0x19A2, 0x214), recent);
    EXPECT_TRUE(recent.compatFlagsToSet.empty());
}

TEST(ITTrackerNames, ImpulseTrackerVersions)
{
    EXPECT_EQ(NameOf(Header(0x0216, 0x0214)), u"Impulse Tracker 2.14p2");
    // The first word is the same as for 2.14; the second one, 0x0215, decides the name.
    EXPECT_EQ(NameOf(Header(0x0214, 0x0215)), u"Impulse Tracker 2.15");
    EXPECT_EQ(NameOf(Header(0x0208, 0x0200)), u"Impulse Tracker 2.08");
    EXPECT_EQ(NameOf(Header(0x0100, 0x0100)), u"Impulse Tracker 1.00");
    EXPECT_EQ(NameOf(Header(0, 0x0214)), u"Unknown");
}

TEST(ITTrackerNames, ImpulseTrackerEditTimeBecomesHistory)
{
    ITTrackerFinding finding;
    RecognizeITTracker(Header(0x0214, 0x0214, 0x12345678), finding);
    EXPECT_TRUE(finding.addHistoryEntry);
    EXPECT_EQ(finding.historyRunTime, DecodeITEditTime(0x0214, 0x12345678));
    // Before 2.08 the word is the run time as it stands.
    EXPECT_EQ(DecodeITEditTime(0x0207, 1234), 1234u);
    // From 2.08 on the word is encoded, so decoding has to change it.
    EXPECT_NE(DecodeITEditTime(0x0208, 1234), 1234u);

    ITTrackerFinding withHistory;
    // A file that already carries an edit history gets no extra entry made from the header word.
    withHistory.editHistoryEmpty = false;
    RecognizeITTracker(Header(0x0214, 0x0214, 0x12345678), withHistory);
    EXPECT_FALSE(withHistory.addHistoryEntry);
}

TEST(ITTrackerNames, OtherPrograms)
{
    struct Case
    {
        uint16_t cwtv, cmwt;
        uint32_t reserved;
        const char16_t *name;
    };
    // For several programs the top digit picks the program and the others give its version: 0x4123
    // reads as 1.23. The last two rows share their first word with Impulse Tracker 2.14 and differ
    // only in the reserved or the second word.
    const Case cases[] = {
        {0x4123, 0x214, 0, u"pyIT 1.23"},
        {0x6000, 0x214, 0, u"TolvoTracker"},
        {0x7FFF, 0x215, 0, u"munch.py"},
        {0x7123, 0x214, 0, u"ITMCK 1.2.3"},
        {0xD000, 0x214, 0, u"spc2it"},
        {0x0214, 0x0214, 0x49424843, u"ChibiTracker"},
        {0x0214, 0x0200, 0, u"Zumbrel Tracker 1.00a5"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NameOf(Header(c.cwtv, c.cmwt, c.reserved)), c.name) << std::hex << c.cwtv;

    // This header alone would name Impulse Tracker 2.14; the chunk seen elsewhere in the file
    // overrides it.
    ITTrackerFinding modu;
    modu.moduChunkSeen = true;
    EXPECT_EQ(NameOf(Header(0x0214, 0x0214), modu), u"TolvoTracker");
}

TEST(ITTrackerNames, OwnVersionsFromTheHeader)
{
    const ITWriterGuess ours = GuessITWriter(Header(0x5130, 0x214, ITFileHeader::OwnTag));
    // The low three digits of 0x5130 move to the top of the version number. Only the tag in the
    // reserved word makes the file our own; without it the same number means a compatibility
    // export.
    EXPECT_EQ(ours.lastSavedWith, 0x01300000u);
    EXPECT_TRUE(ours.ownFile);

    const ITWriterGuess exported = GuessITWriter(Header(0x5130, 0x214, 0));
    EXPECT_EQ(exported.lastSavedWith, 0x01300000u);
    EXPECT_FALSE(exported.ownFile);
    ITTrackerFinding finding;
    // The guess comes first and its version is handed on, since the recognition builds the name
    // from it.
    finding.lastSavedWith = exported.lastSavedWith;
    RecognizeITTracker(Header(0x5130, 0x214, 0), finding);
    EXPECT_EQ(finding.trackerName, u"Quaviro 1.30 (compatibility export)");

    ITFileHeader zumbrel = Header(0x217, 0x200);
    // One disabled channel is all that separates this header from the next one, which is taken for
    // our own export.
    zumbrel.channelPan[10] = 0xFF;
    EXPECT_EQ(GuessITWriter(zumbrel).trackerName, u"Zumbrel Tracker 1.09 - 1.16");
    EXPECT_EQ(GuessITWriter(Header(0x217, 0x200)).trackerName, u"Quaviro 1.17 (compatibility export)");
    EXPECT_EQ(GuessITWriter(Header(0x888, 0x888)).lastSavedWith, 0x01170000u);
    EXPECT_EQ(GuessITWriter(Header(0x1051, 0x214)).lastSavedWith, 0u);
}

TEST(ITFileHeader, BytesRoundTrip)
{
    uint8_t bytes[ITFileHeader::Size];
    // 37 is odd, so the 192 values are all different and two swapped fields cannot go unnoticed.
    for (std::size_t i = 0; i < sizeof(bytes); i++)
        bytes[i] = uint8_t(i * 37 + 11);
    ITFileHeader h;
    h.Parse(bytes);
    EXPECT_EQ(h.ordNum, uint16_t(bytes[32] | (bytes[33] << 8)));
    // The top byte is widened before the shift, as a value of 128 or more would not fit a signed
    // int.
    EXPECT_EQ(h.reserved, uint32_t(bytes[60] | (bytes[61] << 8) | (bytes[62] << 16) | (uint32_t(bytes[63]) << 24)));
    EXPECT_EQ(h.channelVolume[63], bytes[191]);
    uint8_t again[ITFileHeader::Size]{};
    h.Serialize(again);
    EXPECT_EQ(std::memcmp(bytes, again, sizeof(bytes)), 0);
}
