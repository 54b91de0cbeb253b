#pragma once

// The pitch shifter: a short-time Fourier transform phase vocoder. Hann-windowed frames of N samples, overlapping
// by N - N / osamp, are analysed into bin magnitudes and true frequencies; the bins move to the scaled
// frequencies and the frames are resynthesised by the inverse transform and overlap-add. The output lags the
// input by N - N / osamp samples. The state carries over from call to call (the caller primes each channel with
// N zeros), and is cleared whenever N or osamp differ from the previous call, since the FIFO position of one
// frame layout means nothing in another.

#include <array>
#include <cstdint>

class PhaseVocoder
{
public:
    static constexpr int MaxFrameSize = 8192;

    // Consumes `count` input samples and writes as many output samples; input and output may be the same buffer.
    // frameSize is a power of two from 2 to MaxFrameSize, oversampling at least 2.
    void Process(float factor, long count, long frameSize, long oversampling, float sampleRate, const float *input,
                 float *output);

    // In-place complex transform of n interleaved complex values; sign -1 forward, +1 inverse; no scaling.
    static void Fft(float *buffer, long n, long sign);

    void Clear();

    // The one shifter of the program: only the GUI thread pitch-shifts, one run at a time.
    static PhaseVocoder &Instance();

private:
    std::array<float, MaxFrameSize> m_InFIFO{}, m_OutFIFO{};
    std::array<float, 2 * MaxFrameSize> m_Workspace{};
    std::array<float, MaxFrameSize / 2 + 1> m_LastPhase{}, m_PhaseSum{};
    std::array<float, 2 * MaxFrameSize> m_OutputAccumulator{};
    std::array<float, MaxFrameSize> m_AnalysisFrequency{}, m_AnalysisMagnitude{};
    std::array<float, MaxFrameSize> m_SynthesisFrequency{}, m_SynthesisMagnitude{};
    long m_Rover = 0;
    long m_FrameSize = 0, m_Oversampling = 0;
};
