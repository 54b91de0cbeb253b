#pragma once

// What the tests set up in the test VST plug-in before it is loaded, and what it recorded. One library serves as
// every test plug-in: the setup picks its ids, channels, flags and faults.

#include "pluginabi/VstDefinitions.h"

#include <cstdint>

namespace TestVst
{

enum class Fault : int32_t
{
    None,
    NullWrite,
    DivideByZero,
    Throw,
};

enum class FaultPlace : int32_t
{
    Process,
    GetParameter,
    Dispatcher, // at faultOpcode
};

struct Setup
{
    int32_t uniqueId = Vst::FourCC("QGai");
    int32_t numInputs = 2;
    int32_t numOutputs = 2;
    int32_t numParams = 2;
    int32_t numPrograms = 3;
    int32_t flags = Vst::effFlagsCanReplacing;
    int32_t vstVersion = 2400;
    int32_t version = 7;
    Fault fault = Fault::None;
    FaultPlace faultPlace = FaultPlace::Process;
    int32_t faultOpcode = -1;
    bool askHostInEntry = false; // the entry point asks the host for rate, block size and version
    bool indexedNames = true;    // answers effGetProgramNameIndexed
    bool synth = false;          // outputs 0.1 per held note instead of the gained input
    bool askHostInProcess = false; // each process call asks the host for its process level and output latency
    bool editor = false;           // has an editor of its own, which counts its idle calls
    // Not 0: the first process call changes the outputs to this many and tells the host (audioMasterIOChanged);
    // they are written from the next call on.
    int32_t outputsAfterFirstProcess = 0;
    // Not 0: every resume (effMainsChanged on) swaps the outputs between the setup's count and this many and tells
    // the host, from inside that call.
    int32_t outputsAtResume = 0;
};

// Vendor-specific calls (effVendorSpecific, the index names them) that reach the plug-in through a bridge too.
// 'QIdl' answers how many idle calls this instance's editor had; 'QAut' sets parameter `value` to `opt` as the
// plug-in's own editor would, and reports it to the host as automation.
// 'QFlt' makes the fault of `value` (a Fault in the low byte, its FaultPlace in the next; the opcode is the
// setup's) come from now on: a bridge that dies in the middle of what the host asks.
inline constexpr int32_t kEditorIdleCalls = Vst::FourCC("QIdl");
inline constexpr int32_t kChangeFromInside = Vst::FourCC("QAut");
inline constexpr int32_t kFaultFromNowOn = Vst::FourCC("QFlt");

// What the plug-in heard and answered. Opcodes of every instance, in order.
struct Record
{
    static constexpr int kMaxOpcodes = 4096;
    static constexpr int kMaxEvents = 4096;
    int32_t opcodes[kMaxOpcodes];
    int32_t opcodeCount;
    uint32_t midi[kMaxEvents]; // short messages; a SysEx is 0xF0 | size << 8
    int32_t eventCount;
    int32_t eventBlocks;       // effProcessEvents calls
    int32_t largestBlock;      // events in one effProcessEvents
    intptr_t entryRate, entryBlockSize, entryVersion;
    float firstInput;          // input 0, frame 0, of the last process call
    int32_t processCalls;
    int32_t bypass;            // the last effSetBypass value
    intptr_t processLevel, processLatency; // the answers of the last process call that asked
    int32_t editorIdleCalls;   // effEditIdle calls of every instance
};

// Where the plug-in calls the host process's probe, when one is given: QUAVIRO_TEST_VST_PROBE holds "pid:address",
// the process id and the hexadecimal address of a ProbeFunction. A copy of the library under another name is
// loaded and unloaded for real, which the tests' own handle on the library would prevent.
enum class ProbePlace : int32_t
{
    Open,   // effOpen
    Close,  // effClose
    Unload, // the library leaves the process
};
using ProbeFunction = void (*)(ProbePlace);

// Called from every editor idle call of any instance, in the process the plug-in runs in (a test's own hook: it
// may close the song the plug-in is in).
using IdleHook = void (*)(void *context);
using IdleHookFunction = void (*)(IdleHook hook, void *context);

using SetupFunction = void (*)(const Setup *);
using RecordFunction = Record *(*)();

} // namespace TestVst
