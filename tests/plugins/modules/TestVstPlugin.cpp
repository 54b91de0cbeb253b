// The test VST plug-in: a gain effect with parameters, programs and chunks, or a synth that plays 0.1 per held
// note; its channels, ids and faults are set by the tests (TestVstControl.h), and it records every dispatcher
// call and MIDI event it receives.

#include "tests/plugins/TestVstControl.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <stdexcept>
#include <vector>

#include <unistd.h>

using namespace Vst;
using namespace TestVst;

namespace
{

// Guards the globals below, which all instances in the process share. It is not recursive, so code
// that holds it must not call Log or LogEvent.
std::mutex g_Mutex;
Setup g_Setup;
// Once the setup function has been called, the environment is ignored, even if a test has filled
// it for a bridge process.
bool g_SetupGiven = false;
Record g_Record{};
IdleHook g_IdleHook = nullptr;
void *g_IdleHookContext = nullptr;

// In a bridge process nobody calls the setup function: the tests hand the setup over in the environment, as the
// hexadecimal bytes of the record.
void SetupFromEnvironment()
{
    // A text of any other length is left unused, which also keeps the loop below inside the
    // string. The caller holds g_Mutex, as g_Setup is written here.
    const char *text = std::getenv("QUAVIRO_TEST_VST_SETUP");
    if (g_SetupGiven || text == nullptr || std::strlen(text) != 2 * sizeof(Setup))
        return;
    auto *bytes = reinterpret_cast<unsigned char *>(&g_Setup);
    for (std::size_t i = 0; i < sizeof(Setup); i++)
    {
        unsigned value = 0;
        // Reads at most two digits at each step: "5153" gives 0x51, then 0x53.
        if (std::sscanf(text + 2 * i, "%2x", &value) != 1)
            return;
        bytes[i] = static_cast<unsigned char>(value);
    }
}

// The host process's probe, if it gave one (see ProbePlace).
void Probe(ProbePlace place)
{
    // "pid:address": a bridge process inherits the variable, but not the address space.
    const char *text = std::getenv("QUAVIRO_TEST_VST_PROBE");
    if (text == nullptr || *text == 0)
        return;
    char *rest = nullptr;
    // The process id is decimal and the address hexadecimal: "1234:7f00" calls 0x7f00, and only in
    // process 1234.
    const long pid = std::strtol(text, &rest, 10);
    if (pid != static_cast<long>(::getpid()) || rest == nullptr || *rest != ':')
        return;
    const unsigned long long address = std::strtoull(rest + 1, nullptr, 16);
    if (address != 0)
        reinterpret_cast<ProbeFunction>(static_cast<uintptr_t>(address))(place);
}

// Runs when the library is unloaded or the process exits, after any effClose that was sent.
__attribute__((destructor)) void OnUnload()
{
    Probe(ProbePlace::Unload);
}

// These size the arrays of every instance, so a setup's numParams and numPrograms must not exceed
// them.
constexpr int kMaxParams = 8;
constexpr int kMaxPrograms = 8;

// One instance, created by VSTPluginMain and deleted by effClose. The AEffect the host holds is a
// member, so it lives exactly as long.
struct Plugin
{
    AEffect effect{};
    HostCallbackFunction host = nullptr;
    // A copy of its own: faults and output counts changed later stay with this instance.
    Setup setup;
    float programs[kMaxPrograms][kMaxParams] = {};
    char names[kMaxPrograms][32] = {};
    int32_t current = 0;
    // Backs the pointer that effGetChunk hands out, which holds until the next effGetChunk or
    // effClose.
    std::vector<uint8_t> chunk;
    int held = 0;
    int32_t editorIdles = 0;
    int32_t firstOutputs = 0; // the setup's outputs, before any resume changed them
    ERect rect{0, 0, 120, 240};
};

// Relies on effect->object, which the entry point sets; not usable after effClose.
Plugin &Of(AEffect *effect)
{
    return *static_cast<Plugin *>(effect->object);
}

// Real faults, the way broken plug-ins make them; the sanitizers must not stop them first.
__attribute__((noinline, no_sanitize("address", "undefined"))) void Misbehave(Fault fault)
{
    switch (fault)
    {
    case Fault::NullWrite:
    {
        // The pointer itself is volatile too, so the compiler cannot see that it is null and drop
        // the write.
        volatile int *volatile nowhere = nullptr;
        *nowhere = 1;
        break;
    }
    case Fault::DivideByZero:
    {
        // Both operands unknown, so the compiler must divide (1 / x has a form without a division).
        volatile int dividend = 12345, zero = 0;
        volatile int x = dividend / zero;
        (void)x;
        break;
    }
    case Fault::Throw: throw std::runtime_error("test plug-in");
    case Fault::None: break;
    }
}

// Faults only at the place the setup names. For the dispatcher the opcode must match as well; the
// other places leave it at -1 and it is not compared.
void MaybeFault(const Plugin &p, FaultPlace place, int32_t opcode = -1)
{
    if (p.setup.fault != Fault::None && p.setup.faultPlace == place &&
        (place != FaultPlace::Dispatcher || opcode == p.setup.faultOpcode))
        Misbehave(p.setup.fault);
}

// Once the record is full, further opcodes are dropped and the first kMaxOpcodes stay.
void Log(int32_t opcode)
{
    std::lock_guard lock(g_Mutex);
    if (g_Record.opcodeCount < Record::kMaxOpcodes)
        g_Record.opcodes[g_Record.opcodeCount++] = opcode;
}

void LogEvent(uint32_t message)
{
    std::lock_guard lock(g_Mutex);
    if (g_Record.eventCount < Record::kMaxEvents)
        g_Record.midi[g_Record.eventCount++] = message;
}

// strncpy fills up with zeros, so 63 bytes are written however short the text is.
void CopyText(void *ptr, const char *text)
{
    std::strncpy(static_cast<char *>(ptr), text, 63);
}

intptr_t Dispatcher(AEffect *effect, int32_t opcode, int32_t index, intptr_t value, void *ptr, float opt)
{
    Plugin &p = Of(effect);
    // Logged before the fault, so the record also shows the call that crashed.
    Log(opcode);
    MaybeFault(p, FaultPlace::Dispatcher, opcode);
    const int params = p.setup.numParams;
    // Only the probe is special to effOpen; the switch has no case for it and returns 0.
    if (opcode == effOpen)
        Probe(ProbePlace::Open);
    switch (opcode)
    {
    case effClose:
        Probe(ProbePlace::Close);
        // Frees the AEffect along with the instance, so the host's pointer is dead on return.
        delete &p;
        return 0;
    case effEditGetRect:
        if (!p.setup.editor || ptr == nullptr)
            return 0;
        *static_cast<ERect **>(ptr) = &p.rect;
        return 1;
    case effEditOpen: return p.setup.editor ? 1 : 0;
    case effEditIdle:
    {
        // Counted twice: here for this instance, which kEditorIdleCalls reads back, and in the
        // record for all instances.
        p.editorIdles++;
        // The hook is copied under the lock and called outside it, so it may call functions that
        // take g_Mutex, the dispatcher among them.
        IdleHook hook = nullptr;
        void *context = nullptr;
        {
            std::lock_guard lock(g_Mutex);
            g_Record.editorIdleCalls++;
            hook = g_IdleHook;
            context = g_IdleHookContext;
        }
        // The hook may end this instance: nothing of it is touched after.
        if (hook != nullptr)
            hook(context);
        return 0;
    }
    case effSetProgram:
        // A program out of range is ignored, which keeps p.current a valid index for the names and
        // parameters.
        if (value >= 0 && value < p.setup.numPrograms)
            p.current = static_cast<int32_t>(value);
        return 0;
    case effGetProgram: return p.current;
    case effSetProgramName: std::snprintf(p.names[p.current], 32, "%s", static_cast<const char *>(ptr)); return 0;
    case effGetProgramName: std::strcpy(static_cast<char *>(ptr), p.names[p.current]); return 0;
    case effGetParamLabel: CopyText(ptr, index == 0 ? "dB" : "%"); return 0;
    case effGetParamDisplay:
        std::snprintf(static_cast<char *>(ptr), 64, "%.3f", p.programs[p.current][index % kMaxParams]);
        return 0;
    case effGetParamName: CopyText(ptr, index == 0 ? "Gain" : "Pan"); return 0;
    case effGetChunk:
    {
        // Index 0 asks for the whole bank, any other for the current program. A tag of four bytes
        // comes first, then the raw floats: with 2 programs of 3 parameters a bank takes 4 + 2 *
        // 12 = 28 bytes and a program 16.
        const bool bank = index == 0;
        p.chunk.assign(4, 0);
        std::memcpy(p.chunk.data(), bank ? "BANK" : "PROG", 4);
        const int first = bank ? 0 : p.current, last = bank ? p.setup.numPrograms : p.current + 1;
        for (int i = first; i < last; i++)
        {
            const auto *bytes = reinterpret_cast<const uint8_t *>(p.programs[i]);
            p.chunk.insert(p.chunk.end(), bytes, bytes + sizeof(float) * params);
        }
        *static_cast<void **>(ptr) = p.chunk.data();
        return static_cast<intptr_t>(p.chunk.size());
    }
    case effSetChunk:
    {
        const auto *bytes = static_cast<const uint8_t *>(ptr);
        const std::size_t size = static_cast<std::size_t>(value);
        if (size < 4)
            return 0;
        // The tag decides, not the index: a bank is read from program 0 on, anything else into the
        // current program.
        const bool bank = std::memcmp(bytes, "BANK", 4) == 0;
        const int first = bank ? 0 : p.current;
        const std::size_t perProgram = sizeof(float) * params;
        // Copies whole programs only and stops at the end of the array. With 3 parameters and 28
        // bytes, the ends at 16 and 28 fit and the next, at 40, does not.
        for (std::size_t i = 0; perProgram > 0 && 4 + (i + 1) * perProgram <= size && first + int(i) < kMaxPrograms; i++)
            std::memcpy(p.programs[first + i], bytes + 4 + i * perProgram, perProgram);
        return 1;
    }
    case effMainsChanged:
        // Each resume swaps between the two output counts: with 2 at first and 4 at resume, the
        // first resume gives 4, the second 2. A suspend changes nothing.
        if (value != 0 && p.setup.outputsAtResume != 0 && p.setup.outputsAtResume != p.firstOutputs)
        {
            // The new count is in place before the host is told, because it may read the effect
            // during the callback.
            effect->numOutputs = effect->numOutputs == p.firstOutputs ? p.setup.outputsAtResume : p.firstOutputs;
            p.setup.numOutputs = effect->numOutputs;
            p.host(effect, audioMasterIOChanged, 0, 0, nullptr, 0.0f);
        }
        return 0;
    case effProcessEvents:
    {
        const auto *events = static_cast<const VstEvents *>(ptr);
        {
            std::lock_guard lock(g_Mutex);
            g_Record.eventBlocks++;
            if (events->numEvents > g_Record.largestBlock)
                g_Record.largestBlock = events->numEvents;
        }
        // The block holds numEvents pointers behind its header, more than the two it declares.
        VstEvent *const *list = events->events;
        for (int32_t i = 0; i < events->numEvents; i++)
        {
            const VstEvent *e = list[i];
            if (e->type == kVstMidiType)
            {
                const auto *m = reinterpret_cast<const VstMidiEvent *>(e);
                // Status in the lowest byte, then the two data bytes: 0x90, 60, 100 becomes
                // 0x643C90. The casts keep a data byte above 127 from spreading its sign over the
                // others.
                const uint32_t message = uint8_t(m->midiData[0]) | uint8_t(m->midiData[1]) << 8 |
                                         uint32_t(uint8_t(m->midiData[2])) << 16;
                LogEvent(message);
                // A note-on with velocity 0 is a note-off. The mask drops the channel, so notes of
                // all channels share one count, which never falls below 0.
                if ((message & 0xF0) == 0x90 && (message >> 16) != 0)
                    p.held++;
                else if ((message & 0xF0) == 0x80 || (message & 0xF0) == 0x90)
                    p.held = p.held > 0 ? p.held - 1 : 0;
            }
            else if (e->type == kVstSysExType)
            {
                // A system exclusive message is recorded by its length only: a dump of 6 bytes
                // gives 0x6F0.
                LogEvent(0xF0u | uint32_t(reinterpret_cast<const VstMidiSysexEvent *>(e)->dumpBytes) << 8);
            }
        }
        return 1;
    }
    case effGetProgramNameIndexed:
        if (!p.setup.indexedNames || index < 0 || index >= p.setup.numPrograms)
            return 0;
        std::strcpy(static_cast<char *>(ptr), p.names[index]);
        return 1;
    case effGetPlugCategory: return p.setup.synth ? 2 : 1;
    case effSetBypass:
    {
        std::lock_guard lock(g_Mutex);
        g_Record.bypass = static_cast<int32_t>(value);
        return 1;
    }
    case effGetEffectName: CopyText(ptr, p.setup.synth ? "Test Synth" : "Test Gain"); return 1;
    case effGetVendorString: CopyText(ptr, "Quaviro Tests"); return 1;
    case effGetProductString: CopyText(ptr, "Test Plug-in"); return 1;
    case effCanDo:
        return std::strcmp(static_cast<const char *>(ptr), "receiveVstMidiEvent") == 0 && p.setup.synth ? 1 : 0;
    case effGetVstVersion: return p.setup.vstVersion;
    case effCanBeAutomated: return 1;
    case effVendorSpecific:
    {
        if (index == kEditorIdleCalls)
            return p.editorIdles;
        if (index == kFaultFromNowOn)
        {
            // The low byte is the fault and the next one its place: 0x0102 sets fault 2 at place
            // 1, for this instance only.
            p.setup.fault = static_cast<Fault>(value & 0xFF);
            p.setup.faultPlace = static_cast<FaultPlace>((value >> 8) & 0xFF);
            return 1;
        }
        if (index == kChangeFromInside)
        {
            // Acts as a knob in the plug-in's own editor would: stores the value, then reports it
            // to the host. An index out of range stores nothing and reports 0.
            const float changed = value >= 0 && value < kMaxParams ? (p.programs[p.current][value] = opt) : 0.0f;
            p.host(effect, audioMasterAutomate, static_cast<int32_t>(value), 0, nullptr, changed);
            return 1;
        }
        // 'QFsl': asks the host for a file (value 0) or several (value 2) and keeps what it chose as the current
        // program's name, several joined by ';'.
        if (index != FourCC("QFsl"))
            return 0;
        VstFileType type = {};
        std::strcpy(type.name, "Text");
        std::strcpy(type.dosType, "txt");
        VstFileSelect select = {};
        select.command = static_cast<int32_t>(value);
        select.nbFileTypes = 1;
        select.fileTypes = &type;
        std::strcpy(select.title, "Pick");
        char chosen[256] = {};
        char initial[] = "/initial";
        select.initialPath = initial;
        // For a single file the plug-in lends the buffer; for several, the paths come from the
        // host.
        if (value == kVstFileLoad)
        {
            select.returnPath = chosen;
            select.sizeReturnPath = sizeof(chosen);
        }
        const intptr_t result = p.host(effect, audioMasterOpenFileSelector, 0, 0, &select, 0.0f);
        std::string text;
        // The paths are copied before the selector is closed, since the host may free them then.
        if (result != 0 && value == kVstMultipleFilesLoad)
        {
            for (int32_t i = 0; i < select.nbReturnPath; i++)
                text += (i > 0 ? ";" : "") + std::string(select.returnMultiplePaths[i]);
        }
        else if (result != 0 && select.returnPath != nullptr)
        {
            text = select.returnPath;
        }
        p.host(effect, audioMasterCloseFileSelector, 0, 0, &select, 0.0f);
        // The name field holds 31 characters and a terminator; a longer choice is cut.
        std::snprintf(p.names[p.current], 32, "%s", text.c_str());
        return result;
    }
    default: return 0;
    }
}

void SetParameter(AEffect *effect, int32_t index, float value)
{
    Plugin &p = Of(effect);
    // Checked against the array, not the setup's numParams. The value goes into the current
    // program, so each program keeps its own.
    if (index >= 0 && index < kMaxParams)
        p.programs[p.current][index] = value;
}

float GetParameter(AEffect *effect, int32_t index)
{
    Plugin &p = Of(effect);
    MaybeFault(p, FaultPlace::GetParameter);
    return index >= 0 && index < kMaxParams ? p.programs[p.current][index] : 0.0f;
}

void ProcessReplacing(AEffect *effect, float **inputs, float **outputs, int32_t frames)
{
    Plugin &p = Of(effect);
    MaybeFault(p, FaultPlace::Process);
    if (p.setup.askHostInProcess)
    {
        // The host is asked before the lock is taken, so its callbacks run without g_Mutex held.
        const intptr_t level = p.host(effect, audioMasterGetCurrentProcessLevel, 0, 0, nullptr, 0.0f);
        const intptr_t latency = p.host(effect, audioMasterGetOutputLatency, 0, 0, nullptr, 0.0f);
        std::lock_guard lock(g_Mutex);
        g_Record.processLevel = level;
        g_Record.processLatency = latency;
    }
    {
        std::lock_guard lock(g_Mutex);
        g_Record.processCalls++;
        g_Record.firstInput = p.setup.numInputs > 0 && frames > 0 ? inputs[0][0] : 0.0f;
    }
    // Parameter 0 runs from 0 to 1 and the gain is twice that: the initial 0.5 passes the input
    // unchanged.
    const float gain = p.setup.numParams > 0 ? p.programs[p.current][0] * 2.0f : 1.0f;
    // The host's buffers match the old count. When this call changes the outputs from 2 to 4, it
    // still writes 2, and the next one writes 4.
    const int32_t written = p.setup.numOutputs;
    if (p.setup.outputsAfterFirstProcess != 0 && p.setup.numOutputs != p.setup.outputsAfterFirstProcess)
    {
        p.setup.numOutputs = effect->numOutputs = p.setup.outputsAfterFirstProcess;
        p.host(effect, audioMasterIOChanged, 0, 0, nullptr, 0.0f);
    }
    for (int32_t c = 0; c < written; c++)
    {
        for (int32_t i = 0; i < frames; i++)
        {
            // A synth writes the same level to each output: two held notes give 0.2.
            if (p.setup.synth)
                outputs[c][i] = 0.1f * static_cast<float>(p.held);
            else if (p.setup.numOutputs != 2 || p.setup.numInputs != 2)
                outputs[c][i] = static_cast<float>(c + 1); // each output tells its number
            else
                outputs[c][i] = inputs[c][i] * gain;
        }
    }
}

} // namespace

extern "C" __attribute__((visibility("default"))) AEffect *VSTPluginMain(HostCallbackFunction host)
{
    auto *p = new Plugin;
    {
        // Held for the environment as well, because SetupFromEnvironment writes g_Setup. The copy
        // taken here is what the instance works with from now on.
        std::lock_guard lock(g_Mutex);
        SetupFromEnvironment();
        p->setup = g_Setup;
    }
    p->firstOutputs = p->setup.numOutputs;
    p->host = host;
    AEffect &e = p->effect;
    e.magic = kEffectMagic;
    e.dispatcher = &Dispatcher;
    e.setParameter = &SetParameter;
    e.getParameter = &GetParameter;
    e.processReplacing = &ProcessReplacing;
    e.numPrograms = p->setup.numPrograms;
    e.numParams = p->setup.numParams;
    e.numInputs = p->setup.numInputs;
    e.numOutputs = p->setup.numOutputs;
    // The synth and editor bits follow the setup's switches, on top of any flags it names itself.
    e.flags = p->setup.flags | (p->setup.synth ? effFlagsIsSynth : 0) | (p->setup.editor ? effFlagsHasEditor : 0);
    e.uniqueID = p->setup.uniqueId;
    e.version = p->setup.version;
    e.initialDelay = 64;
    // The way back from the host's AEffect to the instance; Of depends on it.
    e.object = p;
    for (int i = 0; i < kMaxPrograms; i++)
    {
        std::snprintf(p->names[i], 32, "Program %d", i + 1);
        for (int k = 0; k < kMaxParams; k++)
            p->programs[i][k] = 0.5f;
    }
    if (p->setup.askHostInEntry)
    {
        std::lock_guard lock(g_Mutex);
        // The effect is null because the host has not received one yet: this function is still
        // running.
        g_Record.entryRate = host(nullptr, audioMasterGetSampleRate, 0, 0, nullptr, 0.0f);
        g_Record.entryBlockSize = host(nullptr, audioMasterGetBlockSize, 0, 0, nullptr, 0.0f);
        g_Record.entryVersion = host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f);
    }
    return &e;
}

extern "C" __attribute__((visibility("default"))) void QuaviroTestVstSetup(const Setup *setup)
{
    std::lock_guard lock(g_Mutex);
    // Null restores the defaults. Only instances created afterwards see the change, but the record
    // is cleared at once for all of them.
    g_Setup = setup != nullptr ? *setup : Setup{};
    g_SetupGiven = true;
    std::memset(&g_Record, 0, sizeof(g_Record));
}

extern "C" __attribute__((visibility("default"))) void QuaviroTestVstIdleHook(IdleHook hook, void *context)
{
    std::lock_guard lock(g_Mutex);
    g_IdleHook = hook;
    g_IdleHookContext = context;
}

extern "C" __attribute__((visibility("default"))) Record *QuaviroTestVstRecord()
{
    // The live record, not a copy: it goes on changing with later calls, and the next setup clears
    // it.
    return &g_Record;
}
