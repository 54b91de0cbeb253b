// Value operations of a playing sample: inversion, loop cross-fade, mono / stereo conversion.

#include "soundlib/edit/SampleOperations.h"

#include "soundlib/model/AudioCriticalSection.h"
#include "soundlib/edit/SampleEditDetail.h"
#include "soundlib/Sndfile.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <type_traits>

namespace SampleEdit
{

using Detail::WithValues;

// Complementing maps 5 to -6 and -128 to 127, so unlike negation it can't overflow. It works on
// any buffer in the sample's format and takes no lock.
void InvertData(const Sample &sample, void *data, uint32_t first, uint32_t end)
{
    const FrameRange range = ResolveRange(sample, first, end);
    const unsigned channels = sample.ChannelCount();
    Detail::WithValuesOf(sample, data,
                         [&](auto *values)
                         {
                             auto *begin = values + std::size_t(range.first) * channels;
                             auto *stop = values + std::size_t(range.end) * channels;
                             // An empty range makes the two pointers equal and nothing is written.
                             for (auto *v = begin; v != stop; v++)
                             {
                                 *v = static_cast<std::remove_pointer_t<decltype(v)>>(~*v);
                             }
                         });
}

EditResult Invert(Sample &sample, uint32_t first, uint32_t end, CSoundFile &song)
{
    if (!sample.HasData())
    {
        return false;
    }
    // The data check above leaves lack of memory as the only reason for a null copy.
    void *copy = CopyData(sample);
    if (copy == nullptr)
    {
        return EditResult::NoMemory;
    }
    InvertData(sample, copy, first, end);
    // The swap moves playing voices to the inverted copy in one step, so none reads a partly
    // inverted range.
    SwapData(sample, copy, sample.m_Length, sample.m_Flags, song);
    return true;
}

namespace
{

// Weight (i / n)^x; x = 1 is by far the common case and needs no pow.
struct FadeWeight
{
    double exponent;
    // Since i runs from 0 to n - 1, the weight starts at 0 and stops just short of 1. Callers pass
    // n - i for the opposite weight, which starts at exactly 1.
    double operator()(std::size_t i, std::size_t n) const
    {
        const double ratio = double(i) / double(n);
        return exponent == 1.0 ? ratio : std::pow(ratio, exponent);
    }
};

// Positions and count are in values, not frames, so stereo callers multiply by the channel count.
// The loop start must be at least count, or the source would begin before the buffer.
template <typename T>
void FadeIntoLoopEnd(T *values, std::size_t loopStart, std::size_t loopEnd, std::size_t count, FadeWeight weight)
{
    T *dest = values + loopEnd - count;
    const T *source = values + loopStart - count;
    for (std::size_t i = 0; i < count; i++)
    {
        // With a count of 4 and linear weights, the first value is all loop end and the last is
        // three quarters of the audio before the loop start. The wrap to the loop start then
        // continues the sound that originally led up to it.
        const double mixed = weight(i, count) * source[i] + weight(count - i, count) * dest[i];
        dest[i] = Detail::TruncateSaturate<T>(mixed);
    }
}

// The reverse blend, for a voice that leaves the loop and plays on. It opens with the audio of the
// loop start, which is what would have followed the wrap, and returns to the sample's own frames
// by the end of the count.
template <typename T>
void FadeAfterLoopEnd(T *values, std::size_t loopStart, std::size_t loopEnd, std::size_t count, FadeWeight weight)
{
    T *dest = values + loopEnd;
    const T *source = values + loopStart;
    for (std::size_t i = 0; i < count; i++)
    {
        const double mixed = weight(i, count) * dest[i] + weight(count - i, count) * source[i];
        dest[i] = Detail::TruncateSaturate<T>(mixed);
    }
}

} // namespace

EditResult CrossfadeLoop(Sample &sample, uint32_t fadeLength, int fadeLaw, bool afterLoopEnd, bool useSustainLoop,
                         CSoundFile &song)
{
    if (!sample.HasData())
    {
        return false;
    }
    const uint32_t start = useSustainLoop ? sample.m_SustainStart : sample.m_LoopStart;
    const uint32_t end = useSustainLoop ? sample.m_SustainEnd : sample.m_LoopEnd;
    // The start must lie at least the fade length into the sample, because that many frames before
    // it are read. As the end is beyond the start, the faded frames before the loop end also lie
    // inside the buffer.
    if (!(start < end && end <= sample.m_Length && start >= fadeLength))
    {
        return false;
    }
    // The fade law lowers the exponent from 1: a law of 50000 gives 0.75. Exponents below 1 make
    // the two weights add up to more than 1 in the middle, about 1.41 for the square root, so the
    // mixed values need saturating.
    const FadeWeight weight{1.0 - fadeLaw * 0.000005};
    const std::size_t channels = sample.ChannelCount();
    // The second fade can't run past the sample. With 1000 frames, a loop end of 950 and a fade of
    // 100, just 50 frames are faded, which is 100 values in stereo.
    const std::size_t afterCount = std::min(fadeLength, sample.m_Length - end) * channels;

    return Detail::EditCopy(
        sample, song,
        [&](auto *values)
        {
            if (fadeLength > 0)
            {
                FadeIntoLoopEnd(values, start * channels, end * channels, fadeLength * channels, weight);
            }
            if (afterLoopEnd && afterCount > 0)
            {
                FadeAfterLoopEnd(values, start * channels, end * channels, afterCount, weight);
            }
        },
        [&]
        {
            // Clamping precedes the refresh so that the voices receive the corrected bounds.
            sample.ClampLoops();
            RefreshChannelLoops(sample, song);
        });
}

EditResult MixDownToMono(Sample &sample, CSoundFile &song, int mode)
{
    if (!sample.HasData() || !(sample.m_Flags & SampleFlag::Stereo))
    {
        return false;
    }
    const std::size_t length = sample.m_Length;
    // The same number of frames at half the bytes each.
    void *buffer = Sample::AllocateBuffer(sample.m_Length, sample.GetBytesPerFrame() / 2);
    if (buffer == nullptr)
    {
        return EditResult::NoMemory;
    }
    // Built beside the song; the player goes on with the stereo data until the swap.
    WithValues(sample,
               [&](auto *values)
               {
                   // The new buffer takes the value type of the source, so the bit depth is
                   // unchanged.
                   auto *mono = static_cast<decltype(values)>(buffer);
                   if (mode == 0)
                   {
                       for (std::size_t i = 0; i < length; i++)
                       {
                           // The sum is made in int so that two loud values can't overflow. Adding
                           // 1 before the shift rounds halves upward: 3 and 4 give 4, while -3 and
                           // -4 give -3.
                           mono[i] = static_cast<std::remove_pointer_t<decltype(values)>>(
                               (int(values[2 * i]) + int(values[2 * i + 1]) + 1) >> 1);
                       }
                   }
                   else
                   {
                       const std::size_t channel = (mode == 1 || mode == 3) ? 0 : 1;
                       for (std::size_t i = 0; i < length; i++)
                       {
                           mono[i] = values[2 * i + channel];
                       }
                   }
               });
    // Dropping the stereo bit here makes SwapData clear it in the sample and its voices together
    // with the new buffer. Done separately, a voice could step through mono data two values at a
    // time.
    SwapData(sample, buffer, sample.m_Length, sample.m_Flags & ~SampleFlag::Stereo, song);
    return true;
}

EditResult DuplicateToStereo(Sample &sample, CSoundFile &song)
{
    // A sample that is already stereo counts as unchanged, which is a different result from
    // running out of memory.
    if (!sample.HasData() || (sample.m_Flags & SampleFlag::Stereo))
    {
        return false;
    }
    const uint32_t length = sample.m_Length;
    void *buffer = Sample::AllocateBuffer(length, sample.GetBytesPerFrame() * 2);
    if (buffer == nullptr)
    {
        return EditResult::NoMemory;
    }
    // Reading the old buffer while the mixer reads it too is safe; only the swap needs the lock.
    WithValues(sample,
               [&](auto *values)
               {
                   auto *stereo = static_cast<decltype(values)>(buffer);
                   for (std::size_t i = 0; i < length; i++)
                   {
                       // Mono values 7 and 9 become 7, 7, 9, 9, as the channels are interleaved
                       // frame by frame.
                       stereo[2 * i] = stereo[2 * i + 1] = values[i];
                   }
               });
    // Length and loop points count frames, not values, so they stay valid and no callback is
    // needed.
    SwapData(sample, buffer, length, sample.m_Flags | SampleFlag::Stereo, song);
    return true;
}

} // namespace SampleEdit
