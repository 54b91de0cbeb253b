// The host side of Quaviro's Wine integration: native sound devices behind the wrapper's entry points. The wrapper
// DLL forwards every call here ("QuaviroNativeSupport_" + the entry point's name after "Quaviro_Wine_Wrapper_").
//
// Every device plays from a thread of its own that asks the program's source for one buffer at a time (lock,
// prepare, read, done, unlock) and hands it to its back end, which blocks until the host takes it: "Native-Null"
// waits as long as the buffer lasts, PulseAudio and PortAudio (when the build found them) write to the host, and
// RtAudio, which only calls back, takes the buffers from a small queue its callback empties.

#include "WineWrapperInterface.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#if ZIK_HAVE_PULSEAUDIO
#include <pulse/error.h>
#include <pulse/simple.h>
#endif
#if ZIK_HAVE_PORTAUDIO
#include <portaudio.h>
#endif
#if ZIK_HAVE_RTAUDIO
#include <rtaudio_c.h>

#include <condition_variable>
#endif

// Answers C calls that carry devices as opaque pointers and settings as JSON text, and plays
// through one of several back ends. Construct picks a Kind by its type name and returns a Device
// that owns its Backend; Init and then Open must succeed before Start, which also needs a source.
// Play runs on the device's own thread, works on copies of source and format, and reports its
// position through an atomic counter. Stop joins that thread, and both Close and the destructor go
// through Stop. Returned strings come from malloc and go back through String_Free.
#define ZIK_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{

// JSON in the small shapes the program sends and expects.
std::string Quote(const std::string &text)
{
    std::string out = "\"";
    for (const char c : text)
    {
        if (c == '"' || c == '\\')
        {
            out += '\\';
            out += c;
        }
        else if (static_cast<unsigned char>(c) < 0x20)
        {
            char escape[8];
            std::snprintf(escape, sizeof(escape), "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
            out += escape;
        }
        else
            out += c;
    }
    return out + "\"";
}

// The raw text after "key": of the first such key; empty when absent.
std::string Field(const std::string &json, const char *key)
{
    // The quotes are part of the search, so "Latency" does not match inside "LatencyMin".
    const std::string quoted = std::string("\"") + key + "\"";
    std::size_t pos = json.find(quoted);
    if (pos == std::string::npos)
        return {};
    pos = json.find(':', pos + quoted.size());
    if (pos == std::string::npos)
        return {};
    ++pos;
    while (pos < json.size() && (json[pos] == ' ' || json[pos] == '\n' || json[pos] == '\t' || json[pos] == '\r'))
        ++pos;
    // A string value runs to its closing quote, so commas inside it survive: "Channels": "0,1"
    // gives 0,1. A backslash is dropped and the character after it taken as it is, which also
    // keeps an escaped quote from ending the text.
    if (pos < json.size() && json[pos] == '"')
    {
        std::string text;
        for (++pos; pos < json.size() && json[pos] != '"'; ++pos)
        {
            if (json[pos] == '\\' && pos + 1 < json.size())
                ++pos;
            text += json[pos];
        }
        return text;
    }
    // Numbers and literals end at the next comma, brace or newline, or at the end of the text:
    // {"Latency": 0.01, ...} gives 0.01.
    const std::size_t end = json.find_first_of(",}\n", pos);
    return json.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
}

// Returns the fallback both for a missing key and for a value that does not begin with a number,
// such as true. strtod leaves end at the start of the text when it converts nothing.
double Number(const std::string &json, const char *key, double fallback)
{
    const std::string text = Field(json, key);
    if (text.empty())
        return fallback;
    char *end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    return end == text.c_str() ? fallback : value;
}

// Numbers in the classic form whatever the process's locale.
std::string Num(double value)
{
    char text[64];
    // to_chars writes no terminator, so the string is built up to the returned pointer. It picks
    // the shortest text that reads back as the same double: 0.1 stays 0.1.
    const auto result = std::to_chars(text, text + sizeof(text), value);
    return std::string(text, result.ptr);
}

// Copies the text with its terminator into malloc memory, because the caller gives it back through
// String_Free, which calls free. Returns null when the allocation fails.
char *Text(const std::string &text)
{
    char *copy = static_cast<char *>(std::malloc(text.size() + 1));
    if (copy)
        std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// The defaults stand in for keys missing from the settings and are also what the caps report as
// DefaultSettings. Channels and mapping belong together: one channel for each comma-separated
// entry.
struct Format
{
    uint32_t rate = 48000;
    uint32_t channels = 2;
    int32_t sampleFormat = 160; // 32-bit float
    int32_t dither = 1;
    double latency = 0.1;
    double updateInterval = 0.01;
    std::string mapping = "0,1";

    // The low seven bits hold the bits per sample: 160 & 0x7F is 32, so 4 bytes, and 24 gives 3.
    // The value 9 is the 8-bit unsigned format and takes one byte.
    std::size_t BytesPerSample() const { return sampleFormat == 9 ? 1 : (static_cast<uint32_t>(sampleFormat) & 0x7F) / 8; }
};

// Uses the same key names that Device::Open reads, so settings reported here can be passed back to
// open a device in the same format.
std::string SettingsJson(const Format &f)
{
    return "{\"Latency\": " + Num(f.latency) + ", \"UpdateInterval\": " + Num(f.updateInterval) +
           ", \"Samplerate\": " + std::to_string(f.rate) + ", \"Channels\": " + Quote(f.mapping) +
           ", \"InputChannels\": 0, \"sampleFormat\": " + std::to_string(f.sampleFormat) +
           ", \"ExclusiveMode\": false, \"BoostThreadPriority\": true, \"KeepDeviceRunning\": false, "
           "\"UseHardwareTiming\": false, \"DitherType\": " +
           std::to_string(f.dither) + ", \"InputSourceID\": 0}";
}

// One host output: opened for a format, written a buffer at a time (blocking), closed.
class Backend
{
public:
    virtual ~Backend() = default;
    virtual bool Open(const Format &format, std::string &error) = 0;
    // Blocks until the host has taken all frames, which is what paces the playing thread. A false
    // result ends that thread's loop.
    virtual bool Write(const void *data, uint32_t frames, const Format &format) = 0;
    virtual void Close() = 0;
};

class NullBackend final : public Backend
{
public:
    bool Open(const Format &, std::string &) override
    {
        m_Next = std::chrono::steady_clock::now();
        return true;
    }
    bool Write(const void *, uint32_t frames, const Format &format) override
    {
        // The deadline advances from the previous deadline and not from the current time, so time
        // spent rendering does not add up as drift: 480 frames at 48000 Hz move it by 10000
        // microseconds. The 64-bit cast matters, as 4800 frames times 1000000 no longer fits in 32
        // bits.
        m_Next += std::chrono::microseconds(static_cast<int64_t>(frames) * 1000000 / format.rate);
        std::this_thread::sleep_until(m_Next);
        return true;
    }
    void Close() override {}

private:
    std::chrono::steady_clock::time_point m_Next;
};

#if ZIK_HAVE_PULSEAUDIO
class PulseBackend final : public Backend
{
public:
    bool Open(const Format &format, std::string &error) override
    {
        pa_sample_spec sampleFormat{}; // PulseAudio's own name for a stream's sample format
        switch (format.sampleFormat)
        {
            case 9: sampleFormat.format = PA_SAMPLE_U8; break;
            case 16: sampleFormat.format = PA_SAMPLE_S16LE; break;
            case 24: sampleFormat.format = PA_SAMPLE_S24LE; break;
            case 32: sampleFormat.format = PA_SAMPLE_S32LE; break;
            case 160: sampleFormat.format = PA_SAMPLE_FLOAT32LE; break;
            default: error = "Sample format not supported."; return false;
        }
        sampleFormat.rate = format.rate;
        sampleFormat.channels = static_cast<uint8_t>(format.channels);
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<uint32_t>(-1);
        // The target length is in bytes: 0.1 s at 48000 Hz is 4800 frames, times 2 channels and 4
        // bytes gives 38400. The fields set to -1 leave the choice to the server.
        attr.tlength = static_cast<uint32_t>(format.latency * format.rate) * format.channels *
                       static_cast<uint32_t>(format.BytesPerSample());
        attr.prebuf = static_cast<uint32_t>(-1);
        attr.minreq = static_cast<uint32_t>(-1);
        attr.fragsize = static_cast<uint32_t>(-1);
        int rc = 0;
        m_Stream = pa_simple_new(nullptr, "Quaviro", PA_STREAM_PLAYBACK, nullptr, "Quaviro", &sampleFormat, nullptr, &attr, &rc);
        if (!m_Stream)
            error = pa_strerror(rc);
        return m_Stream != nullptr;
    }
    bool Write(const void *data, uint32_t frames, const Format &format) override
    {
        int rc = 0;
        return pa_simple_write(m_Stream, data, frames * format.channels * format.BytesPerSample(), &rc) == 0;
    }
    void Close() override
    {
        if (m_Stream)
            pa_simple_free(m_Stream);
        m_Stream = nullptr;
    }

private:
    pa_simple *m_Stream = nullptr;
};
#endif

#if ZIK_HAVE_PORTAUDIO
class PortAudioBackend final : public Backend
{
public:
    bool Open(const Format &format, std::string &error) override
    {
        PaSampleFormat sampleFormat = 0;
        switch (format.sampleFormat)
        {
            case 9: sampleFormat = paUInt8; break;
            case 16: sampleFormat = paInt16; break;
            case 24: sampleFormat = paInt24; break;
            case 32: sampleFormat = paInt32; break;
            case 160: sampleFormat = paFloat32; break;
            default: error = "Sample format not supported."; return false;
        }
        PaError rc = Pa_Initialize();
        if (rc != paNoError)
        {
            error = Pa_GetErrorText(rc);
            return false;
        }
        // Each successful Pa_Initialize needs its own Pa_Terminate, so this is remembered apart
        // from the stream, which may still fail to open.
        m_Initialised = true;
        // Without a callback PortAudio opens the stream in blocking mode, which Write relies on.
        rc = Pa_OpenDefaultStream(&m_Stream, 0, static_cast<int>(format.channels), sampleFormat, format.rate,
                                  paFramesPerBufferUnspecified, nullptr, nullptr);
        if (rc == paNoError)
            rc = Pa_StartStream(m_Stream);
        if (rc != paNoError)
        {
            error = Pa_GetErrorText(rc);
            // The stream may be open but not started, or not open at all; Close copes with both
            // and also ends the library session.
            Close();
            return false;
        }
        return true;
    }
    bool Write(const void *data, uint32_t frames, const Format &) override
    {
        const PaError rc = Pa_WriteStream(m_Stream, data, frames);
        // An underflow reports a gap before this buffer, not a lost buffer, so playing goes on.
        return rc == paNoError || rc == paOutputUnderflowed;
    }
    void Close() override
    {
        if (m_Stream)
        {
            Pa_StopStream(m_Stream);
            Pa_CloseStream(m_Stream);
        }
        m_Stream = nullptr;
        if (m_Initialised)
            Pa_Terminate();
        m_Initialised = false;
    }

private:
    PaStream *m_Stream = nullptr;
    bool m_Initialised = false;
};
#endif

#if ZIK_HAVE_RTAUDIO
// Turns RtAudio's callbacks into a blocking Write through a ring of bytes. The mutex guards
// m_Head, m_Size, the queue's contents and m_Running. Writer and callback both move whole frames,
// and the ring's length is a multiple of the frame size, so channels cannot slip.
class RtAudioBackend final : public Backend
{
public:
    bool Open(const Format &format, std::string &error) override
    {
        rtaudio_format_t sampleFormat = 0;
        switch (format.sampleFormat)
        {
            case 16: sampleFormat = RTAUDIO_FORMAT_SINT16; break;
            case 24: sampleFormat = RTAUDIO_FORMAT_SINT24; break;
            case 32: sampleFormat = RTAUDIO_FORMAT_SINT32; break;
            case 160: sampleFormat = RTAUDIO_FORMAT_FLOAT32; break;
            default: error = "Sample format not supported."; return false;
        }
        m_Audio = rtaudio_create(RTAUDIO_API_UNSPECIFIED);
        if (!m_Audio || rtaudio_device_count(m_Audio) <= 0)
        {
            error = "RtAudio found no device.";
            Close();
            return false;
        }
        m_FrameBytes = format.channels * format.BytesPerSample();
        // Holds the latency's worth of frames: 0.1 s at 48000 Hz with 8 bytes a frame gives 38400
        // bytes. The minimum of two frames keeps the size above zero, which the modulo operations
        // need.
        m_Queue.assign(std::max<std::size_t>(2, static_cast<std::size_t>(format.latency * format.rate)) * m_FrameBytes, 0);
        m_Head = m_Size = 0;
        // Set before the stream starts, since Write gives up as soon as it finds this false.
        m_Running = true;
        rtaudio_stream_parameters_t output{};
        output.device_id = rtaudio_get_default_output_device(m_Audio);
        output.num_channels = format.channels;
        unsigned int frames = std::max(16u, static_cast<unsigned int>(format.updateInterval * format.rate));
        if (rtaudio_open_stream(m_Audio, &output, nullptr, sampleFormat, format.rate, &frames, &Callback, this,
                                nullptr, nullptr) != 0 ||
            rtaudio_start_stream(m_Audio) != 0)
        {
            error = rtaudio_error(m_Audio) ? rtaudio_error(m_Audio) : "RtAudio could not open its stream.";
            Close();
            return false;
        }
        return true;
    }
    bool Write(const void *data, uint32_t frames, const Format &) override
    {
        const auto *bytes = static_cast<const unsigned char *>(data);
        std::size_t left = static_cast<std::size_t>(frames) * m_FrameBytes;
        std::unique_lock lock(m_Mutex);
        while (left > 0)
        {
            // Waits for free space or for Close. A buffer larger than the free space goes in piece
            // by piece, as the callback makes room.
            m_Changed.wait(lock, [this] { return !m_Running || m_Size < m_Queue.size(); });
            if (!m_Running)
                return false;
            while (left > 0 && m_Size < m_Queue.size())
            {
                m_Queue[(m_Head + m_Size) % m_Queue.size()] = *bytes++;
                ++m_Size;
                --left;
            }
        }
        return true;
    }
    void Close() override
    {
        {
            // The lock is held only for the flag. The callback takes the same mutex, so stopping
            // the stream with it held could leave both sides waiting for each other.
            const std::lock_guard lock(m_Mutex);
            m_Running = false;
        }
        m_Changed.notify_all();
        if (m_Audio)
        {
            rtaudio_stop_stream(m_Audio);
            rtaudio_close_stream(m_Audio);
            rtaudio_destroy(m_Audio);
        }
        m_Audio = nullptr;
    }

private:
    // What the queue does not hold plays as silence.
    static int Callback(void *out, void *, unsigned int frames, double, rtaudio_stream_status_t, void *self)
    {
        auto &b = *static_cast<RtAudioBackend *>(self);
        auto *bytes = static_cast<unsigned char *>(out);
        std::size_t wanted = static_cast<std::size_t>(frames) * b.m_FrameBytes;
        {
            const std::lock_guard lock(b.m_Mutex);
            for (; wanted > 0 && b.m_Size > 0; --wanted, --b.m_Size)
            {
                *bytes++ = b.m_Queue[b.m_Head];
                b.m_Head = (b.m_Head + 1) % b.m_Queue.size();
            }
        }
        // After the loop, bytes points past the copied data and wanted counts what is still
        // missing: if 3840 bytes are asked for and 3000 queued, the last 840 become zero.
        std::memset(bytes, 0, wanted);
        // Wakes a Write that is waiting for the space just freed.
        b.m_Changed.notify_all();
        return 0;
    }

    rtaudio_t m_Audio = nullptr;
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::vector<unsigned char> m_Queue;
    std::size_t m_Head = 0, m_Size = 0, m_FrameBytes = 0;
    bool m_Running = false;
};
#endif

struct Kind
{
    const char *type;
    const char *name;
    std::unique_ptr<Backend> (*make)();
};

// Native-Null is built in every configuration and comes first, so Kinds[0] always exists;
// GetDeviceInfo falls back on it. The others appear only when their library was found.
const Kind Kinds[] = {
    {"Native-Null", "Null output", [] { return std::unique_ptr<Backend>(new NullBackend); }},
#if ZIK_HAVE_PULSEAUDIO
    {"Native-PulseAudio", "PulseAudio default output", [] { return std::unique_ptr<Backend>(new PulseBackend); }},
#endif
#if ZIK_HAVE_PORTAUDIO
    {"Native-PortAudio", "PortAudio default output", [] { return std::unique_ptr<Backend>(new PortAudioBackend); }},
#endif
#if ZIK_HAVE_RTAUDIO
    {"Native-RtAudio", "RtAudio default output", [] { return std::unique_ptr<Backend>(new RtAudioBackend); }},
#endif
};

// Adding 7 to the type skips "Native-", so "Native-Pulse..." is reported from "Pulse..." on. Every
// type in Kinds has to begin with that prefix.
std::string Description(const Kind &kind)
{
    return std::string("{\"type\": ") + Quote(kind.type) + ", \"internalID\": \"0\", \"name\": " + Quote(kind.name) +
           ", \"apiName\": " + Quote(kind.type + 7) + ", \"apiPath\": [" + Quote("Native") +
           "], \"default_\": 0, \"useNameAsIdentifier\": false, \"managerFlags\": {\"defaultFor\": 0}, "
           "\"flags\": {\"usability\": 1, \"level\": 1, \"compatible\": 1, \"api\": 1, \"io\": 1, \"mixing\": 1, "
           "\"implementor\": 1}, \"extraData\": {}}";
}

// One output device with its back end and playing thread. m_Playing tells whether there is a
// thread to join, not whether the thread is still looping. m_Format changes only in Open, after
// Close has joined the thread that reads it.
class Device
{
public:
    Device(std::string info, const Kind &kind) : m_Info(std::move(info)), m_Backend(kind.make()) {}
    // Joins the playing thread first; destroying a std::thread that is still joinable would end
    // the program.
    ~Device() { Close(); }

    std::string m_Info;
    WineWrapperSource m_Source{};
    WineWrapperMessageReceiver m_Receiver{};
    Format m_Format;
    bool m_Inited = false;
    bool m_Open = false;
    std::atomic<bool> m_Playing{false};
    std::atomic<int64_t> m_Frames{0};

    void Message(int32_t level, const std::string &text) const
    {
        if (m_Receiver.SoundDeviceMessageFunc)
            m_Receiver.SoundDeviceMessageFunc(m_Receiver.inst, level, text.c_str());
    }

    // Closes the current stream before reading the settings, so a refused request leaves the
    // device closed. m_Format is replaced only on success and otherwise keeps the last format that
    // opened.
    bool Open(const std::string &settings)
    {
        Close();
        Format f;
        f.latency = Number(settings, "Latency", f.latency);
        f.updateInterval = Number(settings, "UpdateInterval", f.updateInterval);
        f.rate = static_cast<uint32_t>(Number(settings, "Samplerate", f.rate));
        f.sampleFormat = static_cast<int32_t>(Number(settings, "sampleFormat", f.sampleFormat));
        // -8 is accepted as another value for the 8-bit format and stored as 9, the only one of
        // the two that the back ends' switches know.
        if (f.sampleFormat == -8)
            f.sampleFormat = 9;
        f.dither = static_cast<int32_t>(Number(settings, "DitherType", f.dither));
        f.mapping = Field(settings, "Channels");
        // One more than the number of commas: "0,1" gives 2. A missing or empty mapping gives 0
        // and is refused below, so empty settings never open a device.
        f.channels = f.mapping.empty() ? 0 : 1;
        for (const char c : f.mapping)
            f.channels += c == ',';
        // These limits protect later steps: the rate is a divisor in TimeInfo and NullBackend, and
        // channels and sample size determine Play's buffer size.
        if (f.rate == 0 || f.rate > 768000 || f.channels == 0 || f.channels > 32 || f.BytesPerSample() == 0 ||
            f.BytesPerSample() > 4 || f.updateInterval <= 0)
        {
            Message(1, "Unsupported device settings.");
            return false;
        }
        std::string error;
        if (!m_Backend->Open(f, error))
        {
            Message(1, error);
            return false;
        }
        m_Format = f;
        m_Open = true;
        return true;
    }

    // Needs an open device and a source; starting one that already plays succeeds without a second
    // thread. Only the lock function is checked, but Play calls all five read functions, so a
    // source must fill in every one.
    bool Start()
    {
        if (!m_Open || !m_Source.SoundSourceLockFunc)
            return false;
        if (m_Playing.load())
            return true;
        if (m_Source.SoundSourcePreStartCallbackFunc)
            m_Source.SoundSourcePreStartCallbackFunc(m_Source.inst);
        // Reset before the thread exists, so its first buffer begins at position 0. The pre-start
        // callback has also returned by then.
        m_Frames = 0;
        m_Playing = true;
        m_Thread = std::thread([this] { Play(); });
        return true;
    }

    // The exchange lets one caller through to join, so repeated stops do nothing. The wait can
    // last as long as the buffer being written, and the post-stop callback runs only after the
    // last read.
    void Stop()
    {
        if (!m_Playing.exchange(false))
            return;
        m_Thread.join();
        if (m_Source.SoundSourcePostStopCallbackFunc)
            m_Source.SoundSourcePostStopCallbackFunc(m_Source.inst);
    }

    void Close()
    {
        Stop();
        if (m_Open)
            m_Backend->Close();
        m_Open = false;
    }

    // Describes a block of count frames that begins at frames. At 48000 Hz, position 4800 with 480
    // frames runs from 0.1 s to 0.11 s; a count of 0 makes both ends equal.
    WineWrapperTimeInfo TimeInfo(int64_t frames, uint32_t count) const
    {
        WineWrapperTimeInfo t{};
        t.SyncPointFrames = frames;
        t.Speed = 1.0;
        t.RenderPositionBeforeFrames = frames;
        t.RenderPositionBeforeSeconds = static_cast<double>(frames) / m_Format.rate;
        t.RenderPositionAfterFrames = frames + count;
        t.RenderPositionAfterSeconds = static_cast<double>(frames + count) / m_Format.rate;
        t.Latency = m_Format.latency;
        return t;
    }

private:
    std::unique_ptr<Backend> m_Backend;
    std::thread m_Thread;

    void Play()
    {
        // Copies are taken once, so a source set while the device plays is used only from the next
        // start.
        const WineWrapperSource s = m_Source;
        const Format f = m_Format;
        // 0.01 s at 48000 Hz gives 480 frames, while 0.0001 s would give 4 and is raised to 16.
        const uint32_t frames = std::max<uint32_t>(16, static_cast<uint32_t>(f.updateInterval * f.rate));
        WineWrapperBufferFormat format{};
        format.Samplerate = f.rate;
        format.Channels = f.channels;
        format.sampleFormat = f.sampleFormat;
        format.ClipFloat = 1;
        format.DitherType = f.dither;
        std::vector<unsigned char> buffer(static_cast<std::size_t>(frames) * f.channels * f.BytesPerSample());
        while (m_Playing.load())
        {
            const int64_t position = m_Frames.load();
            const WineWrapperTimeInfo time = TimeInfo(position, frames);
            // The source is locked only while it renders. Write comes after the unlock, because it
            // can block for a whole buffer and would keep the program from its own data for that
            // long.
            s.SoundSourceLockFunc(s.inst);
            s.SoundSourceLockedReadPrepareFunc(s.inst, &time);
            s.SoundSourceLockedReadFunc(s.inst, &format, frames, buffer.data(), nullptr);
            s.SoundSourceLockedReadDoneFunc(s.inst, &time);
            s.SoundSourceUnlockFunc(s.inst);
            if (!m_Backend->Write(buffer.data(), frames, f))
            {
                // The loop ends but m_Playing stays set, so that a later Stop still joins this
                // thread and runs the post-stop callback.
                Message(1, "Writing to the host device failed.");
                break;
            }
            // Counted only after the write, so the reported position covers just the buffers the
            // back end has accepted.
            m_Frames += frames;
        }
    }
};

Device *Self(WineWrapperDevice sd)
{
    return static_cast<Device *>(sd);
}

} // namespace

// The macro supplies auto, so each entry point has to name its result type after the parameter
// list.
#define ZIK_NATIVE(name) ZIK_EXPORT auto QuaviroNativeSupport_##name

ZIK_NATIVE(Init)()->int32_t
{
    return 0;
}

ZIK_NATIVE(Fini)()->void {}

ZIK_NATIVE(String_Free)(char *str)->void
{
    std::free(str);
}

ZIK_NATIVE(SoundDevice_EnumerateDevices)()->char *
{
    std::string list = "[";
    for (const Kind &kind : Kinds)
        list += (list.size() > 1 ? ", " : "") + Description(kind);
    return Text(list + "]");
}

// Returns null for a type not in Kinds, including a back end left out of this build and a null
// info. The caller owns the device and ends it with SoundDevice_Destruct; the info text is kept
// and returned unchanged by GetDeviceInfo.
ZIK_NATIVE(SoundDevice_Construct)(const char *info)->WineWrapperDevice
{
    const std::string text = info ? info : "";
    const std::string type = Field(text, "type");
    for (const Kind &kind : Kinds)
    {
        if (type == kind.type)
            return new Device(text, kind);
    }
    return nullptr;
}

ZIK_NATIVE(SoundDevice_Destruct)(WineWrapperDevice sd)->void
{
    delete Self(sd);
}

ZIK_NATIVE(SoundDevice_SetMessageReceiver)(WineWrapperDevice sd, const WineWrapperMessageReceiver *receiver)->void
{
    if (sd && receiver)
        Self(sd)->m_Receiver = *receiver;
}

// The struct is copied, so the caller's need not outlive this call, but the object behind its inst
// pointer has to last until the device has stopped.
ZIK_NATIVE(SoundDevice_SetSource)(WineWrapperDevice sd, const WineWrapperSource *source)->void
{
    if (sd && source)
        Self(sd)->m_Source = *source;
}

ZIK_NATIVE(SoundDevice_GetDeviceInfo)(const WineWrapperDevice sd)->char *
{
    return Text(sd ? Self(sd)->m_Info : Description(Kinds[0]));
}

ZIK_NATIVE(SoundDevice_GetDeviceCaps)(const WineWrapperDevice)->char *
{
    return Text("{\"Available\": true, \"CanUpdateInterval\": true, \"CanSampleFormat\": true, "
                "\"CanExclusiveMode\": false, \"CanBoostThreadPriority\": true, \"CanKeepDeviceRunning\": false, "
                "\"CanUseHardwareTiming\": false, \"CanChannelMapping\": false, \"CanInput\": false, "
                "\"HasNamedInputSources\": false, \"CanDriverPanel\": false, \"HasInternalDither\": false, "
                "\"ExclusiveModeDescription\": \"Use device exclusively\", \"LatencyMin\": 0.002, "
                "\"LatencyMax\": 0.5, \"UpdateIntervalMin\": 0.001, \"UpdateIntervalMax\": 0.2, "
                "\"DefaultSettings\": " +
                SettingsJson(Format()) + "}");
}

ZIK_NATIVE(SoundDevice_GetDeviceDynamicCaps)(WineWrapperDevice, const char *baseSampleRates)->char *
{
    // The rates asked about, as asked: the host resamples what it does not play itself.
    std::string rates = baseSampleRates ? baseSampleRates : "[]";
    // The text goes into the reply unquoted, so anything but digits, separators and brackets would
    // break the JSON. "[44100, 48000]" passes; a value with a decimal point turns the whole list
    // into "[]".
    if (rates.find_first_not_of("0123456789, \n\t[]") != std::string::npos)
        rates = "[]";
    return Text("{\"currentSampleRate\": 0, \"supportedSampleRates\": " + rates +
                ", \"supportedExclusiveSampleRates\": [], \"supportedSampleFormats\": [160, 32, 24, 16, 9], "
                "\"supportedExclusiveModeSampleFormats\": [], \"channelNames\": [], \"inputSourceNames\": []}");
}

// Opens nothing yet and only sets the flag that SoundDevice_Open requires.
ZIK_NATIVE(SoundDevice_Init)(WineWrapperDevice sd, const char *)->uint32_t
{
    if (!sd)
        return 0;
    Self(sd)->m_Inited = true;
    return 1;
}

ZIK_NATIVE(SoundDevice_Open)(WineWrapperDevice sd, const char *settings)->uint32_t
{
    return sd && Self(sd)->m_Inited && Self(sd)->Open(settings ? settings : "");
}

ZIK_NATIVE(SoundDevice_Close)(WineWrapperDevice sd)->uint32_t
{
    if (!sd)
        return 0;
    Self(sd)->Close();
    return 1;
}

ZIK_NATIVE(SoundDevice_Start)(WineWrapperDevice sd)->uint32_t
{
    return sd && Self(sd)->Start();
}

ZIK_NATIVE(SoundDevice_Stop)(WineWrapperDevice sd)->void
{
    if (sd)
        Self(sd)->Stop();
}

ZIK_NATIVE(SoundDevice_GetRequestFlags)(const WineWrapperDevice, uint32_t *result)->void
{
    if (result)
        *result = 0;
}

ZIK_NATIVE(SoundDevice_IsInited)(const WineWrapperDevice sd)->uint32_t
{
    return sd && Self(sd)->m_Inited;
}

ZIK_NATIVE(SoundDevice_IsOpen)(const WineWrapperDevice sd)->uint32_t
{
    return sd && Self(sd)->m_Open;
}

ZIK_NATIVE(SoundDevice_IsAvailable)(const WineWrapperDevice sd)->uint32_t
{
    return sd != nullptr;
}

ZIK_NATIVE(SoundDevice_IsPlaying)(const WineWrapperDevice sd)->uint32_t
{
    return sd && Self(sd)->m_Playing.load();
}

ZIK_NATIVE(SoundDevice_IsPlayingSilence)(const WineWrapperDevice)->uint32_t
{
    return 0;
}

ZIK_NATIVE(SoundDevice_StopAndAvoidPlayingSilence)(WineWrapperDevice sd)->void
{
    if (sd)
        Self(sd)->Stop();
}

ZIK_NATIVE(SoundDevice_EndPlayingSilence)(WineWrapperDevice)->void {}

ZIK_NATIVE(SoundDevice_OnIdle)(WineWrapperDevice)->uint32_t
{
    return 0;
}

ZIK_NATIVE(SoundDevice_GetSettings)(const WineWrapperDevice sd)->char *
{
    return Text(SettingsJson(sd ? Self(sd)->m_Format : Format()));
}

ZIK_NATIVE(SoundDevice_GetActualSampleFormat)(const WineWrapperDevice sd, int32_t *result)->void
{
    // While the device is closed *result stays untouched, so the caller has to give it a starting
    // value.
    if (sd && result && Self(sd)->m_Open)
        *result = Self(sd)->m_Format.sampleFormat;
}

ZIK_NATIVE(SoundDevice_GetEffectiveBufferAttributes)(const WineWrapperDevice sd, WineWrapperBufferAttributes *result)
    ->void
{
    const Format f = sd ? Self(sd)->m_Format : Format();
    *result = {f.latency, f.updateInterval, 2, 0};
}

ZIK_NATIVE(SoundDevice_GetTimeInfo)(const WineWrapperDevice sd, WineWrapperTimeInfo *result)->void
{
    *result = sd ? Self(sd)->TimeInfo(Self(sd)->m_Frames.load(), 0) : WineWrapperTimeInfo{};
}

ZIK_NATIVE(SoundDevice_GetStreamPosition)(const WineWrapperDevice sd, WineWrapperStreamPosition *result)->void
{
    const int64_t frames = sd ? Self(sd)->m_Frames.load() : 0;
    // Never zero, because the format starts at 48000 and Open refuses a rate of 0, so the division
    // below is defined.
    const uint32_t rate = sd ? Self(sd)->m_Format.rate : 48000;
    *result = {frames, static_cast<double>(frames) / rate};
}

ZIK_NATIVE(SoundDevice_DebugIsFragileDevice)(const WineWrapperDevice)->uint32_t
{
    return 0;
}

ZIK_NATIVE(SoundDevice_DebugInRealtimeCallback)(const WineWrapperDevice)->uint32_t
{
    return 0;
}

ZIK_NATIVE(SoundDevice_GetStatistics)(const WineWrapperDevice sd)->char *
{
    // These are the values the device was opened with, not measured ones.
    const double latency = sd ? Self(sd)->m_Format.latency : 0.0;
    const double interval = sd ? Self(sd)->m_Format.updateInterval : 0.0;
    return Text("{\"InstantaneousLatency\": " + Num(latency) +
                ", \"LastUpdateInterval\": " + Num(interval) + ", \"text\": \"\"}");
}

ZIK_NATIVE(SoundDevice_OpenDriverSettings)(WineWrapperDevice)->uint32_t
{
    return 0;
}
