/*
 * Runs each call into the driver through Guarded, which puts a fault guard around it and lets the
 * translator decide what a fault becomes. The constructor sets the translator first, then creates
 * and initialises the object under that same guard; the destructor releases the object before it
 * lets the translator go. Two macros build the forwarding methods, so the name reported with a
 * crash is the name of the driver function. Result codes pass through untouched.
 */
#include "asio/ASIODriver.h"

#include "platform/FaultGuard.h"

#include <optional>

namespace ASIO::Windows::v2_3_3::Unicode::SEH
{

// Accepts every fault, whatever its code, so none is resumed or passed on and Translate follows
// each one.
int DefaultTranslator::Filter(CallState &, std::uint32_t, const zik::FaultInfo &, std::string_view)
{
    return 1;
}

void DefaultTranslator::Translate(CallState &, std::uint32_t code, std::string_view callName)
{
    throw DriverCrash{code, callName};
}

// The call's value travels out through result, since the guard itself reports only whether a fault
// was handled. Result must therefore be default constructible and assignable, and m_Translator
// must not be null.
template <typename Result, typename Call>
Result Driver::Guarded(std::string_view callName, Call &&call)
{
    // Declared outside the guarded call so that what Filter stores here is still alive when
    // Translate reads it.
    CallState state;
    ITranslator &translator = *m_Translator;
    Result result{};
    zik::FaultInfo fault;
    const bool faulted = zik::RunFaultGuarded([&] { result = call(); },
                                              [&](const zik::FaultInfo &f)
                                              {
                                                  // Only the sign counts: 1 handles the fault, 0
                                                  // chains it and -1 resumes. After a resume the
                                                  // driver's call can still finish normally, and its
                                                  // result is then returned as usual.
                                                  const int decision = translator.Filter(state, f.code, f, callName);
                                                  return decision > 0   ? zik::FaultFilterResult::Handle
                                                         : decision < 0 ? zik::FaultFilterResult::Resume
                                                                        : zik::FaultFilterResult::Chain;
                                              },
                                              fault);
    if (faulted)
    {
        translator.Translate(state, fault.code, callName);
        // Reached only when Translate returned; the throw keeps a handled fault from ever looking
        // like a successful call with a zero result.
        throw DriverCrash{0, callName};
    }
    return result;
}

// The translator is chosen before the body runs because Guarded dereferences it from the first
// call on; passing null selects the default one.
Driver::Driver(const zik::GUID &clsid, void *sysHandle, std::unique_ptr<ITranslator> translator)
    : m_Translator(translator ? std::move(translator) : std::make_unique<DefaultTranslator>())
{
    // If this faults, the exception leaves before the assignment and m_Driver stays null.
    m_Driver = Guarded<IASIO *>("openDriver", [&] { return openDriver(clsid); });
    if (!m_Driver)
        throw DriverLoadFailed();
    if (!Guarded<bool>("initDriver", [&] { return initDriver(m_Driver, sysHandle); }))
    {
        // The destructor will not run after the throw below, so the object is released here, still
        // under the guard. A fault during this release is thrown in place of DriverInitFailed.
        Guarded<int>("closeDriver",
                     [&]
                     {
                         closeDriver(m_Driver);
                         return 0;
                     });
        throw DriverInitFailed();
    }
}

Driver::~Driver() noexcept(false)
{
    // Keeps the crash past the catch block so that the translator can be destroyed before the
    // exception leaves. Another exception type thrown by a custom translator is not held back
    // here.
    std::optional<DriverCrash> crash;
    try
    {
        Guarded<int>("closeDriver",
                     [&]
                     {
                         closeDriver(m_Driver);
                         return 0;
                     });
    }
    catch (const DriverCrash &c)
    {
        crash = c;
    }
    m_Translator.reset();
    // Thrown while another exception is already unwinding the stack, this would end the process,
    // as with any throwing destructor.
    if (crash)
        throw *crash;
}

// The stringised name is a literal, so the string_view kept in DriverCrash stays valid after the
// call and after this object is gone. For example, start becomes Guarded<ASIOError>("start", ...).
#define ZIK_ASIO_GUARDED(type, name, ...)                                                                              \
    Guarded<type>(#name, [&] { return m_Driver->functions->name(m_Driver __VA_OPT__(, ) __VA_ARGS__); })
// Guarded stores a result, which cannot be of type void, so these calls return a dummy 0 that is
// dropped.
#define ZIK_ASIO_GUARDED_VOID(name, ...)                                                                               \
    Guarded<int>(#name,                                                                                                \
                 [&]                                                                                                   \
                 {                                                                                                     \
                     m_Driver->functions->name(m_Driver __VA_OPT__(, ) __VA_ARGS__);                                   \
                     return 0;                                                                                         \
                 })

void Driver::getDriverName(char *name)
{
    ZIK_ASIO_GUARDED_VOID(getDriverName, name);
}
std::int32_t Driver::getDriverVersion()
{
    return ZIK_ASIO_GUARDED(std::int32_t, getDriverVersion);
}
void Driver::getErrorMessage(char *string)
{
    ZIK_ASIO_GUARDED_VOID(getErrorMessage, string);
}
ASIOError Driver::start()
{
    return ZIK_ASIO_GUARDED(ASIOError, start);
}
ASIOError Driver::stop()
{
    return ZIK_ASIO_GUARDED(ASIOError, stop);
}
// Output arguments are the caller's own memory: if the driver faults after writing one of them,
// that write remains although the call ends in an exception.
ASIOError Driver::getChannels(std::int32_t *in, std::int32_t *out)
{
    return ZIK_ASIO_GUARDED(ASIOError, getChannels, in, out);
}
ASIOError Driver::getLatencies(std::int32_t *in, std::int32_t *out)
{
    return ZIK_ASIO_GUARDED(ASIOError, getLatencies, in, out);
}
ASIOError Driver::getBufferSize(std::int32_t *minSize, std::int32_t *maxSize, std::int32_t *preferredSize,
                                std::int32_t *granularity)
{
    return ZIK_ASIO_GUARDED(ASIOError, getBufferSize, minSize, maxSize, preferredSize, granularity);
}
ASIOError Driver::canSampleRate(ASIOSampleRate rate)
{
    return ZIK_ASIO_GUARDED(ASIOError, canSampleRate, rate);
}
ASIOError Driver::getSampleRate(ASIOSampleRate *rate)
{
    return ZIK_ASIO_GUARDED(ASIOError, getSampleRate, rate);
}
ASIOError Driver::setSampleRate(ASIOSampleRate rate)
{
    return ZIK_ASIO_GUARDED(ASIOError, setSampleRate, rate);
}
ASIOError Driver::getClockSources(ASIOClockSource *clocks, std::int32_t *numSources)
{
    return ZIK_ASIO_GUARDED(ASIOError, getClockSources, clocks, numSources);
}
ASIOError Driver::setClockSource(std::int32_t reference)
{
    return ZIK_ASIO_GUARDED(ASIOError, setClockSource, reference);
}
ASIOError Driver::getSamplePosition(ASIOSamples *sPos, ASIOTimeStamp *tStamp)
{
    return ZIK_ASIO_GUARDED(ASIOError, getSamplePosition, sPos, tStamp);
}
ASIOError Driver::getChannelInfo(ASIOChannelInfo *info)
{
    return ZIK_ASIO_GUARDED(ASIOError, getChannelInfo, info);
}
ASIOError Driver::createBuffers(ASIOBufferInfo *infos, std::int32_t numChannels, std::int32_t bufferSize,
                                const ASIOCallbacks *callbacks)
{
    return ZIK_ASIO_GUARDED(ASIOError, createBuffers, infos, numChannels, bufferSize, callbacks);
}
ASIOError Driver::disposeBuffers()
{
    return ZIK_ASIO_GUARDED(ASIOError, disposeBuffers);
}
ASIOError Driver::controlPanel()
{
    return ZIK_ASIO_GUARDED(ASIOError, controlPanel);
}
// A crash here is reported as "future" whatever the selector was, so the selector has to be
// recorded by the caller if it matters.
ASIOError Driver::future(std::int32_t selector, void *opt)
{
    return ZIK_ASIO_GUARDED(ASIOError, future, selector, opt);
}
ASIOError Driver::outputReady()
{
    return ZIK_ASIO_GUARDED(ASIOError, outputReady);
}

#undef ZIK_ASIO_GUARDED
#undef ZIK_ASIO_GUARDED_VOID

} // namespace ASIO::Windows::v2_3_3::Unicode::SEH
