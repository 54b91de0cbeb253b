// The example songs that ship beside the program: each opens through the load entry as a user's file does, keeps
// its samples and patterns, and plays the half-minute tune through.

#include "common/FileCursor.h"
#include "soundlib/Sndfile.h"
#include "soundlib/engine/LengthSearch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

TEST(ExampleSongs, EachOpensAndPlaysItsTuneThrough)
{
    const std::filesystem::path folder = ZIK_EXAMPLES_DIR;
    struct Case
    {
        const char *extension;
        MODTYPE type;
    } cases[] = {{".it", MOD_TYPE_IT}, {".xm", MOD_TYPE_XM}, {".mod", MOD_TYPE_MOD}};
    for (const Case &c : cases)
    {
        const std::filesystem::path file = folder / (std::string("Quaviro - First Steps") + c.extension);
        std::ifstream in(file, std::ios::binary);
        ASSERT_TRUE(in) << file;
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        CSoundFile song;
        ASSERT_TRUE(song.LoadFromFile(zik::FileCursor(bytes.data(), bytes.data() + bytes.size()), LoadFlags::Complete))
            << file;
        EXPECT_EQ(song.GetType(), c.type) << c.extension;
        EXPECT_EQ(song.m_SongName, "First Steps") << c.extension;
        EXPECT_EQ(song.GetNumChannels(), 4) << c.extension;
        ASSERT_GE(song.GetNumSamples(), 5) << c.extension;
        EXPECT_EQ(song.GetSampleName(1), "Square bass") << c.extension;
        for (SAMPLEINDEX s = 1; s <= 5; s++)
            EXPECT_TRUE(song.m_Samples[s].HasData()) << c.extension << " sample " << s;
        // Four orders of 64 rows at speed 6 and 125 BPM.
        const double seconds = song.ScanLength(ScanLengthAdjust::None, ScanLengthTarget::Song()).back().duration;
        EXPECT_NEAR(seconds, 4 * 64 * 0.12, 0.05) << c.extension;
    }
}
