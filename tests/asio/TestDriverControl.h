#pragma once

// How the tests steer the test ASIO driver (modules/TestASIODriver.cpp). A new driver object takes the setup
// last given to QuaviroTestDriverSetup; future() with the selectors below changes or drives one object.

#include "asio/ASIOTypes.h"

#include <cstdint>

namespace TestDriver
{

using namespace ASIO::Core::v2_3_3;

// The driver call slots, as in the driver's function table (0-2 are the object calls, 3 is init).
enum Call : int
{
    Release = 2,
    Init = 3,
    GetDriverName,
    GetDriverVersion,
    GetErrorMessage,
    Start,
    Stop,
    GetChannels,
    GetLatencies,
    GetBufferSize,
    CanSampleRate,
    GetSampleRate,
    SetSampleRate,
    GetClockSources,
    SetClockSource,
    GetSamplePosition,
    GetChannelInfo,
    CreateBuffers,
    DisposeBuffers,
    ControlPanel,
    Future,
    OutputReady,
    CallCount
};

enum class CallbackKind : int
{
    BufferSwitch,
    BufferSwitchTimeInfo,
};

struct Setup
{
    std::int32_t inputs = 2;
    std::int32_t outputs = 2;
    ASIOSampleType types[8] = {SampleType::Int32LSB, SampleType::Int32LSB, SampleType::Int32LSB, SampleType::Int32LSB,
                               SampleType::Int32LSB, SampleType::Int32LSB, SampleType::Int32LSB, SampleType::Int32LSB};
    ASIOError results[CallCount] = {}; // what each call answers; 0 = OK
    std::uint32_t faults = 0;          // bit per call: the call faults (a write through a null pointer)
    bool failInit = false;
    bool nullBuffer = false; // createBuffers succeeds but hands back one null buffer
    bool loopBack = false;   // each switch copies every output channel into the input channel of the same number
    CallbackKind callback = CallbackKind::BufferSwitch;
    ASIOBool directProcess = 1;
    std::int32_t bufferFrames = 64;
    double sampleRate = 48000.0;
    std::uint32_t samplePosition = 0;
    std::uint32_t timeInfoFlags = 0x6; // of the time-info switch: rate and position valid, no system time
    // Buffer sizes as reported; off: min, max and preferred are bufferFrames, granularity 0.
    bool reportSizes = false;
    std::int32_t minSize = 0, maxSize = 0, preferredSize = 0, granularity = 0;
    std::int32_t outputLatency = -1; // -1: bufferFrames
    char name[40] = "Quaviro Test Driver";
};

struct Stats
{
    int created;
    int released; // objects whose last reference went
    int switches; // buffer switches the driver's thread has called back
    int calls[CallCount]; // per driver call, over every object
};

// future(SelectorMessage): a message the driver sends from a thread of its own; selector 0 reports a sample-rate
// change to `rate` instead.
struct Message
{
    std::int32_t selector = 0;
    std::int32_t value = 0;
    double rate = 0.0;
    std::int32_t answer = 0; // what the host answered
};

// future(SelectorPeek) copies `bytes` bytes of buffer half `half` of the entry `index` (in createBuffers order)
// to `data`; future(SelectorPoke) copies them from `data` into that buffer.
struct BufferAccess
{
    std::int32_t index = 0;
    std::int32_t half = 0;
    void *data = nullptr;
    std::int32_t bytes = 0;
};

// future() selectors of the test driver.
inline constexpr std::int32_t SelectorPulse = 0x7A690001; // opt: std::int32_t*, the number of switches to run
inline constexpr std::int32_t SelectorSetup = 0x7A690002; // opt: const Setup*, replaces this object's setup
inline constexpr std::int32_t SelectorWait = 0x7A690003;  // waits until every pulse so far has been called back
inline constexpr std::int32_t SelectorMessage = 0x7A690004; // opt: Message*
inline constexpr std::int32_t SelectorPeek = 0x7A690005;    // opt: BufferAccess*
inline constexpr std::int32_t SelectorPoke = 0x7A690006;    // opt: BufferAccess*

using SetupFunction = void (*)(const Setup *);
using StatsFunction = Stats (*)();

// The class id the tests register the driver under.
inline constexpr const char *ClassIdText = "{5A494B51-5541-5649-524F-4153494F0001}";

} // namespace TestDriver
