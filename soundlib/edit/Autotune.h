#pragma once

// The sample tuner: finds the pitch class at which the sample (or its selection) repeats best, to 1/32 of a
// semitone, by comparing it with itself shifted by the period of every candidate note over six octaves, and
// moves the C-5 rate so that this pitch lands on the nearest note of the target pitch class (by less than half
// an octave). The candidate sums are split over worker threads; they are integers, so every split agrees.

#include "soundlib/model/ModType.h"
#include "soundlib/model/Sample.h"

#include <array>
#include <cstdint>
#include <vector>

class Autotune
{
public:
    static constexpr int HistogramBins = 384; // 32 per semitone

    // No selection when selectionEnd is below 2.
    Autotune(Sample &sample, MODTYPE type, uint32_t selectionStart, uint32_t selectionEnd)
        : m_Sample(sample), m_Type(type), m_SelectionStart(selectionStart), m_SelectionEnd(selectionEnd)
    {
    }

    // Tunes to the nearest note of pitch class targetNote (0 = C .. 11 = B) with A at pitchReference Hz. False
    // (and the sample unchanged) without data, for fewer than 2 frames or without memory.
    bool Apply(int targetNote, double pitchReference);

    // The summed differences per pitch-class bin, as Apply computes them, with `workers` threads (0: as many as
    // the machine has). Empty when the sample cannot be analysed.
    std::vector<uint64_t> Histogram(double pitchReference, unsigned workers = 0);

    // The detected bin of a histogram after smoothing: the lowest bin among the smallest sums.
    static int DetectedBin(const std::vector<uint64_t> &histogram);
    // The shift in semitones from the detected bin to the nearest note of the target pitch class, in [-6, 6).
    static double ShiftToTarget(int bin, int targetNote);

private:
    bool PrepareSample(uint32_t historyLength);
    uint32_t HistoryLength(double pitchReference) const;

    Sample &m_Sample;
    MODTYPE m_Type;
    uint32_t m_SelectionStart, m_SelectionEnd;
    std::vector<int16_t> m_Buffer;
};
