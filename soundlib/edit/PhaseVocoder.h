#pragma once

// The pitch shifter: a short-time Fourier transform phase vocoder. Hann-windowed frames of N samples, overlapping
// by N - N / osamp, are analysed into bin magnitudes and true frequencies; the bins move to the scaled
// frequencies and the frames are resynthesised by the inverse transform and overlap-add.
//
// Two forms of the same computation:
// - ShiftChannels, the one the program uses: whole channels on worker threads through a real-input FFT.
// - Process, a streaming shifter one sample at a time through the plain transform Fft. It is the reference the
//   fast form is measured and checked against; ShiftChannelReference feeds it as the sample editor once did.

#include <array>
#include <cstdint>
#include <functional>

class PhaseVocoder
{
public:
    static constexpr int MaxFrameSize = 8192;

    // Consumes `count` input samples and writes as many output samples; input and output may be the same buffer.
    // The output lags the input by N - N / osamp samples. The state carries over from call to call, and is
    // cleared whenever N or osamp differ from the previous call, since the FIFO position of one frame layout
    // means nothing in another. frameSize is a power of two from 2 to MaxFrameSize, oversampling at least 2.
    void Process(float factor, long count, long frameSize, long oversampling, float sampleRate, const float *input,
                 float *output);

    // In-place complex transform of n interleaved complex values; sign -1 forward, +1 inverse; no scaling.
    static void Fft(float *buffer, long n, long sign);

    void Clear();

    // One channel of `length` samples through a fresh streaming shifter, primed with N zeros and flushed with N
    // more, its output aligned with its input. `output` may be `input`.
    static void ShiftChannelReference(float factor, long frameSize, long oversampling, float sampleRate,
                                      const float *input, uint32_t length, float *output);

    // Where ShiftChannels takes its input and leaves its output, in frames of one channel. All three are called
    // on the calling thread only, between the workers' turns, so they may touch what the calling thread owns.
    struct ChannelIo
    {
        std::function<void(unsigned channel, uint32_t first, uint32_t count, float *out)> read;
        std::function<void(unsigned channel, uint32_t first, uint32_t count, const float *in)> write;
        // Asked after each stretch of work with the share done (0..1); false stops the run.
        std::function<bool(double done)> progress;
    };
    enum class Outcome
    {
        Done,
        Stopped,
        OutOfMemory,
    };
    // FFTW's real-input transforms, or Fft (the reference: with it the result is ShiftChannelReference's, bit for
    // bit).
    enum class Transform
    {
        Fftw,
        Plain,
    };
    // Shifts `channels` channels of `length` frames each, with the result ShiftChannelReference gives for each
    // channel up to the rounding of a different transform, and the same bits whatever the number of threads (0
    // takes one per core). Memory stays bounded whatever the length: the channels go through in stretches of frames.
    static Outcome ShiftChannels(float factor, long frameSize, long oversampling, float sampleRate, unsigned channels,
                                 uint32_t length, const ChannelIo &io, unsigned threads = 0,
                                 Transform transform = Transform::Fftw);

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
