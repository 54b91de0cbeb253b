// The plug-in bridge: a process of its own that loads one VST 2 library per instance and serves the host's
// messages for it. Started by the host as "PluginBridge <main memory name> <host pid>"; further instances of a
// library that shares one bridge arrive as new-instance messages. The bridge lives while it has instances and its
// host runs; when the host goes, so does the bridge, without touching the plug-ins again.
//
// Threads per instance: one serves the host's requests by events (the host's audio thread), one the processing
// calls, one the request channel (the host's other threads). A plug-in calling its host from a thread that serves
// the host by events answers through the "sha" events, so the waiting host thread serves it; from any other
// thread through the channel.

#include "pluginabi/BridgeConnection.h"
#include "pluginabi/BridgeEvents.h"
#include "pluginabi/BridgeProtocol.h"
#include "pluginabi/BridgeTransport.h"
#include "pluginbridge/VersionNote.h"
#include "pluginabi/VstDefinitions.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Each Instance holds one plug-in, and three loops started by StartInstance wait for work:
// EventLoop and ChannelLoop pass requests to Serve, ProcessLoop runs Process. Serve handles
// loading, dispatcher calls, parameters and further instances, and Init must have succeeded before
// calls reach a plug-in. In the other direction the plug-in calls HostCallback, which finds the
// instance and sends through HostDispatch and SendToHost; thread-local pointers tell them which
// route the calling thread must take. effClose sets the flags that end the loops, after which main
// joins the threads, unloads the library and leaves once the list is empty.
QUAVIRO_VERSION_NOTE

namespace
{

using namespace BridgeProtocol;
using BridgeTransport::Connection;
using BridgeTransport::SharedMemory;

// Both are set in main before the first thread starts and not changed afterwards, so threads read
// them without a lock.
uint32_t g_HostPid = 0;
std::string g_Prefix;

struct Instance;
// Guards the list, and also the writes of an instance's effect, because InstanceOf compares that
// pointer while it walks the list from whichever thread a plug-in calls on.
std::mutex g_InstancesMutex;
std::condition_variable g_InstancesChanged;
// The loops hold raw pointers to these instances. The heap objects stay where they are when the
// unique_ptr moves, and main destroys one only after joining its threads.
std::list<std::unique_ptr<Instance>> g_Instances;
std::atomic<uint32_t> g_NextId{1};
std::atomic<uint32_t> g_NameCounter{0};

// SendToHost compares these with the instance at hand instead of testing for null, so a call made
// for a different instance from this thread takes the plain channel route.
thread_local Instance *t_ByEvents = nullptr;   // this thread serves the host of that instance by events
thread_local Instance *t_Processing = nullptr; // ... and is inside its processing call
thread_local Instance *t_Channel = nullptr;    // this thread is that instance's channel server
thread_local Instance *t_Loading = nullptr;    // the entry point of that instance's library runs

// The process id separates bridges that share one host prefix, and the counter separates names
// within this process. In process 4321 the first name, if made for "aux", is the prefix followed
// by "b4321-aux-1".
std::string OwnName(const char *what)
{
    return g_Prefix + "b" + std::to_string(::getpid()) + "-" + what + "-" + std::to_string(++g_NameCounter);
}

// One plug-in with its connection, shared memories and threads. The threads must be joined before
// this is destroyed, since destroying a joinable std::thread ends the process.
struct Instance
{
    Connection connection{false};
    uint32_t id = 0;
    void *library = nullptr;
    Vst::AEffect *effect = nullptr;
    // Replaced by Init with the host's own size; it selects the layout in which events and file
    // selectors are written for the host.
    uint32_t hostPointerSize = 8;
    // The process memory is created here and announced to the host, the event memory is one the
    // host names, and the chunk memory keeps the last chunk mapped until the next one replaces it.
    SharedMemory processMemory, eventMemory, chunkMemory;
    // The process memory replaced while the plug-in processes (it changed its channels there): its channel pointers
    // point into this one until the call returns.
    SharedMemory retiredProcessMemory;
    // Same form as the event memory: a 4-byte count, then the serialized events.
    std::vector<uint8_t> outEvents; // what the plug-in sent during the processing call
    alignas(8) uint8_t timeInfo[kTimeInfoSize] = {};
    // stop ends the three loops; closed tells main that the instance may be joined and removed.
    std::atomic<bool> stop{false};
    std::atomic<bool> closed{false};
    // Its editor was opened: the toolkit may have left event sources behind, so the library stays loaded.
    std::atomic<bool> editorOpened{false};
    // Its editor is open now: the channel thread, which opened it, gives it its idle calls.
    std::atomic<bool> editorOpen{false};
    std::thread eventThread, processThread, channelThread;
    std::vector<float *> floatPointers;
    std::vector<double *> doublePointers;

    uint8_t *Base() const { return connection.Base(); }
    ProxyEffect *Proxy() const { return reinterpret_cast<ProxyEffect *>(Base() + kEffectOffset); }

    // The record fields the host reads, copied from the plug-in's own record.
    void Publish()
    {
        // There is no record before Init succeeds or after effClose; the host's copy then keeps
        // its last values.
        if (effect == nullptr)
            return;
        // Copied field by field because the plug-in's record also holds function pointers, which
        // are addresses of this process and mean nothing to the host.
        uint8_t *p = Base() + kEffectOffset;
        Store<int32_t>(p + offsetof(ProxyEffect, magic), effect->magic);
        Store<int32_t>(p + offsetof(ProxyEffect, numPrograms), effect->numPrograms);
        Store<int32_t>(p + offsetof(ProxyEffect, numParams), effect->numParams);
        Store<int32_t>(p + offsetof(ProxyEffect, numInputs), effect->numInputs);
        Store<int32_t>(p + offsetof(ProxyEffect, numOutputs), effect->numOutputs);
        Store<int32_t>(p + offsetof(ProxyEffect, flags), effect->flags);
        Store<int32_t>(p + offsetof(ProxyEffect, initialDelay), effect->initialDelay);
        Store<int32_t>(p + offsetof(ProxyEffect, realQualities), effect->realQualities);
        Store<int32_t>(p + offsetof(ProxyEffect, offQualities), effect->offQualities);
        Store<float>(p + offsetof(ProxyEffect, ioRatio), effect->ioRatio);
        Store<int32_t>(p + offsetof(ProxyEffect, uniqueID), effect->uniqueID);
        Store<int32_t>(p + offsetof(ProxyEffect, version), effect->version);
    }

    // Returns 0 without a loaded plug-in, so a late call after effClose, such as an idle call,
    // does nothing.
    intptr_t Dispatch(int32_t opcode, int32_t index, intptr_t value, void *ptr, float opt)
    {
        if (effect == nullptr || effect->dispatcher == nullptr)
            return 0;
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }
};

// Declared early because a thread waiting in SendToHost may have to serve requests of the host
// meanwhile.
void Serve(Instance &instance, uint8_t *slot);

// ---- Calls of the plug-in to its host.

// Sends a message to the host and copies the answer back; false when it could not be delivered.
bool SendToHost(Instance &instance, std::vector<uint8_t> &message)
{
    // The message vector is both request and answer: the host's reply overwrites it from byte 4
    // on, and the caller reads the result and payload from it.
    Connection &c = instance.connection;
    const uint32_t size = static_cast<uint32_t>(message.size());
    SharedMemory aux;
    if (size > kSlotSize)
    {
        // Too large for a slot, the payload goes into a memory of its own, and that memory's name
        // takes the place of the first payload bytes in the message.
        const uint32_t payload = size - kDispatchHeaderSize;
        if (!aux.Create(OwnName("aux"), payload))
            return false;
        std::memcpy(aux.Data(), message.data() + kDispatchHeaderSize, payload);
        WideName(message.data() + kDispatchHeaderSize, kNameLength, aux.Name());
    }
    const int slot = c.TakeSlot();
    if (slot < 0)
        return false;
    // The full size is stated even when only part fits the slot. A size above kSlotSize is the
    // sign that the payload is elsewhere; Serve applies the same test to the host's messages.
    Store<uint32_t>(message.data() + 4, size);
    std::memcpy(c.Slot(slot) + 4, message.data() + 4, std::min<uint32_t>(size, kSlotSize) - 4);
    bool ok;
    // While this thread waits, it can't get back to its loop, so on the two serving routes it is
    // given Serve to handle requests the host makes before answering. Any other thread passes no
    // handler, because the instance's channel thread is still there for them.
    if (t_ByEvents == &instance)
        ok = c.SendByEvents(static_cast<uint32_t>(slot), [&](uint8_t *s) { Serve(instance, s); });
    else if (t_Channel == &instance)
        ok = c.SendByChannel(static_cast<uint32_t>(slot), [&](uint8_t *s) { Serve(instance, s); });
    else
        ok = c.SendByChannel(static_cast<uint32_t>(slot), nullptr);
    if (!ok)
        return false;
    // Limited by the slot and by the original message, so a larger size in the answer can't write
    // past the vector. For an oversized message this also brings back the memory's name, which the
    // copy from the auxiliary memory then covers with the real payload.
    const uint32_t back = std::min({Load<uint32_t>(c.Slot(slot) + 4), kSlotSize, size});
    if (back > 4)
        std::memcpy(message.data() + 4, c.Slot(slot) + 4, back - 4);
    // Freed after the answer is copied, since another thread may take the slot and write its own
    // message there.
    c.FreeSlot(static_cast<uint32_t>(slot));
    // The answer of an oversized message is in the auxiliary memory.
    if (aux.IsOpen())
        std::memcpy(message.data() + kDispatchHeaderSize, aux.Data(), size - kDispatchHeaderSize);
    return true;
}

// A payload size with a null payload gives zeroed room for an answer.
std::vector<uint8_t> DispatchMessageBytes(int32_t opcode, int32_t index, intptr_t value, float opt,
                                          const void *payload, std::size_t payloadSize)
{
    std::vector<uint8_t> m(kDispatchHeaderSize + payloadSize, 0);
    DispatchMessage d = {};
    d.header.size = static_cast<uint32_t>(m.size());
    d.header.kind = kDispatch;
    d.opcode = opcode;
    d.index = index;
    d.value = static_cast<int64_t>(value);
    d.payloadSize = static_cast<int64_t>(payloadSize);
    d.opt = opt;
    std::memcpy(m.data(), &d, sizeof(d));
    if (payloadSize > 0 && payload != nullptr)
        std::memcpy(m.data() + kDispatchHeaderSize, payload, payloadSize);
    return m;
}

// Sends one dispatcher-style call to the host and waits for its result. A result of 0 can mean
// either the host's answer or a message that was not delivered.
intptr_t HostDispatch(Instance &instance, int32_t opcode, int32_t index, intptr_t value, float opt,
                      const void *payload = nullptr, std::size_t payloadSize = 0, void *answer = nullptr,
                      std::size_t answerSize = 0)
{
    // The plug-in may have changed its record just before calling, such as its delay or channel
    // counts; the host should see that before it handles the call.
    instance.Publish();
    std::vector<uint8_t> m = DispatchMessageBytes(opcode, index, value, opt, payload, payloadSize);
    if (!SendToHost(instance, m))
        return 0;
    // The answer comes back in the space of the request, so it can't be longer than the payload
    // that was sent.
    if (answer != nullptr && answerSize > 0 && payloadSize > 0)
        std::memcpy(answer, m.data() + kDispatchHeaderSize, std::min(answerSize, payloadSize));
    // The result travels as 32 bits and is sign-extended here, so a pointer can't be returned this
    // way.
    return static_cast<intptr_t>(Load<int32_t>(m.data() + offsetof(DispatchMessage, result)));
}

// A process memory for the plug-in's current channels at the largest block, announced to the host.
void RenewProcessMemory(Instance &instance, int32_t opcode)
{
    if (instance.effect == nullptr)
        return;
    // Negative counts are taken as 0 before the cast to unsigned, where -1 would become a huge
    // number. The sum is made in 64 bits so that it can't overflow.
    const uint64_t channels = uint64_t(std::max(instance.effect->numInputs, 0)) +
                              uint64_t(std::max(instance.effect->numOutputs, 0));
    // Sized for doubles (kind 2) at the largest block, so a change of block size or sample type
    // needs no new memory. Two inputs and two outputs give room for 4 channels; a plug-in without
    // channels still gets room for one.
    const uint64_t bytes = ProcessMemoryBytes(std::max<uint64_t>(channels, 1), kMaxBlockSize, 2);
    // A memory that is large enough stays in use. A channel change goes on regardless, because the
    // message that announces the new memory is also the one that tells the host of the change.
    if (opcode != Vst::audioMasterIOChanged && instance.processMemory.IsOpen() &&
        instance.processMemory.Size() >= bytes)
        return;
    SharedMemory memory;
    if (bytes > kMaxMappingSize || !memory.Create(OwnName("process"), static_cast<uint32_t>(bytes)))
        return;
    // Until the host has answered, the instance keeps its old memory. The new one is announced
    // either inside the channel change message or by a vendor message of the bridge.
    char16_t name[kNameLength];
    WideName(name, kNameLength, memory.Name());
    if (opcode == Vst::audioMasterIOChanged)
        HostDispatch(instance, Vst::audioMasterIOChanged, 0, 0, 0.0f, name, sizeof(name));
    else
        HostDispatch(instance, Vst::audioMasterVendorSpecific, kMarker, kVendorNewProcessMemory, 0.0f, name,
                     sizeof(name));
    // The name may go only after the call has returned, because the host opens the memory by name
    // while it handles the message. The mapping itself stays usable without the name.
    memory.Unlink();
    if (t_Processing == &instance)
        instance.retiredProcessMemory = std::move(instance.processMemory);
    instance.processMemory = std::move(memory);
}

void AppendBytes(std::vector<uint8_t> &out, const void *data, std::size_t n)
{
    const auto *bytes = static_cast<const uint8_t *>(data);
    out.insert(out.end(), bytes, bytes + n);
}

// Returns a zero-terminated copy made with new[]; CloseFileSelector releases it with delete[].
char *CopyOut(const char *text, std::size_t length)
{
    auto *copy = new char[length + 1];
    std::memcpy(copy, text, length);
    copy[length] = 0;
    return copy;
}

// The plug-in's file selector goes to the host in the host's layout, with room for the answer, which comes back in
// ours; what the answer needs is allocated here and freed by the plug-in's close call.
intptr_t OpenFileSelector(Instance &instance, Vst::VstFileSelect &select)
{
    // Field offsets depend on the pointer size, so the request is built from the host's layout and
    // its pointer fields are left zero. The file types and the initial path follow the structure
    // as plain bytes.
    const FileSelectLayout host = FileSelectLayout::For(instance.hostPointerSize);
    const int32_t command = select.command;
    std::vector<uint8_t> payload(host.size, 0);
    Store<int32_t>(payload.data() + 0, command);
    Store<int32_t>(payload.data() + 4, select.type);
    Store<int32_t>(payload.data() + 8, select.macCreator);
    // A directory selection has no file types. Otherwise the count is kept within 0 to 1024: -1
    // becomes 0 and 5000 becomes 1024.
    const int32_t types = command != Vst::kVstDirectorySelect && select.fileTypes != nullptr
                              ? std::clamp(select.nbFileTypes, 0, 1024)
                              : 0;
    Store<int32_t>(payload.data() + 12, types);
    std::memcpy(payload.data() + host.title, select.title, kFileSelectTitleSize);
    payload[host.title + kFileSelectTitleSize - 1] = 0;
    std::memcpy(payload.data() + host.future, select.future, kFileSelectFutureSize);
    for (int32_t i = 0; i < types; i++)
        AppendBytes(payload, &select.fileTypes[i], kFileTypeSize);
    // A missing initial path is sent as an empty string, so the reader finds a terminated string
    // at this place in either case.
    const char *initial = select.initialPath != nullptr ? select.initialPath : "";
    AppendBytes(payload, initial, strnlen(initial, 4095));
    payload.push_back(0);
    // The answer returns in the same space as the request, so the room for the chosen paths has to
    // be part of what is sent.
    payload.resize(payload.size() + kFileSelectAnswerRoom, 0);
    std::vector<uint8_t> answer(payload.size(), 0);
    const intptr_t result = HostDispatch(instance, Vst::audioMasterOpenFileSelector, 0, 0, 0.0f, payload.data(),
                                         payload.size(), answer.data(), answer.size());
    if (result == 0)
        return 0;
    // The answer in our own layout; nothing of it is read past its end.
    const FileSelectLayout ours = FileSelectLayout::For(sizeof(void *));
    const uint8_t *a = answer.data();
    const std::size_t size = answer.size();
    // The strings start behind the structure and the file types. For several files an array of
    // pointer places comes first, one for each path; otherwise the initial path comes first and
    // then the chosen one.
    std::size_t pos = ours.size + std::size_t(types) * kFileTypeSize;
    // Gives the length of the string at an offset, or SIZE_MAX when the offset is past the end or
    // no terminating zero follows within the answer.
    const auto text = [&](std::size_t at) -> std::size_t {
        if (at >= size)
            return SIZE_MAX;
        const void *end = std::memchr(a + at, 0, size - at);
        return end != nullptr ? static_cast<std::size_t>(static_cast<const uint8_t *>(end) - (a + at)) : SIZE_MAX;
    };
    select.reserved = 0;
    if (command == Vst::kVstMultipleFilesLoad)
    {
        const int32_t n = Load<int32_t>(a + ours.nbReturnPath);
        // The division avoids the overflow that a multiplication by a large n could cause. With 80
        // bytes left and 8-byte pointers, at most 10 paths are accepted.
        if (n <= 0 || uint64_t(n) > (size - pos) / sizeof(void *))
            return 0;
        pos += std::size_t(n) * sizeof(void *);
        auto **paths = new char *[std::size_t(n)];
        for (int32_t i = 0; i < n; i++)
        {
            // An unterminated string becomes an empty path and moves the position to the end, so
            // the rest become empty too. Each of the n entries is thus an allocated string that
            // the close call can delete.
            const std::size_t length = text(pos);
            paths[i] = CopyOut(length != SIZE_MAX ? reinterpret_cast<const char *>(a + pos) : "",
                               length != SIZE_MAX ? length : 0);
            pos = length != SIZE_MAX ? pos + length + 1 : size;
        }
        select.returnMultiplePaths = paths;
        select.nbReturnPath = n;
        return result;
    }
    const std::size_t initialLength = text(pos);
    if (initialLength == SIZE_MAX)
        return 0;
    pos += initialLength + 1;
    const std::size_t length = text(pos);
    if (length == SIZE_MAX)
        return 0;
    const char *chosen = reinterpret_cast<const char *>(a + pos);
    // The plug-in brought its own buffer, so the path is cut to fit: with a size of 10, nine
    // characters and the zero are written.
    if (select.returnPath != nullptr && select.sizeReturnPath > 0)
    {
        const std::size_t n = std::min(length, std::size_t(select.sizeReturnPath) - 1);
        std::memcpy(select.returnPath, chosen, n);
        select.returnPath[n] = 0;
    }
    else
    {
        // Without a buffer the path is allocated, and reserved set to 1 marks it as ours to free.
        // It was cleared above, so a plug-in's own buffer isn't mistaken for it.
        select.returnPath = CopyOut(chosen, length);
        select.sizeReturnPath = static_cast<int32_t>(length + 1);
        select.reserved = 1;
    }
    select.nbReturnPath = 1;
    select.returnMultiplePaths = nullptr;
    return result;
}

// Frees what OpenFileSelector allocated and clears the pointers, so that closing twice frees
// nothing twice. A buffer the plug-in supplied is left alone.
intptr_t CloseFileSelector(Vst::VstFileSelect &select)
{
    if (select.command == Vst::kVstMultipleFilesLoad && select.returnMultiplePaths != nullptr)
    {
        for (int32_t i = 0; i < select.nbReturnPath; i++)
            delete[] select.returnMultiplePaths[i];
        delete[] select.returnMultiplePaths;
        select.returnMultiplePaths = nullptr;
    }
    else if (select.reserved == 1)
    {
        delete[] select.returnPath;
        select.returnPath = nullptr;
        select.reserved = 0;
    }
    return 1;
}

// While the entry point runs, the plug-in's record isn't in the list yet, and the plug-in may call
// with a null or unknown pointer; t_Loading names the instance then. Outside of loading the result
// for such a pointer is null. Don't call this with g_InstancesMutex held: it isn't recursive.
Instance *InstanceOf(Vst::AEffect *effect)
{
    if (effect == nullptr)
        return t_Loading;
    std::lock_guard lock(g_InstancesMutex);
    for (auto &i : g_Instances)
    {
        if (i->effect == effect)
            return i.get();
    }
    return t_Loading;
}

intptr_t HostCallback(Vst::AEffect *effect, int32_t opcode, int32_t index, intptr_t value, void *ptr, float opt)
{
    Instance *found = InstanceOf(effect);
    // A caller that belongs to no instance still gets a version, the one of a VST 2.4 host, and 0
    // for everything else.
    if (found == nullptr)
        return opcode == Vst::audioMasterVersion ? 2400 : 0;
    Instance &instance = *found;
    switch (opcode)
    {
    case Vst::audioMasterGetTime:
    {
        // Inside the processing call the copy that Process took beforehand is returned without a
        // round trip. Elsewhere the host is asked first, and its shared area is copied after the
        // answer. The pointer given out is to the instance's own buffer, so it outlives this call.
        if (t_Processing != &instance &&
            HostDispatch(instance, opcode, index, value, opt) == 0)
            return 0;
        if (t_Processing != &instance)
            std::memcpy(instance.timeInfo, instance.Base() + kTimeInfoOffset, kTimeInfoSize);
        return reinterpret_cast<intptr_t>(instance.timeInfo);
    }
    case Vst::audioMasterProcessEvents:
    {
        const auto *events = static_cast<const Vst::VstEvents *>(ptr);
        if (events == nullptr)
            return 0;
        const std::vector<uint8_t> bytes = BridgeEvents::Serialize(events, instance.hostPointerSize);
        if (t_Processing == &instance)
        {
            // Delivered with the processing call's answer, in the event memory.
            if (instance.outEvents.empty())
                instance.outEvents = bytes;
            else
            {
                // Joins two blocks into one: the second block's own count is left out and the
                // counts are added. Two events followed by three more give one block with a count
                // of 5.
                uint32_t a = Load<uint32_t>(instance.outEvents.data()), b = Load<uint32_t>(bytes.data());
                instance.outEvents.insert(instance.outEvents.end(), bytes.begin() + 4, bytes.end());
                Store<uint32_t>(instance.outEvents.data(), a + b);
            }
            return 1;
        }
        return HostDispatch(instance, opcode, index, value, opt, bytes.data(), bytes.size());
    }
    case Vst::audioMasterIOChanged:
        // RenewProcessMemory can return before sending anything, for example when no memory could
        // be created; the new channel counts reach the record even then.
        instance.Publish();
        RenewProcessMemory(instance, opcode);
        return 1;
    case Vst::audioMasterOpenFileSelector:
        return ptr != nullptr ? OpenFileSelector(instance, *static_cast<Vst::VstFileSelect *>(ptr)) : 0;
    case Vst::audioMasterCloseFileSelector:
        return ptr != nullptr ? CloseFileSelector(*static_cast<Vst::VstFileSelect *>(ptr)) : 0;
    case Vst::audioMasterGetPreviousPlug:
    case Vst::audioMasterGetNextPlug:
    case Vst::audioMasterGetChunkFile:
        // Pointers into the host's process mean nothing here.
        return 0;
    case Vst::audioMasterGetVendorString:
    case Vst::audioMasterGetProductString:
    {
        char text[256] = {};
        const intptr_t result = HostDispatch(instance, opcode, index, value, opt, text, sizeof(text), text, sizeof(text));
        if (ptr != nullptr)
        {
            // The host gets 256 bytes to write in, but the plug-in receives at most 63 characters
            // and the zero. An undelivered call leaves the text empty.
            text[63] = 0;
            std::strcpy(static_cast<char *>(ptr), text);
        }
        return result;
    }
    case Vst::audioMasterCanDo:
    {
        if (ptr == nullptr)
            return 0;
        const char *text = static_cast<const char *>(ptr);
        return HostDispatch(instance, opcode, index, value, opt, text, strnlen(text, 255) + 1);
    }
    // ptr isn't forwarded: an address of this process is of no use to the host, so only the
    // numbers go over.
    default: return HostDispatch(instance, opcode, index, value, opt);
    }
}

// ---- The host's requests.

void ApplyAutomationQueue(Instance &instance)
{
    uint8_t *base = instance.Base();
    // The count comes from shared memory and is limited to the queue's capacity, so the loop stays
    // inside the queue. Entries are 8 bytes each; the third starts at byte 16.
    const uint32_t count = std::min(Word(base + kQueueCountOffset).load(), kQueueCapacity);
    for (uint32_t i = 0; i < count; i++)
    {
        const auto entry = Load<AutomationEntry>(base + kQueueOffset + 8 * i);
        if (instance.effect != nullptr && instance.effect->setParameter != nullptr &&
            entry.index < uint32_t(std::max(instance.effect->numParams, 0)))
            instance.effect->setParameter(instance.effect, static_cast<int32_t>(entry.index), entry.value);
    }
    // Reset after the last entry has been applied, so that the next flush or block doesn't apply
    // them again.
    Word(base + kQueueCountOffset).store(0);
}

std::string Utf8Path(const char16_t *text, std::size_t max)
{
    std::string out;
    for (std::size_t i = 0; i < max && text[i] != 0; i++)
    {
        uint32_t c = text[i];
        // Joins a surrogate pair into one code point: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
        // 0x1F600, written as F0 9F 98 80. A surrogate without its partner is encoded by itself in
        // three bytes.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < max && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
        {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            i++;
        }
        if (c < 0x80)
            out += static_cast<char>(c);
        else if (c < 0x800)
            out += {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
        else if (c < 0x10000)
            out += {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                    static_cast<char>(0x80 | (c & 0x3F))};
        else
            out += {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
                    static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
    }
    return out;
}

void SetText(InitMessage &m, const std::string &text)
{
    // The text is cleared first and its last place left unused, so it stays terminated however
    // long the message is. The cast to unsigned char keeps a byte such as 0xE9 from turning into
    // 0xFFE9 where char is signed.
    std::memset(m.text, 0, sizeof(m.text));
    for (std::size_t i = 0; i < text.size() && i + 1 < kErrorTextLength; i++)
        m.text[i] = static_cast<unsigned char>(text[i]);
}

void Init(Instance &instance, InitMessage &m)
{
    // Set first, so that each early return reports failure. The text field carries the library's
    // path in and the error message out.
    m.result = 0;
    instance.hostPointerSize = m.hostPtrSize == 4 ? 4 : 8;
    const std::string path = Utf8Path(m.text, kErrorTextLength);
    // RTLD_NOW makes missing symbols fail here, where the error can be reported, and not during a
    // later call. RTLD_LOCAL keeps this library's symbols from being used to resolve those of
    // others loaded in the same bridge.
    void *library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
    {
        // dlerror describes the latest failure of the dl functions, so it is read before any other
        // of them is called.
        const char *error = ::dlerror();
        SetText(m, std::string("Unable to load plugin: ") + (error != nullptr ? error : path));
        return;
    }
    Vst::EntryFunction entry = nullptr;
    // The first name in the table that the library exports wins; later names are then not looked
    // up.
    for (const char *name : Vst::kEntryPointNames)
        if (entry == nullptr)
            entry = reinterpret_cast<Vst::EntryFunction>(::dlsym(library, name));
    if (entry == nullptr)
    {
        ::dlclose(library);
        SetText(m, "File is not a valid plugin");
        return;
    }
    // The plug-in may call the host from its entry point, before there is a record to recognise it
    // by.
    t_Loading = &instance;
    Vst::AEffect *effect = entry(&HostCallback);
    t_Loading = nullptr;
    // Only a record with the right magic and a dispatcher is accepted. Nothing has been stored in
    // the instance so far, so closing the library here leaves the instance empty.
    if (effect == nullptr || effect->magic != Vst::kEffectMagic || effect->dispatcher == nullptr)
    {
        ::dlclose(library);
        SetText(m, "File is not a valid plugin");
        return;
    }
    {
        // InstanceOf may be comparing effect on another thread at this moment.
        std::lock_guard lock(g_InstancesMutex);
        instance.library = library;
        instance.effect = effect;
    }
    instance.Publish();
    m.result = 1;
}

// Answers many names, parameter descriptions or values in one message, sparing the host a round
// trip for each. The result is 1 when the payload has been filled.
void ServeVendorCache(Instance &instance, DispatchMessage &d, uint8_t *payload, std::size_t payloadSize)
{
    d.result = 0;
    if (payloadSize < 8 || instance.effect == nullptr)
        return;
    // The range arrives in the same bytes that receive the answer, so it is read before anything
    // is written there. last is exclusive. Parameter values ignore the range and start at 0.
    const int32_t first = Load<int32_t>(payload), last = Load<int32_t>(payload + 4);
    if (d.value == kVendorCacheParameterValues)
    {
        // Limited by the payload as well: 400 bytes take 100 values even if the plug-in has 128
        // parameters.
        const std::size_t n = std::min<std::size_t>(std::max(instance.effect->numParams, 0), payloadSize / 4);
        for (std::size_t i = 0; i < n; i++)
            Store<float>(payload + 4 * i, instance.effect->getParameter != nullptr
                                              ? instance.effect->getParameter(instance.effect, int32_t(i))
                                              : 0.0f);
        d.result = 1;
        return;
    }
    if (first < 0 || last <= first)
        return;
    // A program name takes 256 bytes. A parameter takes 344: the properties at the start, then
    // from byte 152 three texts of 64 bytes (152 + 192 = 344).
    const std::size_t entry = d.value == kVendorCacheProgramNames ? 256 : 344;
    // Whatever doesn't fit is left out: the programs 10 to 20 in a payload of 1024 bytes give the
    // first 4 names.
    const std::size_t n = std::min<std::size_t>(std::size_t(last - first), payloadSize / entry);
    std::memset(payload, 0, payloadSize);
    // A plug-in without indexed names tells each one as its current program's, as the host asks it in process.
    int32_t current = 0, now = 0;
    bool asked = false;
    const auto setProgram = [&instance](int32_t program)
    {
        instance.Dispatch(Vst::effBeginSetProgram, 0, 0, nullptr, 0.0f);
        instance.Dispatch(Vst::effSetProgram, 0, program, nullptr, 0.0f);
        instance.Dispatch(Vst::effEndSetProgram, 0, 0, nullptr, 0.0f);
    };
    for (std::size_t i = 0; i < n; i++)
    {
        uint8_t *at = payload + i * entry;
        const int32_t number = first + static_cast<int32_t>(i);
        if (d.value == kVendorCacheProgramNames)
        {
            // With any answer but 1, whatever the plug-in may have written is cleared before the
            // other way is tried.
            if (instance.Dispatch(Vst::effGetProgramNameIndexed, number, -1, at, 0.0f) != 1)
            {
                std::memset(at, 0, entry);
                if (!asked)
                    current = now = static_cast<int32_t>(instance.Dispatch(Vst::effGetProgram, 0, 0, nullptr, 0.0f));
                asked = true;
                // If the plug-in is already at this program, the switch is spared.
                if (number != now)
                {
                    setProgram(number);
                    now = number;
                }
                instance.Dispatch(Vst::effGetProgramName, 0, 0, at, 0.0f);
            }
            at[255] = 0;
        }
        else
        {
            Vst::VstParameterProperties props = {};
            instance.Dispatch(Vst::effGetParameterProperties, number, 0, &props, 0.0f);
            std::memcpy(at, &props, sizeof(props));
            char text[256];
            const int32_t opcodes[] = {Vst::effGetParamName, Vst::effGetParamLabel, Vst::effGetParamDisplay};
            for (int k = 0; k < 3; k++)
            {
                // The plug-in writes into a buffer larger than the 64 bytes kept, so a text
                // somewhat longer than allowed is cut and doesn't run into the next field.
                std::memset(text, 0, sizeof(text));
                instance.Dispatch(opcodes[k], number, 0, text, 0.0f);
                text[63] = 0;
                std::memcpy(at + 152 + 64 * k, text, 64);
            }
        }
    }
    if (now != current)
        setProgram(current);
    d.result = 1;
}

void ServeDispatch(Instance &instance, DispatchMessage &d, uint8_t *payload, std::size_t payloadSize)
{
    void *ptr = payloadSize > 0 ? payload : nullptr;
    const intptr_t value = static_cast<intptr_t>(d.value);
    switch (d.opcode)
    {
    case Vst::effClose:
        // Cleared before the plug-in closes, so that the channel loop starts no further idle
        // calls.
        instance.editorOpen = false;
        instance.Dispatch(Vst::effClose, 0, 0, nullptr, 0.0f);
        {
            std::lock_guard listLock(g_InstancesMutex);
            // The plug-in's own close has finished before the lock is taken, because it may call
            // back and InstanceOf needs the same mutex.
            instance.effect = nullptr;
        }
        instance.closed = true;
        instance.stop = true;
        g_InstancesChanged.notify_all();
        d.result = 0;
        return;
    case Vst::effEditGetRect:
    {
        // The plug-in answers with a pointer to its own rectangle, which the host can't follow, so
        // the rectangle itself is copied into the payload.
        Vst::ERect *rect = nullptr;
        d.result = static_cast<int32_t>(instance.Dispatch(d.opcode, d.index, value, &rect, d.opt));
        if (rect != nullptr && payloadSize >= sizeof(Vst::ERect))
            std::memcpy(payload, rect, sizeof(Vst::ERect));
        return;
    }
    case Vst::effEditOpen:
        // Set before the call, so the library stays loaded whatever the call returns. editorOpen
        // follows after the call, so idle calls begin only once the open has returned.
        instance.editorOpened = true;
        // For this opcode the payload size field carries the window value and not a size, which is
        // why Serve counts no payload for it.
        d.result = static_cast<int32_t>(
            instance.Dispatch(d.opcode, d.index, value, reinterpret_cast<void *>(intptr_t(d.payloadSize)), d.opt));
        instance.editorOpen = true;
        return;
    case Vst::effEditClose:
        instance.editorOpen = false;
        d.result = static_cast<int32_t>(instance.Dispatch(d.opcode, d.index, value, ptr, d.opt));
        return;
    case Vst::effGetChunk:
    {
        // The chunk stays the plug-in's, at an address the host can't read, so it is copied into a
        // shared memory whose name goes back in the payload. The result is the chunk's size, or 0
        // on failure.
        void *data = nullptr;
        const intptr_t size = instance.Dispatch(d.opcode, d.index, value, &data, d.opt);
        d.result = 0;
        if (size <= 0 || data == nullptr || uint64_t(size) > kMaxMappingSize || payloadSize < kAuxNameBytes)
            return;
        std::string name = NarrowName(payload, kNameLength);
        SharedMemory memory;
        // The host proposes a name. It is used if it carries this host's prefix and can be
        // created; otherwise the bridge makes one of its own. The name written back is the one
        // really in use.
        if (name.compare(0, g_Prefix.size(), g_Prefix) != 0 || !memory.Create(name, static_cast<uint32_t>(size)))
        {
            if (!memory.Create(OwnName("chunk"), static_cast<uint32_t>(size)))
                return;
        }
        std::memcpy(memory.Data(), data, static_cast<std::size_t>(size));
        WideName(payload, kNameLength, memory.Name());
        instance.chunkMemory = std::move(memory);
        d.result = static_cast<int32_t>(size);
        return;
    }
    case Vst::effSetChunk:
        // The size given to the plug-in is that of the payload actually received, not the value
        // stated in the message.
        d.result = static_cast<int32_t>(instance.Dispatch(d.opcode, d.index, intptr_t(payloadSize), ptr, d.opt));
        return;
    case Vst::effSetSpeakerArrangement:
        if (payloadSize < 2 * sizeof(Vst::VstSpeakerArrangement))
        {
            d.result = 0;
            return;
        }
        // The payload holds the input arrangement and, right after it, the output arrangement. The
        // plug-in gets the first through value and the second through ptr.
        d.result = static_cast<int32_t>(instance.Dispatch(
            d.opcode, d.index, reinterpret_cast<intptr_t>(payload + sizeof(Vst::VstSpeakerArrangement)), payload,
            d.opt));
        return;
    case Vst::effGetSpeakerArrangement:
    {
        // Here the plug-in returns pointers to its own two arrangements; both are copied, in the
        // same order as for setting them.
        Vst::VstSpeakerArrangement *in = nullptr, *out = nullptr;
        d.result = static_cast<int32_t>(
            instance.Dispatch(d.opcode, d.index, reinterpret_cast<intptr_t>(&in), &out, d.opt));
        if (payloadSize >= 2 * sizeof(Vst::VstSpeakerArrangement))
        {
            if (in != nullptr)
                std::memcpy(payload, in, sizeof(*in));
            if (out != nullptr)
                std::memcpy(payload + sizeof(*in), out, sizeof(*out));
        }
        return;
    }
    case Vst::effVendorSpecific:
        // The marker tells the bridge's own messages from vendor calls meant for the plug-in,
        // which go on to it below.
        if (d.index == kMarker)
        {
            if (d.value == kVendorNewEventMemory)
            {
                // Opened as a local first, so that a failed open leaves the event memory in use
                // untouched.
                SharedMemory memory;
                d.result = payloadSize >= kAuxNameBytes &&
                                   memory.Open(NarrowName(payload, kNameLength), g_Prefix, 8)
                               ? 1
                               : 0;
                if (d.result != 0)
                    instance.eventMemory = std::move(memory);
            }
            else if (d.value == kVendorCacheProgramNames || d.value == kVendorCacheParameterInfo ||
                     d.value == kVendorCacheParameterValues)
            {
                ServeVendorCache(instance, d, payload, payloadSize);
            }
            else
            {
                d.result = 0;
            }
            return;
        }
        break;
    default: break;
    }
    // Texts: room for the answer and its terminating zero.
    if (payloadSize > 0)
        payload[payloadSize - 1] = 0;
    d.result = static_cast<int32_t>(instance.Dispatch(d.opcode, d.index, value, ptr, d.opt));
    // Set again, because the plug-in may have filled the payload up to its last byte.
    if (payloadSize > 0)
        payload[payloadSize - 1] = 0;
    // When the plug-in is switched on, its channel counts may differ from those at loading, so the
    // process memory is checked again and the tail size stored for the host.
    if (d.opcode == Vst::effMainsChanged && value != 0)
    {
        RenewProcessMemory(instance, 0);
        Store<int32_t>(instance.Base() + kTailSizeOffset,
                       static_cast<int32_t>(instance.Dispatch(Vst::effGetTailSize, 0, 0, nullptr, 0.0f)));
    }
    // A dispatcher call may have changed the plug-in's record. The cases that return early above
    // don't come here.
    instance.Publish();
}

void StartInstance(std::unique_ptr<Instance> instance);

// Serves one message in a slot and writes the answer into the same slot. A message too short for
// its kind is left unanswered.
void Serve(Instance &instance, uint8_t *slot)
{
    const uint32_t size = Load<uint32_t>(slot + 4), kind = Load<uint32_t>(slot + 8);
    if (size < sizeof(MessageHeader))
        return;
    // The message is worked on as a local copy, so the sizes that were checked can't change in
    // shared memory before they are used.
    const uint32_t inSlot = std::min(size, kSlotSize);
    alignas(8) uint8_t message[kSlotSize];
    std::memcpy(message, slot, inSlot);
    switch (kind)
    {
    case kNewInstance:
    {
        if (inSlot < sizeof(NewInstanceMessage))
            return;
        // Comes in through an instance that already runs. If the connection or the host process
        // can't be opened, the new instance is dropped before any thread has started.
        auto next = std::make_unique<Instance>();
        const std::string name = NarrowName(message + offsetof(NewInstanceMessage, memoryName), kNameLength);
        if (!next->connection.Open(name, g_Prefix) || !next->connection.PeerProcess().Attach(pid_t(g_HostPid)))
            return;
        StartInstance(std::move(next));
        return;
    }
    case kInit:
    {
        if (inSlot < sizeof(InitMessage))
            return;
        InitMessage m;
        std::memcpy(&m, message, sizeof(m));
        Init(instance, m);
        // The answer is in its slot before RenewProcessMemory sends a message of its own to the
        // host, which is still waiting for this one.
        std::memcpy(slot, &m, sizeof(m));
        if (m.result == 1)
            RenewProcessMemory(instance, 0);
        return;
    }
    case kDispatch:
    {
        if (inSlot < kDispatchHeaderSize)
            return;
        DispatchMessage d;
        std::memcpy(&d, message, sizeof(d));
        uint8_t *payload = message + kDispatchHeaderSize;
        // A stated size larger than what arrived is cut to the bytes really in the slot.
        std::size_t payloadSize = d.payloadSize > 0 && d.opcode != Vst::effEditOpen
                                      ? std::size_t(std::min<int64_t>(d.payloadSize, inSlot - kDispatchHeaderSize))
                                      : 0;
        SharedMemory aux;
        if (size > kSlotSize)
        {
            // The payload is in an auxiliary memory of the host's, named at its start.
            if (!aux.Open(NarrowName(payload, kNameLength), g_Prefix) ||
                uint64_t(d.payloadSize) > aux.Size() || d.payloadSize < 0)
            {
                d.result = 0;
                std::memcpy(slot, &d, sizeof(d));
                return;
            }
            // The plug-in reads and writes directly in the host's memory, so the payload of the
            // answer needs no copy; just the header and the name go back through the slot.
            payload = aux.Data();
            payloadSize = static_cast<std::size_t>(d.payloadSize);
        }
        ServeDispatch(instance, d, payload, payloadSize);
        std::memcpy(message, &d, sizeof(d));
        std::memcpy(slot, message, inSlot);
        return;
    }
    case kSetParameter:
    case kGetParameter:
    {
        if (inSlot < sizeof(ParameterMessage))
            return;
        ParameterMessage m;
        std::memcpy(&m, message, sizeof(m));
        Vst::AEffect *e = instance.effect;
        // Negative parameter counts are taken as 0. An invalid index is ignored when setting and
        // gives 0.0 when getting.
        const bool valid = e != nullptr && m.index < uint32_t(std::max(e->numParams, 0));
        if (kind == kSetParameter && valid && e->setParameter != nullptr)
            e->setParameter(e, static_cast<int32_t>(m.index), m.value);
        else if (kind == kGetParameter)
            m.value = valid && e->getParameter != nullptr ? e->getParameter(e, static_cast<int32_t>(m.index)) : 0.0f;
        std::memcpy(slot, &m, sizeof(m));
        return;
    }
    case kAutomationFlush:
    {
        ApplyAutomationQueue(instance);
        return;
    }
    default: return;
    }
}

void Process(Instance &instance)
{
    SharedMemory &memory = instance.processMemory;
    Vst::AEffect *e = instance.effect;
    if (!memory.IsOpen() || e == nullptr)
        return;
    // Queued parameter changes are applied before the audio, so that this block is already
    // computed with them.
    ApplyAutomationQueue(instance);
    std::memcpy(instance.timeInfo, instance.Base() + kTimeInfoOffset, kTimeInfoSize);
    SharedMemory &events = instance.eventMemory;
    if (events.IsOpen())
    {
        const uint32_t count = Load<uint32_t>(events.Data());
        if (count > 0)
        {
            BridgeEvents::EventBlock block;
            if (block.Parse(events.Data(), events.Size()))
                instance.Dispatch(Vst::effProcessEvents, 0, 0, block.Events(), 0.0f);
            // Cleared even when the block couldn't be parsed. Otherwise the next call would
            // deliver the events again, and the host would find its own events where it looks for
            // the plug-in's.
            Store<uint32_t>(events.Data(), 0);
        }
    }
    const auto header = Load<ProcessHeader>(memory.Data());
    const uint64_t channels = uint64_t(header.inputs) + header.outputs;
    // The header comes from shared memory, so the kind, the block length and the total size are
    // checked before pointers are made from them. A call that fails here leaves the audio as it
    // is.
    if (header.kind > 2 || header.frames == 0 || header.frames > kMaxBlockSize ||
        ProcessMemoryBytes(channels, header.frames, header.kind) > memory.Size())
        return;
    uint8_t *data = memory.View() + kProcessDataOffset;
    const std::size_t sample = header.kind == 2 ? 8 : 4;
    instance.outEvents.clear();
    t_Processing = &instance;
    if (header.kind == 2)
    {
        // One element more than needed, so that data() points to something even for a plug-in
        // without channels.
        instance.doublePointers.resize(channels + 1);
        for (uint64_t c = 0; c < channels; c++)
            instance.doublePointers[c] = reinterpret_cast<double *>(data + c * header.frames * sample);
        if (e->processDoubleReplacing != nullptr)
            e->processDoubleReplacing(e, instance.doublePointers.data(),
                                      instance.doublePointers.data() + header.inputs, int32_t(header.frames));
    }
    else
    {
        // Channels lie one after another, inputs first. With 2 inputs, 2 outputs and 512 float
        // frames, channel 3 starts at byte 3 * 512 * 4 = 6144, and the output pointers begin at
        // element 2.
        instance.floatPointers.resize(channels + 1);
        for (uint64_t c = 0; c < channels; c++)
            instance.floatPointers[c] = reinterpret_cast<float *>(data + c * header.frames * sample);
        const Vst::ProcessFunction f = header.kind == 1 ? e->processReplacing : e->process;
        if (f != nullptr)
            f(e, instance.floatPointers.data(), instance.floatPointers.data() + header.inputs,
              int32_t(header.frames));
    }
    t_Processing = nullptr;
    // The call has returned, so no channel pointer of the plug-in is in use any more and the
    // replaced memory can go.
    instance.retiredProcessMemory.Close();
    // Events are handed over whole or not at all: a block larger than the event memory is dropped.
    if (events.IsOpen() && !instance.outEvents.empty() && instance.outEvents.size() <= events.Size())
        std::memcpy(events.Data(), instance.outEvents.data(), instance.outEvents.size());
    instance.outEvents.clear();
}

// Uses _exit because a normal exit would run static destructors, among them that of g_Instances,
// whose threads are still joinable.
[[noreturn]] void HostGone()
{
    // Nothing of the host is left to answer; the plug-ins are not worth a clean close.
    ::_exit(0);
}

void EventLoop(Instance *instance)
{
    t_ByEvents = instance;
    Connection &c = instance->connection;
    while (!instance->stop)
    {
        if (c.ServeEventRequest([&](uint8_t *s) { Serve(*instance, s); }))
            continue;
        if (!c.PeerProcess().Alive())
            HostGone();
        // The wait is limited to one step, so that a stop flag or a vanished host is noticed
        // without any signal.
        const BridgeTransport::WaitItem item{c.Event(BridgeTransport::kBridgeRequestSignal), 0};
        BridgeTransport::WaitAny(&item, 1, Connection::kStepMs);
    }
}

// Also marks itself as serving by events: the host's audio thread waits for the processing answer,
// so callbacks of the plug-in during processing must reach it by that route.
void ProcessLoop(Instance *instance)
{
    t_ByEvents = instance;
    Connection &c = instance->connection;
    while (!instance->stop)
    {
        if (BridgeTransport::TakeEvent(c.Event(BridgeTransport::kProcessSignal)))
        {
            // The answer is signalled even if Process returned early, or the host would go on
            // waiting for it.
            Process(*instance);
            BridgeTransport::SetEvent(c.Event(BridgeTransport::kProcessAnswer));
            continue;
        }
        if (!c.PeerProcess().Alive())
            HostGone();
        const BridgeTransport::WaitItem item{c.Event(BridgeTransport::kProcessSignal), 0};
        BridgeTransport::WaitAny(&item, 1, Connection::kStepMs);
    }
}

// How often an open editor gets its idle call, as the host gives them to the editors it runs itself. Many
// editors paint only then.
constexpr auto kEditorIdleInterval = std::chrono::milliseconds(20);

void ChannelLoop(Instance *instance)
{
    t_Channel = instance;
    Connection &c = instance->connection;
    auto nextIdle = std::chrono::steady_clock::now();
    while (!instance->stop)
    {
        // Read before the requests are served. If one arrives between serving and waiting, the
        // bell no longer has this value and the wait ends at once, so no request is slept through.
        const uint32_t seen = Word(c.MyBell()).load();
        const bool served = c.ServeChannelRequests([&](uint8_t *s) { Serve(*instance, s); });
        int waitMs = Connection::kStepMs;
        // The editor was opened on this thread, and its toolkit expects its idle calls there too.
        if (instance->editorOpen && !instance->stop)
        {
            const auto now = std::chrono::steady_clock::now();
            if (now >= nextIdle)
            {
                instance->Dispatch(Vst::effEditIdle, 0, 0, nullptr, 0.0f);
                nextIdle = now + kEditorIdleInterval;
            }
            // Waits until the next idle call is due, but no longer than one step. An overdue call,
            // or a rest below a millisecond that rounds down to 0, gives 1 ms.
            waitMs = static_cast<int>(std::clamp<int64_t>(
                std::chrono::duration_cast<std::chrono::milliseconds>(nextIdle - std::chrono::steady_clock::now())
                    .count(),
                1, Connection::kStepMs));
        }
        if (served)
            continue;
        if (!c.PeerProcess().Alive())
            HostGone();
        const BridgeTransport::WaitItem item{c.MyBell(), seen};
        BridgeTransport::WaitAny(&item, 1, waitMs);
    }
}

void StartInstance(std::unique_ptr<Instance> instance)
{
    // The plain pointer is taken first, because the list becomes the owner below.
    Instance *i = instance.get();
    i->id = g_NextId++;
    // Written before the ready event, so that the host finds the ids in place when it wakes.
    Store<uint32_t>(i->Base() + kInstanceIdOffset, i->id);
    Store<uint32_t>(i->Base() + kBridgeWindowOffset, i->id);
    {
        std::lock_guard lock(g_InstancesMutex);
        g_Instances.push_back(std::move(instance));
    }
    i->eventThread = std::thread(EventLoop, i);
    i->processThread = std::thread(ProcessLoop, i);
    i->channelThread = std::thread(ChannelLoop, i);
    // Signalled last, when the instance is listed and its threads have been started.
    BridgeTransport::SetEvent(i->connection.Event(BridgeTransport::kReady));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "This program is started by Quaviro to run plug-ins of another architecture.\n");
        return 1;
    }
    char *end = nullptr;
    const unsigned long pid = std::strtoul(argv[2], &end, 10);
    // The argument must be a whole positive number that fits a pid_t and must be the parent
    // process; "12x" fails because text is left over. The bridge thus refuses to run for anything
    // but the process that started it.
    if (end == argv[2] || *end != 0 || pid == 0 || pid > 0x7FFFFFFF || pid_t(pid) != ::getppid())
        return 1;
    g_HostPid = static_cast<uint32_t>(pid);
    g_Prefix = NamePrefix(g_HostPid);
    auto first = std::make_unique<Instance>();
    if (!first->connection.Open(argv[1], g_Prefix) || !first->connection.PeerProcess().Attach(pid_t(pid)))
        return 1;
    StartInstance(std::move(first));

    // Closed instances are joined here; the bridge ends with its last instance.
    std::unique_lock lock(g_InstancesMutex);
    for (;;)
    {
        // effClose notifies without holding the lock, so a notification can fall just before this
        // wait begins; the timeout limits the delay to 100 ms. The lock is free while waiting, so
        // instances can be added and looked up.
        g_InstancesChanged.wait_for(lock, std::chrono::milliseconds(100));
        for (auto it = g_Instances.begin(); it != g_Instances.end();)
        {
            if (!(*it)->closed)
            {
                ++it;
                continue;
            }
            // Taken out of the list and unlocked before joining, because the threads may still
            // need the mutex to finish. The iterator stays valid meanwhile, since additions to a
            // std::list don't disturb it and only this loop erases.
            std::unique_ptr<Instance> done = std::move(*it);
            it = g_Instances.erase(it);
            lock.unlock();
            // The effClose answer must reach the host before the areas go.
            for (std::thread *t : {&done->eventThread, &done->processThread, &done->channelThread})
                t->join();
            // The library is unloaded after the joins, as the threads may have been running its
            // code until then.
            if (done->library != nullptr && !done->editorOpened)
                ::dlclose(done->library);
            done.reset();
            lock.lock();
        }
        if (g_Instances.empty())
            break;
    }
    return 0;
}
