#pragma once

// One loaded ASIO driver behind an abstract interface (one operation per driver call), with two
// implementations over the driver object: Unicode::Driver calls it directly; Unicode::SEH::Driver runs every
// call, and the object's creation, initialisation and release, under a fault guard and turns a fault inside the
// driver's code into DriverCrash naming the call. Neither checks result codes: that is ASIO::Modern's job.

#include "asio/ASIODriverList.h"
#include "asio/ASIOTypes.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace zik
{
struct FaultInfo;
}

namespace ASIO::Core::v2_3_3
{

class IDriver
{
public:
    IDriver() = default;
    IDriver(const IDriver &) = delete;
    IDriver &operator=(const IDriver &) = delete;
    // A guarded driver reports a fault in its release from here (see SEH::Driver), so this may throw.
    virtual ~IDriver() noexcept(false) = default;

    virtual void getDriverName(char *name) = 0; // 32 zeroed bytes
    virtual std::int32_t getDriverVersion() = 0;
    virtual void getErrorMessage(char *string) = 0; // 124 zeroed bytes
    virtual ASIOError start() = 0;
    virtual ASIOError stop() = 0;
    virtual ASIOError getChannels(std::int32_t *numInputChannels, std::int32_t *numOutputChannels) = 0;
    virtual ASIOError getLatencies(std::int32_t *inputLatency, std::int32_t *outputLatency) = 0;
    virtual ASIOError getBufferSize(std::int32_t *minSize, std::int32_t *maxSize, std::int32_t *preferredSize,
                                    std::int32_t *granularity) = 0;
    virtual ASIOError canSampleRate(ASIOSampleRate sampleRate) = 0;
    virtual ASIOError getSampleRate(ASIOSampleRate *sampleRate) = 0;
    virtual ASIOError setSampleRate(ASIOSampleRate sampleRate) = 0;
    virtual ASIOError getClockSources(ASIOClockSource *clocks, std::int32_t *numSources) = 0;
    virtual ASIOError setClockSource(std::int32_t reference) = 0;
    virtual ASIOError getSamplePosition(ASIOSamples *sPos, ASIOTimeStamp *tStamp) = 0;
    virtual ASIOError getChannelInfo(ASIOChannelInfo *info) = 0;
    virtual ASIOError createBuffers(ASIOBufferInfo *bufferInfos, std::int32_t numChannels, std::int32_t bufferSize,
                                    const ASIOCallbacks *callbacks) = 0;
    virtual ASIOError disposeBuffers() = 0;
    virtual ASIOError controlPanel() = 0;
    virtual ASIOError future(std::int32_t selector, void *opt) = 0;
    virtual ASIOError outputReady() = 0;
};

} // namespace ASIO::Core::v2_3_3

namespace ASIO::Windows::v2_3_3::Unicode
{

using namespace Core::v2_3_3;

class Driver final : public IDriver
{
public:
    // Creates and initialises the driver object; throws DriverLoadFailed or DriverInitFailed.
    Driver(const zik::GUID &clsid, void *sysHandle);
    ~Driver() noexcept(false) override;

    void getDriverName(char *name) override;
    std::int32_t getDriverVersion() override;
    void getErrorMessage(char *string) override;
    ASIOError start() override;
    ASIOError stop() override;
    ASIOError getChannels(std::int32_t *numInputChannels, std::int32_t *numOutputChannels) override;
    ASIOError getLatencies(std::int32_t *inputLatency, std::int32_t *outputLatency) override;
    ASIOError getBufferSize(std::int32_t *minSize, std::int32_t *maxSize, std::int32_t *preferredSize,
                            std::int32_t *granularity) override;
    ASIOError canSampleRate(ASIOSampleRate sampleRate) override;
    ASIOError getSampleRate(ASIOSampleRate *sampleRate) override;
    ASIOError setSampleRate(ASIOSampleRate sampleRate) override;
    ASIOError getClockSources(ASIOClockSource *clocks, std::int32_t *numSources) override;
    ASIOError setClockSource(std::int32_t reference) override;
    ASIOError getSamplePosition(ASIOSamples *sPos, ASIOTimeStamp *tStamp) override;
    ASIOError getChannelInfo(ASIOChannelInfo *info) override;
    ASIOError createBuffers(ASIOBufferInfo *bufferInfos, std::int32_t numChannels, std::int32_t bufferSize,
                            const ASIOCallbacks *callbacks) override;
    ASIOError disposeBuffers() override;
    ASIOError controlPanel() override;
    ASIOError future(std::int32_t selector, void *opt) override;
    ASIOError outputReady() override;

private:
    IASIO *m_Driver;
};

} // namespace ASIO::Windows::v2_3_3::Unicode

namespace ASIO::Windows::v2_3_3::Unicode::SEH
{

using namespace Core::v2_3_3;

// What a guarded call reports when the driver faults: the fault's code (0 when a translator did not throw)
// and the name of the call. Thrown by value; it has no base class, so only handlers that name it catch it.
struct DriverCrash
{
    std::uint32_t code;
    std::string_view func;
};

// Whatever a translator wants to keep between Filter and Translate of one guarded call; destroyed when the call
// ends, by return or by exception.
struct CallStateBase
{
    virtual ~CallStateBase() = default;
};
using CallState = std::unique_ptr<CallStateBase>;

class ITranslator
{
public:
    virtual ~ITranslator() = default;
    // Runs inside the fault handler: 1 handles the fault (Translate follows), 0 lets it travel on as if there
    // were no guard, -1 resumes at the faulting instruction. Must only read and store plain data.
    virtual int Filter(CallState &state, std::uint32_t code, const zik::FaultInfo &pointers,
                       std::string_view callName) = 0;
    // Turns a handled fault into an exception; a translator that returns makes the call throw DriverCrash
    // with code 0.
    virtual void Translate(CallState &state, std::uint32_t code, std::string_view callName) = 0;
};

class DefaultTranslator final : public ITranslator
{
public:
    int Filter(CallState &state, std::uint32_t code, const zik::FaultInfo &pointers,
               std::string_view callName) override;
    [[noreturn]] void Translate(CallState &state, std::uint32_t code, std::string_view callName) override;
};

class Driver final : public IDriver
{
public:
    // Guarded creation and initialisation; throws DriverLoadFailed, DriverInitFailed or DriverCrash.
    Driver(const zik::GUID &clsid, void *sysHandle, std::unique_ptr<ITranslator> translator = nullptr);
    // Releases the driver object under the guard: a fault there leaves the destructor as DriverCrash
    // ("closeDriver") once the translator is gone.
    ~Driver() noexcept(false) override;

    void getDriverName(char *name) override;
    std::int32_t getDriverVersion() override;
    void getErrorMessage(char *string) override;
    ASIOError start() override;
    ASIOError stop() override;
    ASIOError getChannels(std::int32_t *numInputChannels, std::int32_t *numOutputChannels) override;
    ASIOError getLatencies(std::int32_t *inputLatency, std::int32_t *outputLatency) override;
    ASIOError getBufferSize(std::int32_t *minSize, std::int32_t *maxSize, std::int32_t *preferredSize,
                            std::int32_t *granularity) override;
    ASIOError canSampleRate(ASIOSampleRate sampleRate) override;
    ASIOError getSampleRate(ASIOSampleRate *sampleRate) override;
    ASIOError setSampleRate(ASIOSampleRate sampleRate) override;
    ASIOError getClockSources(ASIOClockSource *clocks, std::int32_t *numSources) override;
    ASIOError setClockSource(std::int32_t reference) override;
    ASIOError getSamplePosition(ASIOSamples *sPos, ASIOTimeStamp *tStamp) override;
    ASIOError getChannelInfo(ASIOChannelInfo *info) override;
    ASIOError createBuffers(ASIOBufferInfo *bufferInfos, std::int32_t numChannels, std::int32_t bufferSize,
                            const ASIOCallbacks *callbacks) override;
    ASIOError disposeBuffers() override;
    ASIOError controlPanel() override;
    ASIOError future(std::int32_t selector, void *opt) override;
    ASIOError outputReady() override;

private:
    template <typename Result, typename Call>
    Result Guarded(std::string_view callName, Call &&call);

    IASIO *m_Driver = nullptr;
    std::unique_ptr<ITranslator> m_Translator;
};

} // namespace ASIO::Windows::v2_3_3::Unicode::SEH
