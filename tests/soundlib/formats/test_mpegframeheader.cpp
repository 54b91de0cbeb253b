// MPEG audio frame headers: frame length and size in values from the header bytes, and the encoder's
// information frame told from audio.

#include "ReaderTesting.h"

#include "soundlib/formats/MPEGFrameHeader.h"

#include <vector>

namespace
{

MPEGFrameHeader ReadHeader(const std::vector<uint8_t> &bytes, std::size_t *position = nullptr)
{
    zik::FileCursor file(bytes.data(), bytes.data() + bytes.size());
    const MPEGFrameHeader h = MPEGFrameHeader::Read(file);
    if (position != nullptr)
        *position = file.Tell();
    return h;
}

// A header followed by side information of the given size (zeros unless told otherwise) and a tag.
std::vector<uint8_t> Frame(std::initializer_list<uint8_t> header, std::size_t sideInfo, const char *tag,
                           std::size_t nonZeroAt = 0xFFFF)
{
    ByteImage b;
    b.Bytes(header).Fill(sideInfo).Text(tag, 4).Fill(500);
    if (nonZeroAt != 0xFFFF)
        b.bytes[4 + nonZeroAt] = 1;
    return b.bytes;
}

} // namespace

TEST(MPEGFrameHeader, LengthsAndSampleCounts)
{
    struct Case
    {
        std::vector<uint8_t> header;
        uint16_t length, samples;
    };
    const Case cases[] = {
        {{0xFF, 0xFB, 0x90, 0x64}, 417, 2304}, // MPEG-1 Layer III, 128 kbit/s, 44100 Hz, joint stereo
        {{0xFF, 0xFB, 0x92, 0x64}, 418, 2304}, // the same with padding
        {{0xFF, 0xFB, 0x90, 0xC4}, 417, 1152}, // mono
        {{0xFF, 0xF3, 0x90, 0x44}, 261, 1152}, // MPEG-2 Layer III, 80 kbit/s, 22050 Hz
        {{0xFF, 0xF3, 0x90, 0xC4}, 261, 576},
        {{0xFF, 0xFF, 0x90, 0x64}, 312, 768},  // MPEG-1 Layer I: slots of four bytes
        {{0xFF, 0xFD, 0x90, 0x64}, 522, 2304}, // Layer II, 160 kbit/s
        {{0xFF, 0xE3, 0x90, 0x44}, 522, 1152}, // MPEG-2.5 at 11025 Hz
    };
    for (const Case &c : cases)
    {
        ByteImage b;
        b.Bytes(c.header).Fill(600);
        const MPEGFrameHeader h = ReadHeader(b.bytes);
        EXPECT_TRUE(h.valid);
        EXPECT_EQ(h.frameLength, c.length) << int(c.header[1]) << " " << int(c.header[2]);
        EXPECT_EQ(h.samples, c.samples) << int(c.header[1]) << " " << int(c.header[3]);
        EXPECT_FALSE(h.infoFrame);
    }
}

TEST(MPEGFrameHeader, UnusableHeaders)
{
    const std::vector<std::vector<uint8_t>> bad = {
        {0xFF, 0xFB, 0x90},       // too short
        {0xFE, 0xFB, 0x90, 0x64}, // no sync
        {0xFF, 0xDB, 0x90, 0x64}, // sync cut
        {0xFF, 0xEB, 0x90, 0x64}, // reserved version
        {0xFF, 0xF9, 0x90, 0x64}, // reserved layer
        {0xFF, 0xFB, 0xF0, 0x64}, // bitrate index 15
        {0xFF, 0xFB, 0x9C, 0x64}, // rate index 3
    };
    for (const auto &bytes : bad)
    {
        const MPEGFrameHeader h = ReadHeader(bytes);
        EXPECT_FALSE(h.valid);
        EXPECT_EQ(h.frameLength, 0);
        EXPECT_EQ(h.samples, 0);
        EXPECT_FALSE(h.infoFrame);
    }
}

TEST(MPEGFrameHeader, InformationFrames)
{
    std::size_t position = 0;
    EXPECT_TRUE(ReadHeader(Frame({0xFF, 0xFB, 0x90, 0x64}, 32, "Xing"), &position).infoFrame);
    EXPECT_EQ(position, 4u + 32 + 4);
    EXPECT_TRUE(ReadHeader(Frame({0xFF, 0xFB, 0x90, 0xC4}, 17, "Info")).infoFrame);
    EXPECT_TRUE(ReadHeader(Frame({0xFF, 0xF3, 0x90, 0x44}, 17, "Info")).infoFrame);
    EXPECT_TRUE(ReadHeader(Frame({0xFF, 0xF3, 0x90, 0xC4}, 9, "Xing")).infoFrame);
    EXPECT_FALSE(ReadHeader(Frame({0xFF, 0xFB, 0x90, 0x64}, 32, "Lame")).infoFrame);
    // The first two bytes of the side information may be set; any later one means audio.
    EXPECT_TRUE(ReadHeader(Frame({0xFF, 0xFB, 0x90, 0x64}, 32, "Xing", 1)).infoFrame);
    EXPECT_FALSE(ReadHeader(Frame({0xFF, 0xFB, 0x90, 0x64}, 32, "Xing", 2)).infoFrame);
    EXPECT_FALSE(ReadHeader(Frame({0xFF, 0xFB, 0x90, 0x64}, 32, "Xing", 31)).infoFrame);

    // Free-format frames (bitrate index 0) have no length, so there is nothing to look at behind the header.
    for (const uint8_t b2 : {uint8_t(0x00), uint8_t(0x02)})
    {
        const MPEGFrameHeader h = ReadHeader(Frame({0xFF, 0xFB, b2, 0x64}, 32, "Xing"), &position);
        EXPECT_TRUE(h.valid);
        EXPECT_EQ(h.frameLength, b2 >> 1);
        EXPECT_FALSE(h.infoFrame);
        EXPECT_EQ(position, 4u);
    }

    // A tag cut by the end of the data: the cursor stops at the end.
    std::vector<uint8_t> cut = Frame({0xFF, 0xFB, 0x90, 0x64}, 32, "Xing");
    cut.resize(4 + 32 + 2);
    EXPECT_FALSE(ReadHeader(cut, &position).infoFrame);
    EXPECT_EQ(position, cut.size());
}
