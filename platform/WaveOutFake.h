#pragma once

// A wave-output driver for tests, scripted from the test: how many devices and what their capabilities say,
// which calls fail, what the position reads, and when and how headers come back. Nothing completes on its own:
// the test calls Complete (on its own thread, standing in for the driver thread), choosing the order and the
// flags the returned header carries.

#include "platform/WaveOut.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace zik::WaveOut
{

class FakeDriver final : public IDriver, public std::enable_shared_from_this<FakeDriver>
{
public:
    struct Device
    {
        std::u16string name = u"Fake device";
        uint16_t mid = 1;
        uint16_t pid = 100;
        uint32_t version = 0x0A000005;
        uint32_t formats = 0xFFFFF;
        bool capsFail = false;
    };

    // What a returned header carries. The model's normal answer is done and out of the queue.
    enum class Symptom
    {
        None,
        StillInQueue, // WHDR_INQUEUE left set
        NotDone,      // WHDR_DONE not set
    };

    // Scripting, before or while a device is open. Guarded: a device's audio thread may be calling in.
    std::vector<Device> m_Devices{Device{}, Device{}};
    Device m_Mapper{u"Fake mapper", 1, 1, 0x01000000, 0xFFFFF, false};
    MMRESULT m_OpenResult = MMSYSERR_NOERROR;
    MMRESULT m_PauseResult = MMSYSERR_NOERROR;
    MMRESULT m_RestartResult = MMSYSERR_NOERROR;
    std::deque<MMRESULT> m_WriteResults; // consumed one per write; empty: success
    uint32_t m_PrepareLimit = UINT32_MAX; // preparations beyond this many fail
    uint32_t m_PositionType = TIME_SAMPLES; // the type the driver answers with
    std::deque<uint32_t> m_Positions;       // consumed one per position query; the last one stays
    MMRESULT m_PositionResult = MMSYSERR_NOERROR;

    // What the device saw.
    struct Calls
    {
        uint32_t opens = 0, writes = 0, pauses = 0, restarts = 0, resets = 0, closes = 0, prepares = 0;
        uint32_t openedDevice = 0;
        uint32_t openFlags = 0;
        WAVEFORMATEX format{};
    };
    Calls GetCalls() const;

    // Headers written and not returned yet, oldest first.
    std::size_t Queued() const;
    // Returns the queued header at `index` (0 the oldest) with the symptom; false when there is none. Calls the
    // device's callback on the calling thread.
    bool Complete(std::size_t index = 0, Symptom symptom = Symptom::None);
    // Returns every queued header in order.
    std::size_t CompleteAll();

    uint32_t GetNumDevs() override;
    MMRESULT GetDevCaps(uint32_t device, WAVEOUTCAPS &caps) override;
    MMRESULT Open(std::unique_ptr<OpenDevice> &result, uint32_t device, const WAVEFORMATEX &format,
                  WaveOutCallback callback, uintptr_t instance, uint32_t flags) override;
    std::u16string GetErrorText(MMRESULT error) override;

    mutable std::recursive_mutex m_Mutex;

private:
    class OpenFake;
    friend class OpenFake;
    Calls m_Calls;
    std::deque<WAVEHDR *> m_Queue;
    WaveOutCallback m_Callback = nullptr;
    uintptr_t m_Instance = 0;
    void *m_Handle = nullptr;
};

} // namespace zik::WaveOut
