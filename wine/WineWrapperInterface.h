#pragma once

// The boundary between the program and the native Wine wrapper library: its 34 C entry points and the fixed-layout
// records and callback tables that cross it. Both sides compile this one header (the program, and any wrapper
// library, such as the tests' own), so it is plain C.
//
// Structured values (descriptions, settings, capabilities, statistics, application information) cross as UTF-8
// JSON texts (sounddev/SoundDeviceWineJSON.h). Texts the wrapper returns are owned by it, never null, and handed
// back exactly once through String_Free after the program copied them; texts the program passes are valid for the
// call only. Records and tables passed by pointer live in the caller's frame for the call; the wrapper copies what
// it keeps. Booleans are 32-bit integers, non-zero meaning true.
//
// The layout is that of this platform's natural alignment. On x86-64 the pointer-sized fields are 8 bytes, so the
// message receiver is 16 bytes and the source table 88; every record without pointers keeps the offsets it has on
// every platform (checked below).

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif

    // One wrapper-side device; null means none. The program never looks inside.
    typedef void *WineWrapperDevice;

    // The C form of a buffer format, handed to the locked-read callback.
    typedef struct WineWrapperBufferFormat
    {
        uint32_t Samplerate;
        uint32_t Channels;
        uint32_t InputChannels; // only the low 8 bits are used
        int32_t sampleFormat;   // SampleFormat code; -8 also reads as unsigned 8-bit
        uint8_t ClipFloat;      // non-zero: float output is clipped to -1..+1
        uint8_t ClipFloatPadding[3];
        int32_t DitherType;
    } WineWrapperBufferFormat;

    typedef struct WineWrapperTimeInfo
    {
        int64_t SyncPointFrames;
        uint64_t SyncPointTimestamp; // nanoseconds of the source's reference clock
        double Speed;
        int64_t RenderPositionBeforeFrames;
        double RenderPositionBeforeSeconds;
        int64_t RenderPositionAfterFrames;
        double RenderPositionAfterSeconds;
        double Latency; // seconds
    } WineWrapperTimeInfo;

    typedef struct WineWrapperStreamPosition
    {
        int64_t Frames;
        double Seconds;
    } WineWrapperStreamPosition;

    // The program reads the first 20 bytes.
    typedef struct WineWrapperBufferAttributes
    {
        double Latency;
        double UpdateInterval;
        uint32_t NumBuffers;
        uint32_t Padding;
    } WineWrapperBufferAttributes;

    typedef struct WineWrapperMessageReceiver
    {
        void *inst; // the program's message receiver; may be null
        void (*SoundDeviceMessageFunc)(void *inst, int32_t level, const char *message);
    } WineWrapperMessageReceiver;

    // The audio source's operations, each taking the instance first; with a null instance they do nothing and store 0.
    typedef struct WineWrapperSource
    {
        void *inst; // the program's audio source; may be null
        void (*SoundSourceGetReferenceClockNowNanosecondsFunc)(void *inst, uint64_t *result);
        void (*SoundSourcePreStartCallbackFunc)(void *inst);
        void (*SoundSourcePostStopCallbackFunc)(void *inst);
        void (*SoundSourceIsLockedByCurrentThreadFunc)(void *inst, uint32_t *result);
        void (*SoundSourceLockFunc)(void *inst);
        void (*SoundSourceLockedGetReferenceClockNowNanosecondsFunc)(void *inst, uint64_t *result);
        void (*SoundSourceLockedReadPrepareFunc)(void *inst, const WineWrapperTimeInfo *timeInfo);
        void (*SoundSourceLockedReadFunc)(void *inst, const WineWrapperBufferFormat *bufferFormat, uint32_t numFrames,
                                          void *buffer, const void *inputBuffer);
        void (*SoundSourceLockedReadDoneFunc)(void *inst, const WineWrapperTimeInfo *timeInfo);
        void (*SoundSourceUnlockFunc)(void *inst);
    } WineWrapperSource;

    // The entry points, in the order the component binds them; each is exported as "Quaviro_Wine_Wrapper_" + the
    // part after the "WineWrapper_" of its type's name.
    typedef int32_t (*WineWrapper_Init)(void);
    typedef void (*WineWrapper_Fini)(void);
    typedef void (*WineWrapper_String_Free)(char *str);
    typedef char *(*WineWrapper_SoundDevice_EnumerateDevices)(void);
    typedef WineWrapperDevice (*WineWrapper_SoundDevice_Construct)(const char *info);
    typedef void (*WineWrapper_SoundDevice_Destruct)(WineWrapperDevice sd);
    typedef void (*WineWrapper_SoundDevice_SetMessageReceiver)(WineWrapperDevice sd,
                                                               const WineWrapperMessageReceiver *receiver);
    typedef void (*WineWrapper_SoundDevice_SetSource)(WineWrapperDevice sd, const WineWrapperSource *source);
    typedef char *(*WineWrapper_SoundDevice_GetDeviceInfo)(const WineWrapperDevice sd);
    typedef char *(*WineWrapper_SoundDevice_GetDeviceCaps)(const WineWrapperDevice sd);
    typedef char *(*WineWrapper_SoundDevice_GetDeviceDynamicCaps)(WineWrapperDevice sd, const char *baseSampleRates);
    typedef uint32_t (*WineWrapper_SoundDevice_Init)(WineWrapperDevice sd, const char *appInfo);
    typedef uint32_t (*WineWrapper_SoundDevice_Open)(WineWrapperDevice sd, const char *settings);
    typedef uint32_t (*WineWrapper_SoundDevice_Close)(WineWrapperDevice sd);
    typedef uint32_t (*WineWrapper_SoundDevice_Start)(WineWrapperDevice sd);
    typedef void (*WineWrapper_SoundDevice_Stop)(WineWrapperDevice sd);
    typedef void (*WineWrapper_SoundDevice_GetRequestFlags)(const WineWrapperDevice sd, uint32_t *result);
    typedef uint32_t (*WineWrapper_SoundDevice_IsInited)(const WineWrapperDevice sd);
    typedef uint32_t (*WineWrapper_SoundDevice_IsOpen)(const WineWrapperDevice sd);
    typedef uint32_t (*WineWrapper_SoundDevice_IsAvailable)(const WineWrapperDevice sd);
    typedef uint32_t (*WineWrapper_SoundDevice_IsPlaying)(const WineWrapperDevice sd);
    typedef uint32_t (*WineWrapper_SoundDevice_IsPlayingSilence)(const WineWrapperDevice sd);
    typedef void (*WineWrapper_SoundDevice_StopAndAvoidPlayingSilence)(WineWrapperDevice sd);
    typedef void (*WineWrapper_SoundDevice_EndPlayingSilence)(WineWrapperDevice sd);
    typedef uint32_t (*WineWrapper_SoundDevice_OnIdle)(WineWrapperDevice sd);
    typedef char *(*WineWrapper_SoundDevice_GetSettings)(const WineWrapperDevice sd);
    typedef void (*WineWrapper_SoundDevice_GetActualSampleFormat)(const WineWrapperDevice sd, int32_t *result);
    typedef void (*WineWrapper_SoundDevice_GetEffectiveBufferAttributes)(const WineWrapperDevice sd,
                                                                         WineWrapperBufferAttributes *result);
    typedef void (*WineWrapper_SoundDevice_GetTimeInfo)(const WineWrapperDevice sd, WineWrapperTimeInfo *result);
    typedef void (*WineWrapper_SoundDevice_GetStreamPosition)(const WineWrapperDevice sd,
                                                              WineWrapperStreamPosition *result);
    typedef uint32_t (*WineWrapper_SoundDevice_DebugIsFragileDevice)(const WineWrapperDevice sd);
    typedef uint32_t (*WineWrapper_SoundDevice_DebugInRealtimeCallback)(const WineWrapperDevice sd);
    typedef char *(*WineWrapper_SoundDevice_GetStatistics)(const WineWrapperDevice sd);
    typedef uint32_t (*WineWrapper_SoundDevice_OpenDriverSettings)(WineWrapperDevice sd);

#ifdef __cplusplus
} // extern "C"

static_assert(sizeof(WineWrapperBufferFormat) == 24);
static_assert(offsetof(WineWrapperBufferFormat, InputChannels) == 8);
static_assert(offsetof(WineWrapperBufferFormat, sampleFormat) == 12);
static_assert(offsetof(WineWrapperBufferFormat, ClipFloat) == 16);
static_assert(offsetof(WineWrapperBufferFormat, DitherType) == 20);
static_assert(sizeof(WineWrapperTimeInfo) == 64);
static_assert(offsetof(WineWrapperTimeInfo, Speed) == 16);
static_assert(offsetof(WineWrapperTimeInfo, RenderPositionAfterFrames) == 40);
static_assert(offsetof(WineWrapperTimeInfo, Latency) == 56);
static_assert(sizeof(WineWrapperStreamPosition) == 16);
static_assert(offsetof(WineWrapperStreamPosition, Seconds) == 8);
static_assert(sizeof(WineWrapperBufferAttributes) == 24);
static_assert(offsetof(WineWrapperBufferAttributes, NumBuffers) == 16);
static_assert(sizeof(WineWrapperMessageReceiver) == 2 * sizeof(void *));
static_assert(sizeof(WineWrapperSource) == 11 * sizeof(void *));
static_assert(offsetof(WineWrapperSource, SoundSourceLockedReadFunc) == 8 * sizeof(void *));
static_assert(offsetof(WineWrapperSource, SoundSourceUnlockFunc) == 10 * sizeof(void *));
#endif
