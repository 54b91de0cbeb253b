// Time stretch and pitch shift on private buffers.

#include "soundlib/edit/SampleStretch.h"

#include "soundlib/edit/PhaseVocoder.h"
#include "soundlib/edit/SampleOperations.h"
#include "soundlib/edit/SampleProcessing.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "soundlib/Sndfile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace SampleEdit
{

namespace
{
constexpr uint32_t kStretchBlock = 1024;

uint32_t ScaleSaturate(double value)
{
    const double rounded = std::round(value);
    if (!(rounded > 0.0))
        return 0;
    return rounded >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(rounded);
}

// Interleaved frames of the sample (or of a buffer in its format) to floats and back.
void FramesToFloat(const void *data, bool sixteenBit, std::size_t firstValue, std::size_t values, float *out)
{
    if (sixteenBit)
        ToFloat(static_cast<const int16_t *>(data) + firstValue, out, values);
    else
        ToFloat(static_cast<const int8_t *>(data) + firstValue, out, values);
}
void FramesFromFloat(const float *in, void *data, bool sixteenBit, std::size_t firstValue, std::size_t values)
{
    if (sixteenBit)
        FromFloat(in, static_cast<int16_t *>(data) + firstValue, values);
    else
        FromFloat(in, static_cast<int8_t *>(data) + firstValue, values);
}

struct Instance
{
    const SoundTouchApi &api;
    void *handle;
    ~Instance()
    {
        if (handle != nullptr)
            api.destroyInstance(handle);
    }
};
} // namespace

float PitchShiftFactor(float semitones)
{
    return semitones < 0 ? 1.0f + semitones / 24.0f : 1.0f + semitones / 12.0f;
}

StretchResult TimeStretch(const SoundTouchApi &api, const Sample &sample, MODTYPE type, uint32_t first, uint32_t end,
                          bool selection, float ratio, StretchParameters &parameters, const Progress &progress,
                          StretchedData &result)
{
    const uint32_t rate = sample.PlaybackRate(type);
    if (!sample.HasData() || ratio == 1.0f)
        return StretchResult::Nothing;
    if (ratio < 0.5f)
        return StretchResult::RatioTooLow;
    if (ratio > 2.0f)
        return StretchResult::RatioTooHigh;
    if (rate > 192000)
        return StretchResult::RateTooHigh;

    Instance instance{api, api.createInstance()};
    if (instance.handle == nullptr)
        return StretchResult::OutOfMemory;
    const unsigned channels = sample.ChannelCount();
    api.setSampleRate(instance.handle, rate);
    api.setChannels(instance.handle, channels);
    api.setTempoChange(instance.handle, 100.0f / ratio - 100.0f);
    const int settings[] = {SoundTouchSetting::SequenceMs, SoundTouchSetting::SeekWindowMs,
                            SoundTouchSetting::OverlapMs};
    const bool sequenceChosen = parameters.sequenceMs != 0;
    uint32_t *values[] = {&parameters.sequenceMs, &parameters.seekWindowMs, &parameters.overlapMs};
    const uint32_t limits[] = {StretchParameters::MaxSequenceMs, StretchParameters::MaxSeekWindowMs,
                               StretchParameters::MaxOverlapMs};
    for (int i = 0; i < 3; i++)
    {
        if (*values[i] != 0)
            api.setSetting(instance.handle, settings[i], int(std::min(*values[i], limits[i])));
        *values[i] = uint32_t(std::max(0, api.getSetting(instance.handle, settings[i])));
    }
    const int inSequence = api.getSetting(instance.handle, SoundTouchSetting::NominalInputSequence);
    const int outSequence = api.getSetting(instance.handle, SoundTouchSetting::NominalOutputSequence);

    end = std::min(end, sample.m_Length);
    if (!selection || first >= end)
    {
        first = 0;
        end = sample.m_Length;
    }
    const uint32_t count = end - first, rest = sample.m_Length - count;
    const auto toMs = [rate](double frames) { return uint32_t(std::lround(frames * 1000.0 / rate)); };
    // The library reports its own choice of sequence as 0; it puts out a sequence less its overlap at a time.
    parameters.usedSequenceMs = parameters.sequenceMs != 0
                                    ? parameters.sequenceMs
                                    : toMs(std::max(outSequence, 0) + parameters.overlapMs * rate / 1000.0);
    parameters.rangeMs = uint32_t(uint64_t(count) * 1000 / rate);
    if (uint64_t(parameters.overlapMs) * 4 > parameters.usedSequenceMs)
        return StretchResult::OverlapTooLong;
    // The library's own sequence follows the tempo and stays short; a chosen one may be seconds long.
    if (sequenceChosen && uint64_t(parameters.sequenceMs) * rate / 1000 * 4 > count)
        return StretchResult::SequenceTooLong;
    if (int64_t(count) < int64_t(inSequence) + 1 || std::ceil(double(count) * ratio) < double(outSequence) + 1)
        return StretchResult::TooShort;
    // The library looks for each sequence it puts out anywhere in its seek window: one longer than the range
    // would pick from what lies around it rather than stretch the range.
    const double seekFrames = double(parameters.seekWindowMs) * rate / 1000.0;
    if (seekFrames > count)
        return StretchResult::TooShort;
    const uint32_t k = ScaleSaturate(float(count) * ratio);
    const uint64_t newLength = uint64_t(rest) + k;
    if (newLength > Sample::MaxFrames)
        return StretchResult::OutOfMemory;
    const unsigned frameBytes = sample.GetBytesPerFrame();
    SampleBufferPtr buffer(Sample::AllocateBuffer(uint32_t(newLength), frameBytes));
    if (!buffer)
        return StretchResult::OutOfMemory;

    const auto *old = static_cast<const std::byte *>(sample.GetData());
    auto *bytes = static_cast<std::byte *>(buffer.get());
    std::memcpy(bytes, old, std::size_t(first) * frameBytes);
    std::memcpy(bytes + (std::size_t(first) + k) * frameBytes, old + std::size_t(end) * frameBytes,
                std::size_t(sample.m_Length - end) * frameBytes);

    // The library picks each sequence it puts out from a seek window ahead of where it stands, so what comes out
    // runs half a window ahead of the input; at the start it takes back at most one nominal input sequence of that
    // lead. With long windows the result would start inside the range and end in whatever follows it. Silence
    // before the range gives the library the lead it cannot take back, and what comes out of that (its first
    // sequence, and the lead at the ratio) is dropped.
    const double tempo = 1.0 / ratio;
    const double overlapFrames = double(parameters.overlapMs) * rate / 1000.0;
    const double lead = tempo * overlapFrames + seekFrames / 2.0;
    const double takenBack = std::min(lead, double(std::max(inSequence, 0)));
    const uint32_t dropped = uint32_t(std::max(outSequence, 0));
    // Within the first sequence kept, the sound runs at its own speed for the length of the overlap, where the rest
    // runs at the ratio: the silence before the range is that much shorter when shrinking, longer when stretching.
    const double overlapShift = (tempo - 1.0) * overlapFrames;
    const uint32_t preRoll = uint32_t(std::max(0L, std::lround(dropped * tempo + lead - takenBack - overlapShift)));

    const bool sixteenBit = (sample.m_Flags & SampleFlag::SixteenBit) != 0;
    std::vector<float> floats(std::size_t(kStretchBlock) * channels);
    uint32_t out = first, toDrop = dropped;
    auto receive = [&]
    {
        uint32_t available = api.numSamples(instance.handle);
        while (toDrop > 0 && available > 0)
        {
            floats.resize(std::size_t(kStretchBlock) * channels);
            const uint32_t got =
                api.receiveSamples(instance.handle, floats.data(), std::min({toDrop, available, kStretchBlock}));
            if (got == 0)
                return;
            toDrop -= std::min(got, toDrop);
            available = api.numSamples(instance.handle);
        }
        const uint32_t take = std::min(first + k - out, available);
        if (take == 0 || toDrop > 0)
            return;
        if (floats.size() < std::size_t(take) * channels)
            floats.resize(std::size_t(take) * channels);
        const uint32_t got = std::min(take, api.receiveSamples(instance.handle, floats.data(), take));
        FramesFromFloat(floats.data(), bytes, sixteenBit, std::size_t(out) * channels, std::size_t(got) * channels);
        out += got;
    };
    // Frames [position, position + frames) of the range, going on past its end as its mirror image (back and
    // forth): the library's last sequences reach past the range, and what they find there must sound like its
    // end, not like silence.
    auto put = [&](uint64_t position, uint32_t frames)
    {
        floats.resize(std::size_t(kStretchBlock) * channels);
        if (position + frames <= count)
        {
            FramesToFloat(old, sixteenBit, std::size_t(first + position) * channels, std::size_t(frames) * channels,
                          floats.data());
        }
        else
        {
            for (uint32_t i = 0; i < frames; i++)
            {
                const uint64_t r = (position + i) % (2 * uint64_t(count));
                const uint32_t frame = first + uint32_t(r < count ? r : 2 * uint64_t(count) - 1 - r);
                FramesToFloat(old, sixteenBit, std::size_t(frame) * channels, channels,
                              floats.data() + std::size_t(i) * channels);
            }
        }
        api.putSamples(instance.handle, floats.data(), frames);
        receive();
    };
    for (uint32_t silence = 0; silence < preRoll; silence += kStretchBlock)
    {
        const uint32_t frames = std::min(preRoll - silence, kStretchBlock);
        std::fill_n(floats.begin(), std::size_t(frames) * channels, 0.0f);
        api.putSamples(instance.handle, floats.data(), frames);
        receive();
    }
    for (uint32_t position = 0; position < count;)
    {
        const uint32_t frames = std::min(count - position, kStretchBlock);
        if (!progress(double(first + position + frames) / sample.m_Length))
            return StretchResult::Nothing;
        put(position, frames);
        position += frames;
    }
    // The library holds back about one seek window and one sequence of what it was given, and its own flush
    // pushes only a fixed amount of silence through. What follows the range is bounded by the windows, so a
    // library that never gives enough back cannot keep the loop going.
    const uint64_t windowFrames =
        (uint64_t(parameters.sequenceMs) + parameters.seekWindowMs + parameters.overlapMs) * rate / 1000;
    const uint64_t padLimit = 4 * (windowFrames + uint64_t(std::max(inSequence, 0)) + kStretchBlock);
    for (uint64_t padded = 0; out < first + k && padded < padLimit; padded += kStretchBlock)
    {
        if (!progress(1.0))
            return StretchResult::Nothing;
        put(count + padded, kStretchBlock);
    }
    api.flush(instance.handle);
    receive();
    api.clear(instance.handle);

    if (out == first)
        return StretchResult::TooShort;
    // Anything shorter than the ratio asks for would cut the end of the sound off: the sample stays as it was.
    if (out < first + k)
        return StretchResult::Incomplete;
    result.data = std::move(buffer);
    result.length = uint32_t(newLength);
    result.stretchedEnd = first + k;
    return StretchResult::Done;
}

void ApplyTimeStretch(Sample &sample, StretchedData &&result, float ratio, CSoundFile &song)
{
    const uint32_t loopStart = ScaleSaturate(float(sample.m_LoopStart) * ratio),
                   loopEnd = ScaleSaturate(float(sample.m_LoopEnd) * ratio);
    const uint32_t sustainStart = ScaleSaturate(float(sample.m_SustainStart) * ratio),
                   sustainEnd = ScaleSaturate(float(sample.m_SustainEnd) * ratio);
    const bool loop = (sample.m_Flags & SampleFlag::Loop) != 0, pingPong = (sample.m_Flags & SampleFlag::PingPongLoop) != 0;
    const bool sustain = (sample.m_Flags & SampleFlag::SustainLoop) != 0,
               sustainPingPong = (sample.m_Flags & SampleFlag::PingPongSustain) != 0;
    // The stretched data and their loops in one hold, so that a note struck in between never meets the new buffer
    // with the old loops.
    SwapData(
        sample, result.data.release(), result.length, sample.m_Flags, song,
        [&]
        {
            sample.SetLoopPoints(loopStart, loopEnd, loop, pingPong, song.m_CompatFlags);
            sample.SetSustainLoopPoints(sustainStart, sustainEnd, sustain, sustainPingPong, song.m_CompatFlags);
            RefreshChannelLoops(sample, song);
        },
        true);
}

StretchResult PitchShift(const Sample &sample, MODTYPE type, float factor, int qualityItem, int fftItem,
                         const Progress &progress, SampleBufferPtr &result)
{
    if (!sample.HasData() || factor < 0.5f || factor > 2.0f)
        return StretchResult::Nothing;
    const long oversampling = std::max(qualityItem, 0) + 4;
    long frameSize = 1L << std::clamp(fftItem + 8, 1, 20);
    while (frameSize > PhaseVocoder::MaxFrameSize)
        frameSize /= 2;
    const float rate = float(sample.PlaybackRate(type));
    const uint32_t length = sample.m_Length;
    const unsigned channels = sample.ChannelCount();
    const bool sixteenBit = (sample.m_Flags & SampleFlag::SixteenBit) != 0;

    SampleBufferPtr buffer(Sample::AllocateBuffer(length, sample.GetBytesPerFrame()));
    if (!buffer)
        return StretchResult::OutOfMemory;
    // The workers see only the shifter's own buffers: the sample is read and the new buffer written here, on the
    // calling thread, between their turns.
    PhaseVocoder::ChannelIo io;
    io.read = [&](unsigned channel, uint32_t first, uint32_t count, float *out)
    { ChannelToFloat(sample, channel, first, count, out); };
    io.write = [&](unsigned channel, uint32_t first, uint32_t count, const float *in)
    { ChannelFromFloat(buffer.get(), sixteenBit, channels, channel, first, count, in); };
    io.progress = [&](double done) { return progress(done); };
    switch (PhaseVocoder::ShiftChannels(factor, frameSize, oversampling, rate, channels, length, io))
    {
    case PhaseVocoder::Outcome::Done:
        break;
    case PhaseVocoder::Outcome::Stopped:
        return StretchResult::Nothing;
    case PhaseVocoder::Outcome::OutOfMemory:
        return StretchResult::OutOfMemory;
    }
    result = std::move(buffer);
    return StretchResult::Done;
}

} // namespace SampleEdit
