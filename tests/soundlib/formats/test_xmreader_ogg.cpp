// XM files whose sample data is Ogg Vorbis ("oxm").

#include "tests/soundlib/VorbisTestData.h"
#include "tests/soundlib/XMImage.h"

#include "common/FileCursor.h"
#include "soundlib/model/LoadBudget.h"
#include "soundlib/model/LogLevel.h"
#include "soundlib/Sndfile.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{

struct CollectingLog final : ILog
{
    std::vector<std::pair<int, zik::ustring>> messages;
    void AddToLog(int level, const zik::ustring &text) override { messages.emplace_back(level, text); }
};

constexpr std::size_t kFrames = 2205;

// A 16-bit sample stored as the decoded size in bytes followed by the Ogg stream.
XMImage::SampleSpec OggSample(const std::vector<uint8_t> &ogg, uint32_t declaredBytes, bool stereo)
{
    XMImage::SampleSpec s;
    s.header.type = XMSampleHeader::SixteenBit | (stereo ? XMSampleHeader::Stereo : 0);
    s.header.volume = 64;
    XMImage::Put32(s.data, declaredBytes);
    s.data.insert(s.data.end(), ogg.begin(), ogg.end());
    s.header.length = static_cast<uint32_t>(s.data.size());
    return s;
}

std::unique_ptr<CSoundFile> LoadWithLog(const XMImage &image, CollectingLog &log)
{
    const std::vector<uint8_t> bytes = image.Build();
    auto song = std::make_unique<CSoundFile>();
    song->m_CustomLog = &log;
    zik::FileCursor file(bytes.data(), bytes.data() + bytes.size());
    EXPECT_TRUE(song->ReadXM(file, LoadFlags::Complete));
    return song;
}

} // namespace

TEST(XMReaderOgg, DecodesVorbisSamples)
{
    const std::vector<float> left = VorbisTestData::Sine(kFrames, 10.0 / kFrames, 0.5f);
    const std::vector<float> right = VorbisTestData::Sine(kFrames, 20.0 / kFrames, 0.25f);
    XMImage image;
    XMImage::InstrumentSpec &ins = image.AddInstrument();
    ins.samples.push_back(OggSample(VorbisTestData::Encode({left}), kFrames * 2, false));
    ins.samples.push_back(OggSample(VorbisTestData::Encode({left, right}), kFrames * 4, true));
    ins.samples.push_back(XMImage::MakeSample8({3, 4})); // raw data beside them stays raw
    CollectingLog log;
    const auto song = LoadWithLog(image, log);
    EXPECT_TRUE(log.messages.empty());
    EXPECT_EQ(song->m_FormatDetails.formatName, u"OggMod FastTracker 2");
    EXPECT_EQ(song->m_FormatDetails.type, u"oxm");
    EXPECT_EQ(song->m_FormatDetails.originalFormatName, u"FastTracker 2 v1.04");
    EXPECT_EQ(song->m_FormatDetails.originalType, u"xm");

    ASSERT_EQ(song->GetNumSamples(), 3);
    const Sample &mono = song->m_Samples[1];
    ASSERT_TRUE(mono.HasData());
    EXPECT_EQ(mono.m_Length, kFrames);
    EXPECT_EQ(mono.m_Flags & (SampleFlag::SixteenBit | SampleFlag::Stereo), SampleFlag::SixteenBit);
    EXPECT_LT(VorbisTestData::RmsError16(mono.GetSample16(), 1, 0, left), 0.02);
    const Sample &stereo = song->m_Samples[2];
    ASSERT_TRUE(stereo.HasData());
    EXPECT_EQ(stereo.m_Length, kFrames);
    EXPECT_TRUE(stereo.m_Flags & SampleFlag::Stereo);
    EXPECT_LT(VorbisTestData::RmsError16(stereo.GetSample16(), 2, 1, right), 0.02);
    ASSERT_EQ(song->m_Samples[3].m_Length, 2u);
    EXPECT_EQ(song->m_Samples[3].GetSample8()[1], 4);
}

// Whole Ogg pages whose stream cannot be decoded leave the sample empty, with one warning for the file.
TEST(XMReaderOgg, UndecodableStreamsLeaveSamplesEmpty)
{
    std::vector<uint8_t> ogg = VorbisTestData::Encode({VorbisTestData::Sine(kFrames, 10.0 / kFrames, 0.5f)});
    ogg[40] ^= 0xFF; // inside the first page's body: its checksum no longer matches
    XMImage image;
    XMImage::InstrumentSpec &ins = image.AddInstrument();
    ins.samples = {OggSample(ogg, kFrames * 2, false), OggSample(ogg, kFrames * 2, false),
                   XMImage::MakeSample8({1, 2})};
    CollectingLog log;
    const auto song = LoadWithLog(image, log);
    EXPECT_FALSE(song->m_Samples[1].HasData());
    EXPECT_FALSE(song->m_Samples[2].HasData());
    EXPECT_TRUE(song->m_Samples[3].HasData());
    ASSERT_EQ(log.messages.size(), 1u);
    EXPECT_EQ(log.messages[0].first, static_cast<int>(LogLevel::Warning));
    EXPECT_EQ(log.messages[0].second,
              u"Some compressed samples could not be loaded because they use an unsupported codec.");
    EXPECT_EQ(song->m_FormatDetails.type, u"oxm");
}

// The decoded size is the file's word only: a huge one never becomes a sample beyond the largest one a slot
// holds, and within a load the budget cuts it to what may be allocated.
TEST(XMReaderOgg, DeclaredSizeIsCapped)
{
    const std::vector<float> left = VorbisTestData::Sine(kFrames, 10.0 / kFrames, 0.5f);
    XMImage image;
    image.AddInstrument().samples = {OggSample(VorbisTestData::Encode({left}), 0xFFFFFFFF, false)};
    LoadBudget budget(uint64_t(1) << 20);
    LoadBudget::Scope scope(budget);
    CollectingLog log;
    const auto song = LoadWithLog(image, log);
    const Sample &sample = song->m_Samples[1];
    ASSERT_TRUE(sample.HasData());
    EXPECT_LE(sample.m_Length, Sample::MaxFrames);
    EXPECT_LE(sample.GetSizeInBytes(), budget.Limit());
    EXPECT_LT(VorbisTestData::RmsError16(sample.GetSample16(), 1, 0, left), 0.02);
}
