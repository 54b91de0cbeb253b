// Gain edits: amplification along fade curves, range analysis, DC offset removal with normalisation.

#include "soundlib/edit/SampleEdit.h"

#include "soundlib/model/AudioCriticalSection.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/edit/SampleEditDetail.h"
#include "soundlib/Sndfile.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <type_traits>

namespace SampleEdit
{

using Detail::RoundSaturate;
using Detail::WithValues;

namespace
{

// The curves as function objects, so that the amplification loop is instantiated per curve and calls none
// of them indirectly.
struct LinearCurve
{
    double operator()(double x) const { return x; }
};
struct SquareCurve
{
    double operator()(double x) const { return x * x; }
};
struct SquareRootCurve
{
    double operator()(double x) const { return std::sqrt(x); }
};
struct LogCurve
{
    // The argument of the logarithm runs from 1 to 100, so its result runs from 0 to 2 and halving
    // brings it to 0..1. The curve rises steeply at first: x = 0.5 already gives about 0.85.
    double operator()(double x) const { return std::log10(99.0 * x + 1.0) / 2.0; }
};
struct QuarterSineCurve
{
    double operator()(double x) const { return std::sin(x * std::numbers::pi / 2.0); }
};
struct RaisedCosineCurve
{
    // The angle runs from pi to two pi, so the cosine climbs from -1 to 1; x = 0.5 gives exactly
    // the middle, 0.5, and both ends are flat.
    double operator()(double x) const { return (std::cos((x + 1.0) * std::numbers::pi) + 1.0) / 2.0; }
};

// Gives each curve type an ordinary function address, which GetFadeCurve can hand out as a
// pointer.
template <typename Curve>
double CallCurve(double x)
{
    return Curve{}(x);
}

// Each case passes a different type, so fn must be generic; numbers outside 1..5 fall to the
// linear curve.
template <typename Fn>
void WithCurve(int curve, Fn &&fn)
{
    switch (curve)
    {
    case 1:
        return fn(SquareCurve{});
    case 2:
        return fn(SquareRootCurve{});
    case 3:
        return fn(LogCurve{});
    case 4:
        return fn(QuarterSineCurve{});
    case 5:
        return fn(RaisedCosineCurve{});
    default:
        return fn(LinearCurve{});
    }
}

// Here count is in single values, all channels together, not in frames.
template <typename T, typename Curve>
void AmplifyValues(T *values, std::size_t count, Curve curve, bool curveAtStart, double startGain, double endGain)
{
    // With no span to shape, the curve is applied to the gain itself: 0.5 along the square curve
    // multiplies by 0.25.
    if (startGain == endGain)
    {
        const double gain = curve(startGain);
        for (std::size_t i = 0; i < count; i++)
        {
            values[i] = RoundSaturate<T>(values[i] * gain);
        }
        return;
    }
    const double n = double(count);
    if (curveAtStart)
    {
        const double span = endGain - startGain;
        for (std::size_t i = 0; i < count; i++)
        {
            // The position stops one step short of 1, so endGain itself is not reached. Four
            // values from 0 to 1 along the square curve get the gains 0, 1/16, 1/4 and 9/16.
            values[i] = RoundSaturate<T>(values[i] * (startGain + curve(double(i) / n) * span));
        }
    }
    else
    {
        const double span = startGain - endGain;
        for (std::size_t i = 0; i < count; i++)
        {
            // The curve is read backwards from the end, hence the reversed span. The first value
            // gets startGain, as the curves map 1 to 1; four values from 1 to 0 along the square
            // curve get 1, 9/16, 1/4 and 1/16.
            values[i] = RoundSaturate<T>(values[i] * (endGain + curve(double(count - i) / n) * span));
        }
    }
}

template <typename T>
RangeAnalysis Analyze(const T *values, std::size_t count)
{
    // Keeps the mean below from dividing by zero.
    if (count == 0)
    {
        return {};
    }
    // Integer sums are exact and equal to the sum of the scaled values, which double holds exactly here.
    int lowest = std::numeric_limits<T>::max(), highest = std::numeric_limits<T>::min();
    int64_t sum = 0;
    for (std::size_t i = 0; i < count; i++)
    {
        lowest = std::min<int>(lowest, values[i]);
        highest = std::max<int>(highest, values[i]);
        sum += values[i];
    }
    const double scale = 1.0 / Detail::FullScale<T>;
    // The offset is the negated mean, ready to be added: the 8-bit values 10 and 30 average 20,
    // which gives -20 / 128 = -0.15625.
    return {highest * scale, lowest * scale, -(double(sum) * scale) / double(count)};
}

// Offset and peak are in units of full scale, as Analyze returns them.
template <typename T>
void RemoveOffset(T *values, std::size_t count, double offset, double peak)
{
    const double shift = offset * Detail::FullScale<T>;
    if (!(peak > 0.0))
    {
        // A constant signal: without its offset it is silence, and there is nothing to normalise.
        for (std::size_t i = 0; i < count; i++)
        {
            values[i] = RoundSaturate<T>(values[i] + shift);
        }
        return;
    }
    const double scaledShift = shift / peak;
    for (std::size_t i = 0; i < count; i++)
    {
        // Same as (value + shift) / peak. For 8-bit 10 and 30 the shift is -20 and the peak 10 /
        // 128, so they become -128 and 128; the latter saturates to 127.
        values[i] = RoundSaturate<T>(values[i] / peak + scaledShift);
    }
}

} // namespace

FadeCurveFunction GetFadeCurve(int curve)
{
    FadeCurveFunction function = nullptr;
    // Only the type of c matters; the default case ensures that the pointer is set.
    WithCurve(curve, [&](auto c) { function = &CallCurve<decltype(c)>; });
    return function;
}

EditResult Amplify(Sample &sample, uint32_t first, uint32_t end, bool curveAtStart, int curve, CSoundFile &song,
                   double startGain, double endGain)
{
    if (!sample.HasData())
    {
        return false;
    }
    const FrameRange range = first == end ? FrameRange{0, sample.m_Length} : ResolveRange(sample, first, end);
    if (range.Count() < 2)
    {
        return false;
    }
    const std::size_t channels = sample.ChannelCount();
    const std::size_t count = std::size_t(range.Count()) * channels;

    return Detail::EditCopy(sample, song,
                            [&](auto *values)
                            {
                                WithCurve(curve,
                                          [&](auto curveFunction) {
                                              AmplifyValues(values + range.first * channels, count, curveFunction,
                                                            curveAtStart, startGain, endGain);
                                          });
                            });
}

RangeAnalysis AnalyzeRange16(const int16_t *values, std::size_t count)
{
    return Analyze(values, count);
}

RangeAnalysis AnalyzeRange8(const int8_t *values, std::size_t count)
{
    return Analyze(values, count);
}

double RemoveDCOffset(Sample &sample, uint32_t first, uint32_t end, CSoundFile &song, EditResult *result)
{
    // Set first, so that the early returns below report an unchanged sample.
    if (result != nullptr)
    {
        *result = EditResult::Unchanged;
    }
    if (!sample.HasData())
    {
        return 0.0;
    }
    end = std::min(end, sample.m_Length);
    // An empty or reversed range, or one starting beyond the data, means the whole sample.
    if (first >= end)
    {
        first = 0;
        end = sample.m_Length;
    }
    const std::size_t channels = sample.ChannelCount();
    const std::size_t begin = std::size_t(first) * channels;
    const std::size_t count = std::size_t(end - first) * channels;
    const bool sixteenBit = (sample.m_Flags & SampleFlag::SixteenBit) != 0;
    const RangeAnalysis analysis = sixteenBit ? AnalyzeRange16(sample.GetSample16() + begin, count)
                                              : AnalyzeRange8(sample.GetSample8() + begin, count);
    const double fullScale = sixteenBit ? 32768.0 : 128.0;
    // The cast truncates, so a mean less than one step of the sample format away from zero counts
    // as no offset, and the range is not normalised either.
    if (static_cast<int64_t>(analysis.offset * fullScale) == 0)
    {
        return 0.0;
    }
    // The larger distance from zero after the shift: extremes 0.5 and -0.1 with offset -0.1 give
    // 0.4 and 0.2, so 0.4.
    const double peak = std::max(analysis.maximum + analysis.offset, -(analysis.minimum + analysis.offset));

    const bool wholeSample = first == 0 && end == sample.m_Length;
    const EditResult done = Detail::EditCopy(
        sample, song, [&](auto *values) { RemoveOffset(values + begin, count, analysis.offset, peak); },
        [&]
        {
            // Runs together with the swap, so the louder data and the lowered volume take effect
            // at once. A partial range is left out because the global volume applies to the whole
            // sample.
            if (wholeSample && peak > 0.0 && (song.GetType() & (MOD_TYPE_IT | MOD_TYPE_NATIVE)))
            {
                // The data now peaks at full scale; the global volume brings the loudness back to where it was.
                const double volume = std::round(sample.m_GlobalVolume * peak);
                // The shift can push the peak above 1, which would raise the volume past its limit
                // of 64.
                sample.m_GlobalVolume = uint16_t(std::clamp(volume, 0.0, 64.0));
                for (PlaybackChannel &voice : song.m_PlayState.channels)
                {
                    if (voice.sample == &sample)
                    {
                        // Voices hold their own combined volume, so those playing this sample need
                        // it worked out again.
                        voice.instrumentVolume =
                            voice.instrument != nullptr
                                ? int32_t(sample.m_GlobalVolume * voice.instrument->m_GlobalVolume / 64)
                                : sample.m_GlobalVolume;
                    }
                }
            }
        });
    if (result != nullptr)
    {
        *result = done;
    }
    return done ? analysis.offset : 0.0;
}

} // namespace SampleEdit
