/*
 * Renders small songs through the export window, without showing it, and checks the frames,
 * samples, cues and results that come out. SignalMix takes the place of the song's channel mix, so
 * the expected samples can be computed, and the output goes either to a real encoder writing into
 * a string or to RecordingFactory, which keeps what its writer was given. RenderFixture ties these
 * together: Song builds the module, Choices the export settings, and Run drives the window and
 * passes on its failure. SignalMix counts its frames across renders, so a test that compares
 * samples of several renders has to reset it before each one. The last test exercises the scratch
 * file by itself.
 */
#include "soundlib/Sndfile.h"
#include "tests/zikdesk/export/ExportTestSupport.h"
#include "zikdesk/export/AudioExportSettings.h"
#include "zikdesk/export/EncoderDescriptions.h"
#include "zikdesk/export/ScratchFile.h"
#include "zikdesk/export/UncompressedEncoders.h"
#include "zikdesk/exportui/DoWaveConvert.h"

#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

using namespace exporttest;

namespace
{

// Full scale in the mix buffer. The signal's factor 4096 is One / 32768, one step of a 16-bit
// sample.
constexpr int32_t One = 1 << 27;

// A known signal in place of the channel mix, on the 16-bit grid so that a 16-bit file holds it exactly:
// left = ((f % 2000) - 1000) / 32768, right = -left, f counted over the whole render.
struct SignalMix final : IRenderStage
{
    int32_t frame = 0;
    int32_t constant = -1; // 0 or more: every sample is this value
    void Process(CSoundFile &song, uint32_t frames) override
    {
        // The frame counter is a member and runs on from block to block, so the signal has no seam
        // where one call ends and the next begins.
        for (uint32_t i = 0; i < frames; i++, frame++)
        {
            const int32_t value = constant >= 0 ? constant : ((frame % 2000) - 1000) * 4096;
            song.m_Render.dryBuffer[2 * i] = value;
            song.m_Render.dryBuffer[2 * i + 1] = constant >= 0 ? constant : -value;
        }
    }
    // The expected left sample of frame f as a fraction of full scale: frame 44099 gives 99 - 1000
    // = -901, so -901 / 32768. The right channel is its negative.
    static double Left(std::size_t f) { return double((int32_t(f % 2000)) - 1000) / 32768.0; }
};

// What a writer was given.
struct Record
{
    std::vector<float> floats;
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint64_t> cues;
    bool finished = false;
};

// The writer it makes holds a reference to the factory's record, so the factory must outlive the
// writer. The description is that of Wave whatever byte order is asked for; the mark alone tells
// the render which order the writer wants.
class RecordingFactory final : public EncoderFactoryBase
{
public:
    explicit RecordingFactory(std::uint32_t mark = LittleEndianMark)
        : EncoderFactoryBase(EncoderDescriptions::Wave({44100, 48000})), m_Mark(mark)
    {
    }
    std::unique_ptr<IAudioStreamEncoder> ConstructStreamEncoder(std::ostream &, const EncoderFormatSettings &,
                                                                const MetadataTags &, std::uint64_t) const override
    {
        struct Writer final : IAudioStreamEncoder
        {
            Record &record;
            std::uint32_t mark;
            Writer(Record &r, std::uint32_t m) : record(r), mark(m) {}
            // Set by the destructor, so a test can tell that the render has let go of its writer.
            ~Writer() override { record.finished = true; }
            std::uint32_t GetByteOrderMark() const override { return mark; }
            void WriteInterleaved(std::size_t frames, const float *samples) override
            {
                record.floats.insert(record.floats.end(), samples, samples + 2 * frames);
            }
            void WriteInterleavedConverted(std::size_t frames, const std::byte *samples) override
            {
                const auto *bytes = reinterpret_cast<const std::uint8_t *>(samples);
                // Two channels of two bytes, so this path records correctly for 16-bit stereo, the
                // layout the tests use with it. Float exports arrive through WriteInterleaved
                // instead.
                record.bytes.insert(record.bytes.end(), bytes, bytes + 2 * 2 * frames);
            }
            void WriteCues(const std::vector<std::uint64_t> &cues) override { record.cues = cues; }
        };
        // Each new writer starts an empty record. A test that needs the result of an earlier
        // export must copy it before the next one starts.
        record = Record{};
        return std::make_unique<Writer>(record, m_Mark);
    }
    // Mutable because the construct method is const and still has to reset it.
    mutable Record record;

private:
    std::uint32_t m_Mark;
};

struct RenderFixture : ::testing::Test
{
    zik::test::MemoryBackend backend;
    SettingsContainer conf{&backend};
    SignalMix mix;

    // Patterns of `rows` rows at speed 5, tempo 125 (one row is 5 ticks of 2.5 / 125 s), in the given orders.
    std::unique_ptr<CSoundFile> Song(uint32_t rows, std::vector<PATTERNINDEX> orders, PATTERNINDEX patterns = 1)
    {
        auto song = std::make_unique<CSoundFile>();
        song->InitializeForType(MOD_TYPE_IT);
        song->m_NumChannels = 4;
        song->m_DefaultSpeed = 5;
        for (PATTERNINDEX p = 0; p < patterns; p++)
            song->m_Patterns.CreateAt(p, rows);
        song->m_Sequences().assign(orders.begin(), orders.end());
        // The song keeps a pointer to the fixture's mix. Assigning a fresh SignalMix to that
        // member resets the signal and leaves the pointer valid, even after the song is built.
        song->m_Render.stages.channelMix = &mix;
        return song;
    }

    // The record of one export in the given rate, stereo, sample format, no dither.
    std::unique_ptr<AudioExportSettings> Choices(const EncoderFactoryBase &factory, std::uint32_t rate,
                                                 SampleFormat format)
    {
        // With one factory in the list that encoder is selected whatever name conf holds. The
        // container is shared by the exports of a test, so the values below are set anew for each.
        auto record = std::make_unique<AudioExportSettings>(conf, std::vector<const EncoderFactoryBase *>{&factory});
        EncoderFormatSettings &settings = record->FormatSettings();
        settings.Samplerate = static_cast<std::int32_t>(rate);
        settings.Channels = 2;
        settings.Dither = 0;
        settings.Tags = false;
        // Format is a position in the factory's format list, so it has to be looked up for the
        // same rate, channel count and sample format as are set here.
        settings.Format = FormatIndex(factory.GetDescription(), rate, 2, format);
        record->sampleFormat = format;
        return record;
    }

    // Runs the render window without showing it; the dispatcher is told how often it was called.
    std::uint64_t estimate = 0; // of the last run

    RenderResult Run(CSoundFile &song, std::ostream &out, AudioExportSettings &record, std::uint64_t limit = 0,
                     std::function<void(CDoWaveConvert &, int)> onDispatch = {}, std::uint64_t *frames = nullptr)
    {
        CDoWaveConvert dialog(song, out, u"file", record, ExportEnvironment{});
        // 0 means no limit.
        dialog.GetRender().lengthLimitSeconds = limit;
        int calls = 0;
        // The dispatcher is called as blocks are rendered, which gives a test a fixed point to act
        // at: call 10 comes when 10 x 512 frames are done.
        dialog.SetDispatcher([&] {
            if (onDispatch)
                onDispatch(dialog, ++calls);
        });
        dialog.Run();
        // A failure during the render is kept by the window and thrown from here. In that case the
        // frame count and the estimate below are not updated.
        dialog.RethrowFailure();
        if (frames != nullptr)
            *frames = dialog.GetRender().GetRenderedFrames();
        estimate = dialog.GetRender().GetEstimatedFrames();
        return dialog.GetResult();
    }
};

void PressStop(CDoWaveConvert &dialog)
{
    dialog.GetStopButton().click();
}

} // namespace

TEST_F(RenderFixture, AOneSecondSongBecomesAWaveFileOfItsFrames)
{
    const WAVEncoder wave({44100});
    auto song = Song(10, {0});
    auto record = Choices(wave, 44100, SampleFormat::Int16);
    std::ostringstream out;
    std::uint64_t frames = 0;
    EXPECT_EQ(Run(*song, out, *record, 0, {}, &frames), RenderResult::OK);
    // 10 rows x 5 ticks x 0.02 s is one second.
    EXPECT_EQ(frames, 44100u);
    const Decoded decoded = ReadWithSndfile(out.str());
    ASSERT_TRUE(decoded.ok);
    ASSERT_EQ(decoded.info.frames, 44100);
    EXPECT_EQ(decoded.info.samplerate, 44100);
    // The first frames, both sides of the first edge between blocks of 512, the last frame before
    // the signal starts over, and the last frame of the song. The comparison can be exact because
    // the signal lies on the 16-bit grid and dither is off.
    for (std::size_t f : {0u, 1u, 511u, 512u, 1999u, 44099u})
    {
        EXPECT_EQ(decoded.samples[2 * f], SignalMix::Left(f)) << f;
        EXPECT_EQ(decoded.samples[2 * f + 1], -SignalMix::Left(f)) << f;
    }
    // The render changes the song's playing state while it runs, and these must be back at rest
    // afterwards, or the song would go on as if an export were under way.
    EXPECT_EQ(song->m_OrderEndLimit, 0);
    EXPECT_FALSE(song->m_RenderingOffline);
    EXPECT_EQ(song->m_Render.playedOrderLog, nullptr);
}

TEST_F(RenderFixture, WaveReservesRoomForRF64UnlessALengthLimitBoundsTheRender)
{
    // The song's scanned length says nothing of what a render may reach, so only a limit spares the room.
    const WAVEncoder wave({44100});
    for (const std::uint64_t limit : {0u, 1u})
    {
        SCOPED_TRACE(limit == 0 ? "no limit" : "1 s limit");
        auto song = Song(10, {0});
        auto record = Choices(wave, 44100, SampleFormat::Int16);
        std::ostringstream out;
        EXPECT_EQ(Run(*song, out, *record, limit), RenderResult::OK);
        const std::string file = out.str();
        ASSERT_GE(file.size(), 16u);
        EXPECT_EQ(file.compare(0, 4, "RIFF"), 0);
        // The first chunk starts at byte 12, after "RIFF", the size and "WAVE". Without a limit it
        // is a JUNK chunk that holds the room; with the limit another chunk stands there.
        EXPECT_EQ(file.compare(12, 4, "JUNK") == 0, limit == 0);
        EXPECT_EQ(ReadWithSndfile(file).info.frames, 44100);
    }
}

TEST_F(RenderFixture, RangesLimitsAndCues)
{
    // Rows of 4800 frames at 48 kHz: 20 rows are 2 s.
    const RecordingFactory factory;
    struct Case
    {
        const char *what;
        std::vector<PATTERNINDEX> orders;
        ORDERINDEX first, last;
        std::uint64_t limitSeconds;
        std::uint64_t minFrames, maxFrames;
        std::vector<std::uint64_t> cues;
        std::uint32_t plays = 1;
    };
    // Song creates patterns 0 to 3 here.
    const PATTERNINDEX none = 50; // names no pattern
    // Cue positions count from the start of the render, not of the song: order 2 gives cue 0 in
    // the second case. The limit may be passed by less than one block of 512 frames, hence 480000
    // to 480511, and the sixth order starting at 480000 still gets its cue. Three plays of one
    // order give 3 x 96000 frames but a single cue.
    const Case cases[] = {
        {"whole song", {0, 1, 2}, 0xFFFF, 0xFFFF, 0, 288000, 288000, {0, 96000, 192000}},
        {"orders 2 to 5, 4 and 5 empty", {0, 1, 2, 3, none, none}, 2, 5, 0, 192000, 192000, {0, 96000}},
        {"10 s limit", {0, 1, 2, 3, 0, 1}, 0xFFFF, 0xFFFF, 10, 480000, 480511, {0, 96000, 192000, 288000, 384000, 480000}},
        {"three plays", {0}, 0xFFFF, 0xFFFF, 0, 288000, 288000, {0}, 3},
    };
    for (const Case &c : cases)
    {
        auto song = Song(20, c.orders, 4);
        auto record = Choices(factory, 48000, SampleFormat::Int16);
        record->firstOrder = c.first;
        record->lastOrder = c.last;
        record->loopCount = c.plays;
        std::ostringstream out;
        std::uint64_t frames = 0;
        EXPECT_EQ(Run(*song, out, *record, c.limitSeconds, {}, &frames), RenderResult::OK) << c.what;
        if (c.limitSeconds == 0 && c.first == 0xFFFF)
        {
            EXPECT_EQ(estimate, frames) << c.what << ": the progress range is the song's length";
        }
        else if (c.first != 0xFFFF)
        {
            // The length search runs from the first order to the start of the last row of the range.
            EXPECT_EQ(estimate, frames - 4800) << c.what;
        }
        EXPECT_GE(frames, c.minFrames) << c.what;
        EXPECT_LE(frames, c.maxFrames) << c.what;
        // Two channels of 16 bits are 4 bytes a frame.
        EXPECT_EQ(factory.record.bytes.size(), frames * 4) << c.what;
        EXPECT_EQ(factory.record.cues, c.cues) << c.what;
        EXPECT_TRUE(factory.record.finished) << c.what;
    }
}

TEST_F(RenderFixture, StopEndsTheRenderPassButNotTheNormalisingPass)
{
    const WAVEncoder wave({44100});
    for (bool normalize : {false, true})
    {
        auto song = Song(64, {0, 0, 0, 0});
        auto record = Choices(wave, 44100, SampleFormat::Int16);
        record->normalize = normalize;
        std::ostringstream out;
        std::uint64_t frames = 0;
        // Four orders of 282240 frames: 2205 blocks. Without normalising, Stop after block 10; with it, Stop
        // during the second pass.
        const int stopAt = normalize ? 3000 : 10;
        const RenderResult result =
            Run(*song, out, *record, 0, [&](CDoWaveConvert &d, int call) { if (call == stopAt) PressStop(d); }, &frames);
        const Decoded decoded = ReadWithSndfile(out.str());
        ASSERT_TRUE(decoded.ok) << normalize;
        EXPECT_EQ(std::uint64_t(decoded.info.frames), frames) << "the file is complete";
        if (normalize)
        {
            // Stop during the second pass changes nothing: the result is OK and the file has the
            // full 1128960 frames.
            EXPECT_EQ(result, RenderResult::OK);
            EXPECT_EQ(frames, 4u * 282240);
        }
        else
        {
            EXPECT_EQ(result, RenderResult::Cancelled);
            // Block 10 itself is still written, so the file holds 5120 frames.
            EXPECT_EQ(frames, 10u * 512);
        }
    }
}

TEST_F(RenderFixture, NormalisingScalesThePeakToFullScale)
{
    const RecordingFactory factory;
    struct Case
    {
        int32_t constant; // -1: the signal
        float factor;
    };
    // A peak of half of full scale is doubled. Silence has a peak of 0, from which no factor can
    // be had, so its samples must stay as they are.
    for (const Case &c : {Case{One / 2, 2.0f}, Case{0, 1.0f}})
    {
        std::vector<float> plain;
        for (bool normalize : {false, true})
        {
            auto song = Song(10, {0});
            // Both passes must see the same signal from frame 0 on, since their samples are
            // compared one by one.
            mix = SignalMix{};
            mix.constant = c.constant;
            auto record = Choices(factory, 44100, SampleFormat::Float32);
            record->normalize = normalize;
            std::ostringstream out;
            EXPECT_EQ(Run(*song, out, *record), RenderResult::OK);
            if (!normalize)
            {
                // Copied here because the export of the normalised pass empties the factory's
                // record.
                plain = factory.record.floats;
                continue;
            }
            ASSERT_EQ(factory.record.floats.size(), plain.size());
            for (std::size_t i = 0; i < plain.size(); i++)
                ASSERT_EQ(factory.record.floats[i], plain[i] * c.factor) << i;
        }
        EXPECT_EQ(plain.size(), 2u * 44100);
    }
}

TEST_F(RenderFixture, ABigEndianWriterGetsItsSamplesSwapped)
{
    const RecordingFactory little, big(BigEndianMark);
    std::vector<std::uint8_t> results[2];
    for (int i = 0; i < 2; i++)
    {
        const RecordingFactory &factory = i == 0 ? little : big;
        auto song = Song(10, {0});
        mix = SignalMix{};
        auto record = Choices(factory, 44100, SampleFormat::Int16);
        std::ostringstream out;
        Run(*song, out, *record);
        results[i] = factory.record.bytes;
    }
    ASSERT_EQ(results[0].size(), results[1].size());
    ASSERT_FALSE(results[0].empty());
    for (std::size_t i = 0; i < results[0].size(); i += 2)
    {
        // Each 16-bit sample has its two bytes exchanged, while the order of the samples stays.
        ASSERT_EQ(results[0][i], results[1][i + 1]) << i;
        ASSERT_EQ(results[0][i + 1], results[1][i]) << i;
    }
}

TEST_F(RenderFixture, AStreamThatFailsIsReportedAfterTheFileIsClosed)
{
    // A stream that takes 6000 bytes and then fails, as a full disk does.
    struct Limited final : std::streambuf
    {
        std::size_t room = 6000;
        int overflow(int c) override
        {
            if (room == 0)
                return traits_type::eof();
            room--;
            return c;
        }
        std::streamsize xsputn(const char *, std::streamsize n) override
        {
            // Taking fewer bytes than offered is how a stream buffer reports failure; the stream
            // then sets badbit. At 4 bytes a frame the room is used up after 1500 of the 44100
            // frames, so the failure comes in the middle of the render.
            const auto taken = std::min<std::streamsize>(n, static_cast<std::streamsize>(room));
            room -= static_cast<std::size_t>(taken);
            return taken;
        }
    } buffer;
    std::ostream out(&buffer);
    out.exceptions(std::ios::failbit | std::ios::badbit);
    const RAWEncoder raw({44100});
    auto song = Song(10, {0});
    auto record = Choices(raw, 44100, SampleFormat::Int16);
    EXPECT_THROW(Run(*song, out, *record), std::ios_base::failure);
    EXPECT_EQ(out.exceptions(), std::ios::failbit | std::ios::badbit) << "the caller's stream is as it was";
    // The song must be released on the failing path too.
    EXPECT_FALSE(song->m_RenderingOffline);
}

TEST(ExportScratchFile, SamplesComeBackInOrderAcrossTheBuffersEdges)
{
    // More samples than the buffer holds, written into it and copied in, read in place and copied out, in pieces
    // that divide neither the buffer nor each other; then one sample too many.
    ScratchFile scratch;
    ASSERT_TRUE(scratch.IsGood());
    constexpr std::size_t Total = 700001;
    // Steps of 0.5 up to 349000 are exact in a float, so the values can be compared for equality.
    const auto value = [](std::size_t i) { return float(i) * 0.5f - 1000.0f; };
    for (std::size_t done = 0; done < Total;)
    {
        const std::size_t n = std::min<std::size_t>(1000 + done % 7, Total - done);
        if (done % 3 == 0)
        {
            std::vector<float> piece(n);
            for (std::size_t i = 0; i < n; i++)
                piece[i] = value(done + i);
            scratch.Write(piece.data(), n);
        }
        else
        {
            // More room is asked for than is filled. Commit counts the n samples really written,
            // and the 24 spare ones must not show up when reading.
            float *room = scratch.Reserve(n + 24);
            for (std::size_t i = 0; i < n; i++)
                room[i] = value(done + i);
            scratch.Commit(n);
        }
        done += n;
    }
    // Ends the writing and puts the reading at the first sample.
    scratch.Rewind();
    for (std::size_t done = 0; done < Total;)
    {
        const std::size_t n = std::min<std::size_t>(done % 2 ? 1536 : 999, Total - done);
        std::vector<float> copy(n);
        const float *samples = copy.data();
        if (done % 5 == 0)
            ASSERT_TRUE(scratch.Read(copy.data(), n));
        else
            ASSERT_NE(samples = scratch.Next(n), nullptr);
        // Next hands out a pointer into the scratch file's own memory, so the samples are compared
        // before the next read.
        for (std::size_t i = 0; i < n; i++)
            ASSERT_EQ(samples[i], value(done + i)) << done + i;
        done += n;
    }
    EXPECT_TRUE(scratch.IsGood());
    // Asking for more than was written gives null and also turns IsGood false for good measure of
    // the caller, which is why the state is checked both before and after.
    EXPECT_EQ(scratch.Next(1), nullptr);
    EXPECT_FALSE(scratch.IsGood());
}
