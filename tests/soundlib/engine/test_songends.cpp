// Where songs end and how they start again, on small XM files: order entries beyond the stored patterns, a song
// frozen by F00 while a looped sample sounds, and playback from the top after a reset.

#include "tests/soundlib/XMImage.h"

#include "common/FileCursor.h"
#include "soundlib/engine/AudioReadTarget.h"
#include "soundlib/Sndfile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace
{

struct Capture final : IAudioReadTarget
{
    std::vector<int32_t> samples;
    void DataCallback(float *, uint32_t, uint32_t) override {}
    void DataCallbackFixed(int32_t *buffer, uint32_t channels, uint32_t frames) override
    {
        samples.insert(samples.end(), buffer, buffer + channels * frames);
    }
};

std::unique_ptr<CSoundFile> Load(const XMImage &image)
{
    const std::vector<uint8_t> bytes = image.Build();
    auto song = std::make_unique<CSoundFile>();
    zik::FileCursor file(bytes.data(), bytes.data() + bytes.size());
    EXPECT_TRUE(song->LoadFromFile(file, LoadFlags::Complete));
    return song;
}

// One channel, pattern 0 of 64 rows: a looped sample starts on row 0; `lastRow` goes into row 63.
XMImage LoopingSong(std::vector<uint8_t> lastRow = {0x80})
{
    XMImage image;
    image.header.channels = 1;
    std::vector<uint8_t> cells{0x83, 49, 1}; // note C-4, instrument 1
    for (int row = 1; row < 63; row++)
        cells.push_back(0x80);
    cells.insert(cells.end(), lastRow.begin(), lastRow.end());
    image.AddPattern(64, cells);
    std::vector<int8_t> wave(64);
    for (size_t i = 0; i < wave.size(); i++)
        wave[i] = static_cast<int8_t>(std::lround(100 * std::sin(i * 6.2831853 / 64)));
    XMImage::SampleSpec sample = XMImage::MakeSample8(wave);
    sample.header.type = XMSampleHeader::ForwardLoop;
    sample.header.loopStart = 0;
    sample.header.loopLength = 64;
    image.AddInstrument("loop").samples.push_back(sample);
    return image;
}

uint64_t RenderAll(CSoundFile &song, Capture &target)
{
    AudioSourceNone source;
    uint64_t total = 0;
    for (int guard = 0; guard < 100000; guard++)
    {
        const uint32_t got = song.Read(4096, target, source);
        total += got;
        if (got < 4096)
            break;
    }
    return total;
}

} // namespace

TEST(SongEnds, OrderEntriesBeyondTheStoredPatternsPlayAsEmptyPatterns)
{
    XMImage image = LoopingSong();
    image.orders = {0};
    const double stored = Load(image)->TimeAtPosition(0xFFFF, 0xFFFFFFFF, false, false);
    image.orders = {0, 1, 0};
    auto song = Load(image);
    ASSERT_TRUE(song->m_Patterns.IsValidPat(1));
    EXPECT_EQ(song->m_Patterns[1].GetNumRows(), 64u);
    EXPECT_NEAR(song->TimeAtPosition(0xFFFF, 0xFFFFFFFF, false, false), 3 * stored, 1e-6);
    // Nothing is made for patterns no order entry names.
    EXPECT_EQ(song->m_Patterns.Size(), 2u);
}

TEST(SongEnds, OfflineRenderOfAFrozenXMEndsWhereTheLengthSearchEndsIt)
{
    auto song = Load(LoopingSong({0x98, 0x0F, 0x00})); // F00 on the last row
    const double seconds = song->TimeAtPosition(0xFFFF, 0xFFFFFFFF, false, false);
    ASSERT_GT(seconds, 0.0);
    song->m_RenderingOffline = true;
    song->ResetPlayState();
    Capture target;
    const uint64_t frames = RenderAll(*song, target);
    const uint32_t rate = song->m_MixerSettings.mixRate;
    // The frozen row's first tick still plays, then the looped voice fades within a volume ramp.
    const double tick = 0.02;
    EXPECT_GE(frames, uint64_t(seconds * rate));
    EXPECT_LE(frames, uint64_t((seconds + tick) * rate) + 100);
    // It faded rather than stopped dead.
    ASSERT_GE(target.samples.size(), 2u);
    EXPECT_LT(std::abs(target.samples[target.samples.size() - 2]), 1 << 20);
}

TEST(SongEnds, PlayingFromTheTopAfterAResetSoundsLikeAFreshLoad)
{
    auto song = Load(LoopingSong());
    AudioSourceNone source;
    Capture first;
    ASSERT_EQ(song->Read(4800, first, source), 4800u);
    song->ResetPlayState();
    Capture again;
    ASSERT_EQ(song->Read(4800, again, source), 4800u);
    EXPECT_EQ(first.samples, again.samples);
    // The first row's note is heard at once.
    EXPECT_NE(again.samples[200], 0);
}

// Pattern loops in the first order, one of them to a row after its end: after the last order playback comes back to
// order 0, and the song ends there, at the first row it reaches a second time, not after replaying the loops.
TEST(SongEnds, ARenderWithPatternLoopsEndsAtTheFirstRowPlayedTwice)
{
    const std::filesystem::path file = std::filesystem::path(ZIK_REAL_MODULES_DIR) / "pattern_loop_imf.imf";
    if (!std::filesystem::exists(file))
        GTEST_SKIP() << "no real module at " << file;
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto song = std::make_unique<CSoundFile>();
    ASSERT_TRUE(song->LoadFromFile(zik::FileCursor(bytes.data(), bytes.data() + bytes.size()), LoadFlags::Complete));
    song->m_RenderingOffline = true;
    song->ResetPlayState();
    Capture target;
    RenderAll(*song, target);
    EXPECT_EQ(song->m_PlayState.order, 0);
    EXPECT_EQ(song->m_PlayState.row, 0u);
}
