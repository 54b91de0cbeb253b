// FLAC samples: files made here with libFLAC's encoder (native and Ogg) through the reader, and samples written by
// the writer read back through the import chain.

#include "soundlib/load/ChunkList.h"
#include "tests/soundlib/SongBuilder.h"
#include "tests/soundlib/VorbisTestData.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>
#include <ogg/ogg.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// Describes one stream for EncodeFLAC. The default signal stays within -10000..9999, so it needs
// 16 bits; a spec with fewer bits must bring its own value function. The serial counts for Ogg
// output alone.
struct FLACSpec
{
    unsigned channels = 1;
    unsigned bits = 16;
    unsigned rate = 44100;
    uint32_t frames = 4000;
    std::vector<std::string> comments;
    bool ogg = false;
    long serial = 7;
    bool knownLength = true;
    // The value of channel c at frame i.
    std::function<int32_t(unsigned c, uint32_t i)> value = [](unsigned c, uint32_t i)
    { return int32_t((i * 37 + c * 1000) % 20000) - 10000; };
};

// The client pointer is the std::string given at init. It has to stay alive until the encoder is
// finished, because finishing still writes.
FLAC__StreamEncoderWriteStatus AppendBytes(const FLAC__StreamEncoder *, const FLAC__byte buffer[], size_t bytes,
                                           uint32_t, uint32_t, void *client)
{
    static_cast<std::string *>(client)->append(reinterpret_cast<const char *>(buffer), bytes);
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

FLAC__StreamEncoderWriteStatus AppendOggBytes(const FLAC__StreamEncoder *encoder, const FLAC__byte buffer[],
                                              size_t bytes, uint32_t samples, uint32_t frame, void *client)
{
    return AppendBytes(encoder, buffer, bytes, samples, frame, client);
}

// Without a seek callback the encoder cannot go back to STREAMINFO: a stream of unknown length keeps 0 there.
std::string EncodeFLAC(const FLACSpec &spec)
{
    // Everything up to the init call is configuration, which libFLAC accepts only before the
    // stream is initialised.
    FLAC__StreamEncoder *encoder = FLAC__stream_encoder_new();
    FLAC__stream_encoder_set_channels(encoder, spec.channels);
    FLAC__stream_encoder_set_bits_per_sample(encoder, spec.bits);
    FLAC__stream_encoder_set_sample_rate(encoder, spec.rate);
    FLAC__stream_encoder_set_streamable_subset(encoder, false);
    // This estimate is what ends up as the length in STREAMINFO, since the header cannot be
    // rewritten later. Passing 0 is how the unknown-length stream is made.
    FLAC__stream_encoder_set_total_samples_estimate(encoder, spec.knownLength ? spec.frames : 0);
    FLAC__StreamMetadata *comments = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
    for (const std::string &text : spec.comments)
    {
        FLAC__StreamMetadata_VorbisComment_Entry entry{uint32_t(text.size()),
                                                       reinterpret_cast<FLAC__byte *>(const_cast<char *>(text.data()))};
        // The last argument asks libFLAC to copy the entry, so the text borrowed from the spec is
        // neither modified nor taken over, despite the const_cast above.
        FLAC__metadata_object_vorbiscomment_append_comment(comments, entry, true);
    }
    FLAC__StreamMetadata *metadata[] = {comments};
    FLAC__stream_encoder_set_metadata(encoder, metadata, 1);
    std::string out;
    if (spec.ogg)
    {
        FLAC__stream_encoder_set_ogg_serial_number(encoder, spec.serial);
        EXPECT_EQ(FLAC__stream_encoder_init_ogg_stream(encoder, nullptr, &AppendOggBytes, nullptr, nullptr, nullptr,
                                                       &out),
                  FLAC__STREAM_ENCODER_INIT_STATUS_OK);
    }
    else
    {
        EXPECT_EQ(FLAC__stream_encoder_init_stream(encoder, &AppendBytes, nullptr, nullptr, nullptr, &out),
                  FLAC__STREAM_ENCODER_INIT_STATUS_OK);
    }
    std::vector<FLAC__int32> frame(spec.channels);
    for (uint32_t i = 0; i < spec.frames; i++)
    {
        for (unsigned c = 0; c < spec.channels; c++)
            frame[c] = spec.value(c, i);
        // Handed over one frame at a time, with one value per channel. The encoder collects these
        // into blocks itself, so the call size has no bearing on the block size.
        FLAC__stream_encoder_process_interleaved(encoder, frame.data(), 1);
    }
    // Finishing flushes the last, partly filled block into the string. The comment block must live
    // up to this point because the encoder keeps a pointer to it, so it is deleted afterwards.
    FLAC__stream_encoder_finish(encoder);
    FLAC__stream_encoder_delete(encoder);
    FLAC__metadata_object_delete(comments);
    return out;
}

// One beginning-of-stream page holding a Vorbis identification header.
std::string VorbisFirstPage(int serial)
{
    ogg_stream_state stream;
    ogg_stream_init(&stream, serial);
    // Just the packet type and the "vorbis" signature are set; the remaining 23 bytes are zero.
    // That is enough to recognise the stream but not to decode it.
    unsigned char header[30] = {0x01, 'v', 'o', 'r', 'b', 'i', 's'};
    // The 1 after the size marks the beginning of the stream; end mark, granule position and
    // packet number are 0.
    ogg_packet packet{header, sizeof(header), 1, 0, 0, 0};
    ogg_stream_packetin(&stream, &packet);
    ogg_page page;
    std::string out;
    // Flushing forces the page out although the packet is far too small to fill one. The loop ends
    // when nothing is left to write.
    while (ogg_stream_flush(&stream, &page))
    {
        out.append(reinterpret_cast<const char *>(page.header), page.header_len);
        out.append(reinterpret_cast<const char *>(page.body), page.body_len);
    }
    ogg_stream_clear(&stream);
    return out;
}

// The cursor points into the string, which has to outlive it. Keep the bytes in a named variable
// unless the cursor is used up within the same expression.
zik::FileCursor CursorOf(const std::string &bytes)
{
    return zik::FileCursor(bytes.data(), bytes.data() + bytes.size());
}

// A song and the outcome of reading one file into its slot 1, the slot that both Import and
// sample() use.
struct Imported
{
    SongBuilder song{MOD_TYPE_IT};
    bool ok = false;
    Sample &sample() { return song->m_Samples[1]; }
};

// Calls the FLAC reader directly, so a refusal shows up as ok being false and no other format gets
// a try at the bytes.
void Import(Imported &into, const std::string &bytes)
{
    zik::FileCursor file = CursorOf(bytes);
    into.ok = into.song->ReadFLACSample(1, file);
}

} // namespace

TEST(ReadFLACSample, WidthsAndChannels)
{
    struct Case
    {
        unsigned channels, bits;
        int32_t value;   // every value of channel 0; channel c holds value + c
        int32_t stored;  // what the sample keeps of channel 0
        bool sixteenBit, stereo;
    } cases[] = {
        {1, 8, -100, -100, false, false},
        {2, 16, 12345, 12345, true, true},
        {1, 24, 0x123456, 0x1234, true, false},
        {6, 16, 300, 300, true, true}, // the first two of six channels
    };
    for (const Case &c : cases)
    {
        FLACSpec spec;
        spec.channels = c.channels;
        spec.bits = c.bits;
        spec.frames = 3000;
        // Each channel holds a constant of its own, so a swapped or mixed-up channel is visible.
        // For 24 bits the low byte is dropped: 0x123456 is stored as 0x1234.
        spec.value = [&](unsigned channel, uint32_t) { return c.value + int32_t(channel); };
        Imported in;
        Import(in, EncodeFLAC(spec));
        ASSERT_TRUE(in.ok) << c.channels << " channels, " << c.bits << " bits";
        Sample &s = in.sample();
        EXPECT_EQ(s.m_Length, 3000u);
        EXPECT_EQ(s.m_C5Rate, 44100u);
        EXPECT_EQ((s.m_Flags & SampleFlag::SixteenBit) != 0, c.sixteenBit);
        EXPECT_EQ((s.m_Flags & SampleFlag::Stereo) != 0, c.stereo);
        // Index of the last frame's first value: 2999 for mono, 2999 * 2 = 5998 for stereo, with
        // the right value at 5999. Looking at the end shows that the whole stream was decoded.
        const uint32_t last = (s.m_Length - 1) * s.ChannelCount();
        if (c.sixteenBit)
        {
            EXPECT_EQ(s.GetSample16()[last], c.stored);
            if (c.stereo)
            {
                EXPECT_EQ(s.GetSample16()[last + 1], c.stored + 1);
            }
        }
        else
            EXPECT_EQ(s.GetSample8()[last], c.stored);
    }
}

TEST(ReadFLACSample, RefusesWhatIsNotAFLACStream)
{
    FLACSpec unknownLength;
    unknownLength.knownLength = false;
    const std::string native = EncodeFLAC(FLACSpec{});
    // A ten-byte ID3 header with a size of zero, directly followed by a valid stream. The reader
    // is expected to want the FLAC marker at the very start.
    const std::string behindTag = "ID3\x03" + std::string(6, '\0') + native;
    const std::string oggVorbis = [] {
        const std::vector<uint8_t> data = VorbisTestData::Encode({VorbisTestData::Sine(2000, 0.01, 0.5f)});
        return std::string(data.begin(), data.end());
    }();
    // The 30-byte piece breaks off inside STREAMINFO: marker and block header take 8 bytes and the
    // body 34, so 42 would be needed.
    for (const std::string &bytes : {EncodeFLAC(unknownLength), behindTag, oggVorbis, native.substr(0, 30)})
    {
        Imported in;
        in.song->SetSampleName(1, "kept");
        Import(in, bytes);
        EXPECT_FALSE(in.ok);
    }
    // A refusal before STREAMINFO leaves the slot as it was.
    Imported in;
    // The name set beforehand serves as a witness: a reader that cleared the slot before
    // recognising the format would lose it.
    in.song->SetSampleName(1, "kept");
    Import(in, oggVorbis);
    EXPECT_EQ(in.song->GetSampleName(1), "kept");
}

TEST(ReadFLACSample, CommentsNameAndLoop)
{
    struct Case
    {
        std::vector<std::string> comments;
        std::string name;
        uint32_t rate;
        bool loop;
        uint32_t loopStart, loopEnd;
    } cases[] = {
        {{"title=Lower Case", "LOOPSTART=1000", "LOOPLENGTH=500"}, "Lower Case", 44100, true, 1000, 1500},
        {{"TITLE=", "LOOPSTART=1000"}, "", 44100, false, 0, 0},
        {{"SampleRate=96000", "LOOPLENGTH=100000"}, "", 96000, true, 0, 4000}, // the loop is clamped
        {{"SAMPLERATE=fast"}, "", 44100, false, 0, 0},
    };
    // Field names match in either case. The loop end is start plus length, so 1000 and 500 give
    // 1500; a start without a length makes no loop, while a length without a start begins at 0 and
    // 100000 is cut to the 4000 frames there are. A rate that is not a number leaves the stream's
    // own 44100.
    for (const Case &c : cases)
    {
        FLACSpec spec;
        spec.comments = c.comments;
        Imported in;
        Import(in, EncodeFLAC(spec));
        ASSERT_TRUE(in.ok);
        EXPECT_EQ(in.song->GetSampleName(1), c.name);
        EXPECT_EQ(in.sample().m_C5Rate, c.rate);
        EXPECT_EQ((in.sample().m_Flags & SampleFlag::Loop) != 0, c.loop) << c.comments[0];
        if (c.loop)
        {
            EXPECT_EQ(in.sample().m_LoopStart, c.loopStart);
            EXPECT_EQ(in.sample().m_LoopEnd, c.loopEnd);
        }
    }
}

TEST(ReadFLACSample, OggFLACOnTheSecondStream)
{
    FLACSpec spec;
    spec.ogg = true;
    // Differs from the serial 3 of the Vorbis page, since the serial is what tells the streams of
    // one Ogg file apart.
    spec.serial = 42;
    spec.comments = {"TITLE=in ogg"};
    const std::string flac = EncodeFLAC(spec);
    ASSERT_EQ(flac.substr(0, 4), "OggS");
    // A Vorbis stream opens the file; the FLAC stream's first page comes second.
    Imported in;
    Import(in, VorbisFirstPage(3) + flac);
    ASSERT_TRUE(in.ok);
    EXPECT_EQ(in.sample().m_Length, 4000u);
    EXPECT_EQ(in.song->GetSampleName(1), "in ogg");
    // The sample is mono, so index 10 is frame 10: 10 * 37 - 10000 = -9630.
    EXPECT_EQ(in.sample().GetSample16()[10], spec.value(0, 10));
}

TEST(ReadFLACSample, BrokenOffStreamKeepsWhatWasDecoded)
{
    FLACSpec spec;
    spec.frames = 40000;
    const std::string full = EncodeFLAC(spec);
    Imported in;
    // Half of the bytes still carry a whole STREAMINFO, so the sample gets its full 40000 frames
    // although the audio stops early.
    Import(in, full.substr(0, full.size() / 2));
    ASSERT_TRUE(in.ok);
    EXPECT_EQ(in.sample().m_Length, 40000u);
    EXPECT_EQ(in.sample().GetSample16()[100], spec.value(0, 100));
    // The encoded value here was 9963, so a 0 shows that the lost part is silence and not leftover
    // data.
    EXPECT_EQ(in.sample().GetSample16()[39999], 0);
}

namespace
{

// Where the audio frames of a native FLAC file begin: after the marker and the last metadata block.
std::size_t FirstFrameOffset(const std::string &file)
{
    // Starts behind the four-byte marker. Each block has a four-byte header: the last-block bit
    // and type, then a big-endian 24-bit body length that leaves out the header. A STREAMINFO of
    // 34 bytes moves the position from 4 to 42.
    std::size_t pos = 4;
    while (pos + 4 <= file.size())
    {
        // Copied before the position moves on, because the last-block bit is tested only after the
        // body has been skipped.
        const uint8_t header = uint8_t(file[pos]);
        pos += 4 + ((std::size_t(uint8_t(file[pos + 1])) << 16) | (std::size_t(uint8_t(file[pos + 2])) << 8) |
                    uint8_t(file[pos + 3]));
        if (header & 0x80)
            break;
    }
    return pos;
}

} // namespace

// The sample's buffer is sized by STREAMINFO: frames that claim a wider sample must not be written into it.
TEST(ReadFLACSample, FramesOfAnotherWidthAreSkipped)
{
    FLACSpec narrow;
    narrow.bits = 8;
    narrow.value = [](unsigned, uint32_t) { return 5; };
    FLACSpec wide;
    // Rises with the frame number, so frame 100 carries 100. Had it been written into the sample,
    // the check for 0 at that index would fail.
    wide.value = [](unsigned, uint32_t i) { return int32_t(i % 30000); };
    const std::string eightBit = EncodeFLAC(narrow), sixteenBit = EncodeFLAC(wide);
    // The header announces 8 bits while every frame header behind it says 16. Rate, channels and
    // length agree, so the width is the only mismatch.
    const std::string spliced =
        eightBit.substr(0, FirstFrameOffset(eightBit)) + sixteenBit.substr(FirstFrameOffset(sixteenBit));
    Imported in;
    Import(in, spliced);
    // Refusing the file is as acceptable as importing it. If it is imported, the sample must keep
    // the announced width and stay silent where the frames did not fit.
    if (in.ok)
    {
        EXPECT_FALSE(in.sample().m_Flags & SampleFlag::SixteenBit);
        EXPECT_EQ(in.sample().GetSample8()[100], 0);
    }
}

namespace
{

// Checks the writer's result against the expected one and returns whatever was written, so a
// refusal can also be tested for leaving no bytes behind.
std::string SaveFLAC(CSoundFile &song, SAMPLEINDEX slot, bool expected = true)
{
    std::stringstream out;
    EXPECT_EQ(song.SaveFLACSample(slot, out), expected);
    return out.str();
}

// A metadata block without its header; the type has the last-block bit removed.
struct Block
{
    unsigned type;
    std::string data;
};

// The metadata blocks of a native FLAC file.
std::vector<Block> BlocksOf(const std::string &file)
{
    std::vector<Block> blocks;
    std::size_t pos = 4;
    while (pos + 4 <= file.size())
    {
        const uint8_t header = uint8_t(file[pos]);
        const std::size_t length = (std::size_t(uint8_t(file[pos + 1])) << 16) |
                                   (std::size_t(uint8_t(file[pos + 2])) << 8) | uint8_t(file[pos + 3]);
        // At a truncated end substr returns fewer bytes than the header announced, so data may be
        // shorter than the stated length.
        blocks.push_back({header & 0x7Fu, file.substr(pos + 4, length)});
        pos += 4 + length;
        if (header & 0x80)
            break;
    }
    return blocks;
}

uint32_t StreamInfoRate(const std::string &file)
{
    // STREAMINFO follows the 4-byte marker and its 4-byte header; the rate is the top 20 bits at offset 10.
    const auto byte = [&](std::size_t i) { return uint32_t(uint8_t(file[8 + i])); };
    // The 20 bits are spread as 8, 8 and 4. For 44100, or 0x0AC44, the bytes are 0x0A, 0xC4 and a
    // high nibble of 4, giving 40960 + 3136 + 4.
    return (byte(10) << 12) | (byte(11) << 4) | (byte(12) >> 4);
}

} // namespace

TEST(SaveFLACSample, RatesAndSubset)
{
    struct Case
    {
        uint32_t rate, stored;
        bool rateComment;
    } cases[] = {
        // libFLAC refuses to start a subset stream at the last two rates: they only encode with it switched off.
        {96000, 96000, false},
        {100001, 100001, false},
        {700000, 655350, true},
    };
    for (const Case &c : cases)
    {
        SongBuilder song(MOD_TYPE_IT);
        song.AddSample(1, 2000).m_C5Rate = c.rate;
        const std::string file = SaveFLAC(song.Song(), 1);
        ASSERT_EQ(file.substr(0, 4), "fLaC");
        EXPECT_EQ(StreamInfoRate(file), c.stored);
        const std::vector<Block> blocks = BlocksOf(file);
        ASSERT_GE(blocks.size(), 2u);
        EXPECT_EQ(blocks[1].type, 4u);
        // The comment is written just where STREAMINFO cannot hold the rate. The import at the end
        // of the loop then gets 700000 back from it, not the 655350 in the header.
        EXPECT_EQ(blocks[1].data.find("SAMPLERATE=700000") != std::string::npos, c.rateComment);
        Imported in;
        Import(in, file);
        ASSERT_TRUE(in.ok);
        EXPECT_EQ(in.sample().m_C5Rate, c.rate);
    }
}

TEST(SaveFLACSample, MetadataBlocks)
{
    SongBuilder song(MOD_TYPE_IT);
    song.AddSample(1, 500);
    // Saved first without loops or cue points set here, so that neither a "smpl" nor a "cue "
    // block may appear after "xtra".
    std::vector<Block> blocks = BlocksOf(SaveFLAC(song.Song(), 1));
    // STREAMINFO, the comments, "xtra"; then the padding libFLAC may add.
    ASSERT_GE(blocks.size(), 3u);
    EXPECT_EQ(blocks[1].type, 4u);
    // Type 2 is an application block. Its body begins with the id "riff", followed by a complete
    // RIFF chunk with its own id and length.
    EXPECT_EQ(blocks[2].type, 2u);
    EXPECT_EQ(blocks[2].data.substr(0, 8), std::string("riffxtra", 8));
    EXPECT_TRUE(blocks.size() == 3 || blocks[3].type == 1u);

    Sample &sample = song->m_Samples[1];
    sample.SetLoopPoints(0, 100, true, false, song->m_CompatFlags);
    sample.SetSustainLoopPoints(10, 50, true, true, song->m_CompatFlags);
    sample.m_CuePoints[3] = 77;
    blocks = BlocksOf(SaveFLAC(song.Song(), 1));
    ASSERT_GE(blocks.size(), 5u);
    EXPECT_EQ(blocks[3].data.substr(0, 8), std::string("riffsmpl", 8));
    // The application id takes 4 bytes, the chunk header 8, and the body 84: 36 fixed bytes plus
    // two loops of 24 each.
    EXPECT_EQ(blocks[3].data.size(), 4u + 8 + 84);
    EXPECT_EQ(blocks[4].data.substr(0, 8), std::string("riffcue ", 8));
    // The sustain loop first (ping-pong, 10..49), then the loop with its inclusive end 99.
    zik::FileCursor smpl = CursorOf(blocks[3].data);
    smpl.Seek(4 + 8 + 36);
    // Values in a braced list are read from left to right, so the four land in file order: loop
    // id, type, start and end.
    const uint32_t first[4] = {smpl.ReadUint32LE(), smpl.ReadUint32LE(), smpl.ReadUint32LE(), smpl.ReadUint32LE()};
    // Skips the whole first loop and then the id and type of the second, so the next two reads
    // give its start and end.
    smpl.Seek(4 + 8 + 36 + 24 + 8);
    EXPECT_EQ(first[1], 1u);
    EXPECT_EQ(first[2], 10u);
    EXPECT_EQ(first[3], 49u);
    EXPECT_EQ(smpl.ReadUint32LE(), 0u);
    EXPECT_EQ(smpl.ReadUint32LE(), 99u);
}

TEST(SaveFLACSample, RoundTripThroughTheImport)
{
    SongBuilder song(MOD_TYPE_IT);
    Sample &sample = song.AddSample(1, 3000);
    sample.m_Flags |= SampleFlag::SixteenBit | SampleFlag::Stereo | SampleFlag::Panning;
    // The flags come first because they decide the size: 3000 frames of two 16-bit channels make
    // 6000 values, the number the loop below fills.
    sample.AllocateData();
    // The ramp leaves the 16-bit range towards its end (5999 * 11 - 30000 = 35989) and wraps in
    // the cast, so both high and low values get encoded.
    for (uint32_t i = 0; i < 6000; i++)
        sample.GetSample16()[i] = int16_t(i * 11 - 30000);
    sample.m_C5Rate = 32000;
    sample.m_Panning = 200;
    sample.m_Volume = 128;
    sample.m_GlobalVolume = 40;
    sample.m_RootNote = 61;
    sample.m_CuePoints[0] = 5;
    sample.SetLoopPoints(0, 100, true, false, song->m_CompatFlags);
    sample.SetSustainLoopPoints(200, 400, true, true, song->m_CompatFlags);
    song->SetSampleName(1, "round trip");
    const std::string file = SaveFLAC(song.Song(), 1);

    SongBuilder target(MOD_TYPE_IT);
    zik::FileCursor cursor = CursorOf(file);
    // Goes through the general import and not straight to the FLAC reader, so the format has to be
    // recognised as well.
    ASSERT_TRUE(target->ImportSampleFile(1, cursor, false, true));
    const Sample &back = target->m_Samples[1];
    EXPECT_EQ(target->GetSampleName(1), "round trip");
    EXPECT_EQ(back.m_Length, 3000u);
    EXPECT_EQ(back.m_C5Rate, 32000u);
    EXPECT_EQ(back.m_LoopStart, 0u);
    EXPECT_EQ(back.m_LoopEnd, 100u);
    EXPECT_EQ(back.m_SustainStart, 200u);
    EXPECT_EQ(back.m_SustainEnd, 400u);
    EXPECT_TRUE(back.m_Flags & SampleFlag::PingPongSustain);
    EXPECT_EQ(back.m_RootNote, 61);
    EXPECT_EQ(back.m_CuePoints[0], 5u);
    EXPECT_EQ(back.m_Panning, 200);
    EXPECT_TRUE(back.m_Flags & SampleFlag::Panning);
    EXPECT_EQ(back.m_Volume, 128);
    EXPECT_EQ(back.m_GlobalVolume, 40);
    // Compares 6000 values of two bytes each. FLAC is lossless and the width is unchanged, so the
    // match has to be exact.
    EXPECT_EQ(std::memcmp(back.GetSample16(), sample.GetSample16(), 6000 * 2), 0);

    // A sustain loop alone stays a sustain loop.
    sample.SetLoopPoints(0, 0, false, false, song->m_CompatFlags);
    SongBuilder again(MOD_TYPE_IT);
    const std::string sustainOnly = SaveFLAC(song.Song(), 1);
    zik::FileCursor second = CursorOf(sustainOnly);
    ASSERT_TRUE(again->ReadFLACSample(1, second));
    EXPECT_FALSE(again->m_Samples[1].m_Flags & SampleFlag::Loop);
    EXPECT_TRUE(again->m_Samples[1].m_Flags & SampleFlag::SustainLoop);
    EXPECT_EQ(again->m_Samples[1].m_SustainEnd, 400u);
}

TEST(SaveFLACSample, RefusalsAndFailingStream)
{
    SongBuilder song(MOD_TYPE_S3M);
    // A sample turned into an OPL patch has no waveform to encode, so the save must report failure
    // and write nothing.
    song.AddSample(1, 100).SetOPLPatch(true);
    EXPECT_EQ(SaveFLAC(song.Song(), 1, false), "");

    SongBuilder plain(MOD_TYPE_IT);
    plain.AddSample(1, 5000);
    std::stringstream broken;
    // With the bad bit set every write fails. The sample itself could be saved, so a false result
    // can come only from the writer noticing the stream's state.
    broken.setstate(std::ios::badbit);
    EXPECT_FALSE(plain->SaveFLACSample(1, broken));
}
