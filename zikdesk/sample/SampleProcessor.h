#pragma once

// The sample pane's commands that change the current sample's data: normalise, DC removal, amplify with fades,
// the quick fade, reverse, invert, sign flip, silence, stereo separation, tuning, resampling, time stretch and
// pitch shift. Free of Qt: it decides the range, keeps one undo step per command (dropped again when nothing
// changed), changes the data through the song model's edits and broadcasts the change. The pane asks the
// questions and shows the messages around it.

#include "soundlib/edit/SampleBuffer.h"
#include "soundlib/edit/SampleStretch.h"
#include "zikdesk/sample/SamplePaneModel.h"

#include <cstdint>
#include <string>
#include <utility>

class SampleProcessor
{
public:
    explicit SampleProcessor(SamplePaneModel &model) : m_Model(model) {}

    struct DCReport
    {
        unsigned samples = 0;
        double offsetSum = 0.0;
        zik::ustring Text() const;
    };

    // All: samples 1..count each as a whole; else the current one over the selection. True when any changed.
    bool Normalize(bool all, const SampleSelection &selection);
    DCReport RemoveDCOffset(bool all, const SampleSelection &selection);
    // Gains as factors; law as the fade curves number. False for an empty or OPL sample.
    bool ApplyAmplify(const SampleSelection &selection, double gain, double fadeInStart, double fadeOutEnd,
                      bool fadeIn, bool fadeOut, int law);
    // A fade of a selection that touches an end of the sample; false when it touches neither (the amplify dialog
    // is then shown instead).
    bool QuickFade(const SampleSelection &selection);

    enum class Simple
    {
        Reverse,
        Invert,
        SignFlip,
        Silence,
    };
    bool Apply(Simple command, const SampleSelection &selection);
    // False for a mono, empty or OPL sample.
    bool CanSeparateStereo() const;
    bool StereoSeparation(const SampleSelection &selection, double percent);

    bool CanTune() const;
    bool Autotune(const SampleSelection &selection, int targetNote, int pitchReference);

    // The rate resampling starts from.
    std::uint32_t OldRate() const;
    // False (the pane beeps) when nothing could be resampled; a stopped run also changes nothing. On success
    // with a selection, `newSelection` is the resampled range.
    bool Resample(const SampleSelection &selection, std::uint32_t newRate, std::uint8_t mode,
                  const SampleEdit::Progress &progress, SampleSelection &newSelection);

    // Time stretch and pitch shift through their drivers; the undo step is only kept for a finished run.
    SampleEdit::StretchResult TimeStretch(const SoundTouchApi &api, const SampleSelection &selection, float ratio,
                                          SampleEdit::StretchParameters &parameters,
                                          const SampleEdit::Progress &progress, SampleSelection &newSelection);
    SampleEdit::StretchResult PitchShift(float factor, int qualityItem, int fftItem,
                                         const SampleEdit::Progress &progress);

    // Whether the last of Normalize, RemoveDCOffset, ApplyAmplify, QuickFade, Apply and StereoSeparation left a
    // sample alone for want of memory for its copy (that sample and its undo steps are as they were); the pane
    // then says so. Reading it clears it.
    bool TakeOutOfMemory() { return std::exchange(m_OutOfMemory, false); }

private:
    bool Prepare(SAMPLEINDEX slot, SampleUndoType type, const char *description, std::uint32_t first,
                 std::uint32_t end);
    void Changed(SAMPLEINDEX slot, std::uint32_t hint);
    // True for a lack of memory, after dropping the slot's step prepared for the edit.
    bool NoMemory(const SampleEdit::EditResult &result, SAMPLEINDEX slot, bool prepared);
    Sample &Current() const { return m_Model.CurrentSample(); }

    SamplePaneModel &m_Model;
    bool m_OutOfMemory = false;
};
