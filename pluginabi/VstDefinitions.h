#pragma once

// The records and numbers of the VST 2 plug-in interface as this program speaks it, declared by us from the
// interface's documented behaviour. Plug-ins are shared objects of the host's own processor, so the records take
// the natural layout of x86-64 (8-byte pointers), or of i386 in the 32-bit bridge; the sizes are checked below. Header only, needing nothing but
// the C++ runtime: the test plug-ins and the plug-in bridge include it too.

#include <cstddef>
#include <cstdint>

namespace Vst
{

struct AEffect;

using HostCallbackFunction = intptr_t (*)(AEffect *effect, int32_t opcode, int32_t index, intptr_t value, void *ptr,
                                          float opt);
using DispatcherFunction = intptr_t (*)(AEffect *effect, int32_t opcode, int32_t index, intptr_t value, void *ptr,
                                        float opt);
using ProcessFunction = void (*)(AEffect *effect, float **inputs, float **outputs, int32_t frames);
using ProcessDoubleFunction = void (*)(AEffect *effect, double **inputs, double **outputs, int32_t frames);
using SetParameterFunction = void (*)(AEffect *effect, int32_t index, float value);
using GetParameterFunction = float (*)(AEffect *effect, int32_t index);
using EntryFunction = AEffect *(*)(HostCallbackFunction host);
// The names a library's entry point goes by, in the order they are looked up: DPF and Dragonfly
// plug-ins export only "main", older ones "main_plugin".
inline constexpr const char *kEntryPointNames[] = {"VSTPluginMain", "main", "main_plugin"};

// Four-character codes, the first letter in the highest byte.
constexpr int32_t FourCC(const char (&c)[5])
{
    return static_cast<int32_t>((uint32_t(uint8_t(c[0])) << 24) | (uint32_t(uint8_t(c[1])) << 16) |
                                (uint32_t(uint8_t(c[2])) << 8) | uint32_t(uint8_t(c[3])));
}

inline constexpr int32_t kEffectMagic = FourCC("VstP");

enum EffectFlags : int32_t
{
    effFlagsHasEditor = 1 << 0,
    effFlagsCanReplacing = 1 << 4,
    effFlagsProgramChunks = 1 << 5,
    effFlagsIsSynth = 1 << 8,
    effFlagsCanDoubleReplacing = 1 << 12,
};

struct AEffect
{
    int32_t magic;
    DispatcherFunction dispatcher;
    ProcessFunction process; // accumulating
    SetParameterFunction setParameter;
    GetParameterFunction getParameter;
    int32_t numPrograms;
    int32_t numParams;
    int32_t numInputs;
    int32_t numOutputs;
    int32_t flags;
    intptr_t resvd1; // the host's instance
    intptr_t resvd2; // "QVRO" in memory order in a bridge's proxy record
    int32_t initialDelay;
    int32_t realQualities;
    int32_t offQualities;
    float ioRatio;
    void *object;
    void *user;
    int32_t uniqueID;
    int32_t version;
    ProcessFunction processReplacing;
    ProcessDoubleFunction processDoubleReplacing;
    char future[56];
};

// Dispatcher opcodes (host to plug-in).
enum Opcode : int32_t
{
    effOpen = 0,
    effClose,
    effSetProgram,
    effGetProgram,
    effSetProgramName,
    effGetProgramName,
    effGetParamLabel,
    effGetParamDisplay,
    effGetParamName,
    effGetVu,
    effSetSampleRate,
    effSetBlockSize,
    effMainsChanged,
    effEditGetRect,
    effEditOpen,
    effEditClose,
    effEditDraw,
    effEditMouse,
    effEditKey,
    effEditIdle,
    effEditTop,
    effEditSleep,
    effIdentify,
    effGetChunk,
    effSetChunk,
    effProcessEvents,
    effCanBeAutomated,
    effString2Parameter,
    effGetNumProgramCategories,
    effGetProgramNameIndexed,
    effCopyProgram,
    effConnectInput,
    effConnectOutput,
    effGetInputProperties,
    effGetOutputProperties,
    effGetPlugCategory,
    effGetCurrentPosition,
    effGetDestinationBuffer,
    effOfflineNotify,
    effOfflinePrepare,
    effOfflineRun,
    effProcessVarIo,
    effSetSpeakerArrangement,
    effSetBlockSizeAndSampleRate,
    effSetBypass,
    effGetEffectName,
    effGetErrorText,
    effGetVendorString,
    effGetProductString,
    effGetVendorVersion,
    effVendorSpecific,
    effCanDo,
    effGetTailSize,
    effIdle,
    effGetIcon,
    effSetViewPosition,
    effGetParameterProperties,
    effKeysRequired,
    effGetVstVersion,
    effEditKeyDown,
    effEditKeyUp,
    effSetEditKnobMode,
    effGetMidiProgramName,
    effGetCurrentMidiProgram,
    effGetMidiProgramCategory,
    effHasMidiProgramsChanged,
    effGetMidiKeyName,
    effBeginSetProgram,
    effEndSetProgram,
    effGetSpeakerArrangement,
    effShellGetNextPlugin,
    effStartProcess,
    effStopProcess,
    effSetTotalSampleToProcess,
    effSetPanLaw,
    effBeginLoadBank,
    effBeginLoadProgram,
    effSetProcessPrecision,
    effGetNumMidiInputChannels,
    effGetNumMidiOutputChannels,
    kNumOpcodes
};

// Host callback opcodes (plug-in to host).
enum HostOpcode : int32_t
{
    audioMasterAutomate = 0,
    audioMasterVersion = 1,
    audioMasterCurrentId = 2,
    audioMasterIdle = 3,
    audioMasterPinConnected = 4,
    audioMasterWantMidi = 6,
    audioMasterGetTime = 7,
    audioMasterProcessEvents = 8,
    audioMasterTempoAt = 10,
    audioMasterGetNumAutomatableParameters = 11,
    audioMasterIOChanged = 13,
    audioMasterNeedIdle = 14,
    audioMasterSizeWindow = 15,
    audioMasterGetSampleRate = 16,
    audioMasterGetBlockSize = 17,
    audioMasterGetOutputLatency = 19,
    audioMasterGetPreviousPlug = 20,
    audioMasterGetNextPlug = 21,
    audioMasterWillReplaceOrAccumulate = 22,
    audioMasterGetCurrentProcessLevel = 23,
    audioMasterGetAutomationState = 24,
    audioMasterGetVendorString = 32,
    audioMasterGetProductString = 33,
    audioMasterGetVendorVersion = 34,
    audioMasterVendorSpecific = 35,
    audioMasterCanDo = 37,
    audioMasterGetLanguage = 38,
    audioMasterUpdateDisplay = 42,
    audioMasterOpenFileSelector = 45,
    audioMasterCloseFileSelector = 46,
    audioMasterGetChunkFile = 48,
};

enum EventType : int32_t
{
    kVstMidiType = 1,
    kVstSysExType = 6,
};

struct VstEvent
{
    int32_t type;
    int32_t byteSize;
    int32_t deltaFrames;
    int32_t flags;
    char data[16];
};

struct VstMidiEvent
{
    int32_t type;
    int32_t byteSize;
    int32_t deltaFrames;
    int32_t flags;
    int32_t noteLength;
    int32_t noteOffset;
    char midiData[4];
    char detune;
    char noteOffVelocity;
    char reserved1;
    char reserved2;
};

struct VstMidiSysexEvent
{
    int32_t type;
    int32_t byteSize;
    int32_t deltaFrames;
    int32_t flags;
    int32_t dumpBytes;
    intptr_t resvd1;
    char *sysexDump;
    intptr_t resvd2;
};

// The events header with room for N event pointers (the interface declares it with 2).
template <std::size_t N>
struct VstEventsBlock
{
    int32_t numEvents;
    intptr_t reserved;
    VstEvent *events[N];
};
using VstEvents = VstEventsBlock<2>;

// The event pointers of a block. The record declares two, but a sender puts numEvents of them there, so they are
// reached through a pointer rather than the declared array, whose bound they may pass.
template <std::size_t N>
inline VstEvent *const *EventList(const VstEventsBlock<N> &events)
{
    return events.events;
}

enum TimeInfoFlags : int32_t
{
    kVstTransportChanged = 1 << 0,
    kVstTransportPlaying = 1 << 1,
    kVstTransportCycleActive = 1 << 2,
    kVstNanosValid = 1 << 8,
    kVstPpqPosValid = 1 << 9,
    kVstTempoValid = 1 << 10,
    kVstBarsValid = 1 << 11,
    kVstTimeSigValid = 1 << 13,
};

struct VstTimeInfo
{
    double samplePos;
    double sampleRate;
    double nanoSeconds;
    double ppqPos;
    double tempo;
    double barStartPos;
    double cycleStartPos;
    double cycleEndPos;
    int32_t timeSigNumerator;
    int32_t timeSigDenominator;
    int32_t smpteOffset;
    int32_t smpteFrameRate;
    int32_t samplesToNextClock;
    int32_t flags;
};

struct VstSpeakerProperties
{
    float azimuth;
    float elevation;
    float radius;
    float reserved;
    char name[64];
    int32_t type;
    char future[28];
};

struct VstSpeakerArrangement
{
    int32_t type;
    int32_t numChannels;
    VstSpeakerProperties speakers[8];
};

struct VstPinProperties
{
    char label[64];
    int32_t flags;
    int32_t arrangementType;
    char shortLabel[8];
    char future[48];
};

struct VstParameterProperties
{
    float stepFloat;
    float smallStepFloat;
    float largeStepFloat;
    char label[64];
    int32_t flags;
    int32_t minInteger;
    int32_t maxInteger;
    int32_t stepInteger;
    int32_t largeStepInteger;
    char shortLabel[8];
    int16_t displayIndex;
    int16_t category;
    int16_t numParametersInCategory;
    int16_t reserved;
    char categoryLabel[24];
    char future[16];
};

struct VstPatchChunkInfo
{
    int32_t version;
    int32_t pluginUniqueID;
    int32_t pluginVersion;
    int32_t numElements;
    char future[48];
};

struct VstFileType
{
    char name[128];
    char macType[8];
    char dosType[8];
    char unixType[8];
    char mimeType1[128];
    char mimeType2[128];
};

enum FileSelectCommand : int32_t
{
    kVstFileLoad = 0,
    kVstFileSave = 1,
    kVstMultipleFilesLoad = 2,
    kVstDirectorySelect = 3,
};

struct VstFileSelect
{
    int32_t command;
    int32_t type;
    int32_t macCreator;
    int32_t nbFileTypes;
    VstFileType *fileTypes;
    char title[1024];
    char *initialPath;
    char *returnPath;
    int32_t sizeReturnPath;
    char **returnMultiplePaths;
    int32_t nbReturnPath;
    intptr_t reserved; // 1 when the host allocated returnPath
    char future[116];
};

struct ERect
{
    int16_t top, left, bottom, right;
};

// The host is 64-bit; the 32-bit plug-in bridge and its test plug-in build the same records for i386.
static_assert(sizeof(void *) == 8 || sizeof(void *) == 4, "the records are declared for x86-64 and i386");
static_assert(sizeof(VstEvent) == 32 && sizeof(VstMidiEvent) == 32);
static_assert(sizeof(VstTimeInfo) == 88 && sizeof(VstSpeakerArrangement) == 904 && sizeof(VstPinProperties) == 128);
static_assert(sizeof(VstParameterProperties) == 152 && sizeof(VstPatchChunkInfo) == 64 && sizeof(ERect) == 8);
static_assert(sizeof(VstFileType) == 408);
#if INTPTR_MAX > INT32_MAX
static_assert(sizeof(AEffect) == 192 && offsetof(AEffect, resvd2) == 72 && offsetof(AEffect, uniqueID) == 112 &&
              offsetof(AEffect, processDoubleReplacing) == 128);
static_assert(sizeof(VstMidiSysexEvent) == 48 && offsetof(VstMidiSysexEvent, sysexDump) == 32);
static_assert(sizeof(VstEvents) == 32 && offsetof(VstEvents, events) == 16);
static_assert(offsetof(VstFileSelect, title) == 24 && offsetof(VstFileSelect, returnMultiplePaths) == 1072 &&
              sizeof(VstFileSelect) == 1216);
#else
static_assert(sizeof(AEffect) == 144 && offsetof(AEffect, uniqueID) == 72);
static_assert(sizeof(VstMidiSysexEvent) == 32 && offsetof(VstMidiSysexEvent, sysexDump) == 24);
static_assert(sizeof(VstEvents) == 16 && offsetof(VstEvents, events) == 8);
static_assert(offsetof(VstFileSelect, title) == 20 && sizeof(VstFileSelect) == 1184);
#endif

} // namespace Vst
