/*
 * Tests the Ogg Vorbis path from pages up to finished samples. Streams come from
 * VorbisTestData::Encode; the page tests split them with ReadNextPage, change headers or bytes,
 * and put them together again with UpdatePageCRC and WritePage. The callback tests drive the read,
 * seek and tell functions directly on a FileCursor. The decoding tests give DecodeOggVorbisInto a
 * Sample whose length and format are set beforehand, then compare the result with the signal that
 * was encoded. The last test covers the conversion from float to integer samples.
 */
#include "tests/soundlib/VorbisTestData.h"

#include "soundlib/model/LoadBudget.h"
#include "soundlib/codec/OggPages.h"
#include "soundlib/codec/OggVorbisDecode.h"
#include "soundlib/model/Sample.h"
#include "soundlib/codec/SampleCodec.h"

#include "common/FileCursor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <memory>
#include <vector>

namespace
{

using Bytes = std::vector<uint8_t>;

zik::FileCursor CursorOver(const Bytes &bytes)
{
    // The cursor is given a bare pointer range, so the callers here pass vectors that outlive it.
    return zik::FileCursor(bytes.data(), bytes.data() + bytes.size());
}

struct Page
{
    Ogg::PageInfo info;
    Bytes body;
};

std::vector<Page> ReadAllPages(const Bytes &bytes)
{
    zik::FileCursor file = CursorOver(bytes);
    std::vector<Page> pages;
    Page page;
    // ReadNextPage skips bytes that form no page, so a list of pages alone does not show that the
    // input was free of junk. The same Page is refilled on each turn and push_back stores a copy.
    while (Ogg::ReadNextPage(file, page.info, page.body))
        pages.push_back(page);
    return pages;
}

const Bytes &MonoStream()
{
    // Encoded once, at the first call, and shared between tests. A test that wants to change bytes
    // has to copy the stream first.
    static const Bytes stream = VorbisTestData::Encode({VorbisTestData::Sine(6000, 1.0 / 50, 0.5f)});
    return stream;
}

// Sample header for the decoder: the caller sets length and format.
Sample MakeSample(uint32_t length, bool sixteenBit, bool stereo)
{
    // AllocateData is not called here, so a later HasData tells whether the decoder got as far as
    // allocating.
    Sample sample;
    sample.m_Length = length;
    sample.m_Flags =
        static_cast<uint16_t>((sixteenBit ? SampleFlag::SixteenBit : 0) | (stereo ? SampleFlag::Stereo : 0));
    return sample;
}

bool AllZero(const int16_t *values, std::size_t count)
{
    // The comparison is exact: a value of 1 or -1 already counts as sound. An empty range counts
    // as zero.
    for (std::size_t i = 0; i < count; i++)
        if (values[i] != 0)
            return false;
    return true;
}

// ---------------------------------------------------------------------------------------------------------------
// Pages

TEST(OggPages, ReadRecomputeAndWriteReproduceTheEncodersStream)
{
    const Bytes &stream = MonoStream();
    const std::vector<Page> pages = ReadAllPages(stream);
    ASSERT_GE(pages.size(), 3u);
    EXPECT_EQ(pages.front().info.header.headerType & 2, 2); // first page of the stream
    EXPECT_EQ(pages.back().info.header.headerType & 4, 4);  // last page
    Bytes rebuilt;
    for (const Page &page : pages)
    {
        EXPECT_EQ(uint32_t(page.info.header.serialNumber), 1u);
        EXPECT_EQ(page.body.size(), page.info.GetPayloadSize());
        // libogg wrote these checksums: ours must agree with them.
        EXPECT_EQ(Ogg::CalculatePageCRC(page.info, page.body), uint32_t(page.info.header.crc));
        // WritePage appends, so the pages have to be written in stream order for the comparison at
        // the end to hold.
        Ogg::WritePage(rebuilt, page.info, page.body);
    }
    // Equality over the whole stream also shows that ReadAllPages passed over nothing, since
    // skipped bytes would be absent from the rebuilt copy.
    EXPECT_EQ(rebuilt, stream);
}

TEST(OggPages, ReadSkipsJunkAndRejectsBadPages)
{
    const Bytes &stream = MonoStream();
    const std::vector<Page> pages = ReadAllPages(stream);
    Bytes onePage;
    Ogg::WritePage(onePage, pages[0].info, pages[0].body);

    // The junk shares three letters with the capture pattern "OggS", so the search has to go on
    // after a partial match.
    Bytes junkFirst = {'O', 'g', 'g', 'x', 0, 0};
    junkFirst.insert(junkFirst.end(), onePage.begin(), onePage.end());
    zik::FileCursor file = CursorOver(junkFirst);
    Page page;
    ASSERT_TRUE(Ogg::ReadNextPage(file, page.info, page.body));
    EXPECT_EQ(page.body, pages[0].body);
    EXPECT_EQ(file.Tell(), junkFirst.size());
    EXPECT_FALSE(Ogg::ReadNextPage(file, page.info, page.body)); // nothing further

    Bytes badVersion = onePage;
    // Byte 4 is the version field, directly behind the four bytes of the capture pattern; Ogg
    // defines version 0.
    badVersion[4] = 1;
    Bytes cutBody(onePage.begin(), onePage.end() - 1);
    // 20 bytes end inside the fixed 27-byte page header, while cutBody has a complete header and
    // lacks the last payload byte.
    Bytes cutHeader(onePage.begin(), onePage.begin() + 20);
    for (const Bytes *bad : std::initializer_list<const Bytes *>{&badVersion, &cutBody, &cutHeader})
    {
        zik::FileCursor cursor = CursorOver(*bad);
        EXPECT_FALSE(Ogg::ReadNextPage(cursor, page.info, page.body));
    }
}

TEST(OggPages, ReadPageChecksTheCRCAndReadNextPageMovesPastABadOne)
{
    const std::vector<Page> pages = ReadAllPages(MonoStream());
    ASSERT_GE(pages.size(), 2u);
    Bytes twoPages;
    Ogg::WritePage(twoPages, pages[0].info, pages[0].body);
    const std::size_t second = twoPages.size();
    Ogg::WritePage(twoPages, pages[1].info, pages[1].body);
    twoPages[30] ^= 0x01; // a byte of the first page's segment table or payload

    zik::FileCursor file = CursorOver(twoPages);
    Page page;
    // ReadPage tries the current position alone. On failure it puts the cursor back and leaves the
    // payload empty, so ReadNextPage can start its search from the same place and find the second
    // page.
    EXPECT_FALSE(Ogg::ReadPage(file, page.info, &page.body));
    EXPECT_EQ(file.Tell(), 0u);
    EXPECT_TRUE(page.body.empty());
    ASSERT_TRUE(Ogg::ReadNextPage(file, page.info, page.body));
    EXPECT_EQ(file.Tell(), twoPages.size());
    EXPECT_EQ(page.body, pages[1].body);
    // The physical size counts header, segment table and payload, which is just what WritePage
    // appended for the second page.
    EXPECT_EQ(twoPages.size() - second, page.info.GetPagePhysicalSize());

    // A page of no segments is a header alone; without a payload vector the payload is only checked.
    Page empty = pages[0];
    empty.info.header.segments = 0;
    empty.body.clear();
    // The header and payload have changed, so the old checksum no longer fits and ReadPage would
    // refuse the page without this update.
    ASSERT_TRUE(Ogg::UpdatePageCRC(empty.info, empty.body));
    Bytes bare;
    Ogg::WritePage(bare, empty.info, empty.body);
    EXPECT_EQ(bare.size(), 27u);
    zik::FileCursor bareFile = CursorOver(bare);
    EXPECT_TRUE(Ogg::ReadPage(bareFile, page.info));
    EXPECT_EQ(bareFile.Tell(), 27u);

    // Fewer than 27 bytes after "OggS": refused with a cleared header.
    const Bytes stub(bare.begin(), bare.begin() + 20);
    zik::FileCursor stubFile = CursorOver(stub);
    EXPECT_FALSE(Ogg::ReadPage(stubFile, page.info));
    // page.info still held the serial number 1 from the bare page read just before, so the zeros
    // show that the failed read cleared it.
    EXPECT_EQ(uint32_t(page.info.header.serialNumber), 0u);
    EXPECT_EQ(page.info.header.capturePattern[0], 0);

    // A payload that disagrees with the segment table is not re-checksummed.
    Page shortPayload = pages[1];
    const uint32_t crc = shortPayload.info.header.crc;
    // The new serial number makes the stored checksum out of date. If UpdatePageCRC recomputed it
    // in spite of the short payload, the comparison below would see a different value.
    shortPayload.info.header.serialNumber = 5;
    shortPayload.body.pop_back();
    EXPECT_FALSE(Ogg::UpdatePageCRC(shortPayload.info, shortPayload.body));
    EXPECT_EQ(uint32_t(shortPayload.info.header.crc), crc);
}

// IsWholeOggPages is stricter than ReadNextPage: one stray byte before or after the pages, or a
// last page that is cut, makes it answer false.
TEST(OggPages, WholePagesCheck)
{
    const Bytes &stream = MonoStream();
    Bytes junkFirst = stream;
    junkFirst.insert(junkFirst.begin(), 0);
    Bytes junkLast = stream;
    junkLast.push_back(0);
    Bytes truncated(stream.begin(), stream.end() - 10);
    Bytes raw(4000, 0x55);
    const struct
    {
        const Bytes *data;
        bool whole;
    } cases[] = {{&stream, true}, {&junkFirst, false}, {&junkLast, false}, {&truncated, false}, {&raw, false}};
    for (const auto &c : cases)
        EXPECT_EQ(IsWholeOggPages(CursorOver(*c.data)), c.whole) << c.data->size();
    // Empty input holds no page and does not count as whole.
    EXPECT_FALSE(IsWholeOggPages(zik::FileCursor()));

    // The check looks at the whole data, wherever the cursor stands.
    zik::FileCursor moved = CursorOver(stream);
    moved.Advance(100);
    EXPECT_TRUE(IsWholeOggPages(moved));
}

// A changed serial only survives libogg's checksum test when the checksum is recomputed.
TEST(OggPages, RewrittenSerialNeedsUpdatedChecksum)
{
    const std::vector<Page> pages = ReadAllPages(MonoStream());
    Bytes stale, updated;
    // The loop takes a copy of each page, so the serial number can be changed while the list stays
    // as it was.
    for (Page page : pages)
    {
        page.info.header.serialNumber = 9;
        Ogg::WritePage(stale, page.info, page.body);
        Ogg::UpdatePageCRC(page.info, page.body);
        Ogg::WritePage(updated, page.info, page.body);
    }
    Sample a = MakeSample(6000, true, false), b = MakeSample(6000, true, false);
    // libogg discards pages whose checksum does not match. With the stale checksums it finds no
    // Vorbis header at all, hence CannotOpen and not a decoding that ends early.
    EXPECT_EQ(DecodeOggVorbisInto(CursorOver(stale), a), OggVorbisDecodeResult::CannotOpen);
    EXPECT_EQ(DecodeOggVorbisInto(CursorOver(updated), b), OggVorbisDecodeResult::Ok);
    ASSERT_TRUE(b.HasData());
    EXPECT_EQ(uint32_t(ReadAllPages(updated).front().info.header.serialNumber), 9u);
}

// ---------------------------------------------------------------------------------------------------------------
// Callbacks

TEST(VorbisCallbacks, ReadCopiesWhatIsThereAndCountsWholeItems)
{
    const Bytes data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    zik::FileCursor file = CursorOver(data);
    uint8_t buffer[16] = {};
    EXPECT_EQ(VorbisReadCallback(buffer, 4, 1, &file), 1u);
    EXPECT_EQ(file.Tell(), 4u);
    // The return value follows fread: 6 bytes hold one whole item of 4, yet the 2 bytes of the
    // partial item are copied and consumed too. That is why buffer[5] is 10 and the cursor stands
    // at 10.
    EXPECT_EQ(VorbisReadCallback(buffer, 4, 3, &file), 1u); // 6 bytes left: all copied, one whole item
    EXPECT_EQ(file.Tell(), 10u);
    EXPECT_EQ(buffer[5], 10);
    EXPECT_EQ(VorbisReadCallback(buffer, 4, 3, &file), 0u);
    // An item size of zero has to be caught before the byte count is divided by it.
    EXPECT_EQ(VorbisReadCallback(buffer, 0, 3, &file), 0u);
}

TEST(VorbisCallbacks, SeekStaysInsideTheData)
{
    const Bytes data(100, 0);
    constexpr ogg_int64_t Beyond32 = ogg_int64_t(1) << 32;
    // A result of -1 does not imply an unmoved cursor. From position 50, SEEK_CUR with -51 fails
    // and leaves it at 0, and with 51 at 100, while offsets of 2 to the power 32 leave it at 50.
    // The refused SEEK_SET and SEEK_END cases stay at 50 as well. Origin 7 stands for an unknown
    // origin.
    const struct
    {
        int origin;
        ogg_int64_t offset;
        int result;
        std::size_t position; // after the call, from position 50
    } cases[] = {
        {SEEK_SET, 0, 0, 0},           {SEEK_SET, 100, 0, 100},      {SEEK_SET, 101, -1, 50},
        {SEEK_SET, -1, -1, 50},        {SEEK_SET, Beyond32, -1, 50}, {SEEK_CUR, -50, 0, 0},
        {SEEK_CUR, -51, -1, 0},        {SEEK_CUR, 50, 0, 100},       {SEEK_CUR, 51, -1, 100},
        {SEEK_CUR, -Beyond32, -1, 50}, {SEEK_CUR, Beyond32, -1, 50}, {SEEK_END, 0, 0, 100},
        {SEEK_END, -1, -1, 50},        {SEEK_END, 1, -1, 50},        {7, 0, -1, 50},
    };
    for (const auto &c : cases)
    {
        zik::FileCursor file = CursorOver(data);
        // Each case gets a fresh cursor at 50, so no result depends on the case before it.
        file.Seek(50);
        EXPECT_EQ(VorbisSeekCallback(&file, c.offset, c.origin), c.result) << c.origin << " " << c.offset;
        EXPECT_EQ(file.Tell(), c.position) << c.origin << " " << c.offset;
    }
}

// Reads zeros and claims a length no test could allocate.
class HugeZeros final : public zik::IFileDataContainer
{
public:
    bool IsValid() const override { return true; }
    bool HasKnownLength() const override { return true; }
    // There is no buffer behind the claimed length, so readers have to go through ReadAt.
    bool HasDirectData() const override { return false; }
    const std::byte *GetDirectData() const override { return nullptr; }
    // 0x90000000 is above the largest signed 32-bit value, 0x7FFFFFFF, so the position 0x80000000
    // used below lies inside the data and the seek there succeeds.
    std::size_t GetLength() const override { return 0x90000000u; }
    std::size_t ReadAt(std::byte *dst, std::size_t pos, std::size_t n) const override
    {
        const std::size_t count = ClampReadLength(pos, n);
        std::memset(dst, 0, count);
        return count;
    }
};

TEST(VorbisCallbacks, TellRefusesPositionsALongMightNotHold)
{
    zik::FileCursor file(std::make_shared<HugeZeros>());
    EXPECT_EQ(VorbisSeekCallback(&file, 0x7FFFFFFF, SEEK_SET), 0);
    EXPECT_EQ(VorbisTellCallback(&file), 0x7FFFFFFFL);
    EXPECT_EQ(VorbisSeekCallback(&file, 0x80000000, SEEK_SET), 0);
    // long has 32 bits on some platforms and 64 on others. The callback gives -1 from 0x80000000
    // on either kind, so the outcome is the same everywhere.
    EXPECT_EQ(VorbisTellCallback(&file), -1L);
}

// ---------------------------------------------------------------------------------------------------------------
// Decoding

TEST(OggVorbisDecode, DecodesMonoAndStereoAt16And8Bits)
{
    constexpr std::size_t Frames = 5000;
    const auto left = VorbisTestData::Sine(Frames, 1.0 / 40, 0.6f);
    // The right channel differs from the left in period, level and sign, so swapped or mixed
    // channels would push the error far over the limits below.
    const auto right = VorbisTestData::Sine(Frames, 1.0 / 100, -0.3f);
    for (const bool stereo : {false, true})
    {
        VorbisTestData::Channels channels = {left};
        if (stereo)
            channels.push_back(right);
        const Bytes stream = VorbisTestData::Encode(channels);
        for (const bool sixteenBit : {true, false})
        {
            SCOPED_TRACE(testing::Message() << "stereo " << stereo << " 16-bit " << sixteenBit);
            Sample sample = MakeSample(Frames, sixteenBit, stereo);
            ASSERT_EQ(DecodeOggVorbisInto(CursorOver(stream), sample), OggVorbisDecodeResult::Ok);
            ASSERT_TRUE(sample.HasData());
            EXPECT_EQ(sample.m_Length, Frames);
            const unsigned n = stereo ? 2 : 1;
            for (unsigned c = 0; c < n; c++)
            {
                if (sixteenBit)
                {
                    // Vorbis is lossy, so the test bounds the root mean square error and does not
                    // ask for equal values.
                    EXPECT_LT(VorbisTestData::RmsError16(sample.GetSample16(), n, c, channels[c]), 0.02) << c;
                }
                else
                {
                    double sum = 0;
                    for (std::size_t i = 0; i < Frames; i++)
                        sum += std::pow(sample.GetSample8()[i * n + c] / 128.0 - channels[c][i], 2);
                    EXPECT_LT(std::sqrt(sum / Frames), 0.03) << c;
                }
            }
        }
    }
}

TEST(OggVorbisDecode, LengthDecidesHowMuchIsDecoded)
{
    const Bytes &stream = MonoStream(); // 6000 frames
    Sample shorter = MakeSample(1500, true, false);
    ASSERT_EQ(DecodeOggVorbisInto(CursorOver(stream), shorter), OggVorbisDecodeResult::Ok);
    EXPECT_EQ(shorter.m_Length, 1500u);
    // Sound in the last 500 of the 1500 frames shows that decoding went on to the requested
    // length.
    EXPECT_FALSE(AllZero(shorter.GetSample16() + 1000, 500));

    Sample longer = MakeSample(9000, true, false);
    ASSERT_EQ(DecodeOggVorbisInto(CursorOver(stream), longer), OggVorbisDecodeResult::Ok);
    EXPECT_FALSE(AllZero(longer.GetSample16() + 5000, 1000));
    // The stream ends after 6000 frames; the other 3000 of the requested length must be silence,
    // not uninitialised memory.
    EXPECT_TRUE(AllZero(longer.GetSample16() + 6000, 3000));

    Sample empty = MakeSample(0, true, false);
    // A length of zero is a success that leaves the sample without data, so callers cannot take Ok
    // as a promise that HasData is true.
    EXPECT_EQ(DecodeOggVorbisInto(CursorOver(stream), empty), OggVorbisDecodeResult::Ok);
    EXPECT_FALSE(empty.HasData());
}

TEST(OggVorbisDecode, ChannelMismatchLeavesSilence)
{
    const Bytes stereo = VorbisTestData::Encode(
        {VorbisTestData::Sine(3000, 1.0 / 30, 0.5f), VorbisTestData::Sine(3000, 1.0 / 30, 0.5f)});
    Sample mono = MakeSample(3000, true, false);
    // Ok does not mean that sound was stored: the stream opens and the sample gets its memory, but
    // stereo blocks are not written to a mono sample.
    ASSERT_EQ(DecodeOggVorbisInto(CursorOver(stereo), mono), OggVorbisDecodeResult::Ok);
    ASSERT_TRUE(mono.HasData());
    EXPECT_TRUE(AllZero(mono.GetSample16(), 3000));
}

TEST(OggVorbisDecode, RejectsWhatIsNotOneVorbisStream)
{
    const Bytes &stream = MonoStream();
    Bytes chained = stream;
    const Bytes second = VorbisTestData::Encode({VorbisTestData::Sine(2000, 1.0 / 20, 0.5f)}, 22050, 2);
    // Two complete streams laid end to end, which Ogg calls chaining. Their format may change in
    // between, while a Sample has a single format.
    chained.insert(chained.end(), second.begin(), second.end());
    const Bytes garbage(3000, 0x5A);
    // These 40 bytes do not even hold the first page, which takes 27 header bytes, 1 segment entry
    // and the 30-byte Vorbis identification header, 58 in all.
    const Bytes headersOnly(stream.begin(), stream.begin() + 40);

    const struct
    {
        const Bytes *data;
        OggVorbisDecodeResult result;
    } cases[] = {
        {&chained, OggVorbisDecodeResult::ChainedStream},
        {&garbage, OggVorbisDecodeResult::CannotOpen},
        {&headersOnly, OggVorbisDecodeResult::CannotOpen},
    };
    for (const auto &c : cases)
    {
        Sample sample = MakeSample(100, true, false);
        EXPECT_EQ(DecodeOggVorbisInto(CursorOver(*c.data), sample), c.result) << c.data->size();
        // A refused stream leaves the sample without data, so a caller need not free or clear
        // anything.
        EXPECT_FALSE(sample.HasData());
    }
    Sample sample = MakeSample(100, true, false);
    EXPECT_EQ(DecodeOggVorbisInto(zik::FileCursor(), sample), OggVorbisDecodeResult::CannotOpen);
}

// Cut or damaged streams end the decoding; what came before the damage stays.
TEST(OggVorbisDecode, DamagedStreamsTerminateAndKeepWhatDecoded)
{
    constexpr std::size_t Frames = 20000;
    const auto signal = VorbisTestData::Sine(Frames, 1.0 / 50, 0.5f);
    const Bytes stream = VorbisTestData::Encode({signal}, 22050, 1, 0.5f, true);
    const std::vector<Page> pages = ReadAllPages(stream);
    // Three header pages and at least two audio pages are needed, or the renumbering below would
    // change no page.
    ASSERT_GE(pages.size(), 5u);

    // Damage halfway through the audio pages, after the three header pages.
    std::size_t headerBytes = 0;
    for (std::size_t i = 0; i < 3; i++)
        headerBytes += sizeof(Ogg::PageHeader) + pages[i].info.header.segments + pages[i].body.size();
    // With 4000 header bytes in a stream of 10000, the middle would be 4000 + 3000 = 7000. Damage
    // to the headers would keep the stream from opening at all.
    const std::size_t middle = headerBytes + (stream.size() - headerBytes) / 2;
    const Bytes truncated(stream.begin(), stream.begin() + middle);
    Bytes damaged = stream;
    // XOR with a nonzero value changes each of the 64 bytes, so the damage cannot happen to leave
    // the data as it was.
    for (std::size_t i = middle; i < middle + 64; i++)
        damaged[i] ^= 0xA5;
    // Pages after the first audio page renumbered far ahead: libvorbisfile sees a hole before every one.
    Bytes gaps;
    for (std::size_t i = 0; i < pages.size(); i++)
    {
        Page page = pages[i];
        if (i > 3)
            page.info.header.sequenceNumber += static_cast<uint32_t>(i * 10);
        // With a stale checksum the page would be dropped for that reason, and the gap in the
        // numbering would not be what is tested.
        Ogg::UpdatePageCRC(page.info, page.body);
        Ogg::WritePage(gaps, page.info, page.body);
    }

    for (const Bytes *bad : std::initializer_list<const Bytes *>{&truncated, &damaged, &gaps})
    {
        SCOPED_TRACE(bad == &truncated ? "truncated" : (bad == &damaged ? "damaged" : "gaps"));
        Sample sample = MakeSample(Frames, true, false);
        ASSERT_EQ(DecodeOggVorbisInto(CursorOver(*bad), sample), OggVorbisDecodeResult::Ok);
        ASSERT_TRUE(sample.HasData());
        // The comparison covers the first 1000 of 20000 frames, which lie well before the damage
        // in each of the three streams.
        const std::vector<float> head(signal.begin(), signal.begin() + 1000);
        EXPECT_LT(VorbisTestData::RmsError16(sample.GetSample16(), 1, 0, head), 0.02);
    }
    Sample cut = MakeSample(Frames, true, false);
    DecodeOggVorbisInto(CursorOver(truncated), cut);
    // About half of the audio bytes are gone, so the last 1000 frames cannot be decoded and stay
    // zero, while frames 5000 to 5999 come from before the cut.
    EXPECT_TRUE(AllZero(cut.GetSample16() + Frames - 1000, 1000));
    EXPECT_FALSE(AllZero(cut.GetSample16() + Frames / 4, 1000));
}

TEST(OggVorbisDecode, AllocationIsChargedToTheLoadBudget)
{
    // The budget is counted in bytes: room for 1000 mono frames of 2 bytes plus the padding
    // frames. The request for 6000 frames is therefore cut to 1000, and decoding fills those.
    LoadBudget budget((1000 + Sample::PaddingFrames) * 2);
    // DecodeOggVorbisInto takes no budget argument; the scope object puts this one in force and
    // has to live until the decoding is done.
    LoadBudget::Scope scope(budget);
    Sample sample = MakeSample(6000, true, false);
    ASSERT_EQ(DecodeOggVorbisInto(CursorOver(MonoStream()), sample), OggVorbisDecodeResult::Ok);
    EXPECT_EQ(sample.m_Length, 1000u);
    EXPECT_TRUE(budget.WasTruncated());
    EXPECT_FALSE(AllZero(sample.GetSample16() + 500, 500));
}

// ---------------------------------------------------------------------------------------------------------------
// Float to integer

TEST(FloatToInteger, RoundsHalfUpAndSaturates)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The scale is 32768 or 128, with rounding to the nearest integer. 0.49999 gives 16383.67 and
    // so 16384, where truncation would give 16383. -0.01 gives -327.68 and so -328, and in 8 bits
    // -1.28 and so -1. 1.0 would be 32768 and is held at 32767; NaN becomes 0.
    const struct
    {
        float in;
        int16_t out16;
        int8_t out8;
    } cases[] = {
        {1.0f, 32767, 127}, {-1.0f, -32768, -128}, {2.0f, 32767, 127}, {-3.0f, -32768, -128}, {0.49999f, 16384, 64},
        {0.5f, 16384, 64},  {-0.0001f, -3, 0},     {-0.01f, -328, -1}, {0.0f, 0, 0},          {nan, 0, 0},
    };
    for (const auto &c : cases)
    {
        // Two slots make one stereo frame. No case expects 7, so a result in slot 1 shows that the
        // slot was really written.
        int16_t v16[2] = {7, 7};
        int8_t v8[2] = {7, 7};
        SampleCodec::CopyFloatToInt16(v16, &c.in, 2, 1, 1);
        SampleCodec::CopyFloatToInt8(v8, &c.in, 2, 1, 1);
        EXPECT_EQ(v16[1], c.out16) << c.in;
        EXPECT_EQ(v8[1], c.out8) << c.in;
        EXPECT_EQ(v16[0], 7); // the other channel is not touched
        EXPECT_EQ(v8[0], 7);
    }
}

} // namespace
