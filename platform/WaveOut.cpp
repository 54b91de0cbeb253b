/*
 * Routes the wave-output functions to one process-wide driver and to the devices it opens. The
 * driver sits in a mutex-guarded slot that is filled with the ALSA driver on first use and can be
 * swapped through SetDriver. Device queries, opening and error texts go to the driver in the slot.
 * A successful open yields a raw handle, and later calls go straight to that device, so swapping
 * the driver does not redirect it. A null handle is answered with MMSYSERR_INVALHANDLE.
 */
#include "platform/WaveOut.h"

#include <mutex>

namespace zik::WaveOut
{

namespace
{

std::mutex &DriverMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<IDriver> &DriverSlot()
{
    static std::shared_ptr<IDriver> driver;
    return driver;
}

} // namespace

std::u16string IDriver::GetErrorText(MMRESULT error)
{
    return DefaultErrorText(error);
}

std::u16string DefaultErrorText(MMRESULT error)
{
    switch (error)
    {
    case MMSYSERR_NOERROR:
        return u"The command was successful.";
    case MMSYSERR_ERROR:
        return u"Unspecified error.";
    case MMSYSERR_BADDEVICEID:
        return u"The device identifier is out of range.";
    case MMSYSERR_ALLOCATED:
        return u"The device is already in use.";
    case MMSYSERR_INVALHANDLE:
        return u"The device handle is invalid.";
    case MMSYSERR_NODRIVER:
        return u"There is no driver installed.";
    case MMSYSERR_NOMEM:
        return u"Out of memory.";
    case MMSYSERR_INVALFLAG:
        return u"An invalid flag was passed.";
    case MMSYSERR_INVALPARAM:
        return u"An invalid parameter was passed.";
    case WAVERR_BADFORMAT:
        return u"The device does not support the requested wave format.";
    case WAVERR_STILLPLAYING:
        return u"The buffer is still playing.";
    case WAVERR_UNPREPARED:
        return u"The buffer was not prepared.";
    default:
        return u"Unknown error.";
    }
}

std::shared_ptr<IDriver> CurrentDriver()
{
    const std::lock_guard lock(DriverMutex());
    auto &slot = DriverSlot();
    // An empty slot, at first use or after SetDriver was given null, gets the ALSA driver here;
    // the lock keeps two threads from each making one.
    if (!slot)
        slot = MakeAlsaDriver();
    return slot;
}

std::shared_ptr<IDriver> SetDriver(std::shared_ptr<IDriver> driver)
{
    const std::lock_guard lock(DriverMutex());
    // Null when no driver was made yet; putting that null back later makes CurrentDriver create
    // the ALSA driver again.
    auto previous = std::move(DriverSlot());
    DriverSlot() = std::move(driver);
    return previous;
}

uint32_t waveOutGetNumDevs()
{
    return CurrentDriver()->GetNumDevs();
}

MMRESULT waveOutGetDevCaps(uint32_t device, WAVEOUTCAPS &caps)
{
    caps = {};
    return CurrentDriver()->GetDevCaps(device, caps);
}

MMRESULT waveOutOpen(HWAVEOUT &handle, uint32_t device, const WAVEFORMATEX &format, WaveOutCallback callback,
                     uintptr_t instance, uint32_t flags)
{
    handle = nullptr;
    // Ownership stays here until the driver reports success; on an error the caller is left with a
    // null handle and anything the driver made is freed.
    std::unique_ptr<OpenDevice> opened;
    const MMRESULT result = CurrentDriver()->Open(opened, device, format, callback, instance, flags);
    if (result == MMSYSERR_NOERROR)
        handle = opened.release();
    return result;
}

MMRESULT waveOutPrepareHeader(HWAVEOUT handle, WAVEHDR &header)
{
    return handle ? handle->Prepare(header) : MMSYSERR_INVALHANDLE;
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT handle, WAVEHDR &header)
{
    return handle ? handle->Unprepare(header) : MMSYSERR_INVALHANDLE;
}

MMRESULT waveOutWrite(HWAVEOUT handle, WAVEHDR &header)
{
    return handle ? handle->Write(header) : MMSYSERR_INVALHANDLE;
}

MMRESULT waveOutPause(HWAVEOUT handle)
{
    return handle ? handle->Pause() : MMSYSERR_INVALHANDLE;
}

MMRESULT waveOutRestart(HWAVEOUT handle)
{
    return handle ? handle->Restart() : MMSYSERR_INVALHANDLE;
}

MMRESULT waveOutReset(HWAVEOUT handle)
{
    return handle ? handle->Reset() : MMSYSERR_INVALHANDLE;
}

MMRESULT waveOutGetPosition(HWAVEOUT handle, MMTIME &time)
{
    return handle ? handle->GetPosition(time) : MMSYSERR_INVALHANDLE;
}

MMRESULT waveOutClose(HWAVEOUT handle)
{
    if (!handle)
        return MMSYSERR_INVALHANDLE;
    const MMRESULT result = handle->Close();
    // waveOutOpen released the device to the caller, so a successful Close must be followed by the
    // delete; after WAVERR_STILLPLAYING the handle stays usable.
    if (result == MMSYSERR_NOERROR)
        delete handle;
    return result;
}

std::u16string waveOutGetErrorText(MMRESULT error, std::size_t capacity)
{
    std::u16string text = CurrentDriver()->GetErrorText(error);
    // Zero is handled first because `capacity - 1` would wrap. One place is kept for a terminator:
    // with capacity 5, "Out of memory." becomes "Out ".
    if (capacity == 0)
        return {};
    if (text.size() > capacity - 1)
        text.resize(capacity - 1);
    return text;
}

} // namespace zik::WaveOut
