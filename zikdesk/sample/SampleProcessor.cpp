/*
 * Carries out the sample pane's audio commands on the current sample, or on all samples for
 * normalizing and DC removal. Edits made in place prepare their undo step first and, as a rule,
 * take it back when nothing changed. Resampling, time stretch and pitch shift build their new data
 * aside and touch history and sample only once that succeeded. A successful command ends in the
 * model's SetModified, which broadcasts it. m_OutOfMemory tells the caller of an in-place edit
 * whether memory was the reason for a failure.
 */
#include "zikdesk/sample/SampleProcessor.h"

#include "common/Charset.h"
#include "soundlib/edit/Autotune.h"
#include "soundlib/edit/SampleEdit.h"
#include "soundlib/edit/SampleProcessing.h"
#include "soundlib/edit/SampleResample.h"
#include "soundlib/model/AudioCriticalSection.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
constexpr std::uint32_t kHintData = 0x120, kHintDataAndInfo = 0x130, kHintInfo = 0x110;

bool Usable(const Sample &sample)
{
    return sample.HasData() && !sample.IsOPL();
}
} // namespace

zik::ustring SampleProcessor::DCReport::Text() const
{
    char text[96];
    // Leaving here also keeps the average below from dividing by zero. Offsets are fractions of
    // full scale: a sum of 0.03 over 2 samples reads "avg 1.5%".
    if (samples == 0)
        return u"No DC offset found";
    if (samples == 1)
        std::snprintf(text, sizeof(text), "Removed DC offset (%.1f%%)", offsetSum * 100.0);
    else
        std::snprintf(text, sizeof(text), "Removed DC offset from %u samples (avg %0.1f%%)", samples,
                      offsetSum / samples * 100.0);
    return zik::ToWide(std::string_view(text));
}

bool SampleProcessor::Prepare(SAMPLEINDEX slot, SampleUndoType type, const char *description, std::uint32_t first,
                              std::uint32_t end)
{
    return m_Model.Host().PrepareUndo(slot, type, description, first, end);
}

// Answers true only for a lack of memory; another failure leaves the step and the flag as they
// are. The flag is only ever set here, so in a run over all samples one failure is still known at
// the end. Without a prepared step nothing may be removed, since the last step would then belong
// to an earlier edit.
bool SampleProcessor::NoMemory(const SampleEdit::EditResult &result, SAMPLEINDEX slot, bool prepared)
{
    if (!result.OutOfMemory())
        return false;
    m_OutOfMemory = true;
    if (prepared)
        m_Model.Host().RemoveLastUndoStep(slot);
    return true;
}

void SampleProcessor::Changed(SAMPLEINDEX slot, std::uint32_t hint)
{
    Sample &sample = m_Model.Song().m_Samples[slot];
    // Must look at the flag before it is set below: only the first change of an external sample
    // turns it from unmodified to modified, and only then do the sample names need a refresh.
    if ((sample.m_Flags & SampleFlag::External) && !(sample.m_Flags & SampleFlag::Modified))
        hint |= UpdateHint::SampleNames;
    {
        // The flags word is the player's too.
        AudioCriticalSection lock;
        sample.m_Flags |= SampleFlag::Modified;
    }
    // The slot number sits above ItemShift and the mask keeps the hint to its low ten bits, so the
    // two parts share one word.
    m_Model.Host().UpdateAllViews(UpdateHint((std::uint32_t(slot) << UpdateHint::ItemShift) | (hint & 0x3FF)), false);
}

bool SampleProcessor::Normalize(bool all, const SampleSelection &selection)
{
    CSoundFile &song = m_Model.Song();
    const SAMPLEINDEX first = all ? 1 : m_Model.Current(), last = all ? song.GetNumSamples() : m_Model.Current();
    bool any = false;
    m_OutOfMemory = false;
    // With no samples, or a current sample of 0, the loop makes no pass and the command answers
    // false.
    for (SAMPLEINDEX slot = first; slot >= 1 && slot <= last; slot++)
    {
        Sample &sample = song.m_Samples[slot];
        if (!sample.HasData())
            continue;
        std::uint32_t start = 0, end = sample.m_Length;
        // A selection counts only if something of it lies inside the sample. For 1000 frames,
        // 400..1200 becomes 400..1000, while 1000..1200 falls back to the whole sample. A run over
        // all samples ignores it, as it belongs to the current one.
        if (!all && selection.valid && selection.start < std::min(selection.end, sample.m_Length))
        {
            start = selection.start;
            end = std::min(selection.end, sample.m_Length);
        }
        // The step is kept even when the data turn out to be at full scale already: the user asked for it.
        const bool prepared = Prepare(slot, SampleUndoType::Update, "Normalize", start, end);
        const SampleEdit::EditResult result = SampleEdit::Normalize(sample, start, end, song);
        if (result)
        {
            Changed(slot, kHintData);
            any = true;
        }
        else if (NoMemory(result, slot, prepared))
            continue;
    }
    if (any)
        m_Model.SetModified(kHintData, false, true);
    return any;
}

SampleProcessor::DCReport SampleProcessor::RemoveDCOffset(bool all, const SampleSelection &selection)
{
    CSoundFile &song = m_Model.Song();
    const SAMPLEINDEX first = all ? 1 : m_Model.Current(), last = all ? song.GetNumSamples() : m_Model.Current();
    DCReport report;
    m_OutOfMemory = false;
    for (SAMPLEINDEX slot = first; slot >= 1 && slot <= last; slot++)
    {
        Sample &sample = song.m_Samples[slot];
        if (!sample.HasData())
            continue;
        std::uint32_t start = 0, end = sample.m_Length;
        // Unlike Normalize, this does not look at selection.valid: the bounds are taken as given,
        // so the caller has to pass 0 and the length for the whole sample.
        if (!all)
        {
            start = selection.start;
            end = std::min(selection.end, sample.m_Length);
        }
        const bool prepared = Prepare(slot, SampleUndoType::Update, "Remove DC Offset", start, end);
        SampleEdit::EditResult result = false;
        // An offset of 0.0 stands both for nothing to remove and for a failed edit; the separate
        // result tells a lack of memory apart.
        const double offset = SampleEdit::RemoveDCOffset(sample, start, end, song, &result);
        if (offset != 0.0)
        {
            report.samples++;
            report.offsetSum += offset;
            Changed(slot, kHintDataAndInfo);
        }
        else
        {
            // Nothing changed: an undo step would undo nothing.
            m_OutOfMemory |= result.OutOfMemory();
            if (prepared)
                m_Model.Host().RemoveLastUndoStep(slot);
        }
    }
    // One broadcast for the whole run, after the hints Changed has sent for the single slots.
    if (report.samples > 0)
        m_Model.SetModified(kHintDataAndInfo, true, true);
    return report;
}

bool SampleProcessor::ApplyAmplify(const SampleSelection &selection, double gain, double fadeInStart,
                                   double fadeOutEnd, bool fadeIn, bool fadeOut, int law)
{
    Sample &sample = Current();
    if (!Usable(sample))
        return false;
    CSoundFile &song = m_Model.Song();
    const std::uint32_t start = selection.start, end = std::min(selection.end, sample.m_Length);
    m_Model.MarkUndoPrepared();
    const bool prepared = Prepare(m_Model.Current(), SampleUndoType::Update, "Amplify", start, end);
    // Half the length is added to the start, so the sum cannot overflow as start + end could.
    // 100..300 splits at 200; an odd range such as 0..5 splits at 2 and gives the extra frame to
    // the fade-out. The start must not lie behind the end, because the subtraction is unsigned.
    const std::uint32_t mid = start + (end - start) / 2;
    SampleEdit::EditResult done = false;
    m_OutOfMemory = false;
    // With both fades the first half runs from fadeInStart to gain and the second from gain to
    // fadeOutEnd, so they meet at the same level in the middle.
    if (fadeIn && fadeOut)
    {
        done = SampleEdit::Amplify(sample, start, mid, true, law, song, fadeInStart, gain);
        // If the first half found no memory the second is not tried: the sample is then unchanged
        // as a whole and its step can be dropped. Otherwise one changed half is enough for the
        // command to count as done.
        if (!done.OutOfMemory())
        {
            const SampleEdit::EditResult second =
                SampleEdit::Amplify(sample, mid, end, false, law, song, gain, fadeOutEnd);
            // Memory that held for the first half's copy but not the second's leaves the fade-in made: the step
            // is kept for it, and the pane still says that memory ran out.
            m_OutOfMemory = second.OutOfMemory();
            done = done ? done : second;
        }
    }
    else if (fadeIn)
        done = SampleEdit::Amplify(sample, start, end, true, law, song, fadeInStart, gain);
    else if (fadeOut)
        done = SampleEdit::Amplify(sample, start, end, false, law, song, gain, fadeOutEnd);
    else
        done = SampleEdit::Amplify(sample, start, end, true, 0, song, gain, gain);
    if (!done)
    {
        m_OutOfMemory = done.OutOfMemory();
        if (prepared)
            m_Model.Host().RemoveLastUndoStep(m_Model.Current());
        return false;
    }
    // The padding around the data and loops has to follow the new levels, or a playing voice would
    // still read the old ones there.
    m_Model.RefreshLoops(sample);
    m_Model.SetModified(kHintData, false, true);
    return true;
}

bool SampleProcessor::QuickFade(const SampleSelection &selection)
{
    const Sample &sample = Current();
    if (!selection.valid || !Usable(sample))
        return false;
    // The edge that the selection touches picks the fade. In 1000 frames, 0..100 fades in from
    // silence, 900..1000 fades out to silence, and 0..1000 does both, meeting at 500. A selection
    // that touches neither edge is refused.
    const bool fromStart = selection.start == 0, toEnd = selection.end >= sample.m_Length;
    if (!fromStart && !toEnd)
        return false;
    // The result is not passed on: true means that the selection suited a fade, not that data
    // changed. A lack of memory shows in the flag.
    ApplyAmplify(selection, 1.0, 0.0, 0.0, fromStart, toEnd, 0);
    return true;
}

bool SampleProcessor::Apply(Simple command, const SampleSelection &selection)
{
    Sample &sample = Current();
    CSoundFile &song = m_Model.Song();
    const SAMPLEINDEX slot = m_Model.Current();
    // Reverse and Invert get past this test without data; whether they can do anything is left to
    // the edit itself, and a refusal drops the step below.
    if (command != Simple::Reverse && command != Simple::Invert && !sample.HasData())
        return false;
    // Without a selection the range is the whole sample, for silence as for the other commands.
    if (command == Simple::Silence && selection.end - selection.start < 2)
        return false;
    const std::uint32_t start = selection.start, end = std::min(selection.end, sample.m_Length);
    SampleEdit::EditResult done = false;
    bool prepared = false;
    m_OutOfMemory = false;
    // Tells the model that the history moved on, so that the next change in a focused field starts
    // a step of its own instead of adding to one prepared before this command.
    m_Model.MarkUndoPrepared();
    // Each case prepares its step before it edits, since the step has to record the state to
    // return to. The undo type differs by command, so a new command needs a matching pair here.
    switch (command)
    {
    case Simple::Reverse:
        prepared = Prepare(slot, SampleUndoType::Reverse, "Reverse", start, end);
        done = SampleEdit::Reverse(sample, start, end, song);
        break;
    case Simple::Invert:
        prepared = Prepare(slot, SampleUndoType::Invert, "Invert", start, end);
        done = SampleEdit::Invert(sample, start, end, song);
        break;
    case Simple::SignFlip:
        prepared = Prepare(slot, SampleUndoType::Unsign, "Unsign", start, end);
        done = SampleEdit::FlipSignBit(sample, start, end, song);
        break;
    case Simple::Silence:
        prepared = Prepare(slot, SampleUndoType::Update, "Silence", start, end);
        done = SampleEdit::SilenceRange(sample, start, end, song);
        break;
    }
    // Without this a refused edit would leave a step in the history that undoes nothing.
    if (!done)
    {
        m_OutOfMemory = done.OutOfMemory();
        if (prepared)
            m_Model.Host().RemoveLastUndoStep(slot);
        return false;
    }
    m_Model.SetModified(kHintData, false, true);
    return true;
}

bool SampleProcessor::CanSeparateStereo() const
{
    const Sample &sample = Current();
    return Usable(sample) && sample.ChannelCount() == 2;
}

bool SampleProcessor::StereoSeparation(const SampleSelection &selection, double percent)
{
    if (!CanSeparateStereo())
        return false;
    Sample &sample = Current();
    const SAMPLEINDEX slot = m_Model.Current();
    m_Model.MarkUndoPrepared();
    const bool prepared = Prepare(slot, SampleUndoType::Update, "Stereo Separation", selection.start, selection.end);
    const SampleEdit::EditResult result =
        SampleEdit::StereoSeparation(sample, selection.start, selection.end, m_Model.Song(), percent);
    // Assigned on success too, which clears what an earlier command left in the flag.
    m_OutOfMemory = result.OutOfMemory();
    if (!result)
    {
        if (prepared)
            m_Model.Host().RemoveLastUndoStep(slot);
        return false;
    }
    m_Model.SetModified(kHintDataAndInfo, true, true);
    return true;
}

bool SampleProcessor::CanTune() const
{
    // An OPL sample has no audio to measure but does have a rate to set, so it passes without
    // data; other samples need at least two frames.
    const Sample &sample = Current();
    return sample.IsOPL() || (sample.HasData() && sample.m_Length >= 2);
}

bool SampleProcessor::Autotune(const SampleSelection &selection, int targetNote, int pitchReference)
{
    if (!CanTune() || pitchReference <= 0)
        return false;
    Sample &sample = Current();
    const SAMPLEINDEX slot = m_Model.Current();
    m_Model.MarkUndoPrepared();
    // Tuning changes the pitch and not the audio, hence a step of type None with an empty range,
    // and a final broadcast that reports no data change.
    const bool prepared = Prepare(slot, SampleUndoType::None, "Automatic Sample Tuning", 0, 0);
    bool done = true;
    if (sample.IsOPL())
    {
        // No pitch is detected for OPL; the rate follows from the target alone. Note 0 with a
        // reference of 440 gives 8363, note 9 gives 8363 * 2^0.75, rounded to 14065, and note 0 at
        // 432 gives 8211. The value is ready before the lock is taken, so audio waits only for the
        // store.
        const double rate = std::round(std::pow(2.0, targetNote / 12.0) * pitchReference * (8363.0 / 440.0));
        AudioCriticalSection lock;
        sample.m_C5Rate = std::uint32_t(std::clamp(rate, 0.0, 4294967295.0));
    }
    else
    {
        ::Autotune tuner(sample, m_Model.Song().GetType(), selection.valid ? selection.start : 0,
                         selection.valid ? selection.end : 0);
        done = tuner.Apply(targetNote, pitchReference);
    }
    if (!done)
    {
        if (prepared)
            m_Model.Host().RemoveLastUndoStep(slot);
        return false;
    }
    // Voices that already sound carry their own pitch and would keep the old one without this.
    m_Model.ApplyPitchToPlayingVoices();
    m_Model.SetModified(kHintInfo, true, false);
    return true;
}

std::uint32_t SampleProcessor::OldRate() const
{
    return Current().PlaybackRate(m_Model.Song().GetType());
}

bool SampleProcessor::Resample(const SampleSelection &selection, std::uint32_t newRate, std::uint8_t mode,
                               const SampleEdit::Progress &progress, SampleSelection &newSelection)
{
    Sample &sample = Current();
    if (!Usable(sample))
        return false;
    CSoundFile &song = m_Model.Song();
    // Read before the edit, because applying the result gives the sample its new rate and the undo
    // text still has to compare the two.
    const std::uint32_t oldRate = OldRate();
    song.m_Resampler.BuildTables(false);
    auto result = SampleEdit::Resample(sample, selection.valid ? selection.start : 0,
                                       selection.valid ? selection.end : 0, oldRate, newRate, mode, song.m_Resampler,
                                       progress);
    // A stop or failure ends here, before any step was prepared, so there is nothing to take back.
    if (!result)
        return false;
    const SAMPLEINDEX slot = m_Model.Current();
    m_Model.MarkUndoPrepared();
    // The range is empty whatever was selected: the step is a replacement of the sample's data,
    // not a change within a range.
    Prepare(slot, SampleUndoType::Replace, oldRate < newRate ? "Upsample" : "Downsample", 0, 0);
    // Must come before the call below, which moves the result away.
    newSelection = {result->first, result->newEnd, result->selection};
    SampleEdit::ApplyResample(sample, std::move(*result), oldRate, newRate, song);
    m_Model.SetModified(kHintDataAndInfo, true, true);
    return true;
}

SampleEdit::StretchResult SampleProcessor::TimeStretch(const SoundTouchApi &api, const SampleSelection &selection,
                                                       float ratio, SampleEdit::StretchParameters &parameters,
                                                       const SampleEdit::Progress &progress,
                                                       SampleSelection &newSelection)
{
    Sample &sample = Current();
    CSoundFile &song = m_Model.Song();
    SampleEdit::StretchedData result;
    const auto code = SampleEdit::TimeStretch(api, sample, song.GetType(), selection.start, selection.end,
                                              selection.valid, ratio, parameters, progress, result);
    // Every other code goes back to the caller with sample and history untouched.
    if (code != SampleEdit::StretchResult::Done)
        return code;
    const std::uint32_t start = selection.valid ? selection.start : 0;
    m_Model.MarkUndoPrepared();
    Prepare(m_Model.Current(), SampleUndoType::Replace, "Time Stretch", 0, 0);
    // Copied out first because the next call moves the result, while the selection still needs
    // both numbers.
    const std::uint32_t end = result.stretchedEnd, length = result.length;
    SampleEdit::ApplyTimeStretch(sample, std::move(result), ratio, song);
    // Held to the new length, which may be shorter: a start of 600 in a result of 500 frames
    // becomes 500. The old valid flag is kept, so a whole-sample stretch does not create a
    // selection.
    newSelection = {std::min(start, length), std::min(end, length), selection.valid};
    m_Model.SetModified(kHintDataAndInfo, true, true);
    return code;
}

SampleEdit::StretchResult SampleProcessor::PitchShift(float factor, int qualityItem, int fftItem,
                                                      const SampleEdit::Progress &progress)
{
    Sample &sample = Current();
    CSoundFile &song = m_Model.Song();
    // Owns the shifted data until release() hands them to the sample; on an early return they are
    // freed here.
    SampleEdit::SampleBufferPtr result;
    const auto code = SampleEdit::PitchShift(sample, song.GetType(), factor, qualityItem, fftItem, progress, result);
    if (code != SampleEdit::StretchResult::Done)
        return code;
    // From here on nothing is refused. The step comes before the swap so that it can still keep
    // the old data, and since length and flags are passed on unchanged, the loop points stay
    // valid.
    m_Model.MarkUndoPrepared();
    Prepare(m_Model.Current(), SampleUndoType::Replace, "Pitch Shift", 0, 0);
    // The shifted data come with their loop padding in the same hold.
    SampleEdit::SwapData(sample, result.release(), sample.m_Length, sample.m_Flags, song);
    m_Model.SetModified(kHintDataAndInfo, true, true);
    return code;
}
