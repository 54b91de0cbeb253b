/*
 * Wraps a raw ASIO driver in typed calls and routes its callbacks to a handler object. Plain
 * operations go straight to the driver and pass the result through CheckResult, with a few codes
 * turned into ordinary answers first. createBuffers publishes the handler, takes a callback slot
 * with this object as context and hands the slot's table to the driver. From then on a callback
 * enters through a static function, finds the Driver in its context, loads the handler and lands
 * in CallbackHandler, which splits it into overridable steps. disposeBuffers, a failed
 * createBuffers and the destructor all undo this through ReleaseBuffers.
 */
#include "asio/ASIOModern.h"

#include "asio/ASIOErrors.h"

#include <cstring>

namespace ASIO::Modern::v2_3_3
{

// Ownership moves to a raw pointer, because a throw out of a unique_ptr's own destructor would end
// the program; the destructor below deletes it in its body instead. The pointer must not be null,
// as the operations use it unchecked.
Driver::Driver(std::unique_ptr<IDriver> driver) : m_Driver(driver.release()) {}

Driver::~Driver() noexcept(false)
{
    // The slot goes first, since its callbacks carry this object's address.
    ReleaseBuffers();
    IDriver *driver = m_Driver;
    m_Driver = nullptr;
    delete driver;
}

// Harmless when nothing is held, so the destructor can run it after disposeBuffers already has. It
// must not throw, because it also runs inside catch blocks that rethrow the first error.
void Driver::ReleaseBuffers() noexcept
{
    m_Callbacks.reset();
    m_CallbackHandler.store(nullptr, std::memory_order_release);
}

std::string Driver::getDriverName()
{
    // Zero filled and measured up to 31 characters, so a driver that writes no terminator still
    // gives a bounded string.
    char name[32] = {};
    m_Driver->getDriverName(name);
    return std::string(name, strnlen(name, sizeof(name) - 1));
}

std::int32_t Driver::getDriverVersion()
{
    return m_Driver->getDriverVersion();
}

std::string Driver::getErrorMessage()
{
    char text[124] = {};
    m_Driver->getErrorMessage(text);
    return std::string(text, strnlen(text, sizeof(text) - 1));
}

void Driver::start()
{
    CheckResult(m_Driver->start());
}

void Driver::stop()
{
    CheckResult(m_Driver->stop());
}

Channels Driver::getChannels()
{
    Channels channels;
    // On a failure CheckResult throws, so half-filled counts never reach the caller. The latency,
    // buffer size and channel queries work the same way.
    CheckResult(m_Driver->getChannels(&channels.Input, &channels.Output));
    return channels;
}

Latencies Driver::getLatencies()
{
    Latencies latencies;
    CheckResult(m_Driver->getLatencies(&latencies.Input, &latencies.Output));
    return latencies;
}

BufferSizes Driver::getBufferSize()
{
    BufferSizes sizes;
    CheckResult(m_Driver->getBufferSize(&sizes.Min, &sizes.Max, &sizes.Preferred, &sizes.Granularity));
    return sizes;
}

bool Driver::canSampleRate(ASIOSampleRate rate)
{
    const ASIOError result = m_Driver->canSampleRate(rate);
    // NoClock is the driver's way of saying no to this rate, so it becomes false; other failures
    // still throw.
    if (result == Result::NoClock)
        return false;
    CheckResult(result);
    return true;
}

ASIOSampleRate Driver::getSampleRate()
{
    ASIOSampleRate rate = 0.0;
    const ASIOError result = m_Driver->getSampleRate(&rate);
    // NoClock is tolerated here: the caller gets what the driver wrote, or 0.0 if it wrote
    // nothing.
    if (result != Result::NoClock)
        CheckResult(result);
    return rate;
}

void Driver::setSampleRate(ASIOSampleRate rate)
{
    CheckResult(m_Driver->setSampleRate(rate));
}

ASIOChannelInfo Driver::getChannelInfo(std::int32_t channel, bool isInput)
{
    // Channel number and direction are the question and must be set before the call; the driver
    // fills in the rest.
    ASIOChannelInfo info{};
    info.channel = channel;
    info.isInput = isInput ? 1 : 0;
    CheckResult(m_Driver->getChannelInfo(&info));
    return info;
}

bool Driver::controlPanel()
{
    const ASIOError result = m_Driver->controlPanel();
    // A driver without a panel is an answer, not an error.
    if (result == Result::NotPresent)
        return false;
    CheckResult(result);
    return true;
}

void Driver::outputReady()
{
    // NotPresent throws here, so probe with outputReadySupported before calling this regularly.
    CheckResult(m_Driver->outputReady());
}

bool Driver::outputReadySupported()
{
    // The probe is a real outputReady call, not a separate query.
    const ASIOError result = m_Driver->outputReady();
    if (result == Result::NotPresent)
        return false;
    CheckResult(result);
    return true;
}

void Driver::createBuffers(std::vector<ASIOBufferInfo> &infos, std::int32_t bufferSize, ICallbackHandler &handler)
{
    // Set before the driver is called, so that a callback made from within its createBuffers
    // already finds the handler. The handler is not owned and must outlive the buffers.
    m_CallbackHandler.store(&handler, std::memory_order_release);
    try
    {
        // The new slot is taken while the old one is still held, then the old one is given back.
        m_Callbacks = std::make_unique<MultiplexedCallbacks>(
            this, ContextCallbacks{&StaticBufferSwitch, &StaticSampleRateDidChange, &StaticAsioMessage,
                                   &StaticBufferSwitchTimeInfo});
        // A NoMemory from the driver arrives as Error with its code, unlike a std::bad_alloc from
        // making the slot. The table passed here lives in m_Callbacks, which must stay until the
        // buffers are disposed.
        CheckResultAsError(m_Driver->createBuffers(infos.data(), static_cast<std::int32_t>(infos.size()), bufferSize,
                                                   &m_Callbacks->GetCallbacks()));
    }
    catch (...)
    {
        // A failure leaves neither slot nor handler, not even those of an earlier successful call.
        ReleaseBuffers();
        throw;
    }
}

void Driver::disposeBuffers()
{
    try
    {
        // The driver lets go of its buffers before the slot is freed, as it may use the callback
        // table until then. The slot is given back even if this call fails.
        CheckResult(m_Driver->disposeBuffers());
    }
    catch (...)
    {
        ReleaseBuffers();
        throw;
    }
    ReleaseBuffers();
}

void StaticBufferSwitch(void *context, std::int32_t index, ASIOBool directProcess)
{
    if (auto *driver = static_cast<Driver *>(context))
    {
        // Loaded once into a local, so the test and the call see the same pointer even if
        // ReleaseBuffers clears the member in between.
        if (auto *handler = driver->Handler())
            handler->OnBufferSwitch(*driver, index, directProcess);
    }
}

void StaticSampleRateDidChange(void *context, ASIOSampleRate rate)
{
    if (auto *driver = static_cast<Driver *>(context))
    {
        if (auto *handler = driver->Handler())
            handler->OnSampleRateDidChange(*driver, rate);
    }
}

std::int32_t StaticAsioMessage(void *context, std::int32_t selector, std::int32_t value, void *message, double *opt)
{
    if (auto *driver = static_cast<Driver *>(context))
    {
        if (auto *handler = driver->Handler())
            return handler->OnAsioMessage(*driver, selector, value, message, opt);
    }
    return 0;
}

ASIOTime *StaticBufferSwitchTimeInfo(void *context, ASIOTime *params, std::int32_t index, ASIOBool directProcess)
{
    if (auto *driver = static_cast<Driver *>(context))
    {
        if (auto *handler = driver->Handler())
            return handler->OnBufferSwitchTimeInfo(*driver, params, index, directProcess);
    }
    return nullptr;
}

std::int32_t Driver::CallbackHandler::OnAsioMessage(Driver &, std::int32_t selector, std::int32_t value, void *message,
                                                    double *opt)
{
    switch (selector)
    {
    case Selector::SelectorSupported:
        // Here value holds the selector being asked about: 15 is answered with 1, 16 with 0. A
        // message added beyond this range needs the limit raised, or drivers are told it is
        // unsupported.
        return (value >= 1 && value <= 15) ? 1 : 0;
    case Selector::EngineVersion:
        return 2;
    case Selector::ResetRequest:
        MessageResetRequest();
        return 1;
    case Selector::BufferSizeChange:
        // The override decides; 0 tells the driver that the new size was not accepted.
        return MessageBufferSizeChange(value) ? 1 : 0;
    case Selector::ResyncRequest:
        return MessageResyncRequest() ? 1 : 0;
    case Selector::LatenciesChanged:
        MessageLatenciesChanged();
        return 1;
    case Selector::SupportsTimeInfo:
    case Selector::SupportsTimeCode:
        return 1;
    case Selector::MMCCommand:
        return MessageMMCCommand(value, message, opt);
    // Answered with a fixed yes, without reaching an overridable method.
    case Selector::SupportsInputMonitor:
    case Selector::SupportsInputGain:
    case Selector::SupportsInputMeter:
    case Selector::SupportsOutputGain:
    case Selector::SupportsOutputMeter:
        return 1;
    case Selector::Overload:
        MessageOverload();
        return 1;
    default:
        return MessageUnknown(selector, value, message, opt);
    }
}

void Driver::CallbackHandler::OnSampleRateDidChange(Driver &, ASIOSampleRate rate)
{
    RealtimeSampleRateDidChange(rate);
}

void Driver::CallbackHandler::OnBufferSwitch(Driver &driver, std::int32_t index, ASIOBool directProcess)
{
    // The null params make the next method ask the driver for position and rate itself.
    CallbackHandler::OnBufferSwitchTimeInfo(driver, nullptr, index, directProcess);
}

ASIOTime *Driver::CallbackHandler::OnBufferSwitchTimeInfo(Driver &driver, ASIOTime *params, std::int32_t index,
                                                          ASIOBool directProcess)
{
    // Work is done on a copy, so overrides never change the driver's own structure.
    ASIOTime time;
    std::memset(&time, 0, sizeof(time));
    if (params)
    {
        time = *params;
    }
    else
    {
        // A driver that only calls the plain switch still gets its position and rate asked; a driver that fails
        // here (a guarded one may even have faulted) leaves the fields it did not deliver empty.
        try
        {
            ASIOSamples position{};
            ASIOTimeStamp stamp{};
            // Raw calls are compared by hand, so an ordinary error code costs no exception inside
            // the callback.
            if (driver.Raw().getSamplePosition(&position, &stamp) == Result::OK)
            {
                time.timeInfo.systemTime = stamp;
                time.timeInfo.samplePosition = position;
                time.timeInfo.speed = 1.0;
                time.timeInfo.flags |= TimeInfoFlags::SystemTimeValid | TimeInfoFlags::SamplePositionValid;
                ASIOSampleRate rate = 0.0;
                // The comparison also rejects NaN; a rate of 0.0 passes and is marked valid.
                if (driver.Raw().getSampleRate(&rate) == Result::OK && rate >= 0.0)
                {
                    time.timeInfo.sampleRate = rate;
                    time.timeInfo.flags |= TimeInfoFlags::SampleRateValid;
                }
            }
        }
        catch (...)
        {
        }
    }
    // Asked on every switch, so that a driver going back to direct processing is followed at once.
    RealtimeRequestDeferredProcessing(directProcess == 0);
    // Time information comes before the switch, so an override can store it for the half it is
    // about to process.
    RealtimeTimeInfo(time);
    // Only the lowest bit counts, which keeps the half at 0 or 1 whatever the driver sends.
    RealtimeBufferSwitch(index & 1);
    return params;
}

// The default declines, so OnAsioMessage replies 0 unless a handler overrides this.
bool Driver::CallbackHandler::MessageBufferSizeChange(std::int32_t)
{
    return false;
}

bool Driver::CallbackHandler::MessageResyncRequest()
{
    return false;
}

void Driver::CallbackHandler::MessageLatenciesChanged() {}

std::int32_t Driver::CallbackHandler::MessageMMCCommand(std::int32_t, void *, double *)
{
    return 0;
}

// Doing nothing is enough: the driver still gets 1 as its reply.
void Driver::CallbackHandler::MessageOverload() {}

std::int32_t Driver::CallbackHandler::MessageUnknown(std::int32_t, std::int32_t, void *, double *)
{
    return 0;
}

void Driver::CallbackHandler::RealtimeSampleRateDidChange(ASIOSampleRate) {}

void Driver::CallbackHandler::RealtimeRequestDeferredProcessing(bool) {}

void Driver::CallbackHandler::RealtimeTimeInfo(ASIOTime) {}

} // namespace ASIO::Modern::v2_3_3
