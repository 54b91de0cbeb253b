#pragma once

// The records and numbers an ASIO driver exchanges with its host, declared from the driver interface's
// published behaviour. Drivers are shared objects of other vendors built against the same layout, so every
// field has a fixed width (32-bit values are int32_t, never long) and the records keep the 4-byte packing the
// interface was defined with; the sizes are checked below.

#include "common/UUID.h"

#include <cstdint>

namespace ASIO::Core::v2_3_3
{

using ASIOBool = std::int32_t;
using ASIOError = std::int32_t;
using ASIOSampleRate = double;
using ASIOSampleType = std::int32_t;

namespace Result
{
inline constexpr ASIOError OK = 0;
inline constexpr ASIOError Success = 0x3F4847A0;
inline constexpr ASIOError NotPresent = -1000;
inline constexpr ASIOError HWMalfunction = -999;
inline constexpr ASIOError InvalidParameter = -998;
inline constexpr ASIOError InvalidMode = -997;
inline constexpr ASIOError SPNotAdvancing = -996;
inline constexpr ASIOError NoClock = -995;
inline constexpr ASIOError NoMemory = -994;
} // namespace Result

namespace SampleType
{
inline constexpr ASIOSampleType Int16MSB = 0;
inline constexpr ASIOSampleType Int24MSB = 1;
inline constexpr ASIOSampleType Int32MSB = 2;
inline constexpr ASIOSampleType Float32MSB = 3;
inline constexpr ASIOSampleType Float64MSB = 4;
inline constexpr ASIOSampleType Int32MSB16 = 8;
inline constexpr ASIOSampleType Int32MSB18 = 9;
inline constexpr ASIOSampleType Int32MSB20 = 10;
inline constexpr ASIOSampleType Int32MSB24 = 11;
inline constexpr ASIOSampleType Int16LSB = 16;
inline constexpr ASIOSampleType Int24LSB = 17;
inline constexpr ASIOSampleType Int32LSB = 18;
inline constexpr ASIOSampleType Float32LSB = 19;
inline constexpr ASIOSampleType Float64LSB = 20;
inline constexpr ASIOSampleType Int32LSB16 = 24;
inline constexpr ASIOSampleType Int32LSB18 = 25;
inline constexpr ASIOSampleType Int32LSB20 = 26;
inline constexpr ASIOSampleType Int32LSB24 = 27;
inline constexpr ASIOSampleType DSDInt8LSB1 = 32;
} // namespace SampleType

namespace Selector
{
inline constexpr std::int32_t SelectorSupported = 1;
inline constexpr std::int32_t EngineVersion = 2;
inline constexpr std::int32_t ResetRequest = 3;
inline constexpr std::int32_t BufferSizeChange = 4;
inline constexpr std::int32_t ResyncRequest = 5;
inline constexpr std::int32_t LatenciesChanged = 6;
inline constexpr std::int32_t SupportsTimeInfo = 7;
inline constexpr std::int32_t SupportsTimeCode = 8;
inline constexpr std::int32_t MMCCommand = 9;
inline constexpr std::int32_t SupportsInputMonitor = 10;
inline constexpr std::int32_t SupportsInputGain = 11;
inline constexpr std::int32_t SupportsInputMeter = 12;
inline constexpr std::int32_t SupportsOutputGain = 13;
inline constexpr std::int32_t SupportsOutputMeter = 14;
inline constexpr std::int32_t Overload = 15;
} // namespace Selector

namespace TimeInfoFlags
{
inline constexpr std::uint32_t SystemTimeValid = 0x1;
inline constexpr std::uint32_t SamplePositionValid = 0x2;
inline constexpr std::uint32_t SampleRateValid = 0x4;
inline constexpr std::uint32_t SpeedValid = 0x8;
} // namespace TimeInfoFlags

#pragma pack(push, 4)

// A 64-bit count as two halves, high half first.
struct ASIOSamples
{
    std::uint32_t hi;
    std::uint32_t lo;
};
using ASIOTimeStamp = ASIOSamples;

struct AsioTimeInfo
{
    double speed;
    ASIOTimeStamp systemTime; // nanoseconds
    ASIOSamples samplePosition;
    ASIOSampleRate sampleRate;
    std::uint32_t flags;
    std::int8_t reserved[12];
};

struct ASIOTimeCode
{
    double speed;
    ASIOSamples timeCodeSamples;
    std::uint32_t flags;
    std::int8_t future[64];
};

struct ASIOTime
{
    std::int32_t reserved[4];
    AsioTimeInfo timeInfo;
    ASIOTimeCode timeCode;
};

struct ASIOBufferInfo
{
    ASIOBool isInput;
    std::int32_t channelNum;
    void *buffers[2];
};

struct ASIOChannelInfo
{
    std::int32_t channel;
    ASIOBool isInput;
    ASIOBool isActive;
    std::int32_t channelGroup;
    ASIOSampleType type;
    char name[32];
};

struct ASIOClockSource
{
    std::int32_t index;
    std::int32_t associatedChannel;
    std::int32_t associatedGroup;
    ASIOBool isCurrentSource;
    char name[32];
};

struct ASIOCallbacks
{
    void (*bufferSwitch)(std::int32_t doubleBufferIndex, ASIOBool directProcess);
    void (*sampleRateDidChange)(ASIOSampleRate sRate);
    std::int32_t (*asioMessage)(std::int32_t selector, std::int32_t value, void *message, double *opt);
    ASIOTime *(*bufferSwitchTimeInfo)(ASIOTime *params, std::int32_t doubleBufferIndex, ASIOBool directProcess);
};

#pragma pack(pop)

static_assert(sizeof(ASIOSamples) == 8);
static_assert(sizeof(AsioTimeInfo) == 48);
static_assert(sizeof(ASIOTimeCode) == 84);
static_assert(sizeof(ASIOTime) == 148);
static_assert(sizeof(ASIOBufferInfo) == 8 + 2 * sizeof(void *));
static_assert(sizeof(ASIOChannelInfo) == 52);
static_assert(sizeof(ASIOClockSource) == 48);

// A driver object: a pointer to its table of plain functions, each taking the object first. The order is the
// interface's: the three object-lifetime calls, init, then the twenty driver calls.
struct IASIO;

struct IASIOFunctions
{
    std::int32_t (*QueryInterface)(IASIO *self, const zik::GUID *iid, void **out);
    std::uint32_t (*AddRef)(IASIO *self);
    std::uint32_t (*Release)(IASIO *self);
    ASIOBool (*init)(IASIO *self, void *sysHandle);
    void (*getDriverName)(IASIO *self, char *name);
    std::int32_t (*getDriverVersion)(IASIO *self);
    void (*getErrorMessage)(IASIO *self, char *string);
    ASIOError (*start)(IASIO *self);
    ASIOError (*stop)(IASIO *self);
    ASIOError (*getChannels)(IASIO *self, std::int32_t *numInputChannels, std::int32_t *numOutputChannels);
    ASIOError (*getLatencies)(IASIO *self, std::int32_t *inputLatency, std::int32_t *outputLatency);
    ASIOError (*getBufferSize)(IASIO *self, std::int32_t *minSize, std::int32_t *maxSize, std::int32_t *preferredSize,
                               std::int32_t *granularity);
    ASIOError (*canSampleRate)(IASIO *self, ASIOSampleRate sampleRate);
    ASIOError (*getSampleRate)(IASIO *self, ASIOSampleRate *sampleRate);
    ASIOError (*setSampleRate)(IASIO *self, ASIOSampleRate sampleRate);
    ASIOError (*getClockSources)(IASIO *self, ASIOClockSource *clocks, std::int32_t *numSources);
    ASIOError (*setClockSource)(IASIO *self, std::int32_t reference);
    ASIOError (*getSamplePosition)(IASIO *self, ASIOSamples *sPos, ASIOTimeStamp *tStamp);
    ASIOError (*getChannelInfo)(IASIO *self, ASIOChannelInfo *info);
    ASIOError (*createBuffers)(IASIO *self, ASIOBufferInfo *bufferInfos, std::int32_t numChannels,
                               std::int32_t bufferSize, const ASIOCallbacks *callbacks);
    ASIOError (*disposeBuffers)(IASIO *self);
    ASIOError (*controlPanel)(IASIO *self);
    ASIOError (*future)(IASIO *self, std::int32_t selector, void *opt);
    ASIOError (*outputReady)(IASIO *self);
};

struct IASIO
{
    const IASIOFunctions *functions;
};

} // namespace ASIO::Core::v2_3_3
