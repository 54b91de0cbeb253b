/*
 * Holds one driver object from construction to destruction and passes each operation straight
 * through the object's function table, handing back whatever the driver returns. The constructor
 * either leaves a created and initialised object in m_Driver or throws, so the forwarding methods
 * use the pointer without a null test. Nothing here locks, catches or interprets a result; a fault
 * in the driver's code is not intercepted on this path.
 */
#include "asio/ASIODriver.h"

namespace ASIO::Windows::v2_3_3::Unicode
{

Driver::Driver(const zik::GUID &clsid, void *sysHandle) : m_Driver(openDriver(clsid))
{
    // Null means the object could not be made, so there is nothing to release; lack of memory
    // arrives as std::bad_alloc from openDriver instead.
    if (!m_Driver)
        throw DriverLoadFailed();
    if (!initDriver(m_Driver, sysHandle))
    {
        // A constructor that throws never gets its destructor run, so the reference must be given
        // back here.
        closeDriver(m_Driver);
        throw DriverInitFailed();
    }
}

Driver::~Driver() noexcept(false)
{
    closeDriver(m_Driver);
}

// The object is passed explicitly as the first argument, C style. __VA_OPT__ drops the comma when
// there are no further arguments: start gives functions->start(m_Driver), canSampleRate gives
// functions->canSampleRate(m_Driver, rate).
#define ZIK_ASIO_FORWARD(name, ...) m_Driver->functions->name(m_Driver __VA_OPT__(, ) __VA_ARGS__)

void Driver::getDriverName(char *name)
{
    ZIK_ASIO_FORWARD(getDriverName, name);
}
std::int32_t Driver::getDriverVersion()
{
    return ZIK_ASIO_FORWARD(getDriverVersion);
}
void Driver::getErrorMessage(char *string)
{
    ZIK_ASIO_FORWARD(getErrorMessage, string);
}
ASIOError Driver::start()
{
    return ZIK_ASIO_FORWARD(start);
}
ASIOError Driver::stop()
{
    return ZIK_ASIO_FORWARD(stop);
}
ASIOError Driver::getChannels(std::int32_t *in, std::int32_t *out)
{
    return ZIK_ASIO_FORWARD(getChannels, in, out);
}
ASIOError Driver::getLatencies(std::int32_t *in, std::int32_t *out)
{
    return ZIK_ASIO_FORWARD(getLatencies, in, out);
}
ASIOError Driver::getBufferSize(std::int32_t *minSize, std::int32_t *maxSize, std::int32_t *preferredSize,
                                std::int32_t *granularity)
{
    return ZIK_ASIO_FORWARD(getBufferSize, minSize, maxSize, preferredSize, granularity);
}
ASIOError Driver::canSampleRate(ASIOSampleRate rate)
{
    return ZIK_ASIO_FORWARD(canSampleRate, rate);
}
ASIOError Driver::getSampleRate(ASIOSampleRate *rate)
{
    return ZIK_ASIO_FORWARD(getSampleRate, rate);
}
ASIOError Driver::setSampleRate(ASIOSampleRate rate)
{
    return ZIK_ASIO_FORWARD(setSampleRate, rate);
}
ASIOError Driver::getClockSources(ASIOClockSource *clocks, std::int32_t *numSources)
{
    return ZIK_ASIO_FORWARD(getClockSources, clocks, numSources);
}
ASIOError Driver::setClockSource(std::int32_t reference)
{
    return ZIK_ASIO_FORWARD(setClockSource, reference);
}
ASIOError Driver::getSamplePosition(ASIOSamples *sPos, ASIOTimeStamp *tStamp)
{
    return ZIK_ASIO_FORWARD(getSamplePosition, sPos, tStamp);
}
ASIOError Driver::getChannelInfo(ASIOChannelInfo *info)
{
    return ZIK_ASIO_FORWARD(getChannelInfo, info);
}
ASIOError Driver::createBuffers(ASIOBufferInfo *infos, std::int32_t numChannels, std::int32_t bufferSize,
                                const ASIOCallbacks *callbacks)
{
    return ZIK_ASIO_FORWARD(createBuffers, infos, numChannels, bufferSize, callbacks);
}
ASIOError Driver::disposeBuffers()
{
    return ZIK_ASIO_FORWARD(disposeBuffers);
}
ASIOError Driver::controlPanel()
{
    return ZIK_ASIO_FORWARD(controlPanel);
}
ASIOError Driver::future(std::int32_t selector, void *opt)
{
    return ZIK_ASIO_FORWARD(future, selector, opt);
}
ASIOError Driver::outputReady()
{
    return ZIK_ASIO_FORWARD(outputReady);
}

#undef ZIK_ASIO_FORWARD

} // namespace ASIO::Windows::v2_3_3::Unicode
