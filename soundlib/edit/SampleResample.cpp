// Resampling: the mixer's loops on a private voice, or libsoxr for the high-quality mode.

#include "soundlib/edit/SampleResample.h"

#include "soundlib/edit/SampleOperations.h"
#include "soundlib/engine/PlayState.h"
#include "soundlib/mixer/MixLoops.h"
#include "soundlib/mixer/Resampler.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "soundlib/Sndfile.h"

#include <soxr.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace SampleEdit
{

namespace
{

constexpr uint32_t kMixBlock = 512;
// libsoxr is fed at most this many frames per call, so that its buffers stay bounded for long samples.
constexpr uint32_t kMaxSoxrBlock = 1u << 20;

template <typename T>
T LimitMixed(int32_t mixed)
{
    // The mix bus holds 16-bit values times 256; 8-bit data enters it at 16-bit scale.
    const int64_t value = sizeof(T) == 2 ? (int64_t(mixed) + 128) >> 8 : (int64_t(mixed) + 32768) >> 16;
    return static_cast<T>(std::clamp<int64_t>(value, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

// Runs a voice over the data as the player would, one block at a time, and takes each channel back from the bus.
bool MixerResample(const Sample &sample, uint32_t first, uint32_t count, uint32_t oldRate, uint32_t newRate,
                   uint8_t mode, const Resampler &resampler, void *out, const Progress &progress)
{
    PlaybackChannel voice{};
    voice.amigaState.Init(48000);
    voice.sampleData = sample.GetData();
    voice.position = int64_t(first) << 32;
    voice.increment = int64_t((uint64_t(oldRate) << 32) / newRate);
    voice.volumeLeft = voice.volumeRight = 256;
    voice.length = sample.m_Length;
    voice.sample = &sample;
    const bool sixteenBit = (sample.m_Flags & SampleFlag::SixteenBit) != 0;
    const bool stereo = (sample.m_Flags & SampleFlag::Stereo) != 0;
    voice.flags = (sixteenBit ? ChannelFlag::Sample16Bit : 0) | (stereo ? ChannelFlag::Stereo : 0);
    const uint32_t index = ResamplingSlot(mode) + (sixteenBit ? MixIndex::SixteenBit : 0) +
                           (stereo ? MixIndex::Stereo : 0);
    const MixFunction mix = GetMixFunctionTable()[index];
    const unsigned channels = sample.ChannelCount();
    std::array<int32_t, kMixBlock * 2> bus;
    for (uint32_t done = 0; done < count;)
    {
        if ((done & 0xFFFFF) == 0 && !progress(double(done) / count))
        {
            return false;
        }
        const uint32_t frames = std::min(kMixBlock, count - done);
        bus.fill(0);
        mix(voice, resampler, bus.data(), frames);
        const std::size_t base = (std::size_t(first) + done) * channels;
        for (uint32_t i = 0; i < frames; i++)
        {
            for (unsigned c = 0; c < channels; c++)
            {
                if (sixteenBit)
                {
                    static_cast<int16_t *>(out)[base + std::size_t(i) * channels + c] =
                        LimitMixed<int16_t>(bus[2 * i + c]);
                }
                else
                {
                    static_cast<int8_t *>(out)[base + std::size_t(i) * channels + c] =
                        LimitMixed<int8_t>(bus[2 * i + c]);
                }
            }
        }
        done += frames;
    }
    return true;
}

double ValueAt(const Sample &sample, uint32_t frame, unsigned channel)
{
    const std::size_t index = std::size_t(frame) * sample.ChannelCount() + channel;
    if (sample.m_Flags & SampleFlag::SixteenBit)
    {
        return sample.GetSample16()[index] / 32768.0;
    }
    return sample.GetSample8()[index] / 128.0;
}

struct SoxrDeleter
{
    void operator()(soxr *resampler) const { soxr_delete(resampler); }
};

// One channel through libsoxr. The filter needs signal on both sides of the range: a second of the first value
// before it (whose output is dropped, which also takes the filter's settling away) and the last value after it
// for as long as output is missing.
bool SoxrChannel(const Sample &sample, unsigned channel, uint32_t first, uint32_t end, uint32_t count,
                 uint32_t oldRate, uint32_t newRate, void *out, std::vector<double> &in, std::vector<double> &buffer,
                 const Progress &progress, double progressBase, double progressShare)
{
    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
    std::unique_ptr<soxr, SoxrDeleter> resampler(
        soxr_create(double(oldRate), double(newRate), 1, &error, &io, &quality, nullptr));
    if (error != nullptr || !resampler)
    {
        return false;
    }
    const uint32_t block = uint32_t(in.size());
    const double head = ValueAt(sample, first, channel), tail = ValueAt(sample, end - 1, channel);
    const bool sixteenBit = (sample.m_Flags & SampleFlag::SixteenBit) != 0;
    const unsigned channels = sample.ChannelCount();

    uint64_t skip = newRate; // the pre-roll's output
    uint64_t preRoll = oldRate;
    uint32_t position = first, written = 0;
    uint64_t idleRounds = 0;
    while (written < count)
    {
        if (!progress(progressBase + progressShare * written / count))
        {
            return false;
        }
        uint32_t frames = 0;
        if (preRoll > 0)
        {
            frames = uint32_t(std::min<uint64_t>(preRoll, block));
            std::fill_n(in.begin(), frames, head);
            preRoll -= frames;
        }
        else if (position < end)
        {
            frames = std::min(block, end - position);
            for (uint32_t i = 0; i < frames; i++)
            {
                in[i] = ValueAt(sample, position + i, channel);
            }
            position += frames;
        }
        else
        {
            frames = block;
            std::fill_n(in.begin(), frames, tail);
            // The tail only flushes the filter; a filter that gives nothing for it any more would loop forever.
            if (++idleRounds > 64)
            {
                return false;
            }
        }
        std::size_t consumed = 0;
        while (consumed < frames)
        {
            std::size_t used = 0, made = 0;
            error = soxr_process(resampler.get(), in.data() + consumed, frames - consumed, &used, buffer.data(),
                                 buffer.size(), &made);
            if (error != nullptr)
            {
                return false;
            }
            consumed += used;
            std::size_t from = 0;
            if (skip > 0)
            {
                from = std::size_t(std::min<uint64_t>(skip, made));
                skip -= from;
            }
            const std::size_t take = std::min<std::size_t>(made - from, count - written);
            for (std::size_t i = 0; i < take; i++)
            {
                const double x = std::clamp(buffer[from + i], -1.0, 1.0);
                const std::size_t index = (std::size_t(first) + written + i) * channels + channel;
                if (sixteenBit)
                {
                    static_cast<int16_t *>(out)[index] =
                        int16_t(std::clamp(std::floor(x * 32768.0 + 0.5), -32768.0, 32767.0));
                }
                else
                {
                    static_cast<int8_t *>(out)[index] = int8_t(std::clamp(std::floor(x * 128.0 + 0.5), -128.0, 127.0));
                }
            }
            written += uint32_t(take);
            if (used == 0 && made == 0)
            {
                break;
            }
        }
    }
    return true;
}

bool SoxrResample(const Sample &sample, uint32_t first, uint32_t end, uint32_t count, uint32_t oldRate,
                  uint32_t newRate, void *out, const Progress &progress)
{
    const uint32_t block = std::min(std::max(end - first, oldRate), kMaxSoxrBlock);
    // The output block is bounded too: soxr hands the rest of a block's output over in further calls, and a high
    // target rate must not size a buffer by the whole ratio.
    const std::size_t outBlock =
        std::size_t(std::min(std::ceil(double(block) * newRate / oldRate) + 64, double(kMaxSoxrBlock)));
    // Without memory for them std::bad_alloc goes to the caller, which reports it; the sample is not touched yet.
    std::vector<double> in(block), buffer(outBlock);
    const unsigned channels = sample.ChannelCount();
    for (unsigned c = 0; c < channels; c++)
    {
        if (!SoxrChannel(sample, c, first, end, count, oldRate, newRate, out, in, buffer, progress,
                         double(c) / channels, 1.0 / channels))
        {
            return false;
        }
    }
    return true;
}

uint32_t ScalePoint(uint32_t point, uint32_t first, uint32_t end, uint32_t count, uint32_t newCount, uint32_t oldRate,
                    uint32_t newRate)
{
    if (point >= end)
    {
        return uint32_t(std::min<uint64_t>(uint64_t(point) + newCount - count, 0xFFFFFFFFu));
    }
    if (point > first)
    {
        return uint32_t(std::min<uint64_t>(uint64_t(first) + ScaleFrames(point - first, oldRate, newRate), 0xFFFFFFFFu));
    }
    return point;
}

} // namespace

uint32_t ScaleFrames(uint64_t frames, uint32_t oldRate, uint32_t newRate)
{
    if (oldRate == 0)
    {
        return 0;
    }
    const unsigned __int128 scaled = ((unsigned __int128)frames * newRate + oldRate / 2) / oldRate;
    return scaled > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(scaled);
}

std::optional<ResampledData> Resample(const Sample &sample, uint32_t first, uint32_t end, uint32_t oldRate,
                                      uint32_t newRate, uint8_t mode, const Resampler &resampler,
                                      const Progress &progress)
{
    if (!sample.HasData() || sample.IsOPL() || oldRate == 0 || newRate == 0)
    {
        return std::nullopt;
    }
    end = std::min(end, sample.m_Length);
    ResampledData result;
    result.selection = first < end;
    if (!result.selection)
    {
        first = 0;
        end = sample.m_Length;
    }
    const uint32_t count = end - first;
    const uint32_t newCount = ScaleFrames(count, oldRate, newRate);
    const uint64_t total = uint64_t(newCount) + sample.m_Length - count;
    if (total <= 1 || total > Sample::MaxFrames)
    {
        return std::nullopt;
    }
    const unsigned frameBytes = sample.GetBytesPerFrame();
    result.data.reset(Sample::AllocateBuffer(uint32_t(total), frameBytes));
    if (!result.data)
    {
        return std::nullopt;
    }
    auto *bytes = static_cast<std::byte *>(result.data.get());
    const auto *old = static_cast<const std::byte *>(sample.GetData());
    std::memcpy(bytes, old, std::size_t(first) * frameBytes);
    std::memcpy(bytes + (std::size_t(first) + newCount) * frameBytes, old + std::size_t(end) * frameBytes,
                std::size_t(sample.m_Length - end) * frameBytes);
    const bool made = mode == HighQualityResampling
                          ? SoxrResample(sample, first, end, newCount, oldRate, newRate, result.data.get(), progress)
                          : MixerResample(sample, first, newCount, oldRate, newRate, mode, resampler,
                                          result.data.get(), progress);
    if (!made)
    {
        return std::nullopt;
    }
    result.length = uint32_t(total);
    result.first = first;
    result.end = end;
    result.newEnd = first + newCount;
    return result;
}

void ApplyResample(Sample &sample, ResampledData &&result, uint32_t oldRate, uint32_t newRate, CSoundFile &song)
{
    const uint32_t count = result.end - result.first, newCount = result.newEnd - result.first;
    auto scale = [&](uint32_t point)
    { return ScalePoint(point, result.first, result.end, count, newCount, oldRate, newRate); };
    const uint32_t loopStart = scale(sample.m_LoopStart), loopEnd = std::min(scale(sample.m_LoopEnd), result.length);
    const uint32_t sustainStart = scale(sample.m_SustainStart),
                   sustainEnd = std::min(scale(sample.m_SustainEnd), result.length);
    const bool retune = !result.selection && song.GetType() != MOD_TYPE_MOD;
    const int32_t offset = std::clamp(Sample::RateToPitchOffset(newRate), -16384, 16383);
    const int32_t transpose = offset >= 0 ? offset / 128 : -((-offset + 127) / 128);
    // The data, the scaled loops and the new rate in one hold: a note struck in between would otherwise meet the new
    // buffer with the old loops (beyond it when the sample got shorter) and no padding. The header goes first, so
    // the voices take the new loops and keep their pitch at the new rate.
    SwapData(
        sample, result.data.release(), result.length, sample.m_Flags, song,
        [&]
        {
            sample.m_LoopStart = loopStart;
            sample.m_LoopEnd = loopEnd;
            sample.m_SustainStart = sustainStart;
            sample.m_SustainEnd = sustainEnd;
            if (retune)
            {
                sample.m_C5Rate = newRate;
                sample.m_Transpose = int8_t(std::clamp(transpose, -128, 127));
                sample.m_Finetune = int8_t(offset - 128 * transpose);
            }
            RefreshChannelLoops(sample, song);
        },
        true);
}

} // namespace SampleEdit
