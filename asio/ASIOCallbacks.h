#pragma once

// Driver callbacks are plain functions without a context argument, so each open driver gets one of 256 static
// slots, each with its own four entry points (trampolines) that load the slot's callbacks and context and call
// them. Taking a slot takes the lowest free one; all taken throws Error(NoMemory).
//
// A slot's record is published with release stores and read with acquire loads, since the driver's thread may
// already be running when buffers are created. Giving a slot back marks it gone and then waits until no call
// that found it live is still running (a callback that gives back its own slot excepted), so a driver that calls
// after its buffers are gone reaches nothing, and the trampoline returns 0 (or null) instead of calling an object
// that no longer exists; a call already running when the slot goes finishes with the context it started with. Every trampoline is noexcept: an exception from a
// callback ends the process rather than unwinding through the driver's C code.

#include "asio/ASIOTypes.h"

#include <cstddef>

namespace ASIO::Modern::v2_3_3
{

using namespace Core::v2_3_3;

struct ContextCallbacks
{
    void (*bufferSwitch)(void *context, std::int32_t doubleBufferIndex, ASIOBool directProcess);
    void (*sampleRateDidChange)(void *context, ASIOSampleRate sRate);
    std::int32_t (*asioMessage)(void *context, std::int32_t selector, std::int32_t value, void *message, double *opt);
    ASIOTime *(*bufferSwitchTimeInfo)(void *context, ASIOTime *params, std::int32_t doubleBufferIndex,
                                      ASIOBool directProcess);
};

class IMultiplexedCallbacks
{
public:
    virtual ~IMultiplexedCallbacks() = default;
    virtual const ASIOCallbacks &GetCallbacks() const noexcept = 0;
    virtual std::size_t GetSlot() const noexcept = 0;
};

class MultiplexedCallbacks final : public IMultiplexedCallbacks
{
public:
    static constexpr std::size_t SlotCount = 256;

    MultiplexedCallbacks(void *context, const ContextCallbacks &callbacks);
    ~MultiplexedCallbacks() override;
    MultiplexedCallbacks(const MultiplexedCallbacks &) = delete;
    MultiplexedCallbacks &operator=(const MultiplexedCallbacks &) = delete;

    const ASIOCallbacks &GetCallbacks() const noexcept override { return m_Callbacks; }
    std::size_t GetSlot() const noexcept override { return m_Slot; }

    // The trampolines of a slot, as a driver receives them.
    static const ASIOCallbacks &Trampolines(std::size_t slot) noexcept;

private:
    std::size_t m_Slot;
    ASIOCallbacks m_Callbacks;
};

} // namespace ASIO::Modern::v2_3_3
