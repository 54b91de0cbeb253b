// Edits that cannot have the memory for their copy say so, apart from "nothing to change", and leave the sample
// and the voices playing it exactly as they were.

#include "tests/soundlib/edit/test_sampleedit_fixture.h"

#include "soundlib/edit/SampleProcessing.h"
#include "soundlib/model/Sample.h"

#include <functional>
#include <string>

using namespace SampleEdit;

namespace
{

class SampleEditNoMemory : public SampleEditTest
{
protected:
    // The limit is static and would outlive the test, so it is lifted here even when an assertion
    // ends a test early.
    void TearDown() override { Sample::SetAllocationLimitForTesting(0); }
};

TEST_F(SampleEditNoMemory, EveryCopyingEditReportsTheLackAndChangesNothing)
{
    struct Case
    {
        std::string name;
        bool sixteenBit, stereo;
        // The edits take different arguments, so lambdas bring them to one signature. The ranges
        // fit the 100-frame ramp built for each case.
        std::function<EditResult(Sample &, CSoundFile &)> edit;
    };
    const std::vector<Case> cases = {
        {"Invert", true, false, [](Sample &s, CSoundFile &f) { return Invert(s, 0, 0, f); }},
        {"Reverse", true, true, [](Sample &s, CSoundFile &f) { return Reverse(s, 10, 90, f); }},
        {"FlipSignBit", false, false, [](Sample &s, CSoundFile &f) { return FlipSignBit(s, 0, 0, f); }},
        {"SilenceRange", true, false, [](Sample &s, CSoundFile &f) { return SilenceRange(s, 10, 50, f); }},
        {"Amplify", true, false, [](Sample &s, CSoundFile &f) { return Amplify(s, 0, 0, true, 0, f, 0.5, 0.5); }},
        {"Normalize", true, false, [](Sample &s, CSoundFile &f) { return Normalize(s, 0, 0, f); }},
        {"StereoSeparation", true, true,
         [](Sample &s, CSoundFile &f) { return StereoSeparation(s, 0, 100, f, 50.0); }},
        {"MixDownToMono", true, true, [](Sample &s, CSoundFile &f) { return MixDownToMono(s, f, 0); }},
        {"DuplicateToStereo", true, false, [](Sample &s, CSoundFile &f) { return DuplicateToStereo(s, f); }},
        {"WidenTo16Bit", false, false, [](Sample &s, CSoundFile &f) { return WidenTo16Bit(s, f); }},
        {"CrossfadeLoop", true, false,
         [](Sample &s, CSoundFile &f)
         {
             // The ramp has no loop, and the crossfade needs one with enough frames before it: 20
             // frames fit ahead of a start at 40.
             s.SetLoopPoints(40, 90, true, false, f.m_CompatFlags);
             return CrossfadeLoop(s, 20, 0, false, false, f);
         }},
        {"RemoveDCOffset", true, false,
         [](Sample &s, CSoundFile &f)
         {
             // This edit returns the offset, so its outcome comes through the pointer. The offset
             // must be non-zero exactly when the edit was done, which means 0.0 when the memory is
             // lacking.
             EditResult result = true;
             const double offset = RemoveDCOffset(s, 0, 0, f, &result);
             EXPECT_EQ(offset != 0.0, bool(result));
             return result;
         }},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        Sample &sample = MakeRamp(100, c.sixteenBit, c.stereo);
        PlaybackChannel &voice = Play(sample, 0, 30);
        const std::vector<int> before = Values(sample);
        const void *data = sample.GetData();
        const uint16_t format = sample.m_Flags & (SampleFlag::SixteenBit | SampleFlag::Stereo);

        // The copy of a 100-frame sample is more than 64 in frames or in bytes, while the sample
        // itself was built before the limit was set.
        Sample::SetAllocationLimitForTesting(64);
        const EditResult result = c.edit(sample, *m_Song);
        // The limit is lifted before the checks, so the second run of the edit and the next ramp
        // can allocate again.
        Sample::SetAllocationLimitForTesting(0);
        EXPECT_FALSE(result);
        // A plain false could also mean that there was nothing to change; this tells the two
        // apart.
        EXPECT_TRUE(result.OutOfMemory());
        // The same pointer, format and values together show that the old buffer was neither
        // replaced nor half edited.
        EXPECT_EQ(sample.GetData(), data);
        EXPECT_EQ(sample.m_Flags & (SampleFlag::SixteenBit | SampleFlag::Stereo), format);
        EXPECT_EQ(Values(sample), before);
        EXPECT_EQ(voice.sampleData, data);

        // With the memory there, the same edit goes through.
        const EditResult again = c.edit(sample, *m_Song);
        EXPECT_TRUE(again);
        EXPECT_FALSE(again.OutOfMemory());
    }
}

TEST_F(SampleEditNoMemory, NothingToChangeIsNotALackOfMemory)
{
    Sample &sample = Make({5, 5, 5, 5}, true, false);
    EXPECT_FALSE(Reverse(sample, 1, 2, *m_Song).OutOfMemory());
    EXPECT_FALSE(StereoSeparation(sample, 0, 0, *m_Song, 50.0).OutOfMemory()); // mono
    EXPECT_FALSE(WidenTo16Bit(sample, *m_Song).OutOfMemory());                 // already 16-bit
    // Make refills slot 1, which sample still refers to. Silence has no offset to remove.
    Make({0, 0, 0, 0}, true, false);
    // Starting from true proves that the call itself writes the false.
    EditResult result = true;
    EXPECT_EQ(RemoveDCOffset(sample, 0, 0, *m_Song, &result), 0.0);
    EXPECT_FALSE(result);
    EXPECT_FALSE(result.OutOfMemory());
}

} // namespace
