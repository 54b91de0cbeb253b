#pragma once

// The ASIO driver as the sound device uses it: typed operations that turn result codes into exceptions
// (ASIOErrors.h), and, while buffers exist, a static callback slot whose callbacks reach a callback handler.
// CallbackHandler answers the driver's messages, completes the time information of a plain buffer switch and
// splits the callbacks into the operations the device overrides.
//
// The object's address is the context the driver's callbacks carry: it must not move while buffers exist.

#include "asio/ASIOCallbacks.h"
#include "asio/ASIODriver.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace ASIO::Modern::v2_3_3
{

using namespace Core::v2_3_3;

struct Channels
{
    std::int32_t Input = 0;
    std::int32_t Output = 0;
};

struct Latencies
{
    std::int32_t Input = 0;
    std::int32_t Output = 0;
};

struct BufferSizes
{
    std::int32_t Min = 0;
    std::int32_t Max = 0;
    std::int32_t Preferred = 0;
    std::int32_t Granularity = 0;
};

class Driver
{
public:
    class ICallbackHandler
    {
    public:
        virtual ~ICallbackHandler() = default;
        virtual std::int32_t OnAsioMessage(Driver &driver, std::int32_t selector, std::int32_t value, void *message,
                                           double *opt) = 0;
        virtual void OnSampleRateDidChange(Driver &driver, ASIOSampleRate rate) = 0;
        virtual void OnBufferSwitch(Driver &driver, std::int32_t index, ASIOBool directProcess) = 0;
        virtual ASIOTime *OnBufferSwitchTimeInfo(Driver &driver, ASIOTime *params, std::int32_t index,
                                                 ASIOBool directProcess) = 0;
    };

    class CallbackHandler : public ICallbackHandler
    {
    public:
        std::int32_t OnAsioMessage(Driver &driver, std::int32_t selector, std::int32_t value, void *message,
                                   double *opt) final;
        void OnSampleRateDidChange(Driver &driver, ASIOSampleRate rate) final;
        void OnBufferSwitch(Driver &driver, std::int32_t index, ASIOBool directProcess) final;
        ASIOTime *OnBufferSwitchTimeInfo(Driver &driver, ASIOTime *params, std::int32_t index,
                                         ASIOBool directProcess) final;

        virtual void MessageResetRequest() = 0;
        virtual bool MessageBufferSizeChange(std::int32_t newSize);
        virtual bool MessageResyncRequest();
        virtual void MessageLatenciesChanged();
        virtual std::int32_t MessageMMCCommand(std::int32_t value, void *message, double *opt);
        virtual void MessageOverload();
        virtual std::int32_t MessageUnknown(std::int32_t selector, std::int32_t value, void *message, double *opt);
        virtual void RealtimeSampleRateDidChange(ASIOSampleRate rate);
        virtual void RealtimeRequestDeferredProcessing(bool deferred);
        virtual void RealtimeTimeInfo(ASIOTime time);
        virtual void RealtimeBufferSwitch(std::int32_t half) = 0; // 0 or 1
    };

    explicit Driver(std::unique_ptr<IDriver> driver);
    // Frees a slot still held, then the driver; a guarded driver's fault in its release leaves here as DriverCrash.
    ~Driver() noexcept(false);
    Driver(const Driver &) = delete;
    Driver &operator=(const Driver &) = delete;

    std::string getDriverName();
    std::int32_t getDriverVersion();
    std::string getErrorMessage();
    void start();
    void stop();
    Channels getChannels();
    Latencies getLatencies();
    BufferSizes getBufferSize();
    bool canSampleRate(ASIOSampleRate rate);
    ASIOSampleRate getSampleRate();
    void setSampleRate(ASIOSampleRate rate);
    ASIOChannelInfo getChannelInfo(std::int32_t channel, bool isInput);
    bool controlPanel();
    void outputReady();
    // The probe the device makes once: whether the driver wants outputReady calls.
    bool outputReadySupported();
    void createBuffers(std::vector<ASIOBufferInfo> &infos, std::int32_t bufferSize, ICallbackHandler &handler);
    void disposeBuffers();

    IDriver &Raw() { return *m_Driver; }
    ICallbackHandler *Handler() const { return m_CallbackHandler.load(std::memory_order_acquire); }
    const IMultiplexedCallbacks *Callbacks() const { return m_Callbacks.get(); }

private:
    void ReleaseBuffers() noexcept;

    IDriver *m_Driver;
    std::atomic<ICallbackHandler *> m_CallbackHandler{nullptr};
    std::unique_ptr<IMultiplexedCallbacks> m_Callbacks;
};

// The four callbacks a slot forwards to: each calls the context driver's handler. A driver calling when no
// handler is set (after its buffers are gone) gets 0 or null and nothing happens.
void StaticBufferSwitch(void *driver, std::int32_t index, ASIOBool directProcess);
void StaticSampleRateDidChange(void *driver, ASIOSampleRate rate);
std::int32_t StaticAsioMessage(void *driver, std::int32_t selector, std::int32_t value, void *message, double *opt);
ASIOTime *StaticBufferSwitchTimeInfo(void *driver, ASIOTime *params, std::int32_t index, ASIOBool directProcess);

} // namespace ASIO::Modern::v2_3_3
