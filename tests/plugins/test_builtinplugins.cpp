/*
 * The echo and the LFO are driven through their public calls inside a real song, with no sound
 * device. A fixture makes the song, sets the mix rate and creates one effect in a slot; a test
 * then sets parameters, calls Resume where lengths or audio matter, and reads values back or
 * passes blocks through Process. The echo's audio is compared with a second computation written
 * out in the test, and its settings travel through slot bytes and preset streams. The LFO is
 * judged by what reaches the plug-in it is routed to, not by audio.
 */
#include "plugins/BuiltInPlugins.h"
#include "plugins/PluginManager.h"
#include "plugins/PluginPresetFile.h"
#include "plugins/builtin/DigiBoosterEcho.h"
#include "plugins/builtin/LFOPlugin.h"
#include "soundlib/Sndfile.h"
#include "tests/plugins/DmoTestSupport.h"
#include "tests/soundlib/TestPlugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <limits>
#include <numbers>
#include <sstream>

// The program's own echo and LFO: their stored values, texts and chunks, the echo against its formula, and an
// LFO sweeping the echo's delay in a song.

using namespace dmotest;

namespace
{

// One song with one effect in it. The mix rate is set before Create, so the effect never sees
// another rate. The plugin member is a plain pointer that nothing here deletes, and it must not be
// used once the song is gone.
template <typename T>
struct Fixture
{
    PluginLibraryInfo library{&T::Create, true, {}, u"Built-in"};
    std::unique_ptr<CSoundFile> song = std::make_unique<CSoundFile>();
    T *plugin = nullptr;

    explicit Fixture(uint32_t rate = 48000, uint8_t slot = 0)
    {
        song->InitializeForType(MOD_TYPE_IT);
        song->m_MixerSettings.mixRate = rate;
        plugin = static_cast<T *>(T::Create(library, *song, song->m_MixPlugins[slot]));
        song->m_MixPlugins[slot].info.pluginId2 = 1;
    }
    // The song goes first, while the library entry its effect was created from still exists.
    ~Fixture() { song.reset(); }
};

} // namespace

TEST(DigiBoosterEcho, LengthsValuesAndTexts)
{
    Fixture<DigiBoosterEcho> f;
    f.plugin->Resume();
    // The line holds rate / 64 + rate / 2 frames: 750 + 24000 at 48 kHz.
    EXPECT_EQ(f.plugin->BufferFrames(), 24750u);
    // The delay is stored as a byte in steps of 2 ms. The default 80 gives (80 * 48000 + 250) /
    // 500 = 7680 frames, which is the 160 ms shown below.
    EXPECT_EQ(f.plugin->DelayFrames(), 7680u);
    // The mix text comes from a byte out of 256: 80 / 256 is 31%, and the dry share is the other
    // 69%.
    const std::pair<uint32_t, const char16_t *> displays[] = {
        {DigiBoosterEcho::Delay, u"160"}, {DigiBoosterEcho::Feedback, u"150"},
        {DigiBoosterEcho::WetDryRatio, u"31% / 69%"}, {DigiBoosterEcho::CrossEcho, u"255"}};
    for (const auto &[index, text] : displays)
        EXPECT_EQ(f.plugin->GetParamDisplay(index), text) << index;
    EXPECT_EQ(f.plugin->GetParamLabel(DigiBoosterEcho::Delay), u"ms");

    struct Case
    {
        uint32_t index;
        float value;
        uint8_t stored;
    };
    // Values are clamped to 0..1 and then rounded to a byte, so 0.5 * 255 = 127.5 becomes 128, and
    // NaN becomes 0. Index 7 names no parameter; as the loop reads parameter 0 each time, the last
    // row shows that the 0 from the row before was left alone.
    const Case cases[] = {{0, 0.5f, 128}, {0, 1.2f, 255}, {0, -3.0f, 0}, {0, std::nanf(""), 0}, {7, 1.0f, 0}};
    for (const Case &c : cases)
    {
        f.plugin->SetParameter(c.index, c.value);
        EXPECT_EQ(f.plugin->RawParameter(0), c.stored) << c.value;
    }
}

TEST(DigiBoosterEcho, ChunkAndStoredState)
{
    Fixture<DigiBoosterEcho> f;
    f.plugin->SetParameter(DigiBoosterEcho::Feedback, 0.2f);
    f.plugin->SaveAllParameters();
    MixPluginSlot &slot = f.song->m_MixPlugins[0];
    // Four bytes of tag, then one byte for each of the four parameters in index order. Feedback
    // has index 1, so it sits at byte 5, and 0.2 * 255 = 51.
    ASSERT_EQ(slot.state.size(), 8u);
    EXPECT_EQ(std::memcmp(slot.state.data(), "Echo", 4), 0);
    EXPECT_EQ(slot.state[5], 51);

    // A 9-byte state is no chunk: the base reads it as a parameter list (which it is not either).
    slot.state = {'E', 'c', 'h', 'o', 1, 2, 3, 4, 5};
    f.plugin->RestoreAllParameters(0);
    EXPECT_EQ(f.plugin->RawParameter(DigiBoosterEcho::Feedback), 51);
    // Eight bytes with the right tag are taken as a chunk, and the bytes replace the parameters
    // directly: 20 for Feedback, 30 for WetDryRatio, 40 for CrossEcho.
    slot.state = {'E', 'c', 'h', 'o', 10, 20, 30, 40};
    f.plugin->RestoreAllParameters(0);
    EXPECT_EQ(f.plugin->RawParameter(DigiBoosterEcho::CrossEcho), 40);

    // Programs and banks through the preset file.
    std::stringstream bank;
    ASSERT_TRUE(PluginPresetFile::Save(bank, *f.plugin, true));
    // The four characters at offset 8 tell a bank from a program; both kinds here carry an opaque
    // chunk rather than a list of floats.
    EXPECT_EQ(bank.str().substr(8, 4), "FBCh");
    std::stringstream program;
    ASSERT_TRUE(PluginPresetFile::Save(program, *f.plugin, false));
    EXPECT_EQ(program.str().substr(8, 4), "FPCh");
    // A second effect still has its defaults, so the 30 found after loading can only have come
    // from the stream.
    Fixture<DigiBoosterEcho> g;
    const std::string bytes = program.str();
    zik::FileCursor file(bytes.data(), bytes.data() + bytes.size());
    EXPECT_EQ(PluginPresetFile::Load(file, *g.plugin), PluginPresetFile::NoError);
    EXPECT_EQ(g.plugin->RawParameter(DigiBoosterEcho::WetDryRatio), 30);
}

TEST(DigiBoosterEcho, MatchesItsFormula)
{
    Fixture<DigiBoosterEcho> f(8000);
    f.plugin->SetParameter(DigiBoosterEcho::Delay, 10 / 255.0f);  // 20 ms: 160 frames
    f.plugin->SetParameter(DigiBoosterEcho::CrossEcho, 100 / 255.0f);
    f.song->m_MixPlugins[0].dryWetRatio = 0.0f;
    f.plugin->Resume();
    const Signal in = Noise(3000);
    Signal out{std::vector<float>(3000), std::vector<float>(3000)};
    // Blocks of 512 leave a last one of 440 frames, so the line position has to carry over between
    // calls of unequal length.
    for (size_t start = 0; start < 3000; start += 512)
    {
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(512, 3000 - start));
        std::copy_n(in.left.data() + start, n, f.plugin->FloatInput(0));
        std::copy_n(in.right.data() + start, n, f.plugin->FloatInput(1));
        f.plugin->Process(out.left.data() + start, out.right.data() + start, n);
        // The effect's own output buffers replace whatever Process put in out, so the comparison
        // sees the echo alone and not the slot's mixing.
        std::copy_n(f.plugin->FloatOutput(0), n, out.left.data() + start);
        std::copy_n(f.plugin->FloatOutput(1), n, out.right.data() + start);
    }
    // At 8 kHz the line has 125 + 4000 = 4125 frames, and the delay is 80250 / 500 = 160 in whole
    // numbers.
    const uint32_t length = 8000 / 64 + 8000 / 2, delay = (10 * 8000 + 250) / 500;
    const float F = 150, C = 100;
    // Feedback and cross echo are bytes out of 256, hence the divisor 65536 for their products. k1
    // and k2 carry sound across to the other channel, k3 and k4 keep it in its own; k3 is negative
    // here, as C is below 256.
    const float k1 = F * C / 65536, k2 = (256 - F) * C / 65536, k3 = F * (C - 256) / 65536,
                k4 = (F - 256) * (C - 256) / 65536;
    std::vector<float> line(2 * length);
    uint32_t w = 0;
    for (size_t i = 0; i < 3000; i++)
    {
        // Adding length before taking the delay away keeps the unsigned sum from wrapping below
        // zero.
        const uint32_t r = (w + length - delay) % length;
        const float dl = line[2 * r], dr = line[2 * r + 1];
        // Both old samples were read above, before either new one is written, since each channel's
        // new value needs both.
        line[2 * w] = k1 * dr + k3 * dl + k4 * in.left[i] + k2 * in.right[i];
        line[2 * w + 1] = k1 * dl + k3 * dr + k4 * in.right[i] + k2 * in.left[i];
        w = (w + 1) % length;
        // With the mix byte at its default 80, the wet share is 80 / 256 and the dry share 176 /
        // 256. The line itself holds no dry signal until a delay has passed.
        ASSERT_NEAR(out.left[i], 80 / 256.0f * dl + 176 / 256.0f * in.left[i], 1e-6f) << i;
        ASSERT_NEAR(out.right[i], 80 / 256.0f * dr + 176 / 256.0f * in.right[i], 1e-6f) << i;
    }
}

// A NaN or infinity from upstream passes through once, but does not stay in the delay line.
TEST(DigiBoosterEcho, NonFiniteInputLeavesNoState)
{
    Fixture<DigiBoosterEcho> f(8000);
    f.plugin->SetParameter(DigiBoosterEcho::Delay, 10 / 255.0f);
    f.plugin->Resume();
    Signal in = Noise(2048);
    in.left[3] = std::numeric_limits<float>::quiet_NaN();
    in.right[3] = std::numeric_limits<float>::infinity();
    Signal out{std::vector<float>(2048), std::vector<float>(2048)};
    for (size_t start = 0; start < 2048; start += 512)
    {
        std::copy_n(in.left.data() + start, 512, f.plugin->FloatInput(0));
        std::copy_n(in.right.data() + start, 512, f.plugin->FloatInput(1));
        f.plugin->Process(out.left.data() + start, out.right.data() + start, 512);
        std::copy_n(f.plugin->FloatOutput(0), 512, out.left.data() + start);
        std::copy_n(f.plugin->FloatOutput(1), 512, out.right.data() + start);
    }
    // The bad samples sit at frame 3 and may show there. With a delay of 160 frames they would
    // return from frame 163 on, and then keep circulating through the feedback, if the line had
    // stored them.
    for (size_t i = 4; i < 2048; i++)
        ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i])) << i;
}

TEST(LFOPlugin, DefaultsTextsAndFrequencies)
{
    Fixture<LFOPlugin> f;
    // A parameter x gives 2^(8x) * 0.25 - 0.25 Hz. The default makes 2^(8x) equal to 5, so the
    // result is 1 Hz.
    EXPECT_DOUBLE_EQ(f.plugin->ComputedFrequency(), std::pow(2.0, 0.290241003f * 8.0) * 0.25 - 0.25);
    EXPECT_NEAR(f.plugin->ComputedFrequency(), 1.0, 1e-6);
    EXPECT_EQ(f.plugin->GetParamLabel(LFOPlugin::Frequency), u"Hz");
    for (const double p : {0.0, 0.125, 0.3})
        EXPECT_NEAR(f.plugin->WaveValue(p), std::sin(2 * std::numbers::pi * p), 1e-12);

    f.plugin->SetParameter(LFOPlugin::TempoSync, 1.0f);
    // With tempo sync the frequency of 1 becomes 0.5 cycles per beat, and the text shows its
    // reciprocal, 2 beats per cycle.
    EXPECT_DOUBLE_EQ(f.plugin->ComputedFrequency(), 0.5);
    EXPECT_EQ(f.plugin->GetParamDisplay(LFOPlugin::Frequency), u"2.000");
    EXPECT_EQ(f.plugin->GetParamLabel(LFOPlugin::Frequency), u"Beats Per Cycle");
    struct Case
    {
        double f, computed;
    };
    // Synced frequencies snap to musical steps and are then halved. 1.5 and 4 are steps already
    // and give 0.75 and 2, while 1.3 moves to 4/3 (2 to the power 0.415) and gives 0.667.
    for (const Case c : {Case{1.5, 0.75}, Case{1.3, std::pow(2.0, 0.4150374992788438) * 0.5}, Case{4.0, 2.0}})
    {
        // The parameter that gives f: 2^(8x) x 0.25 - 0.25 = f.
        f.plugin->SetParameter(LFOPlugin::Frequency, static_cast<float>(std::log2((c.f + 0.25) * 4.0) / 8.0));
        EXPECT_NEAR(f.plugin->ComputedFrequency(), c.computed, 1e-6) << c.f;
    }

    // The waveform is a choice held in a 0..1 parameter, so a value between two choices must still
    // land on a whole one, and 1.0 must not run past the end.
    const std::pair<float, uint32_t> waves[] = {{0.1f, LFOPlugin::Square}, {1.0f, LFOPlugin::SmoothNoise}};
    for (const auto &[value, wave] : waves)
    {
        f.plugin->SetParameter(LFOPlugin::Waveform, value);
        EXPECT_EQ(f.plugin->m_WaveForm.load(), wave);
    }
    EXPECT_EQ(f.plugin->GetParamDisplay(LFOPlugin::Waveform), u"Smoothed Noise");
    f.plugin->SetParameter(LFOPlugin::SetPhase, 0.25f);
    EXPECT_DOUBLE_EQ(f.plugin->Phase(), 0.25);
}

TEST(LFOPlugin, ChunksClampAndRoundTrip)
{
    Fixture<LFOPlugin> f;
    f.plugin->SetParameter(LFOPlugin::Amplitude, 0.3f);
    f.plugin->m_OutputParam = 0x0307;
    // The chunk is only a view of memory the test does not own, so it is copied before the effect
    // is changed again.
    const std::span<const uint8_t> chunk = f.plugin->GetChunk(false);
    ASSERT_EQ(chunk.size(), 33u);
    const std::vector<uint8_t> saved(chunk.begin(), chunk.end());

    // A chunk that ends after the tag and version is accepted, and the fields it lacks read as
    // zero, the output target included.
    const uint8_t shortChunk[8] = {'L', 'F', 'O', ' ', 0, 0, 0, 0};
    f.plugin->SetChunk(shortChunk, false);
    EXPECT_EQ(f.plugin->GetParameter(LFOPlugin::Amplitude), 0.0f);
    EXPECT_EQ(f.plugin->GetParameter(LFOPlugin::Offset), 0.0f);
    EXPECT_EQ(f.plugin->GetParameter(LFOPlugin::Frequency), 0.0f);
    EXPECT_EQ(f.plugin->m_OutputParam.load(), 0u);

    // Amplitude is the float at byte 8. 1e30 is finite but far out of range and has to come back
    // as 1.0, while the intact fields after it still load.
    std::vector<uint8_t> hostile = saved;
    const float huge = 1e30f;
    std::memcpy(hostile.data() + 8, &huge, 4);
    hostile[20] = 9; // no such waveform: kept
    f.plugin->SetChunk(hostile, false);
    EXPECT_EQ(f.plugin->GetParameter(LFOPlugin::Amplitude), 1.0f);
    EXPECT_EQ(f.plugin->m_OutputParam.load(), 0x0307u);

    std::vector<uint8_t> otherVersion = saved;
    otherVersion[4] = 1;
    // Offset is moved away from its saved value first; only then does an unchanged 0.7 prove that
    // a chunk with another version number is ignored as a whole.
    f.plugin->SetParameter(LFOPlugin::Offset, 0.7f);
    f.plugin->SetChunk(otherVersion, false);
    EXPECT_FLOAT_EQ(f.plugin->GetParameter(LFOPlugin::Offset), 0.7f);
}

TEST(LFOPlugin, DrivesTheNextPlugin)
{
    Fixture<LFOPlugin> f;
    PluginLibraryInfo echoLibrary(&DigiBoosterEcho::Create, true, {}, u"Echo");
    auto *echo = static_cast<DigiBoosterEcho *>(DigiBoosterEcho::Create(echoLibrary, *f.song, f.song->m_MixPlugins[1]));
    f.song->m_MixPlugins[1].info.pluginId2 = 1;
    // The LFO in slot 0 finds its target through the slot's output routing, and m_OutputParam
    // picks the parameter there.
    f.song->m_MixPlugins[0].info.RouteOutputTo(1);
    f.plugin->m_OutputParam = DigiBoosterEcho::Delay;
    f.plugin->Resume();
    echo->Resume();
    float left[512] = {}, right[512] = {};
    // Once per block, at the phase the block starts with: a sweep of the echo's delay over one second.
    std::vector<uint8_t> delays;
    // 94 blocks of 512 frames are 48128 frames, just over one cycle at the default 1 Hz, so the
    // sweep passes both extremes.
    for (int block = 0; block < 94; block++)
    {
        f.plugin->Process(left, right, 512);
        delays.push_back(echo->RawParameter(DigiBoosterEcho::Delay));
    }
    // A sine at phase 0 is in the middle of its range: 0.5 * 255 rounds to 128.
    EXPECT_EQ(delays[0], 128);
    EXPECT_EQ(*std::max_element(delays.begin(), delays.end()), 255);
    EXPECT_EQ(*std::min_element(delays.begin(), delays.end()), 0);
    // The echo is never processed here, so its delay in frames has to follow the parameter without
    // a call to Process.
    EXPECT_EQ(echo->DelayFrames(), (uint32_t(delays.back()) * 48000 + 250) / 500);

    // MIDI mode: controller 7 on channel 4 at the middle of the range.
    struct Recorder final : TestPluginBase
    {
        using TestPluginBase::TestPluginBase;
        std::vector<uint32_t> messages;
        std::vector<uint32_t> parameters;
        // Four parameters make 3 the last valid index and 4 the first invalid one, as the loop
        // below tries.
        uint32_t GetNumParameters() const override { return 4; }
        void SetParameter(uint32_t index, float) override { parameters.push_back(index); }
        bool SendMidiMessage(uint32_t message) override
        {
            messages.push_back(message);
            return true;
        }
    };
    // The slot gives up the echo before it takes the recorder; the echo pointer is not used after
    // this.
    f.song->m_MixPlugins[1].ReleaseInstance();
    auto *recorder = new Recorder(nullptr, f.song.get(), &f.song->m_MixPlugins[1]);
    f.song->m_MixPlugins[1].instance = recorder;
    // A parameter target the plug-in does not have (none chosen, or beyond its last) drives nothing.
    for (const uint32_t parameter : {LFOPlugin::kNoParameter, 0xFFFFFFFFu, 4u, 3u})
    {
        f.plugin->m_OutputParam = parameter;
        f.plugin->Process(left, right, 512);
    }
    EXPECT_EQ(recorder->parameters, std::vector<uint32_t>{3u});
    f.plugin->m_OutputToCC = true;
    // In MIDI mode the low byte is the controller and the high byte the channel counted from 0, so
    // 0x0307 is controller 7 on channel 4.
    f.plugin->m_OutputParam = 0x0307;
    // The blocks above have moved the phase on. At 0.5 the sine crosses zero again, which gives
    // the middle value 64.
    f.plugin->SetParameter(LFOPlugin::SetPhase, 0.5f);
    f.plugin->Process(left, right, 512);
    ASSERT_EQ(recorder->messages.size(), 1u);
    // The status byte is lowest: 0xB0 for a controller plus channel 3, then the controller, then
    // the value.
    EXPECT_EQ(recorder->messages[0], 0xB3u | 7u << 8 | 64u << 16);

    // A target in an earlier slot gets nothing.
    f.song->m_MixPlugins[0].info.RouteOutputTo(0);
    f.plugin->Process(left, right, 512);
    // The one message is the one counted before, so the last block added none.
    EXPECT_EQ(recorder->messages.size(), 1u);
}
