// The sample tuner's analysis (a histogram of self-differences per pitch class) and the rate change.

#include "soundlib/edit/Autotune.h"

#include "platform/SignalStack.h"
#include "soundlib/model/AudioCriticalSection.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <system_error>
#include <thread>

namespace
{
// The range holds 2304 candidates in steps of 1/32 semitone, six times the 384 bins, so every bin
// gathers exactly six sums and the bins can be compared without dividing.
constexpr int kFirstCandidate = 768; // 32 x MIDI note 24
constexpr int kLastCandidate = 3071; // just below MIDI note 96

// Rounds and clamps, because converting a double outside the range of uint32_t is undefined. The
// negated test also sends NaN to lowest.
uint32_t RoundToUint32(double value, uint32_t lowest)
{
    const double rounded = std::round(value);
    if (!(rounded >= 1.0))
    {
        return lowest;
    }
    if (rounded >= 4294967295.0)
    {
        return 4294967295u;
    }
    return uint32_t(rounded);
}

// The sum of squared differences over whole blocks of eight positions; the values are at 8-bit precision, so a
// block's sum fits 32 bits.
uint64_t Difference(const int16_t *x, std::size_t blocks, uint32_t period)
{
    uint64_t total = 0;
    for (std::size_t b = 0; b < blocks; b++)
    {
        uint32_t partial = 0;
        for (std::size_t k = b * 8; k < b * 8 + 8; k++)
        {
            const int32_t d = int32_t(x[k]) - int32_t(x[k + period]);
            partial += uint32_t(d * d);
        }
        total += partial;
    }
    return total;
}
} // namespace

// The period in frames of the lowest candidate, which lies 3.75 octaves under the reference
// (2^3.75 is 13.4543). At 44100 Hz and a reference of 440 this gives 1348.
uint32_t Autotune::HistoryLength(double pitchReference) const
{
    const double rate = m_Sample.PlaybackRate(m_Type);
    return RoundToUint32(13.454342644059434 / pitchReference * rate, 1);
}

// Fills m_Buffer with a mono, 8-bit rendering of the selection, else the sustain loop, else the
// normal loop, else the whole sample, repeated until the buffer is full.
bool Autotune::PrepareSample(uint32_t historyLength)
{
    const Sample &s = m_Sample;
    uint32_t start = 0, length = s.m_Length, loopStart = 0;
    if (m_SelectionEnd >= 2)
    {
        start = m_SelectionStart;
        length = std::min(m_SelectionEnd, s.m_Length) - std::min(m_SelectionStart, m_SelectionEnd);
    }
    else if ((s.m_Flags & SampleFlag::SustainLoop) && s.m_SustainEnd >= s.m_SustainStart + 2 &&
             s.m_SustainEnd <= s.m_Length)
    {
        length = s.m_SustainEnd;
        loopStart = s.m_SustainStart;
    }
    else if ((s.m_Flags & SampleFlag::Loop) && s.m_LoopEnd >= s.m_LoopStart + 2 && s.m_LoopEnd <= s.m_Length)
    {
        length = s.m_LoopEnd;
        loopStart = s.m_LoopStart;
    }
    if (length == 0 || start >= s.m_Length)
    {
        return false;
    }
    // One second of positions, or the whole range if that is longer, plus the history that the
    // shifted reads need, rounded up to a multiple of eight. The sum is made in 64 bits so that it
    // cannot wrap.
    const uint64_t wanted = (uint64_t(historyLength) + std::max(length, s.PlaybackRate(m_Type)) + 7) & ~uint64_t(7);
    // A history of a few seconds is what a sane rate and reference give; more than this is not a tuning job.
    if (wanted > (uint64_t(1) << 28))
    {
        return false;
    }
    try
    {
        m_Buffer.assign(std::size_t(wanted), 0);
    }
    catch (const std::bad_alloc &)
    {
        return false;
    }
    const unsigned channels = s.ChannelCount();
    const bool sixteenBit = (s.m_Flags & SampleFlag::SixteenBit) != 0;
    uint32_t position = 0;
    for (int16_t &value : m_Buffer)
    {
        const std::size_t frame = std::size_t(start) + position;
        int sum = 0;
        for (unsigned c = 0; c < channels; c++)
        {
            sum += sixteenBit ? (s.GetSample16()[frame * channels + c] >> 8) : s.GetSample8()[frame * channels + c];
        }
        // The cast keeps the division signed; with an unsigned divisor a negative sum would turn
        // into a huge positive one.
        value = int16_t(sum / int(channels));
        if (++position >= length)
        {
            // Frames before a loop are used once, then only the loop repeats. Without a loop,
            // loopStart is 0 and the whole range repeats.
            position = loopStart;
        }
    }
    return true;
}

std::vector<uint64_t> Autotune::Histogram(double pitchReference, unsigned workers)
{
    if (!m_Sample.HasData() || m_Sample.m_Length < 2 || !(pitchReference > 0.0))
    {
        return {};
    }
    const uint32_t history = HistoryLength(pitchReference);
    if (!PrepareSample(history))
    {
        return {};
    }
    const double rate = m_Sample.PlaybackRate(m_Type);
    // Whole blocks only, so the highest index read, blocks * 8 - 1 + history, stays inside the
    // buffer.
    const std::size_t blocks = (m_Buffer.size() - history) / 8;
    const int16_t *x = m_Buffer.data();

    auto sumRange = [&](int from, int to, std::vector<uint64_t> &bins)
    {
        for (int e = from; e < to; e++)
        {
            // Candidate 2208 (MIDI note 69) gives 2208 / 384 - 5.75 = 0, the reference itself; 384
            // candidates more double the frequency and land in the same bin.
            const double frequency = pitchReference * std::pow(2.0, e / 384.0 - 5.75);
            // A period beyond the history would read past the buffer; the history is the longest one there is.
            const uint32_t period = std::min(RoundToUint32(rate / frequency, 1), history);
            bins[e % HistogramBins] += Difference(x, blocks, period);
        }
    };

    const int candidates = kLastCandidate - kFirstCandidate + 1;
    if (workers == 0)
    {
        workers = std::max(1u, std::thread::hardware_concurrency());
    }
    workers = std::min<unsigned>(workers, unsigned(candidates));
    std::vector<std::vector<uint64_t>> partial(workers, std::vector<uint64_t>(HistogramBins, 0));
    {
        // Leaving this scope joins the threads, so every partial histogram is complete before the
        // merge below reads it. Each thread writes only its own, which needs no lock.
        std::vector<std::jthread> threads;
        try
        {
            for (unsigned w = 1; w < workers; w++)
            {
                // Neighbouring shares compute their common border with the same formula, so no
                // candidate is skipped or counted twice: with 5 workers the first borders are 460
                // and 921.
                const int from = kFirstCandidate + int(candidates * uint64_t(w) / workers);
                const int to = kFirstCandidate + int(candidates * uint64_t(w + 1) / workers);
                threads.emplace_back(
                    [&, from, to, w]
                    {
                        zik::EnsureAlternateSignalStack();
                        sumRange(from, to, partial[w]);
                    });
            }
        }
        catch (const std::system_error &)
        {
            // No more threads: the calling thread takes what was not handed out.
            for (std::jthread &thread : threads)
            {
                thread.join();
            }
            threads.clear();
            // The shares already summed are dropped and the whole range is summed here, which
            // gives the same totals.
            partial[0].assign(HistogramBins, 0);
            sumRange(kFirstCandidate, kLastCandidate + 1, partial[0]);
            return partial[0];
        }
        sumRange(kFirstCandidate, kFirstCandidate + int(candidates / uint64_t(workers)), partial[0]);
    }
    for (unsigned w = 1; w < workers; w++)
    {
        for (int i = 0; i < HistogramBins; i++)
        {
            partial[0][i] += partial[w][i];
        }
    }
    return partial[0];
}

int Autotune::DetectedBin(const std::vector<uint64_t> &h)
{
    // The bins form a circle. The second modulo lifts negative indices, so -4 reads bin 380.
    auto at = [&](int i) { return h[std::size_t((i % HistogramBins + HistogramBins) % HistogramBins)]; };
    int best = 0;
    uint64_t bestValue = 0;
    for (int i = 0; i < HistogramBins; i++)
    {
        uint64_t a = at(i) / 2 + (at(i - 4) + at(i + 4)) / 2;
        a = a / 2 + (at(i - 3) + at(i + 3)) / 2;
        a = a / 2 + (at(i - 2) + at(i + 2)) / 2;
        a = a / 2 + (at(i - 1) + at(i + 1)) / 2;
        // The neighbours at distance 1, 2, 3 and 4 end up weighted by about 1/4, 1/8, 1/16 and
        // 1/32 of the bin itself.
        const uint64_t smoothed = a / 2 + at(i);
        if (i == 0 || smoothed < bestValue)
        {
            best = i;
            bestValue = smoothed;
        }
    }
    return best;
}

double Autotune::ShiftToTarget(int bin, int targetNote)
{
    // Targets from 6 up count as the note below C: with target 9, s is -3, and bin 350 becomes
    // -34, so the shift is -1.0625 + 3 = 1.9375 semitones.
    const int s = targetNote < 6 ? targetNote : targetNote - 12;
    const int c = (bin - 32 * s < 192) ? bin : bin - 384;
    return c / 32.0 - s;
}

bool Autotune::Apply(int targetNote, double pitchReference)
{
    const std::vector<uint64_t> histogram = Histogram(pitchReference);
    if (histogram.empty())
    {
        return false;
    }
    const double rate = m_Sample.PlaybackRate(m_Type);
    const double shift = ShiftToTarget(DetectedBin(histogram), targetNote);
    // A positive shift means the sample sounds above the target, so the rate goes down. The
    // reference cancels here; it takes effect through the histogram.
    const double newRate = std::round((rate * pitchReference) / (std::pow(2.0, shift / 12.0) * pitchReference));
    // Taken only after the long analysis, so the lock covers just the changes to the sample.
    AudioCriticalSection lock;
    m_Sample.m_C5Rate = newRate >= 4294967295.0 ? 4294967295u : (newRate <= 0.0 ? 0u : uint32_t(newRate));
    if (m_Type & (MOD_TYPE_MOD | MOD_TYPE_XM))
    {
        // Runs after the new rate is stored; the transpose of a MOD sample is zeroed last so that
        // nothing overwrites it.
        m_Sample.FrequencyToTranspose();
        if (m_Type & MOD_TYPE_MOD)
        {
            m_Sample.m_Transpose = 0;
        }
    }
    return true;
}
