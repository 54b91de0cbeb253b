/*
 * Builds a song in memory and plays it into a sound device's buffers. MakeLoopingSong fills the
 * samples, patterns and order list and prepares the player; a SongSource then takes ownership of
 * the song. For each device read, a Target carries the buffer and its format into the song's Read,
 * which hands mixed blocks back to the Target to be converted in place. The song, the dither state
 * and the time info are plain members that rely on the source lock, while the counters are atomic
 * so that another thread can watch them.
 */
#pragma once

// An audio source that renders a song the way the main frame does: under a recursive lock, in the format the
// device asks for, silence where the song has ended. It counts what it rendered and keeps the last time info,
// so tests can hold a device's position against it. The song itself is a few looping voices that play forever.

#include "sounddev/SoundDeviceBase.h"
#include "soundlib/engine/AudioReadTarget.h"
#include "soundlib/engine/Dither.h"
#include "soundlib/engine/SampleFormatConverters.h"
#include "soundlib/Sndfile.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace SoundDeviceTest
{

// `channels` voices on looped saw, square, sine and noise samples, held for 200 patterns.
inline std::unique_ptr<CSoundFile> MakeLoopingSong(CHANNELINDEX channels, uint32_t rate)
{
    auto song = std::make_unique<CSoundFile>();
    song->InitializeForType(MOD_TYPE_IT);
    song->m_NumChannels = channels;
    // A fixed seed gives the same noise in each run.
    uint32_t seed = 7;
    for (SAMPLEINDEX slot = 1; slot <= 4; slot++)
    {
        Sample &sample = song->m_Samples[slot];
        // Comes before the assignments below, which it could otherwise overwrite with defaults.
        sample.ResetToDefaults(song->GetType());
        // The four lengths are 1333, 2333, 3333 and 4333 frames, so the loops do not all wrap
        // together.
        sample.m_Length = 1000 * slot + 333;
        sample.m_C5Rate = 8363 * slot;
        // Set before AllocateData, because 16-bit frames need twice the bytes of 8-bit ones.
        sample.m_Flags |= SampleFlag::SixteenBit;
        sample.AllocateData();
        for (uint32_t i = 0; i < sample.m_Length; i++)
        {
            double v = 0;
            switch (slot)
            {
            // Rises from -1 at i = 0 through 0 at i = 50 to 0.98 at i = 99, then starts again.
            case 1: v = (i % 100) / 50.0 - 1; break;
            case 2: v = (i % 64) < 32 ? 0.8 : -0.8; break;
            case 3: v = std::sin(2 * 3.14159265358979 * i / 77.0); break;
            default:
                seed = seed * 1664525u + 1013904223u;
                // Reading the 32 bits as signed and dividing by 2^31 gives a value from -1 to just
                // below 1.
                v = int32_t(seed) / 2147483648.0;
            }
            // Full scale becomes 30000, which stays inside the 16-bit limit of 32767.
            sample.GetSample16()[i] = static_cast<int16_t>(v * 30000);
        }
        sample.SetLoopPoints(0, sample.m_Length, true, false, song->m_CompatFlags);
    }
    song->m_NumSamples = 4;
    // Pattern 0 gets the notes; pattern 1 stays without any, so playing it does not start the
    // voices again.
    for (PATTERNINDEX index : {0, 1})
    {
        song->m_Patterns.CreateAt(index, 64);
        if (index == 0)
        {
            for (CHANNELINDEX c = 0; c < channels; c++)
            {
                PatternCell &cell = song->m_Patterns[0].GetCell(0, c);
                // Notes stay within 37 to 72: channel 0 gets 37, channel 1 gets 44, and channel 6
                // wraps to 37 + 42 % 36 = 43. As 7 and 36 share no factor, the first 36 channels
                // all differ.
                cell.note = static_cast<uint8_t>(37 + (c * 7) % 36);
                cell.instr = static_cast<uint8_t>(1 + c % 4);
            }
        }
    }
    // Pattern 0 is played once and pattern 1 the other 199 times, which holds the notes.
    std::vector<PATTERNINDEX> orders(200, 1);
    orders[0] = 0;
    song->m_Sequences().assign(orders.begin(), orders.end());
    MixerSettings mixer;
    // Read is not told a rate, so this one has to match the device's for the song to run at its
    // proper speed.
    mixer.mixRate = rate;
    song->ApplyMixerSettings(mixer);
    song->ResetPlayState();
    song->PreparePlayer(true);
    return song;
}

class SongSource final : public SoundDevice::ISource
{
public:
    explicit SongSource(std::unique_ptr<CSoundFile> song) : m_Song(std::move(song)) {}

    uint64_t SoundSourceGetReferenceClockNowNanoseconds() const override { return Now(); }
    uint64_t SoundSourceLockedGetReferenceClockNowNanoseconds() const override { return Now(); }
    void SoundSourcePreStartCallback() override { m_PreStarts++; }
    void SoundSourcePostStopCallback() override { m_PostStops++; }
    bool SoundSourceIsLockedByCurrentThread() const override
    {
        return m_Owner.load() == std::this_thread::get_id();
    }
    void SoundSourceLock() override
    {
        m_Mutex.lock();
        if (m_Depth++ == 0)
            m_Owner.store(std::this_thread::get_id());
    }
    void SoundSourceUnlock() override
    {
        // The owner is cleared while the mutex is still held, so the id stored by the next holder
        // cannot be lost.
        if (--m_Depth == 0)
            m_Owner.store(std::thread::id());
        m_Mutex.unlock();
    }
    void SoundSourceLockedReadPrepare(SoundDevice::TimeInfo timeInfo) override { m_TimeInfo = timeInfo; }
    void SoundSourceLockedRead(SoundDevice::BufferFormat format, std::size_t numFrames, void *buffer,
                               const void *) override
    {
        Target target{*this, format, buffer};
        std::size_t done = 0;
        while (done < numFrames)
        {
            // The callback advances `written` by itself during a Read; this sets it to the frames
            // Read has reported. If 1000 frames are wanted and the first Read gives 600, the
            // second asks for 400 and writes from frame 600.
            target.written = done;
            const uint32_t got = m_Song->Read(static_cast<uint32_t>(numFrames - done), target, m_Input);
            // Zero means the song has no more to give; without this exit the loop would not end.
            if (got == 0)
                break;
            done += got;
        }
        if (done < numFrames)
        {
            // With 600 of 1000 frames done in 16-bit stereo, a frame is 4 bytes, so silence starts
            // at byte 2400 and covers 1600 bytes. Unsigned 8-bit audio has its midpoint at 0x80,
            // so zeros would not be silent there.
            const std::size_t frameBytes = format.Channels * GetBytesPerSample(format.sampleFormat);
            std::memset(static_cast<char *>(buffer) + done * frameBytes,
                        format.sampleFormat == SampleFormat::Unsigned8 ? 0x80 : 0, (numFrames - done) * frameBytes);
        }
        // Counts the padding too, so the total follows what the device was given, even after the
        // song has ended.
        m_RenderedFrames.fetch_add(numFrames);
    }
    void SoundSourceLockedReadDone(SoundDevice::TimeInfo) override { m_Reads++; }

    int64_t RenderedFrames() const { return m_RenderedFrames.load(); }
    SoundDevice::TimeInfo m_TimeInfo;
    std::atomic<int> m_PreStarts{0}, m_PostStops{0}, m_Reads{0};

private:
    // Lives for one device read; its references and buffer pointer are not valid beyond it.
    struct Target final : IAudioReadTarget
    {
        SongSource &owner;
        SoundDevice::BufferFormat format;
        void *buffer;
        std::size_t written = 0;
        Target(SongSource &o, SoundDevice::BufferFormat f, void *b) : owner(o), format(f), buffer(b) {}
        void DataCallback(float *, uint32_t, uint32_t) override {}
        void DataCallbackFixed(int32_t *samples, uint32_t channels, uint32_t frames) override
        {
            // `written` is the frame offset in the device's buffer, so several blocks from one
            // Read land one after another.
            ConvertFixedToDevice(buffer, written, {samples, channels}, frames, format.Channels, owner.m_Dither,
                                 format.sampleFormat, format.ClipFloat);
            written += frames;
        }
    };

    // A steady clock does not go back when the system time is changed, so differences between two
    // readings stay meaningful.
    static uint64_t Now()
    {
        return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                         std::chrono::steady_clock::now().time_since_epoch())
                                         .count());
    }

    std::unique_ptr<CSoundFile> m_Song;
    AudioSourceNone m_Input;
    // Kept here and not in Target, so its state carries on from one read to the next; the fixed
    // seed makes it repeatable.
    Dither m_Dither = Dither::FromSeed(1);
    std::recursive_mutex m_Mutex;
    std::atomic<std::thread::id> m_Owner{};
    // Guarded by m_Mutex; above zero while the source is locked.
    int m_Depth = 0;
    std::atomic<int64_t> m_RenderedFrames{0};
};

} // namespace SoundDeviceTest
