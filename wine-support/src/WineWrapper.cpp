// Quaviro's Wine wrapper: the DLL the program loads under Wine. It holds no logic of its own: Init loads the
// host-side native support library from the folder the build named and every entry point forwards to it. The
// same source builds as a Winelib DLL (winegcc, with the export list quaviro_wine_wrapper.def) and as a plain
// ELF shared object.

#include "WineWrapperInterface.h"

#include <dlfcn.h>

#ifndef ZIK_WINE_SEARCHPATH
#error "ZIK_WINE_SEARCHPATH names the folder of libquaviro_native_support.so"
#endif

#ifdef __cplusplus
// C linkage keeps the exported names unmangled, so the lookup and the export list both find
// Quaviro_Wine_Wrapper_Init under just that text. Default visibility exports the symbol even when
// the build hides symbols by default.
#define ZIK_EXPORT extern "C" __attribute__((visibility("default")))
#else
#define ZIK_EXPORT __attribute__((visibility("default")))
#endif

// Every entry point: its name after "Quaviro_Wine_Wrapper_", its type, its result, its parameters and arguments.
#define ZIK_ENTRY_POINTS(X)                                                                                           \
    X(Fini, void, (void), ())                                                                                             \
    X(String_Free, void, (char *str), (str))                                                                          \
    X(SoundDevice_EnumerateDevices, char *, (void), ())                                                                   \
    X(SoundDevice_Construct, WineWrapperDevice, (const char *info), (info))                                          \
    X(SoundDevice_Destruct, void, (WineWrapperDevice sd), (sd))                                                       \
    X(SoundDevice_SetMessageReceiver, void, (WineWrapperDevice sd, const WineWrapperMessageReceiver *r), (sd, r))     \
    X(SoundDevice_SetSource, void, (WineWrapperDevice sd, const WineWrapperSource *s), (sd, s))                      \
    X(SoundDevice_GetDeviceInfo, char *, (const WineWrapperDevice sd), (sd))                                          \
    X(SoundDevice_GetDeviceCaps, char *, (const WineWrapperDevice sd), (sd))                                          \
    X(SoundDevice_GetDeviceDynamicCaps, char *, (WineWrapperDevice sd, const char *rates), (sd, rates))              \
    X(SoundDevice_Init, uint32_t, (WineWrapperDevice sd, const char *appInfo), (sd, appInfo))                         \
    X(SoundDevice_Open, uint32_t, (WineWrapperDevice sd, const char *settings), (sd, settings))                       \
    X(SoundDevice_Close, uint32_t, (WineWrapperDevice sd), (sd))                                                      \
    X(SoundDevice_Start, uint32_t, (WineWrapperDevice sd), (sd))                                                      \
    X(SoundDevice_Stop, void, (WineWrapperDevice sd), (sd))                                                           \
    X(SoundDevice_GetRequestFlags, void, (const WineWrapperDevice sd, uint32_t *result), (sd, result))               \
    X(SoundDevice_IsInited, uint32_t, (const WineWrapperDevice sd), (sd))                                             \
    X(SoundDevice_IsOpen, uint32_t, (const WineWrapperDevice sd), (sd))                                               \
    X(SoundDevice_IsAvailable, uint32_t, (const WineWrapperDevice sd), (sd))                                          \
    X(SoundDevice_IsPlaying, uint32_t, (const WineWrapperDevice sd), (sd))                                            \
    X(SoundDevice_IsPlayingSilence, uint32_t, (const WineWrapperDevice sd), (sd))                                     \
    X(SoundDevice_StopAndAvoidPlayingSilence, void, (WineWrapperDevice sd), (sd))                                     \
    X(SoundDevice_EndPlayingSilence, void, (WineWrapperDevice sd), (sd))                                              \
    X(SoundDevice_OnIdle, uint32_t, (WineWrapperDevice sd), (sd))                                                     \
    X(SoundDevice_GetSettings, char *, (const WineWrapperDevice sd), (sd))                                            \
    X(SoundDevice_GetActualSampleFormat, void, (const WineWrapperDevice sd, int32_t *result), (sd, result))          \
    X(SoundDevice_GetEffectiveBufferAttributes, void, (const WineWrapperDevice sd, WineWrapperBufferAttributes *r),   \
      (sd, r))                                                                                                        \
    X(SoundDevice_GetTimeInfo, void, (const WineWrapperDevice sd, WineWrapperTimeInfo *r), (sd, r))                  \
    X(SoundDevice_GetStreamPosition, void, (const WineWrapperDevice sd, WineWrapperStreamPosition *r), (sd, r))      \
    X(SoundDevice_DebugIsFragileDevice, uint32_t, (const WineWrapperDevice sd), (sd))                                 \
    X(SoundDevice_DebugInRealtimeCallback, uint32_t, (const WineWrapperDevice sd), (sd))                              \
    X(SoundDevice_GetStatistics, char *, (const WineWrapperDevice sd), (sd))                                          \
    X(SoundDevice_OpenDriverSettings, uint32_t, (WineWrapperDevice sd), (sd))

// Plain C as well as C++: hosts without a Winelib C++ driver build it as C.
static void *g_Native;
// Stands apart from the table because Init is more than a forward: it fills the table's pointers
// and then calls this one. A row for it would define Quaviro_Wine_Wrapper_Init twice.
static int32_t (*g_Init)(void);
// One typed pointer per row, null until Init binds it: the SoundDevice_Stop row becomes static
// void (*g_SoundDevice_Stop)(WineWrapperDevice sd). Pointer, binding and forwarder come from the
// same row, so their signatures cannot drift apart within this file.
#define ZIK_POINTER(name, result, params, args) static result(*g_##name) params;
ZIK_ENTRY_POINTS(ZIK_POINTER)
#undef ZIK_POINTER

static int Bind(void **f, const char *name)
{
    *f = dlsym(g_Native, name);
    // A missing name stores null and gives 0, so a failed lookup also wipes an address bound
    // earlier.
    return *f != 0;
}

// Returns 1 when the native library does not load, 2 when at least one of its names is missing,
// and otherwise whatever the native Init returns; the component takes 0 alone as success. It has
// to succeed before a forwarder is called, since the forwarders use their pointers as they are.
ZIK_EXPORT int32_t Quaviro_Wine_Wrapper_Init(void)
{
    // The handle is kept even when binding fails, so a second call skips dlopen, yet it looks the
    // names up again and calls the native Init again if all are found. RTLD_NOW makes unresolved
    // functions fail here rather than at a later call.
    if (!g_Native)
        g_Native = dlopen(ZIK_WINE_SEARCHPATH "/libquaviro_native_support.so", RTLD_NOW | RTLD_LOCAL);
    if (!g_Native)
        return 1;
    // The cast lets one Bind serve pointers of differing function types; it relies on a function
    // pointer having the form of a void pointer, as dlsym itself does.
    int bound = Bind((void **)&g_Init, "QuaviroNativeSupport_Init");
// Bind stands left of && so that it runs for each row even after a failure; with the operands
// swapped, the first missing name would leave the rows after it unbound.
#define ZIK_BIND(name, result, params, args) bound = Bind((void **)&g_##name, "QuaviroNativeSupport_" #name) && bound;
    ZIK_ENTRY_POINTS(ZIK_BIND)
#undef ZIK_BIND
    if (!bound)
        return 2;
    return g_Init();
}

// Each row becomes an exported function that hands its arguments and result on unchanged. Texts
// cross as the native library's own pointers, which is why they go back through String_Free and
// not through the caller's free.
#define ZIK_FORWARD(name, result, params, args)                                                                       \
    ZIK_EXPORT result Quaviro_Wine_Wrapper_##name params { return g_##name args; }
ZIK_ENTRY_POINTS(ZIK_FORWARD)
#undef ZIK_FORWARD
