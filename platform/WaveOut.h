#pragma once

// Wave output in the multimedia model the WaveOut back end is written against: a device is opened with a wave
// format and a completion callback; the caller prepares headers over its own buffers, writes them, and the driver
// hands each one back (WOM_DONE on the driver's own thread) once it has been played. Pause, restart, reset,
// position and close complete the set.
//
// Behaviour callers rely on:
// - A device opens running; Pause stops the clock and keeps the queue, Restart resumes it. Reset returns every
//   queued header (done, out of the queue, one WOM_DONE each), stops, and sets the position to 0.
// - A written header carries WHDR_INQUEUE until the driver returns it; then WHDR_DONE. Headers come back in
//   the order written.
// - The position counts the frames played since open or the last reset; it never passes what was written.
//   Drivers may answer in samples, bytes or milliseconds (the type they answer with says which).
// - The callback must not call back into wave output; it may set events and touch atomics.
// - Header flags and lengths are read and written by the caller and by the driver thread; both use the atomic
//   accessors below.
//
// Two drivers exist: ALSA (the default) and a scriptable fake for tests (WaveOutFake.h). The process has one
// current driver, as the system has one multimedia layer; tests swap it with ScopedWaveOutDriver.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace zik::WaveOut
{

using MMRESULT = uint32_t;
inline constexpr MMRESULT MMSYSERR_NOERROR = 0;
inline constexpr MMRESULT MMSYSERR_ERROR = 1;
inline constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
inline constexpr MMRESULT MMSYSERR_ALLOCATED = 4;
inline constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
inline constexpr MMRESULT MMSYSERR_NODRIVER = 6;
inline constexpr MMRESULT MMSYSERR_NOMEM = 7;
inline constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
inline constexpr MMRESULT WAVERR_BADFORMAT = 32;
inline constexpr MMRESULT WAVERR_STILLPLAYING = 33;
inline constexpr MMRESULT WAVERR_UNPREPARED = 34;

inline constexpr uint32_t WAVE_MAPPER = 0xFFFFFFFFu;

// Open flags.
inline constexpr uint32_t CALLBACK_FUNCTION = 0x00030000u;
inline constexpr uint32_t WAVE_FORMAT_DIRECT = 0x0008u;

// Callback messages.
inline constexpr uint32_t WOM_OPEN = 0x3BB;
inline constexpr uint32_t WOM_CLOSE = 0x3BC;
inline constexpr uint32_t WOM_DONE = 0x3BD;

// Header flags.
inline constexpr uint32_t WHDR_DONE = 0x01;
inline constexpr uint32_t WHDR_PREPARED = 0x02;
inline constexpr uint32_t WHDR_BEGINLOOP = 0x04;
inline constexpr uint32_t WHDR_ENDLOOP = 0x08;
inline constexpr uint32_t WHDR_INQUEUE = 0x10;

// Position types.
inline constexpr uint32_t TIME_MS = 0x01;
inline constexpr uint32_t TIME_SAMPLES = 0x02;
inline constexpr uint32_t TIME_BYTES = 0x04;

inline constexpr uint16_t WAVE_FORMAT_PCM = 1;
inline constexpr uint16_t WAVE_FORMAT_IEEE_FLOAT = 3;
inline constexpr uint16_t WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

struct GUID
{
    uint32_t Data1 = 0;
    uint16_t Data2 = 0;
    uint16_t Data3 = 0;
    uint8_t Data4[8] = {};
    friend bool operator==(const GUID &, const GUID &) = default;
};

// The sub-formats of the extensible form: PCM and IEEE float.
inline constexpr GUID KSDATAFORMAT_SUBTYPE_PCM{0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID KSDATAFORMAT_SUBTYPE_IEEE_FLOAT{
    0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

#pragma pack(push, 1)
struct WAVEFORMATEX
{
    uint16_t wFormatTag;
    uint16_t nChannels;
    uint32_t nSamplesPerSec;
    uint32_t nAvgBytesPerSec;
    uint16_t nBlockAlign;
    uint16_t wBitsPerSample;
    uint16_t cbSize;
};

struct WAVEFORMATEXTENSIBLE
{
    WAVEFORMATEX Format;
    uint16_t wValidBitsPerSample;
    uint32_t dwChannelMask;
    GUID SubFormat;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEXTENSIBLE) == 40);

struct WAVEHDR
{
    char *lpData = nullptr;
    uint32_t dwBufferLength = 0;
    uint32_t dwBytesRecorded = 0;
    uintptr_t dwUser = 0;
    uint32_t dwFlags = 0;
    uint32_t dwLoops = 0;
    WAVEHDR *lpNext = nullptr;
    uintptr_t reserved = 0;
};

// Atomic access to the fields both sides touch while a header is queued.
inline std::atomic_ref<uint32_t> HeaderFlags(WAVEHDR &header)
{
    return std::atomic_ref<uint32_t>(header.dwFlags);
}
inline std::atomic_ref<uint32_t> HeaderLength(WAVEHDR &header)
{
    return std::atomic_ref<uint32_t>(header.dwBufferLength);
}

struct WAVEOUTCAPS
{
    uint16_t wMid = 0;
    uint16_t wPid = 0;
    uint32_t vDriverVersion = 0;
    char16_t szPname[32] = {};
    uint32_t dwFormats = 0;
    uint16_t wChannels = 0;
    uint32_t dwSupport = 0;
};

struct MMTIME
{
    uint32_t wType = 0;
    uint32_t value = 0; // samples, bytes or milliseconds, as wType says
};

using WaveOutCallback = void (*)(void *handle, uint32_t message, uintptr_t instance, uintptr_t param1,
                                 uintptr_t param2);

class OpenDevice;
using HWAVEOUT = OpenDevice *;

// An open device of a driver; its operations mirror the functions below.
class OpenDevice
{
public:
    virtual ~OpenDevice() = default;
    virtual MMRESULT Prepare(WAVEHDR &header) = 0;
    virtual MMRESULT Unprepare(WAVEHDR &header) = 0;
    virtual MMRESULT Write(WAVEHDR &header) = 0;
    virtual MMRESULT Pause() = 0;
    virtual MMRESULT Restart() = 0;
    virtual MMRESULT Reset() = 0;
    virtual MMRESULT GetPosition(MMTIME &time) = 0;
    // Ends the driver thread; after it returns no callback runs any more.
    virtual MMRESULT Close() = 0;
};

class IDriver
{
public:
    virtual ~IDriver() = default;
    virtual uint32_t GetNumDevs() = 0;
    // `device` is a device number or WAVE_MAPPER.
    virtual MMRESULT GetDevCaps(uint32_t device, WAVEOUTCAPS &caps) = 0;
    virtual MMRESULT Open(std::unique_ptr<OpenDevice> &result, uint32_t device, const WAVEFORMATEX &format,
                          WaveOutCallback callback, uintptr_t instance, uint32_t flags) = 0;
    virtual std::u16string GetErrorText(MMRESULT error);
};

// The current driver (ALSA unless a test installed another).
std::shared_ptr<IDriver> CurrentDriver();
std::shared_ptr<IDriver> SetDriver(std::shared_ptr<IDriver> driver);

class ScopedWaveOutDriver
{
public:
    explicit ScopedWaveOutDriver(std::shared_ptr<IDriver> driver) : m_Previous(SetDriver(std::move(driver))) {}
    ~ScopedWaveOutDriver() { SetDriver(std::move(m_Previous)); }
    ScopedWaveOutDriver(const ScopedWaveOutDriver &) = delete;
    ScopedWaveOutDriver &operator=(const ScopedWaveOutDriver &) = delete;

private:
    std::shared_ptr<IDriver> m_Previous;
};

// The driver's answer in text, "Unknown error." when it has none.
std::u16string DefaultErrorText(MMRESULT error);

// The functions the back end calls, on the current driver.
uint32_t waveOutGetNumDevs();
MMRESULT waveOutGetDevCaps(uint32_t device, WAVEOUTCAPS &caps);
MMRESULT waveOutOpen(HWAVEOUT &handle, uint32_t device, const WAVEFORMATEX &format, WaveOutCallback callback,
                     uintptr_t instance, uint32_t flags);
MMRESULT waveOutPrepareHeader(HWAVEOUT handle, WAVEHDR &header);
MMRESULT waveOutUnprepareHeader(HWAVEOUT handle, WAVEHDR &header);
MMRESULT waveOutWrite(HWAVEOUT handle, WAVEHDR &header);
MMRESULT waveOutPause(HWAVEOUT handle);
MMRESULT waveOutRestart(HWAVEOUT handle);
MMRESULT waveOutReset(HWAVEOUT handle);
MMRESULT waveOutGetPosition(HWAVEOUT handle, MMTIME &time);
// Closes and frees the handle; a device with queued headers stays open (WAVERR_STILLPLAYING).
MMRESULT waveOutClose(HWAVEOUT handle);
// At most `capacity` - 1 characters.
std::u16string waveOutGetErrorText(MMRESULT error, std::size_t capacity = 256);

// The ALSA driver: the output PCMs of the name hints; the mapper is "default".
std::shared_ptr<IDriver> MakeAlsaDriver();

} // namespace zik::WaveOut
