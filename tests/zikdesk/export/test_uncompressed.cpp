/*
 * Checks the WAV, AU and raw writers byte by byte and reads most of the results back with
 * libsndfile. The fixture repeats one frame's bytes, sends them through a new writer into a string
 * stream and returns the finished file. Header fields are then compared at fixed offsets or at the
 * place where a chunk was found. A writer has to be destroyed before its stream is read, so each
 * one lives in its own inner scope.
 */
#include "tests/zikdesk/export/ExportTestSupport.h"
#include "zikdesk/export/UncompressedEncoders.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace exporttest;

namespace
{

// `conf` points to `backend` and `options` is built from `conf`, so the order of the members
// matters.
struct WriterFixture : ::testing::Test
{
    zik::test::MemoryBackend backend;
    SettingsContainer conf{&backend};
    EncoderSettings options{conf, u"Export"};

    // Writes `frames` frames of the given bytes (repeated) through a fresh writer of the factory.
    template <typename Factory>
    std::string Write(const Factory &factory, std::uint32_t rate, std::uint32_t channels, SampleFormat format,
                      const std::vector<std::uint8_t> &frameBytes, std::size_t frames, bool tags,
                      const MetadataTags &metadata = {}, std::uint64_t expectedFrames = 0,
                      const std::vector<std::uint64_t> &cues = {})
    {
        EncoderFormatSettings settings(conf, factory.GetDescription());
        // Rate, channels and sample format pick one entry of the encoder's format list. The rate
        // and channel count are set separately as well and have to agree with that entry.
        settings.Format = FormatIndex(factory.GetDescription(), rate, channels, format);
        settings.Samplerate = static_cast<std::int32_t>(rate);
        settings.Channels = static_cast<std::uint16_t>(channels);
        settings.Tags = tags;
        std::ostringstream out;
        {
            auto writer = factory.ConstructStreamEncoder(out, settings, metadata, expectedFrames);
            std::vector<std::uint8_t> block;
            for (std::size_t f = 0; f < frames; f++)
                block.insert(block.end(), frameBytes.begin(), frameBytes.end());
            // All frames go out in one call, already in the chosen sample format. The writer may
            // still change them for its file, as AU does with unsigned 8-bit samples.
            writer->WriteInterleavedConverted(frames, reinterpret_cast<const std::byte *>(block.data()));
            // Cues are handed over after the samples and before the writer ends.
            if (!cues.empty())
                writer->WriteCues(cues);
        }
        return out.str();
    }
};

} // namespace

TEST_F(WriterFixture, WaveHeadersSizesAndSamples)
{
    const WAVEncoder wave({44100});
    const std::string file = Write(wave, 44100, 2, SampleFormat::Int16, {0x00, 0x40, 0x00, 0xC0}, 1000, false);
    EXPECT_EQ(file.compare(0, 4, "RIFF"), 0);
    // The RIFF size leaves out the 8 bytes of the ID and of the size field itself.
    EXPECT_EQ(LE32(file, 4), file.size() - 8);
    const std::size_t data = FindChunk(file, "data");
    ASSERT_NE(data, std::string::npos);
    // 1000 frames of 2 channels with 2 bytes each. `FindChunk` gives the position of the chunk's
    // ID, so its size is at +4 and its content at +8.
    EXPECT_EQ(LE32(file, data + 4), 4000u);
    EXPECT_EQ(FindChunk(file, "LIST"), std::string::npos);
    // No expected length was given, so no room is reserved for a later change to RF64.
    EXPECT_EQ(FindChunk(file, "JUNK"), std::string::npos);

    const Decoded decoded = ReadWithSndfile(file);
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.info.frames, 1000);
    EXPECT_EQ(decoded.info.channels, 2);
    EXPECT_EQ(decoded.info.samplerate, 44100);
    // Little-endian 0x4000 is 16384, and 16384 / 32768 = 0.5; 0xC000 is -16384 and gives -0.5.
    EXPECT_EQ(decoded.samples[0], 0.5);
    EXPECT_EQ(decoded.samples[1], -0.5);
}

TEST_F(WriterFixture, WaveFloatTagsAndCues)
{
    const WAVEncoder wave({48000});
    MetadataTags tags;
    tags.title = u"Song";
    const float one = 1.0f;
    std::vector<std::uint8_t> bytes(4);
    std::memcpy(bytes.data(), &one, 4);
    // The last two cues lie far beyond the three frames written, and the last does not fit in 32
    // bits.
    const std::vector<std::uint64_t> cues = {0, 96000, (std::uint64_t(1) << 32) + 5};
    const std::string file = Write(wave, 48000, 1, SampleFormat::Float32, bytes, 3, true, tags, 0, cues);
    const std::size_t fmt = FindChunk(file, "fmt ");
    ASSERT_NE(fmt, std::string::npos);
    EXPECT_EQ(LE32(file, fmt + 8) & 0xFFFF, 3u); // IEEE float
    // The 32-bit read at +20 covers the block size in its low half and the bits per sample in its
    // high half.
    EXPECT_EQ(LE32(file, fmt + 20) >> 16, 32u);
    EXPECT_NE(FindChunk(file, "LIST"), std::string::npos);
    const std::size_t cue = FindChunk(file, "cue ");
    ASSERT_NE(cue, std::string::npos);
    EXPECT_EQ(LE32(file, cue + 8), 3u);
    for (std::uint32_t i = 0; i < 3; i++)
    {
        // The count at +8 is followed by points of 24 bytes: the ID at +12, the position at +16
        // and the sample offset at +32. Positions keep their low 32 bits, so 2^32 + 5 is expected
        // as 5.
        EXPECT_EQ(LE32(file, cue + 12 + 24 * i), i);
        EXPECT_EQ(LE32(file, cue + 16 + 24 * i), static_cast<std::uint32_t>(cues[i]));
        EXPECT_EQ(LE32(file, cue + 32 + 24 * i), static_cast<std::uint32_t>(cues[i]));
    }
    EXPECT_EQ(LE32(file, 4), file.size() - 8);
    const Decoded decoded = ReadWithSndfile(file);
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.samples, std::vector<double>(3, 1.0));
}

TEST_F(WriterFixture, WaveBeyondTheSizeLimitBecomesRF64)
{
    // The limit lowered to 4000 bytes: a render expected at 2000 stereo 16-bit frames reserves the room.
    const WAVEncoder wave({44100}, 4000);
    const std::string big = Write(wave, 44100, 2, SampleFormat::Int16, {0x00, 0x20, 0x00, 0xE0}, 2000, false, {}, 2000);
    EXPECT_EQ(big.compare(0, 4, "RF64"), 0);
    // The 32-bit size is only a marker here. The real sizes are 64-bit values in the ds64 chunk:
    // the RIFF size at 20, the data size at 28 (2000 * 4 = 8000) and the frame count at 36.
    EXPECT_EQ(LE32(big, 4), 0xFFFFFFFFu);
    EXPECT_EQ(big.compare(12, 4, "ds64"), 0);
    EXPECT_EQ(LE32(big, 16), 28u);
    EXPECT_EQ(LE64(big, 20), big.size() - 8);
    EXPECT_EQ(LE64(big, 28), 8000u);
    EXPECT_EQ(LE64(big, 36), 2000u);
    const Decoded decoded = ReadWithSndfile(big);
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.info.frames, 2000);
    // The right channel of the last frame: 0xE000 is -8192, and -8192 / 32768 = -0.25. It shows
    // that the data is complete to its end.
    EXPECT_EQ(decoded.samples[1999 * 2 + 1], -0.25);

    // Reserved, but the render stayed short: an ordinary file with a JUNK chunk.
    const std::string small = Write(wave, 44100, 2, SampleFormat::Int16, {0x00, 0x20, 0x00, 0xE0}, 100, false, {}, 2000);
    EXPECT_EQ(small.compare(0, 4, "RIFF"), 0);
    // JUNK sits at offset 12, where the long file has ds64. The choice depends on the bytes really
    // written: 400 here, below the limit of 4000.
    EXPECT_EQ(small.compare(12, 4, "JUNK"), 0);
    EXPECT_EQ(ReadWithSndfile(small).info.frames, 100);

    // Not expected to be long: the file cannot be told, so the stream fails instead of wrapping the sizes.
    EncoderFormatSettings settings(conf, wave.GetDescription());
    settings.Format = FormatIndex(wave.GetDescription(), 44100, 2, SampleFormat::Int16);
    std::ostringstream out;
    {
        // An expected length of 0 reserves nothing, while the 8000 bytes that follow exceed the
        // limit.
        auto writer = wave.ConstructStreamEncoder(out, settings, {}, 0);
        const std::vector<std::byte> block(4 * 2000);
        writer->WriteInterleavedConverted(2000, block.data());
    }
    // Looked at after the writer is gone, so a failure counts whether it is set while writing or
    // while closing.
    EXPECT_TRUE(out.bad());
}

TEST_F(WriterFixture, AUAnnotationAndSamples)
{
    const AUEncoder au({44100}, options);
    MetadataTags tags;
    tags.title = u"A=B";
    const std::string file = Write(au, 44100, 1, SampleFormat::Unsigned8, {0x80}, 1, true, tags);
    EXPECT_EQ(file.compare(0, 4, ".snd"), 0);
    // The offset of the samples, a multiple of the padding hint. The next field, all ones, means
    // that the length is not given.
    EXPECT_EQ(BE32(file, 4), 4096u);
    EXPECT_EQ(BE32(file, 8), 0xFFFFFFFFu);
    EXPECT_EQ(BE32(file, 12), 2u);
    EXPECT_EQ(BE32(file, 16), 44100u);
    EXPECT_EQ(BE32(file, 20), 1u);
    const std::string text = "\x74\x69\x74\x6C\x65\x3D\x41\xEF\xBF\xBD\x42\x0A";
    EXPECT_EQ(file.substr(24, 12), text);
    // The fixed header takes 24 bytes and the text 12, so zeros fill the rest from 36 to 4096.
    EXPECT_EQ(file.substr(36, 4096 - 36), std::string(4096 - 36, '\0'));
    ASSERT_EQ(file.size(), 4097u);
    // AU stores 8-bit samples signed, so the unsigned midpoint 0x80 becomes 0 and, further down,
    // 0xFF becomes 0x7F.
    EXPECT_EQ(static_cast<std::uint8_t>(file[4096]), 0x00);

    // `au` was built before this change and still follows it, so the encoder reads the live
    // options and keeps no copy of the old hint.
    options.AUPaddingAlignHint = 0;
    EXPECT_EQ(BE32(Write(au, 44100, 1, SampleFormat::Unsigned8, {0xFF}, 1, true), 4), 32u);
    // Without alignment the samples start at 32, tags or not: 24 bytes of header and 8 of
    // annotation, which is there even when empty.
    EXPECT_EQ(BE32(Write(au, 44100, 1, SampleFormat::Unsigned8, {0xFF}, 1, false), 4), 32u);
    const std::string bytes8 = Write(au, 44100, 1, SampleFormat::Unsigned8, {0xFF}, 1, false);
    EXPECT_EQ(static_cast<std::uint8_t>(bytes8.back()), 0x7F);

    // Floats go out big-endian, and libsndfile reads the file back.
    EncoderFormatSettings settings(conf, au.GetDescription());
    settings.Format = FormatIndex(au.GetDescription(), 44100, 2, SampleFormat::Float32);
    settings.Channels = 2;
    settings.Samplerate = 44100;
    std::ostringstream out;
    {
        auto writer = au.ConstructStreamEncoder(out, settings, {}, 0);
        EXPECT_EQ(writer->GetByteOrderMark(), BigEndianMark);
        const float frames[] = {1.0f, -0.5f};
        // Takes floats in the machine's order, unlike the converted call in `Write`; the writer
        // itself brings them into file order.
        writer->WriteInterleaved(1, frames);
    }
    const std::string floats = out.str();
    // 1.0f is 0x3F800000, high byte first. The explicit length 4 is needed because the literal
    // contains zero bytes.
    EXPECT_EQ(floats.substr(floats.size() - 8, 4), std::string("\x3F\x80\x00\x00", 4));
    const Decoded decoded = ReadWithSndfile(floats);
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.samples, (std::vector<double>{1.0, -0.5}));
}

TEST_F(WriterFixture, RawIsTheSamplesAlone)
{
    const RAWEncoder raw({44100});
    // Two files joined still form one valid stream, which holds only if nothing but samples is
    // written.
    const std::string file = Write(raw, 44100, 1, SampleFormat::Int16, {0x01, 0x00}, 1, false) +
                             Write(raw, 44100, 1, SampleFormat::Int16, {0xFF, 0xFF}, 1, false);
    EXPECT_EQ(file, std::string("\x01\x00\xFF\xFF", 4));
    // A raw file says nothing about itself, so libsndfile must be told rate, channels, sample type
    // and byte order.
    SF_INFO layout{};
    layout.samplerate = 44100;
    layout.channels = 1;
    layout.format = SF_FORMAT_RAW | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE;
    const Decoded decoded = ReadWithSndfile(file, &layout);
    ASSERT_TRUE(decoded.ok);
    // The smallest steps either side of zero, 1 and -1 of 32768; swapped bytes would turn the
    // first into 256 / 32768.
    EXPECT_EQ(decoded.samples, (std::vector<double>{1.0 / 32768, -1.0 / 32768}));
}
