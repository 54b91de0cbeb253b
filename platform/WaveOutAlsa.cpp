// The wave-output model over ALSA PCM.
//
// One driver thread per open device moves the queued headers into the PCM (non-blocking writes) and returns each
// header once its last frame has been played. "Played" is a clock of our own: it advances in real time while the
// device runs, never past what the PCM has really consumed (written minus the PCM's delay). So a header never
// completes before its play time, and a PCM that consumes without pacing (the "null" device) still plays in real
// time. Every PCM call happens under the device mutex, on the driver thread or in open, reset and close.

#include "platform/SignalStack.h"
#include "platform/WaveOut.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zik::WaveOut
{

namespace
{

using Clock = std::chrono::steady_clock;

std::u16string Widen(const std::string &text)
{
    // Device names are ASCII in practice; other bytes become "?" rather than garbage.
    std::u16string result;
    // The unsigned type matters: as a signed char, a byte from 0x80 up would be negative and pass
    // the ASCII test.
    for (const unsigned char c : text)
        result += c < 0x80 ? char16_t(c) : u'?';
    return result;
}

// A wave format reduced to what the PCM needs; frameBytes is one sample for every channel, the
// unit in which buffers are cut and positions counted.
struct PcmFormat
{
    snd_pcm_format_t format = SND_PCM_FORMAT_UNKNOWN;
    uint32_t channels = 0;
    uint32_t rate = 0;
    uint32_t frameBytes = 0;
};

// Translates the wave format and returns false for what has no PCM counterpart here. The tag
// settles integer or float, the bit depth then picks the sample format, and the final test checks
// that the sizes agree. `result` may be partly filled when it returns false.
bool ReadFormat(const WAVEFORMATEX &wave, PcmFormat &result)
{
    bool isFloat = wave.wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
    if (wave.wFormatTag == WAVE_FORMAT_EXTENSIBLE)
    {
        // The extension is 40 - 18 = 22 bytes long; a smaller cbSize means the fields read through
        // the cast below are not there.
        if (wave.cbSize < 22)
            return false;
        const auto &ext = reinterpret_cast<const WAVEFORMATEXTENSIBLE &>(wave);
        if (ext.SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT)
            isFloat = true;
        else if (!(ext.SubFormat == KSDATAFORMAT_SUBTYPE_PCM))
            return false;
    }
    else if (wave.wFormatTag != WAVE_FORMAT_PCM && !isFloat)
    {
        return false;
    }
    switch (wave.wBitsPerSample)
    {
    case 8:
        result.format = isFloat ? SND_PCM_FORMAT_UNKNOWN : SND_PCM_FORMAT_U8;
        break;
    case 16:
        result.format = isFloat ? SND_PCM_FORMAT_UNKNOWN : SND_PCM_FORMAT_S16_LE;
        break;
    case 24:
        result.format = isFloat ? SND_PCM_FORMAT_UNKNOWN : SND_PCM_FORMAT_S24_3LE;
        break;
    case 32:
        result.format = isFloat ? SND_PCM_FORMAT_FLOAT_LE : SND_PCM_FORMAT_S32_LE;
        break;
    case 64:
        result.format = isFloat ? SND_PCM_FORMAT_FLOAT64_LE : SND_PCM_FORMAT_UNKNOWN;
        break;
    default:
        return false;
    }
    result.channels = wave.nChannels;
    result.rate = wave.nSamplesPerSec;
    result.frameBytes = wave.nBlockAlign;
    // Rejects pairs such as 16-bit float, and frames with padding: 16-bit stereo must have a block
    // align of 2 * 2 = 4. It also guarantees a non-zero frameBytes and rate, by which the device
    // divides later.
    return result.format != SND_PCM_FORMAT_UNKNOWN && result.channels > 0 && result.rate > 0 &&
           result.frameBytes == result.channels * (wave.wBitsPerSample / 8u);
}

// Playback of one opened PCM, which it owns. Callers append headers and change state under
// m_Mutex, while the thread in Run feeds the PCM, advances the clock and takes finished headers
// off the front. The queue is threaded through the caller's own headers, so a header must stay
// alive and in place until it is returned.
class AlsaDevice final : public OpenDevice
{
public:
    AlsaDevice(snd_pcm_t *pcm, const PcmFormat &format, bool canPause, WaveOutCallback callback, uintptr_t instance)
        : m_Pcm(pcm), m_Format(format), m_CanPause(canPause), m_Callback(callback), m_Instance(instance)
    {
        // Started in the constructor body, not in the initializer list, because Run uses members
        // declared after m_Thread, which must be initialized first.
        m_Thread = std::thread([this] {
            EnsureAlternateSignalStack();
            Run();
        });
    }

    // Also when the owner never reset: the thread ends and the PCM closes; queued headers are simply forgotten.
    ~AlsaDevice() override { Shutdown(); }

    MMRESULT Prepare(WAVEHDR &header) override
    {
        HeaderFlags(header).fetch_or(WHDR_PREPARED);
        return MMSYSERR_NOERROR;
    }

    MMRESULT Unprepare(WAVEHDR &header) override
    {
        // A queued header is still linked into the list and its buffer is still being read, so it
        // cannot be released yet.
        if (HeaderFlags(header).load() & WHDR_INQUEUE)
            return WAVERR_STILLPLAYING;
        HeaderFlags(header).fetch_and(~WHDR_PREPARED);
        return MMSYSERR_NOERROR;
    }

    // Appends the header and wakes the thread; no audio is written here. The header is stamped
    // with the running frame total at its end, which Run compares with the clock.
    MMRESULT Write(WAVEHDR &header) override
    {
        if (!(HeaderFlags(header).load() & WHDR_PREPARED))
            return WAVERR_UNPREPARED;
        const std::lock_guard lock(m_Mutex);
        // Cut down to whole frames: with 4-byte frames, 1003 bytes count as 1000, or 250 frames.
        // After an earlier total of 500 the header is then due at frame 750. A header shorter than
        // one frame adds nothing and falls due together with the one before it.
        const uint32_t length = HeaderLength(header).load() / m_Format.frameBytes * m_Format.frameBytes;
        HeaderFlags(header).fetch_and(~WHDR_DONE);
        HeaderFlags(header).fetch_or(WHDR_INQUEUE);
        m_QueuedFrames += length / m_Format.frameBytes;
        header.reserved = static_cast<uintptr_t>(m_QueuedFrames); // the frame at which it has been played
        header.lpNext = nullptr;
        if (m_Tail)
            m_Tail->lpNext = &header;
        else
            m_Head = &header;
        m_Tail = &header;
        // No cursor means everything queued earlier is already in the PCM, so writing continues
        // with this header; otherwise Feed reaches it through lpNext.
        if (!m_Cursor)
        {
            m_Cursor = &header;
            m_CursorOffset = 0;
        }
        m_Wake.notify_all();
        return MMSYSERR_NOERROR;
    }

    MMRESULT Pause() override
    {
        const std::lock_guard lock(m_Mutex);
        if (m_Paused)
            return MMSYSERR_NOERROR;
        // Counts the time up to this moment; once m_Paused is set, AdvanceClock adds nothing more.
        // It must also come before the rewind, which starts from m_Played.
        AdvanceClock();
        m_Paused = true;
        if (m_CanPause && snd_pcm_state(m_Pcm) == SND_PCM_STATE_RUNNING && snd_pcm_pause(m_Pcm, 1) == 0)
        {
            m_PcmPaused = true;
        }
        else
        {
            // Without a hardware pause, what the PCM holds is dropped and written again after the restart.
            snd_pcm_drop(m_Pcm);
            RewindCursorToPlayed();
        }
        return MMSYSERR_NOERROR;
    }

    MMRESULT Restart() override
    {
        const std::lock_guard lock(m_Mutex);
        if (!m_Paused)
            return MMSYSERR_NOERROR;
        m_Paused = false;
        // The two ways of pausing need different ways back: a paused PCM still holds its data and
        // is released, while a dropped one must be prepared before it accepts writes again.
        if (m_PcmPaused)
        {
            snd_pcm_pause(m_Pcm, 0);
            m_PcmPaused = false;
        }
        else
        {
            snd_pcm_prepare(m_Pcm);
        }
        // Without this the whole pause would be counted as elapsed play time at the next look at
        // the clock.
        m_LastTick = Clock::now();
        m_Wake.notify_all();
        return MMSYSERR_NOERROR;
    }

    // Empties the PCM and zeroes the counters, then returns the queued headers in the order
    // written. m_Paused keeps its value, so a device paused before the reset still needs Restart.
    MMRESULT Reset() override
    {
        WAVEHDR *returned = nullptr;
        {
            const std::lock_guard lock(m_Mutex);
            snd_pcm_drop(m_Pcm);
            snd_pcm_prepare(m_Pcm);
            m_PcmPaused = false;
            // The list is detached under the lock, so the driver thread can no longer reach these
            // headers, and is walked after unlocking because Return runs the callback.
            returned = m_Head;
            m_Head = m_Tail = m_Cursor = nullptr;
            m_CursorOffset = 0;
            m_QueuedFrames = 0;
            m_WrittenFrames = 0;
            m_Played = 0.0;
            m_LastTick = Clock::now();
        }
        while (returned)
        {
            // Read before Return: once the header is marked done its owner may write it again,
            // which overwrites lpNext.
            WAVEHDR *next = returned->lpNext;
            Return(*returned);
            returned = next;
        }
        return MMSYSERR_NOERROR;
    }

    MMRESULT GetPosition(MMTIME &time) override
    {
        const std::lock_guard lock(m_Mutex);
        AdvanceClock();
        // The part of a frame already played is dropped, so the position never runs ahead of the
        // clock.
        const uint64_t frames = static_cast<uint64_t>(m_Played);
        switch (time.wType)
        {
        case TIME_BYTES:
            time.value = static_cast<uint32_t>(frames * m_Format.frameBytes);
            break;
        case TIME_MS:
            time.value = static_cast<uint32_t>(frames * 1000 / m_Format.rate);
            break;
        // A type not answered here is changed to samples, so callers must look at wType after the
        // call. For milliseconds, 441 frames at 44100 Hz give 10.
        default:
            time.wType = TIME_SAMPLES;
            time.value = static_cast<uint32_t>(frames);
            break;
        }
        return MMSYSERR_NOERROR;
    }

    MMRESULT Close() override
    {
        {
            // The lock is released before Shutdown, which takes the same mutex and then joins a
            // thread that needs it to finish.
            const std::lock_guard lock(m_Mutex);
            if (m_Head)
                return WAVERR_STILLPLAYING;
        }
        Shutdown();
        return MMSYSERR_NOERROR;
    }

private:
    // Stops and joins the thread before closing the PCM, since Run uses the PCM until it ends. The
    // join also waits for a callback still running on that thread. It runs twice when Close is
    // followed by the destructor; the joinable and null checks make the second pass do nothing.
    void Shutdown()
    {
        {
            const std::lock_guard lock(m_Mutex);
            m_Closing = true;
            m_Wake.notify_all();
        }
        if (m_Thread.joinable())
            m_Thread.join();
        if (m_Pcm)
        {
            snd_pcm_close(m_Pcm);
            m_Pcm = nullptr;
        }
    }

    // Moves the played clock on by the real time since the last look, as far as the PCM has consumed.
    void AdvanceClock()
    {
        const auto now = Clock::now();
        if (!m_Paused)
        {
            const double elapsed = std::chrono::duration<double>(now - m_LastTick).count();
            // What has been heard is what was written minus what the PCM still holds. The
            // subtraction is capped so that a delay larger than the written count gives 0, not a
            // negative number.
            double consumed = static_cast<double>(m_WrittenFrames);
            snd_pcm_sframes_t delay = 0;
            if (snd_pcm_delay(m_Pcm, &delay) == 0 && delay > 0)
                consumed -= std::min(static_cast<double>(delay), consumed);
            // At 48000 Hz, 10 ms are worth 480 frames. From 100 played, with 2000 written and a
            // delay of 1800, the clock stops at 200 and not at 580. The inner max keeps it from
            // going backwards when the PCM reports less than before.
            m_Played = std::min(m_Played + elapsed * m_Format.rate, std::max(m_Played, consumed));
        }
        // Moved on even when the clock was held back or paused, so that time is lost and not made
        // up in a later jump.
        m_LastTick = now;
    }

    // After a drop: the write cursor goes back to the first frame not yet played.
    void RewindCursorToPlayed()
    {
        const uint64_t played = static_cast<uint64_t>(m_Played);
        // The dropped frames will be written again, so they must no longer count as written;
        // otherwise the clock could run past what the PCM consumed.
        m_WrittenFrames = played;
        m_Cursor = nullptr;
        m_CursorOffset = 0;
        for (WAVEHDR *h = m_Head; h; h = h->lpNext)
        {
            const uint64_t end = h->reserved;
            const uint64_t frames = HeaderLength(*h).load() / m_Format.frameBytes;
            if (end > played)
            {
                m_Cursor = h;
                // With 4-byte frames, a 100-frame header ending at frame 300 begins at 200; if 250
                // frames were played, writing resumes 50 frames or 200 bytes into it. The inner
                // min yields offset 0 when the header begins after the played position.
                m_CursorOffset = static_cast<uint32_t>((played - std::min(played, end - frames)) * m_Format.frameBytes);
                break;
            }
        }
    }

    // Hands a header back to its owner. The callers run it without m_Mutex, so a slow callback
    // does not hold up the queue. The flags change before the callback, which therefore sees a
    // finished header.
    void Return(WAVEHDR &header)
    {
        HeaderFlags(header).fetch_and(~WHDR_INQUEUE);
        HeaderFlags(header).fetch_or(WHDR_DONE);
        const std::lock_guard lock(m_CallbackMutex);
        if (m_Callback)
            m_Callback(this, WOM_DONE, m_Instance, reinterpret_cast<uintptr_t>(&header), 0);
    }

    // Writes what the PCM takes now; false when it took nothing.
    bool Feed()
    {
        if (!m_Cursor)
            return false;
        const uint32_t length = HeaderLength(*m_Cursor).load() / m_Format.frameBytes * m_Format.frameBytes;
        // This header is fully written, or holds no whole frame; the cursor moves on, but the
        // header stays queued until the clock reaches its end. Returning true lets the caller's
        // loop try the next one at once.
        if (m_CursorOffset >= length)
        {
            m_Cursor = m_Cursor->lpNext;
            m_CursorOffset = 0;
            return m_Cursor != nullptr;
        }
        const snd_pcm_uframes_t frames = (length - m_CursorOffset) / m_Format.frameBytes;
        const snd_pcm_sframes_t written = snd_pcm_writei(m_Pcm, m_Cursor->lpData + m_CursorOffset, frames);
        // The PCM is full for now; the cursor stays put and Run tries again after its sleep.
        if (written == -EAGAIN)
            return false;
        if (written < 0)
        {
            // An underrun or a suspend: recover and try again on the next round; the clock waits meanwhile.
            if (snd_pcm_recover(m_Pcm, static_cast<int>(written), 1) < 0)
                snd_pcm_prepare(m_Pcm);
            return false;
        }
        // A short write is normal here: the offset advances by what was accepted, and the next
        // call continues inside the same header.
        m_CursorOffset += static_cast<uint32_t>(written) * m_Format.frameBytes;
        m_WrittenFrames += static_cast<uint64_t>(written);
        return written > 0;
    }

    // The driver thread's loop: advance the clock, return what is due, refill the PCM, sleep
    // briefly. m_Mutex is held throughout except while waiting or returning a header.
    void Run()
    {
        std::unique_lock lock(m_Mutex);
        m_LastTick = Clock::now();
        while (!m_Closing)
        {
            if (m_Paused || !m_Head)
            {
                // Write, Restart and Shutdown end this wait. The tick is renewed afterwards so
                // that idle or paused time does not count as played.
                m_Wake.wait(lock);
                m_LastTick = Clock::now();
                continue;
            }
            AdvanceClock();
            while (m_Head && static_cast<double>(m_Head->reserved) <= m_Played)
            {
                WAVEHDR *done = m_Head;
                m_Head = done->lpNext;
                if (!m_Head)
                    m_Tail = nullptr;
                // A header without whole frames can fall due before Feed has stepped over it; the
                // cursor must leave it before its owner gets it back.
                if (m_Cursor == done)
                {
                    m_Cursor = m_Head;
                    m_CursorOffset = 0;
                }
                // Other calls may run while the lock is down, so the queue is read anew by the
                // loop condition and the state is tested again after the loop.
                lock.unlock();
                Return(*done);
                lock.lock();
            }
            if (m_Closing || m_Paused || !m_Head)
                continue;
            while (Feed())
            {
            }
            // Sleep until the front header is due, but look again often enough to keep the PCM fed.
            const double untilDue = (static_cast<double>(m_Head->reserved) - m_Played) / m_Format.rate;
            // Half a millisecond at least avoids spinning when a header is nearly due; 5 ms at
            // most keeps refills well inside the 50 ms buffer asked for in Configure. A header due
            // in one second thus still means a look every 5 ms.
            const auto sleep = std::chrono::duration<double>(std::clamp(untilDue, 0.0005, 0.005));
            m_Wake.wait_for(lock, std::chrono::duration_cast<std::chrono::nanoseconds>(sleep));
        }
    }

    snd_pcm_t *m_Pcm;
    const PcmFormat m_Format;
    const bool m_CanPause;
    const WaveOutCallback m_Callback;
    const uintptr_t m_Instance;

    // Guards the queue, the counters and the PCM against the caller's threads and the driver
    // thread.
    std::mutex m_Mutex;
    std::mutex m_CallbackMutex; // one callback at a time, also while Reset returns headers
    std::condition_variable m_Wake;
    std::thread m_Thread;
    bool m_Closing = false;
    bool m_Paused = false;
    bool m_PcmPaused = false;
    WAVEHDR *m_Head = nullptr; // the queue, linked through lpNext
    WAVEHDR *m_Tail = nullptr;
    WAVEHDR *m_Cursor = nullptr; // the next header to write into the PCM
    // Bytes of the cursor's buffer already written, in whole frames.
    uint32_t m_CursorOffset = 0;
    // These three count frames since open or the last reset: queued is the end of the last header,
    // written falls back to played after a drop, and played is fractional so that short ticks add
    // up without rounding loss.
    uint64_t m_QueuedFrames = 0;
    uint64_t m_WrittenFrames = 0;
    double m_Played = 0.0;
    Clock::time_point m_LastTick = Clock::now();
};

// Lists the playback PCMs and opens them. A device number is an index into m_Names, which
// GetNumDevs rebuilds on each call, so a number refers to the list as last read.
class AlsaDriver final : public IDriver
{
public:
    uint32_t GetNumDevs() override
    {
        const std::lock_guard lock(m_Mutex);
        Refresh();
        return static_cast<uint32_t>(m_Names.size());
    }

    MMRESULT GetDevCaps(uint32_t device, WAVEOUTCAPS &caps) override
    {
        std::string name;
        if (!NameOf(device, name))
            return MMSYSERR_BADDEVICEID;
        caps = {};
        const std::u16string wide = device == WAVE_MAPPER ? std::u16string(u"ALSA default") : Widen(name);
        // At most 31 characters are copied, so the last element of the cleared 32-element array
        // remains as the terminator.
        std::copy_n(wide.begin(), std::min<std::size_t>(wide.size(), 31), caps.szPname);
        caps.vDriverVersion = (SND_LIB_MAJOR << 24) | SND_LIB_MINOR;
        caps.dwFormats = 0xFFFFF; // ALSA converts what the device lacks
        caps.wChannels = 2;
        return MMSYSERR_NOERROR;
    }

    MMRESULT Open(std::unique_ptr<OpenDevice> &result, uint32_t device, const WAVEFORMATEX &format,
                  WaveOutCallback callback, uintptr_t instance, uint32_t) override
    {
        PcmFormat pcmFormat;
        if (!ReadFormat(format, pcmFormat))
            return WAVERR_BADFORMAT;
        std::string name;
        if (!NameOf(device, name))
            return MMSYSERR_BADDEVICEID;
        snd_pcm_t *pcm = nullptr;
        // Non-blocking mode is essential: the writes happen under m_Mutex, and a blocking one
        // would hold up every other call on the device.
        const int opened = snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
        if (opened < 0)
            return opened == -EBUSY ? MMSYSERR_ALLOCATED : (opened == -ENOENT ? MMSYSERR_BADDEVICEID : MMSYSERR_ERROR);
        bool canPause = false;
        if (!Configure(pcm, pcmFormat, canPause))
        {
            // No AlsaDevice exists yet to own the PCM, so it must be closed here; after the
            // construction below the device closes it.
            snd_pcm_close(pcm);
            return WAVERR_BADFORMAT;
        }
        result = std::make_unique<AlsaDevice>(pcm, pcmFormat, canPause, callback, instance);
        return MMSYSERR_NOERROR;
    }

private:
    static bool Configure(snd_pcm_t *pcm, const PcmFormat &format, bool &canPause)
    {
        snd_pcm_hw_params_t *hw = nullptr;
        snd_pcm_hw_params_alloca(&hw);
        unsigned rate = format.rate;
        unsigned bufferTime = 50000; // microseconds held ahead in the PCM
        unsigned periodTime = 10000;
        // These settings are mandatory. The rate is requested as "near" but must come back exact,
        // because the clock and all positions are computed from the requested rate.
        if (snd_pcm_hw_params_any(pcm, hw) < 0 ||
            snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0 ||
            snd_pcm_hw_params_set_format(pcm, hw, format.format) < 0 ||
            snd_pcm_hw_params_set_channels(pcm, hw, format.channels) < 0 ||
            snd_pcm_hw_params_set_rate_near(pcm, hw, &rate, nullptr) < 0 || rate != format.rate)
            return false;
        // Buffer and period times are wishes; the PCM may settle on other values, so their results
        // do not decide success.
        snd_pcm_hw_params_set_buffer_time_near(pcm, hw, &bufferTime, nullptr);
        snd_pcm_hw_params_set_period_time_near(pcm, hw, &periodTime, nullptr);
        if (snd_pcm_hw_params(pcm, hw) < 0)
            return false;
        canPause = snd_pcm_hw_params_can_pause(hw) != 0;
        return snd_pcm_prepare(pcm) >= 0;
    }

    bool NameOf(uint32_t device, std::string &name)
    {
        if (device == WAVE_MAPPER)
        {
            name = "default";
            return true;
        }
        const std::lock_guard lock(m_Mutex);
        // Fills the list for a caller that never asked for the device count; otherwise the
        // numbering already handed out is kept.
        if (m_Names.empty())
            Refresh();
        if (device >= m_Names.size())
            return false;
        name = m_Names[device];
        return true;
    }

    // The playback PCMs the configuration names.
    void Refresh()
    {
        m_Names.clear();
        void **hints = nullptr;
        if (snd_device_name_hint(-1, "pcm", &hints) < 0 || !hints)
            return;
        for (void **hint = hints; *hint; ++hint)
        {
            char *name = snd_device_name_get_hint(*hint, "NAME");
            char *io = snd_device_name_get_hint(*hint, "IOID");
            // ALSA leaves IOID out for PCMs that work in both directions, so a missing value
            // counts as playback too.
            if (name && (!io || std::strcmp(io, "Output") == 0))
                m_Names.emplace_back(name);
            std::free(name);
            std::free(io);
        }
        snd_device_name_free_hint(hints);
    }

    std::mutex m_Mutex;
    std::vector<std::string> m_Names;
};

} // namespace

std::shared_ptr<IDriver> MakeAlsaDriver()
{
    return std::make_shared<AlsaDriver>();
}

} // namespace zik::WaveOut
