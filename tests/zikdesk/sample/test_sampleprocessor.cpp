// The pane's data commands on a module document, without windows: ranges, undo steps and reports.

#include "tests/zikdesk/sample/SampleTestSupport.h"

#include "zikdesk/sample/SampleProcessor.h"

#include <gtest/gtest.h>

using zik::test::ModelFixture;

namespace
{

// The base class is built before the processor member, so the processor binds to a model that
// already exists. Whole passes false as the third value: the range is filled in, but it does not
// count as a selection made by the user.
struct ProcessorFixture : ModelFixture
{
    explicit ProcessorFixture(MODTYPE type = MOD_TYPE_IT) : ModelFixture(type) {}
    SampleProcessor processor{model};
    static SampleSelection Whole(const Sample &sample) { return {0, sample.m_Length, false}; }
};

TEST(SampleProcessor, NormalizeKeepsItsStepEvenWhenAtFullScale)
{
    ProcessorFixture f;
    Sample &sample = f.AddSine(1, 1000);
    // One frame at full scale leaves Normalize no room to amplify. It then returns false, yet the
    // undo step is still there and the peak is unchanged.
    sample.GetSample16()[10] = 32767;
    EXPECT_FALSE(f.processor.Normalize(false, f.Whole(sample)));
    EXPECT_EQ(f.UndoSteps(1), 1u);
    EXPECT_EQ(sample.GetSample16()[10], 32767);

    Sample &quiet = f.AddSine(2, 1000);
    // The processor works on the model's selected sample, so slot 2 must be selected before its
    // range is passed in.
    ASSERT_TRUE(f.model.SelectSample(2));
    EXPECT_TRUE(f.processor.Normalize(false, f.Whole(quiet)));
    EXPECT_EQ(f.UndoSteps(2), 1u);
    EXPECT_GT(*std::max_element(quiet.GetSample16(), quiet.GetSample16() + 1000), 32000);
}

TEST(SampleProcessor, DCRemovalOfOneSampleInThreeReportsThatOne)
{
    ProcessorFixture f;
    f.AddSine(1, 1000);
    Sample &offset = f.AddSine(2, 1000);
    // Halving the sine to about 8000 leaves headroom for the shift, so nothing clips. 3277 / 32768
    // is 10.0%, and the report gives it a minus sign because that is the correction applied.
    for (std::uint32_t i = 0; i < 1000; i++)
        offset.GetSample16()[i] = std::int16_t(offset.GetSample16()[i] / 2 + 3277);
    f.AddSine(3, 1000);
    const SampleProcessor::DCReport report = f.processor.RemoveDCOffset(true, {});
    EXPECT_EQ(report.samples, 1u);
    EXPECT_EQ(report.Text(), u"Removed DC offset (-10.0%)");
    EXPECT_EQ(SampleProcessor::DCReport{}.Text(), u"No DC offset found");
    // The second value is a sum over the samples: 0.1 over 2 samples gives an average of 5.0%.
    EXPECT_EQ((SampleProcessor::DCReport{2, 0.1}.Text()), u"Removed DC offset from 2 samples (avg 5.0%)");
}

TEST(SampleProcessor, QuickFadeOfTheWholeSampleFadesInAndOut)
{
    ProcessorFixture f;
    Sample &sample = f.AddSine(1, 1000, 4.0); // 0, 16000, 0, -16000, ...
    EXPECT_FALSE(f.processor.QuickFade({100, 900, true})); // touches neither end
    ASSERT_TRUE(f.processor.QuickFade({0, 1000, true}));
    EXPECT_EQ(f.UndoSteps(1), 1u);
    // With a period of 4 frames the odd frames are the peaks, so frames 1, 497 and 997 show the
    // gain directly. A straight fade over 500 frames would leave about 3/500 of 16000 at frame
    // 997, which is 96.
    EXPECT_LT(std::abs(sample.GetSample16()[1]), 100);
    EXPECT_GT(std::abs(sample.GetSample16()[497]), 15500);
    EXPECT_LT(std::abs(sample.GetSample16()[997]), 100);
}

TEST(SampleProcessor, RefusedCommandsLeaveNoStep)
{
    ProcessorFixture f;
    Sample &sample = f.AddSine(1, 1000);
    // A single frame is too short a range to silence; the two frames from 10 to 12 further down
    // are accepted.
    EXPECT_FALSE(f.processor.Apply(SampleProcessor::Simple::Silence, {10, 11, true}));
    EXPECT_FALSE(f.processor.CanSeparateStereo()); // mono
    EXPECT_FALSE(f.processor.StereoSeparation(f.Whole(sample), 50));
    // At a rate of 1 there is no lower whole rate, so halving it has to be refused.
    sample.m_C5Rate = 1;
    SampleSelection reselected;
    EXPECT_FALSE(f.processor.Resample(f.Whole(sample), f.processor.OldRate() / 2, 1, {}, reselected));
    EXPECT_EQ(f.UndoSteps(1), 0u);
    EXPECT_EQ(sample.m_Length, 1000u);

    EXPECT_TRUE(f.processor.Apply(SampleProcessor::Simple::Silence, {10, 12, true}));
    EXPECT_EQ(f.UndoSteps(1), 1u);
}

TEST(SampleProcessor, ResampleIsOneUndoStepAndUndoRestoresIt)
{
    ProcessorFixture f(MOD_TYPE_XM);
    Sample &sample = f.AddSine(1, 1000);
    sample.FrequencyToTranspose();
    const std::vector<std::int16_t> before(sample.GetSample16(), sample.GetSample16() + 1000);
    SampleSelection reselected;
    ASSERT_TRUE(f.processor.Resample(f.Whole(sample), 16726, 1, {}, reselected));
    EXPECT_EQ(sample.m_Length, 2000u);
    // 16726 is twice 8363: the length doubles and the sample moves up an octave, 12 semitones of
    // transpose.
    EXPECT_EQ(sample.m_Transpose, 12);
    EXPECT_EQ(f.UndoSteps(1), 1u);
    ASSERT_TRUE(f.model.UndoRedo(false));
    EXPECT_EQ(sample.m_Length, 1000u);
    EXPECT_EQ(std::vector<std::int16_t>(sample.GetSample16(), sample.GetSample16() + 1000), before);
}

TEST(SampleProcessor, TuningAnOplInstrumentSetsItsRateFromTheNote)
{
    ProcessorFixture f;
    Sample &sample = f.Song().m_Samples[1];
    f.Song().m_NumSamples = 1;
    sample.SetOPLPatch(true);
    ASSERT_TRUE(f.processor.Autotune({}, 0, 440)); // C at A = 440 Hz plays at 8363 Hz
    EXPECT_EQ(sample.m_C5Rate, 8363u);
    // Note 9 is the A nine semitones above C: 8363 * 2^(9/12) is about 14065.
    ASSERT_TRUE(f.processor.Autotune({}, 9, 440));
    EXPECT_EQ(sample.m_C5Rate, 14065u);
    EXPECT_EQ(f.UndoSteps(1), 2u);
}

} // namespace
