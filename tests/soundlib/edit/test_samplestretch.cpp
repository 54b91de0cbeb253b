// Time stretch through the real quaviro-soundtouch and a short-changing stand-in, pitch shift through the phase
// vocoder, and the vocoder itself.

#include "test_sampleedit_fixture.h"

#include "soundlib/edit/ComponentSoundTouch.h"
#include "soundlib/edit/PhaseVocoder.h"
#include "soundlib/edit/SampleStretch.h"
#include "tests/soundlib/samplefiles/ComponentScope.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace
{

using SampleEdit::StretchResult;

class SampleStretchTest : public SampleEditTest
{
protected:
    void SetUp() override
    {
        SampleEditTest::SetUp();
        ComponentSoundTouch::SetLibraryPath(ZIK_SOUNDTOUCH_LIBRARY);
    }
    void TearDown() override { ComponentSoundTouch::SetLibraryPath({}); }

    const SoundTouchApi &Api()
    {
        m_Component = zik::GetComponent<ComponentSoundTouch>();
        EXPECT_TRUE(m_Component && m_Component->IsAvailable());
        return m_Component->Api();
    }

    Sample &MakeSine(uint32_t frames, double frequency = 441.0)
    {
        std::vector<int> values;
        for (uint32_t i = 0; i < frames; i++)
            values.push_back(int(std::lround(16000 * std::sin(2 * std::numbers::pi * frequency * i / 44100.0))));
        Sample &sample = Make(values);
        sample.m_C5Rate = 44100;
        return sample;
    }

    // A sine whose level rises from 0.05 to 0.95 of full scale over the sample: where each part of a stretched
    // result comes from shows in its level.
    Sample &MakeRisingSine(uint32_t frames, bool sixteenBit = true, bool stereo = false)
    {
        const double full = sixteenBit ? 32000 : 125;
        std::vector<int> values;
        for (uint32_t i = 0; i < frames; i++)
        {
            const double level = 0.05 + 0.9 * i / frames;
            const int value = int(std::lround(full * level * std::sin(2 * std::numbers::pi * 441.0 * i / 44100.0)));
            values.insert(values.end(), stereo ? 2 : 1, value);
        }
        Sample &sample = Make(values, sixteenBit, stereo);
        sample.m_C5Rate = 44100;
        return sample;
    }

    // Each tenth of the stretched part has the level of the tenth of the range it stands for: the result begins
    // with the range's start and ends with its end, with no silence. Within one of the library's sequences the
    // sound runs at its own speed, so a part may stray from its place by up to a sequence's worth.
    static void ExpectLevelsFollowTheRange(const Sample &sample, const SampleEdit::StretchedData &result,
                                           uint32_t first, uint32_t count, float ratio,
                                           const SampleEdit::StretchParameters &parameters)
    {
        // The library's own sequence (0 here) is at most 125 ms.
        const double sequence = (parameters.sequenceMs != 0 ? parameters.sequenceMs : 125) * 44.1;
        const double tolerance = 0.03 + 0.9 * sequence * std::abs(1.0 - 1.0 / ratio) / sample.m_Length;
        const bool sixteenBit = (sample.m_Flags & SampleFlag::SixteenBit) != 0;
        const unsigned channels = sample.ChannelCount();
        const double full = sixteenBit ? 32000 : 125;
        const uint32_t stretched = result.stretchedEnd - first;
        for (int part = 0; part < 10; part++)
        {
            const uint32_t from = first + stretched * part / 10, to = first + stretched * (part + 1) / 10;
            double sum = 0;
            for (uint32_t frame = from; frame < to; frame++)
            {
                const double value = sixteenBit ? static_cast<const int16_t *>(result.data.get())[frame * channels]
                                                : static_cast<const int8_t *>(result.data.get())[frame * channels];
                sum += value * value;
            }
            const double level = std::sqrt(2 * sum / (to - from)) / full;
            const double expected = 0.05 + 0.9 * (first + count * (part + 0.5) / 10) / sample.m_Length;
            EXPECT_NEAR(level, expected, tolerance) << "tenth " << part;
        }
    }

    ComponentScope m_Components;
    std::shared_ptr<ComponentSoundTouch> m_Component;
};

TEST_F(SampleStretchTest, StretchScalesTheLengthAndTheLoops)
{
    Sample &sample = MakeSine(44100);
    sample.m_Flags |= SampleFlag::Loop;
    sample.m_LoopStart = 1000;
    sample.m_LoopEnd = 40000;
    SampleEdit::StretchParameters parameters{40, 15, 8};
    SampleEdit::StretchedData result;
    ASSERT_EQ(SampleEdit::TimeStretch(Api(), sample, MOD_TYPE_IT, 0, 0, false, 1.5f, parameters, {}, result),
              StretchResult::Done);
    // The values the library took come back.
    EXPECT_EQ(parameters.sequenceMs, 40u);
    EXPECT_EQ(parameters.seekWindowMs, 15u);
    EXPECT_EQ(parameters.overlapMs, 8u);
    EXPECT_EQ(result.length, result.stretchedEnd);
    EXPECT_NEAR(result.length, 66150, 66150 * 0.01);
    SampleEdit::ApplyTimeStretch(sample, std::move(result), 1.5f, *m_Song);
    EXPECT_EQ(sample.m_LoopStart, 1500u);
    EXPECT_EQ(sample.m_LoopEnd, std::min(60000u, sample.m_Length));
}

TEST_F(SampleStretchTest, SelectionStretchKeepsWhatLiesAroundIt)
{
    Sample &sample = MakeSine(44100);
    const std::vector<int> before = Values(sample);
    SampleEdit::StretchParameters parameters;
    SampleEdit::StretchedData result;
    ASSERT_EQ(SampleEdit::TimeStretch(Api(), sample, MOD_TYPE_IT, 10000, 30000, true, 0.5f, parameters, {}, result),
              StretchResult::Done);
    const uint32_t tail = 44100 - 30000;
    EXPECT_EQ(result.length, result.stretchedEnd + tail);
    EXPECT_NEAR(result.stretchedEnd, 20000, 200);
    const auto *values = static_cast<const int16_t *>(result.data.get());
    EXPECT_EQ(std::vector<int>(values, values + 10000), std::vector<int>(before.begin(), before.begin() + 10000));
    EXPECT_EQ(std::vector<int>(values + result.stretchedEnd, values + result.length),
              std::vector<int>(before.begin() + 30000, before.end()));
}

TEST_F(SampleStretchTest, RefusalsAndStopLeaveNothingBehind)
{
    Sample &sample = MakeSine(44100);
    SampleEdit::StretchParameters parameters;
    SampleEdit::StretchedData result;
    const auto stretch = [&](float ratio, const SampleEdit::Progress &progress = {})
    { return SampleEdit::TimeStretch(Api(), sample, MOD_TYPE_IT, 0, 0, false, ratio, parameters, progress, result); };
    EXPECT_EQ(stretch(1.0f), StretchResult::Nothing);
    EXPECT_EQ(stretch(0.49f), StretchResult::RatioTooLow);
    EXPECT_EQ(stretch(2.01f), StretchResult::RatioTooHigh);
    const SampleEdit::Progress stop{[](void *, double done) { return done < 0.5; }, nullptr};
    EXPECT_EQ(stretch(1.5f, stop), StretchResult::Nothing);
    EXPECT_FALSE(result.data);
    sample.m_C5Rate = 192001;
    EXPECT_EQ(stretch(1.5f), StretchResult::RateTooHigh);
    Make({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}).m_C5Rate = 44100;
    EXPECT_EQ(stretch(1.5f), StretchResult::TooShort);
}

// A stretcher that gives back only half of what it was given, nothing on flush, and never more than `cap` frames
// in all; its windows are the library's defaults.
struct ShortChanger
{
    static inline unsigned pending = 0, given = 0, cap = ~0u;
    static SoundTouchApi Api()
    {
        SoundTouchApi api;
        static int instance;
        api.createInstance = []
        {
            pending = given = 0;
            return static_cast<void *>(&instance);
        };
        api.destroyInstance = [](void *) {};
        api.setSampleRate = [](void *, unsigned) {};
        api.setChannels = [](void *, unsigned) {};
        api.setTempoChange = [](void *, float) {};
        api.setSetting = [](void *, int, int) { return 1; };
        // Windows the size of the library's defaults, in step with each other.
        api.getSetting = [](void *, int id)
        {
            switch (id)
            {
            case SoundTouchSetting::SequenceMs:
                return 40;
            case SoundTouchSetting::SeekWindowMs:
                return 15;
            case SoundTouchSetting::OverlapMs:
                return 8;
            default:
                return 1;
            }
        };
        api.putSamples = [](void *, const float *, unsigned frames)
        {
            const unsigned more = std::min(frames / 2, cap - given);
            pending += more;
            given += more;
        };
        api.numSamples = [](void *) { return pending; };
        api.receiveSamples = [](void *, float *out, unsigned frames)
        {
            const unsigned take = std::min(frames, pending);
            std::fill_n(out, take, 0.0f);
            pending -= take;
            return take;
        };
        api.flush = [](void *) {};
        api.clear = [](void *) { pending = 0; };
        return api;
    }
};

// A library that holds back part of what it was given still delivers the whole stretched length, and the frames
// after the range follow it; one that cannot is refused and leaves nothing.
TEST_F(SampleStretchTest, TheStretchedPartIsTheFullLengthOrRefused)
{
    Sample &sample = MakeRamp(3000);
    SampleEdit::StretchParameters parameters;
    SampleEdit::StretchedData result;
    ShortChanger::cap = ~0u;
    ASSERT_EQ(SampleEdit::TimeStretch(ShortChanger::Api(), sample, MOD_TYPE_IT, 0, 2048, true, 1.5f, parameters, {},
                                      result),
              StretchResult::Done);
    EXPECT_EQ(result.stretchedEnd, 3072u);
    EXPECT_EQ(result.length, 3072u + 952u);
    const auto *values = static_cast<const int16_t *>(result.data.get());
    EXPECT_EQ(values[3071], 0);
    EXPECT_EQ(values[3072], 20480); // frame 2048 of the ramp
    EXPECT_EQ(values[result.length - 1], 29990);

    ShortChanger::cap = 3000;
    result = {};
    EXPECT_EQ(SampleEdit::TimeStretch(ShortChanger::Api(), sample, MOD_TYPE_IT, 0, 2048, true, 1.5f, parameters, {},
                                      result),
              StretchResult::Incomplete);
    EXPECT_FALSE(result.data);
    ShortChanger::cap = ~0u;
}

// The real library with its largest seek window holds back more than its own flush brings out, and starts half
// a window into what it is given: the whole stretched length still comes out, and it follows the range from its
// start to its end, for the whole sample and for a selection, stretched or shrunk, in either sample format.
TEST_F(SampleStretchTest, LongSeekWindowsKeepTheWholeLengthAndFollowTheRange)
{
    struct Case
    {
        uint32_t seconds, first, end; // a selection when first < end
        float ratio;
        bool sixteenBit = true, stereo = false;
    };
    const Case cases[] = {
        {2, 0, 0, 1.5f}, {3, 0, 0, 1.5f},          {10, 0, 0, 1.5f},
        {2, 0, 0, 0.6f}, {4, 44100, 132300, 1.5f}, {3, 0, 0, 2.0f, false, true},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.seconds << " s, " << c.first << ".." << c.end << " x" << c.ratio);
        Sample &sample = MakeRisingSine(c.seconds * 44100, c.sixteenBit, c.stereo);
        SampleEdit::StretchParameters parameters{0, SampleEdit::StretchParameters::MaxSeekWindowMs, 0};
        SampleEdit::StretchedData result;
        const bool selection = c.first < c.end;
        const StretchResult code = SampleEdit::TimeStretch(Api(), sample, MOD_TYPE_IT, c.first, c.end, selection,
                                                           c.ratio, parameters, {}, result);
        ASSERT_EQ(code, StretchResult::Done);
        EXPECT_EQ(parameters.seekWindowMs, SampleEdit::StretchParameters::MaxSeekWindowMs);
        const uint32_t count = selection ? c.end - c.first : sample.m_Length;
        EXPECT_EQ(result.stretchedEnd - c.first, uint32_t(std::lround(count * c.ratio)));
        EXPECT_EQ(result.length, sample.m_Length - count + result.stretchedEnd - c.first);
        ExpectLevelsFollowTheRange(sample, result, c.first, count, c.ratio, parameters);
    }
    // A window longer than the range would search beyond it: refused.
    Sample &shorter = MakeRisingSine(44100);
    SampleEdit::StretchParameters parameters{0, SampleEdit::StretchParameters::MaxSeekWindowMs, 0};
    SampleEdit::StretchedData result;
    EXPECT_EQ(SampleEdit::TimeStretch(Api(), shorter, MOD_TYPE_IT, 0, 0, false, 1.5f, parameters, {}, result),
              StretchResult::TooShort);
    EXPECT_FALSE(result.data);
}

// Short windows on a short sample follow it as well.
TEST_F(SampleStretchTest, AShortSampleWithShortWindowsFollowsItsRange)
{
    Sample &sample = MakeRisingSine(13230);
    for (const float ratio : {1.5f, 0.75f})
    {
        SampleEdit::StretchParameters parameters{40, 15, 8};
        SampleEdit::StretchedData result;
        ASSERT_EQ(SampleEdit::TimeStretch(Api(), sample, MOD_TYPE_IT, 0, 0, false, ratio, parameters, {}, result),
                  StretchResult::Done)
            << ratio;
        ExpectLevelsFollowTheRange(sample, result, 0, sample.m_Length, ratio, parameters);
    }
}

TEST_F(SampleStretchTest, PitchShiftKeepsTheLength)
{
    EXPECT_EQ(SampleEdit::PitchShiftFactor(12), 2.0f);
    EXPECT_EQ(SampleEdit::PitchShiftFactor(-12), 0.5f);
    EXPECT_EQ(SampleEdit::PitchShiftFactor(-6), 0.75f);
    for (uint32_t frames : {300u, 20000u})
    {
        Sample &sample = MakeSine(frames);
        SampleEdit::SampleBufferPtr result;
        ASSERT_EQ(SampleEdit::PitchShift(sample, MOD_TYPE_IT, 2.0f, 28, 4, {}, result), StretchResult::Done);
        ASSERT_TRUE(result);
    }
    Sample &sample = MakeSine(20000);
    SampleEdit::SampleBufferPtr result;
    EXPECT_EQ(SampleEdit::PitchShift(sample, MOD_TYPE_IT, SampleEdit::PitchShiftFactor(13), 28, 4, {}, result),
              StretchResult::Nothing);
    const SampleEdit::Progress stop{[](void *, double done) { return done < 0.3; }, nullptr};
    EXPECT_EQ(SampleEdit::PitchShift(sample, MOD_TYPE_IT, 1.5f, 28, 4, stop, result), StretchResult::Nothing);
    EXPECT_FALSE(result);
}

// Each channel of each run starts on a clear shifter: a stereo sample with the same data on both sides comes out the
// same on both, and a second run over the same data gives the bytes of the first.
TEST_F(SampleStretchTest, PitchShiftOfTheSameDataGivesTheSameResultWhateverRanBefore)
{
    Sample &sample = MakeRisingSine(6000, true, true);
    SampleEdit::SampleBufferPtr first, second;
    ASSERT_EQ(SampleEdit::PitchShift(sample, MOD_TYPE_IT, 1.5f, 0, 0, {}, first), StretchResult::Done);
    ASSERT_EQ(SampleEdit::PitchShift(sample, MOD_TYPE_IT, 1.5f, 0, 0, {}, second), StretchResult::Done);
    const auto *a = static_cast<const int16_t *>(first.get()), *b = static_cast<const int16_t *>(second.get());
    EXPECT_TRUE(std::equal(a, a + 2 * 6000, b));
    bool sidesEqual = true;
    for (uint32_t i = 0; i < 6000; i++)
        sidesEqual = sidesEqual && a[2 * i] == a[2 * i + 1];
    EXPECT_TRUE(sidesEqual);
    EXPECT_NE(*std::max_element(a, a + 2 * 6000), 0);
}

TEST(PhaseVocoder, ZerosStayZerosAndABinCentredSineComesOutDelayed)
{
    auto vocoder = std::make_unique<PhaseVocoder>();
    constexpr long n = 1024, osamp = 4, latency = n - n / osamp;
    std::vector<float> zeros(4 * n, 0.0f), out(4 * n, 1.0f);
    vocoder->Process(2.0f, long(zeros.size()), n, osamp, 44100.0f, zeros.data(), out.data());
    EXPECT_EQ(out, zeros);

    // Bin 32 of 1024 at 44100 Hz.
    std::vector<float> sine(8 * n);
    for (std::size_t i = 0; i < sine.size(); i++)
        sine[i] = float(0.5 * std::sin(2 * std::numbers::pi * 32 * double(i) / n));
    auto fresh = std::make_unique<PhaseVocoder>();
    std::vector<float> shifted(sine.size());
    fresh->Process(1.0f, long(sine.size()), n, osamp, 44100.0f, sine.data(), shifted.data());
    double cross = 0, energyIn = 0, energyOut = 0;
    for (std::size_t i = 2 * n; i < sine.size(); i++)
    {
        cross += double(shifted[i]) * sine[i - latency];
        energyIn += double(sine[i - latency]) * sine[i - latency];
        energyOut += double(shifted[i]) * shifted[i];
    }
    EXPECT_GT(cross / std::sqrt(energyIn * energyOut), 0.99);
}

// Channels of a few partials each, rising in level, with a click: different on each side so that a mix-up of
// channels, frames or positions shows.
std::vector<std::vector<float>> Partials(uint32_t length, unsigned channels)
{
    std::vector<std::vector<float>> data(channels, std::vector<float>(length));
    for (unsigned c = 0; c < channels; c++)
        for (uint32_t i = 0; i < length; i++)
        {
            const double t = double(i) / 44100.0, level = 0.1 + 0.8 * double(i) / length;
            data[c][i] = float(level * (0.5 * std::sin(2 * std::numbers::pi * (220.0 + 110.0 * c) * t) +
                                        0.3 * std::sin(2 * std::numbers::pi * 1870.0 * t) +
                                        0.1 * std::sin(2 * std::numbers::pi * (5000.0 - 900.0 * c) * t)));
        }
    if (length > 0)
        data[0][length / 3] = 0.9f;
    return data;
}

struct ShiftRun
{
    std::vector<std::vector<float>> out;
    PhaseVocoder::Outcome outcome = PhaseVocoder::Outcome::Done;
    std::vector<double> reports;
    uint32_t written = 0;
};

ShiftRun FastShift(const std::vector<std::vector<float>> &in, float factor, long n, long osamp, unsigned threads,
                   double stopAt = 2.0, PhaseVocoder::Transform transform = PhaseVocoder::Transform::Fftw)
{
    ShiftRun run;
    const uint32_t length = uint32_t(in[0].size());
    run.out.assign(in.size(), std::vector<float>(length, std::nanf("")));
    PhaseVocoder::ChannelIo io;
    io.read = [&](unsigned c, uint32_t first, uint32_t count, float *out)
    {
        EXPECT_LE(uint64_t(first) + count, length);
        std::copy_n(in[c].data() + first, count, out);
    };
    io.write = [&](unsigned c, uint32_t first, uint32_t count, const float *values)
    {
        EXPECT_LE(uint64_t(first) + count, length);
        std::copy_n(values, count, run.out[c].data() + first);
        run.written += count;
    };
    io.progress = [&](double done)
    {
        run.reports.push_back(done);
        return done < stopAt;
    };
    run.outcome =
        PhaseVocoder::ShiftChannels(factor, n, osamp, 44100.0f, unsigned(in.size()), length, io, threads, transform);
    return run;
}

// Relative RMS difference of two signals.
double Difference(const std::vector<float> &a, const std::vector<float> &b)
{
    double error = 0, energy = 0;
    for (std::size_t i = 0; i < a.size(); i++)
    {
        error += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
        energy += double(b[i]) * b[i];
    }
    return energy > 0 ? std::sqrt(error / energy) : error;
}

// The whole-channel shifter against the streaming one: short and long, mono and stereo, down and up, small and
// large frames. Through the same plain transform it gives the same bits. Through FFTW it differs by the
// transforms' rounding, which the vocoder itself magnifies (a phase deviation near half a turn wraps either way,
// and the phase sums are single precision); so the measure of what is close enough is the streaming shifter's own
// difference when its input moves by a rounding step, and FFTW's output stays within a few times that.
TEST(PhaseVocoder, WholeChannelsOnWorkersMatchTheStreamingShifter)
{
    struct Case
    {
        uint32_t length;
        unsigned channels;
        float factor;
        long n, osamp;
    };
    const Case cases[] = {
        {300, 1, 2.0f, 4096, 32},     // shorter than a frame
        {20000, 2, 0.5f, 1024, 4},    //
        {20000, 1, 1.5f, 256, 8},     //
        {100000, 2, 0.75f, 4096, 16}, // several stretches of frames
        {150000, 1, 1.25f, 8192, 4},  //
        {300000, 2, 1.0f + 5.0f / 12.0f, 2048, 8},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.length << " frames, " << c.channels << " channels, factor " << c.factor
                                        << ", N " << c.n << ", osamp " << c.osamp);
        const auto in = Partials(c.length, c.channels);
        const ShiftRun fast = FastShift(in, c.factor, c.n, c.osamp, 3);
        const ShiftRun plain = FastShift(in, c.factor, c.n, c.osamp, 3, 2.0, PhaseVocoder::Transform::Plain);
        ASSERT_EQ(fast.outcome, PhaseVocoder::Outcome::Done);
        ASSERT_EQ(plain.outcome, PhaseVocoder::Outcome::Done);
        EXPECT_EQ(fast.written, c.length * c.channels);
        ASSERT_FALSE(fast.reports.empty());
        EXPECT_EQ(fast.reports.back(), 1.0);
        EXPECT_TRUE(std::is_sorted(fast.reports.begin(), fast.reports.end()));
        for (unsigned channel = 0; channel < c.channels; channel++)
        {
            std::vector<float> reference(c.length), nudged(in[channel]), nudgedReference(c.length);
            PhaseVocoder::ShiftChannelReference(c.factor, c.n, c.osamp, 44100.0f, in[channel].data(), c.length,
                                                reference.data());
            EXPECT_EQ(std::memcmp(plain.out[channel].data(), reference.data(), c.length * sizeof(float)), 0)
                << "channel " << channel;
            for (uint32_t i = 0; i < c.length; i++)
                nudged[i] = i % 2 ? std::nextafter(nudged[i], 2.0f) : nudged[i];
            PhaseVocoder::ShiftChannelReference(c.factor, c.n, c.osamp, 44100.0f, nudged.data(), c.length,
                                                nudgedReference.data());
            const double own = Difference(nudgedReference, reference), fftw = Difference(fast.out[channel], reference);
            // The floor: the plain transform's own error (its twiddle factors are carried forward in single
            // precision), which shows alone when there are too few frames for the vocoder to magnify anything.
            EXPECT_LT(fftw, std::max(2 * own, 1e-4)) << "channel " << channel << ", own " << own;
        }
    }
}

// The workers split frames, bins and positions, but every value is summed in the same order: one thread or many
// give the same bits. Stopping ends the run at the next progress report without writing further.
TEST(PhaseVocoder, WholeChannelsGiveTheSameBitsOnAnyNumberOfThreadsAndStop)
{
    const auto in = Partials(200000, 2);
    const ShiftRun one = FastShift(in, 0.8f, 2048, 32, 1), many = FastShift(in, 0.8f, 2048, 32, 7);
    ASSERT_EQ(one.outcome, PhaseVocoder::Outcome::Done);
    ASSERT_EQ(many.outcome, PhaseVocoder::Outcome::Done);
    for (unsigned c = 0; c < 2; c++)
        EXPECT_EQ(std::memcmp(one.out[c].data(), many.out[c].data(), in[c].size() * sizeof(float)), 0) << c;
    EXPECT_EQ(one.reports, many.reports);
    ASSERT_GT(one.reports.size(), 4u);

    const ShiftRun stopped = FastShift(in, 0.8f, 2048, 32, 4, 0.5);
    EXPECT_EQ(stopped.outcome, PhaseVocoder::Outcome::Stopped);
    ASSERT_FALSE(stopped.reports.empty());
    EXPECT_GE(stopped.reports.back(), 0.5);
    EXPECT_LT(stopped.reports.back(), 1.0);
    EXPECT_EQ(std::count_if(stopped.reports.begin(), stopped.reports.end(), [](double d) { return d >= 0.5; }), 1);
    EXPECT_LT(stopped.written, 2u * 200000u);
}

} // namespace

namespace
{
// A stretcher that keeps what it is given and gives nothing back, as the library does when its windows are longer
// than the range; it records the settings it was asked for.
struct Swallower
{
    static inline std::vector<std::pair<int, int>> settings;
    static SoundTouchApi Api()
    {
        SoundTouchApi api = ShortChanger::Api();
        api.setSetting = [](void *, int id, int value)
        {
            settings.emplace_back(id, value);
            return 1;
        };
        api.putSamples = [](void *, const float *, unsigned) {};
        api.numSamples = [](void *) { return 0u; };
        return api;
    }
};

TEST_F(SampleStretchTest, LongWindowsAreLoweredAndNothingBackIsTooShort)
{
    Sample &sample = MakeRamp(3000);
    Swallower::settings.clear();
    SampleEdit::StretchParameters parameters{50000, 50000, 50000};
    SampleEdit::StretchedData result;
    EXPECT_EQ(SampleEdit::TimeStretch(Swallower::Api(), sample, MOD_TYPE_IT, 0, 0, false, 1.5f, parameters, {},
                                      result),
              StretchResult::TooShort);
    EXPECT_FALSE(result.data);
    const std::vector<std::pair<int, int>> lowered{
        {SoundTouchSetting::SequenceMs, int(SampleEdit::StretchParameters::MaxSequenceMs)},
        {SoundTouchSetting::SeekWindowMs, int(SampleEdit::StretchParameters::MaxSeekWindowMs)},
        {SoundTouchSetting::OverlapMs, int(SampleEdit::StretchParameters::MaxOverlapMs)}};
    EXPECT_EQ(Swallower::settings, lowered);
}
} // namespace

namespace
{
// Every 10 ms of the stretched part of a steady sine keeps the sine's level: no silence where the result begins,
// no dip where it ends.
void ExpectSteadyLevel(const SampleEdit::StretchedData &result, double full)
{
    const auto *values = static_cast<const int16_t *>(result.data.get());
    constexpr uint32_t block = 441;
    for (uint32_t from = 0; from + block <= result.stretchedEnd; from += block)
    {
        double sum = 0;
        for (uint32_t frame = from; frame < from + block; frame++)
            sum += double(values[frame]) * values[frame];
        const double level = std::sqrt(2 * sum / block) / full;
        ASSERT_NEAR(level, 1.0, 0.3) << "at " << from * 1000 / 44100 << " ms of " << result.stretchedEnd * 1000 / 44100;
    }
}

// An overlap or a sequence the result would not follow is refused before anything is stretched; every other
// comes out exact: from the range's start to its end at the ratio, at the sound's level throughout.
TEST_F(SampleStretchTest, EachOverlapAndSequenceIsExactOrRefused)
{
    struct Case
    {
        uint32_t seconds;
        SampleEdit::StretchParameters parameters;
        float ratio;
        StretchResult expected;
    };
    const Case cases[] = {
        {3, {0, 0, 0}, 0.75f, StretchResult::Done},
        {3, {0, 0, 0}, 1.5f, StretchResult::Done},
        {3, {200, 0, 50}, 0.75f, StretchResult::Done},
        {3, {200, 0, 50}, 2.0f, StretchResult::Done},
        {3, {400, 0, 100}, 0.5f, StretchResult::Done},
        {10, {2000, 0, 500}, 0.75f, StretchResult::Done},
        {10, {2000, 0, 500}, 1.5f, StretchResult::Done},
        {3, {200, 0, 51}, 1.5f, StretchResult::OverlapTooLong},
        {3, {100, 0, 30}, 1.5f, StretchResult::OverlapTooLong},
        {3, {0, 0, 500}, 0.75f, StretchResult::OverlapTooLong}, // against the library's own sequence
        {3, {0, 0, 500}, 1.5f, StretchResult::OverlapTooLong},
        {3, {2000, 0, 500}, 0.75f, StretchResult::SequenceTooLong},
        {3, {2000, 0, 500}, 1.5f, StretchResult::SequenceTooLong},
        {2, {2000, 0, 0}, 1.5f, StretchResult::SequenceTooLong}, // as long as the range
        {3, {751, 0, 8}, 1.5f, StretchResult::SequenceTooLong},
        {3, {750, 0, 8}, 1.5f, StretchResult::Done},
    };
    for (const Case &c : cases)
    {
        const SampleEdit::StretchParameters &p = c.parameters;
        SCOPED_TRACE(testing::Message() << c.seconds << " s, \"" << p.sequenceMs << " " << p.seekWindowMs << " "
                                        << p.overlapMs << "\" x" << c.ratio);
        SampleEdit::StretchParameters parameters = p;
        SampleEdit::StretchedData result;
        Sample &rising = MakeRisingSine(c.seconds * 44100);
        ASSERT_EQ(SampleEdit::TimeStretch(Api(), rising, MOD_TYPE_IT, 0, 0, false, c.ratio, parameters, {}, result),
                  c.expected);
        if (c.expected != StretchResult::Done)
        {
            EXPECT_FALSE(result.data);
            if (c.expected == StretchResult::OverlapTooLong)
                EXPECT_GT(parameters.overlapMs * 4, parameters.usedSequenceMs);
            else
                EXPECT_EQ(parameters.rangeMs, c.seconds * 1000);
            continue;
        }
        EXPECT_EQ(result.stretchedEnd, uint32_t(std::lround(rising.m_Length * c.ratio)));
        ExpectLevelsFollowTheRange(rising, result, 0, rising.m_Length, c.ratio, parameters);
        // The first 10 ms are the range's first: no silence before them, nothing from further in. The last are
        // near its end, not in what lies past it, within the little a sequence a quarter of the range may stray.
        const auto levelAt = [&](uint32_t from)
        {
            const auto *values = static_cast<const int16_t *>(result.data.get());
            double sum = 0;
            for (uint32_t frame = from; frame < from + 441; frame++)
                sum += double(values[frame]) * values[frame];
            return std::sqrt(2 * sum / 441) / 32000;
        };
        EXPECT_NEAR(levelAt(0), 0.05, 0.02);
        EXPECT_NEAR(levelAt(result.stretchedEnd - 441), 0.95, 0.1);

        Sample &steady = MakeSine(c.seconds * 44100);
        parameters = p;
        result = {};
        ASSERT_EQ(SampleEdit::TimeStretch(Api(), steady, MOD_TYPE_IT, 0, 0, false, c.ratio, parameters, {}, result),
                  StretchResult::Done);
        ExpectSteadyLevel(result, 16000);
    }
}
} // namespace
