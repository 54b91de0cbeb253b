// The proxy record's entries: every call of CVstPlugin becomes a message to the bridge, pointer arguments travel
// as payloads or shared areas, and what can be answered from the caches is.

#include "plugins/bridge/BridgeWrapper.h"

#include "pluginabi/BridgeEvents.h"
#include "plugins/vst/VstPlugin.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace PluginBridge
{

using namespace BridgeProtocol;
using BridgeTransport::SharedMemory;

namespace
{

// Numbers for the names of shared areas, counted for the whole process, so that two wrappers do
// not propose the same name.
std::atomic<uint32_t> g_ChunkCounter{0}, g_EventCounter{0}, g_AuxCounter{0};

// Gives null for a null record and for one whose object has been cleared, as effClose does before
// it deletes the wrapper. The entries then answer 0 or do nothing.
BridgeWrapper *Of(Vst::AEffect *effect)
{
    return effect != nullptr ? static_cast<BridgeWrapper *>(effect->object) : nullptr;
}

// The process id keeps names of different processes apart and the counter those of one process:
// the first chunk name ends in "chunkdata-1".
std::string OwnName(const char *what, std::atomic<uint32_t> &counter)
{
    return NamePrefix(static_cast<uint32_t>(::getpid())) + what + "-" + std::to_string(++counter);
}

// size counts the terminator and must be at least 1: with 64, up to 63 characters are copied. The
// source needs no terminator within size, and bytes behind the copied text stay as they were.
void CopyText(void *ptr, const char *text, std::size_t size)
{
    if (ptr == nullptr)
        return;
    const std::size_t n = strnlen(text, size - 1);
    std::memcpy(ptr, text, n);
    static_cast<char *>(ptr)[n] = 0;
}

} // namespace

// Process sets this on its own thread for as long as it waits in ProcessByEvents, where callbacks
// to the host are served. Being thread-local, it says nothing about other threads.
thread_local bool t_ServingProcess = false;

// Sends one request and waits for it. The payload area is also the room for the answer, so a
// caller that expects 256 bytes back must send 256. Gives 0 when no auxiliary area was free, when
// sending failed or when the wrapper went away meanwhile. A null payload with a size sends zeros.
intptr_t BridgeWrapper::SendDispatch(int32_t opcode, int32_t index, intptr_t value, const void *payload,
                                     std::size_t payloadSize, void *answer, std::size_t answerSize,
                                     int64_t payloadField, float opt)
{
    std::vector<uint8_t> message(kDispatchHeaderSize + payloadSize, 0);
    DispatchMessage d = {};
    d.header.kind = kDispatch;
    d.header.size = static_cast<uint32_t>(message.size());
    d.opcode = opcode;
    d.index = index;
    d.value = static_cast<int64_t>(value);
    // Normally the payload's length. effEditOpen has no payload and passes its window handle
    // through this field instead; a negative payloadField means that there is no such value.
    d.payloadSize = payloadField >= 0 ? payloadField : static_cast<int64_t>(payloadSize);
    // The float argument: the sample rate of effSetSampleRate, among others.
    d.opt = opt;
    std::memcpy(message.data(), &d, sizeof(d));
    if (payloadSize > 0 && payload != nullptr)
        std::memcpy(message.data() + kDispatchHeaderSize, payload, payloadSize);

    int aux = -1;
    // Too big for a message slot: the payload moves to an auxiliary area and the area's name takes
    // its place in the message. The payload must be copied out first, as the name is written over
    // its beginning.
    if (message.size() > kSlotSize)
    {
        aux = TakeAux(static_cast<uint32_t>(payloadSize));
        if (aux < 0)
            return 0;
        std::memcpy(m_Aux[aux].memory.Data(), message.data() + kDispatchHeaderSize, payloadSize);
        WideName(message.data() + kDispatchHeaderSize, kNameLength, m_Aux[aux].memory.Name());
    }
    // A host callback served while the request waits may destroy this wrapper: nothing of it is touched then.
    const std::shared_ptr<std::atomic<bool>> alive = m_Alive;
    const bool ok = SendToBridge(message.data(), static_cast<uint32_t>(message.size()));
    if (!*alive)
        return 0;
    // The answer comes from wherever the payload travelled, and no more of it is taken than was
    // sent.
    if (ok && answer != nullptr && answerSize > 0)
    {
        const uint8_t *from = aux >= 0 ? m_Aux[aux].memory.Data() : message.data() + kDispatchHeaderSize;
        std::memcpy(answer, from, std::min(answerSize, payloadSize));
    }
    // Given back only after the answer has been copied, since another thread may claim the area at
    // once and write over it.
    if (aux >= 0)
        m_Aux[aux].inUse = 0;
    // The result is 32 bits wide in the message and is widened with its sign, so -1 stays -1.
    return ok ? static_cast<intptr_t>(Load<int32_t>(message.data() + offsetof(DispatchMessage, result))) : 0;
}

// Claims an area of at least size bytes and gives its index, or -1. The first pass looks for a
// free one that is already big enough, the second replaces the first free one. For 300000 bytes, a
// free area of 200000 is passed over at first and a free one of 1000000 taken; if that is busy,
// the smaller is made anew with 300000.
int BridgeWrapper::TakeAux(uint32_t size)
{
    for (int pass = 0; pass < 2; pass++)
    {
        for (std::size_t i = 0; i < m_Aux.size(); i++)
        {
            AuxSlot &a = m_Aux[i];
            if (pass == 0 && (!a.memory.IsOpen() || a.memory.Size() < size))
                continue;
            uint32_t expected = 0;
            // The exchange makes the claim: of two threads that see the same free area, one gets
            // it and the other goes on looking.
            if (!a.inUse.compare_exchange_strong(expected, 1))
                continue;
            if (pass == 1)
            {
                a.memory.Close();
                if (!a.memory.Create(NamePrefix(static_cast<uint32_t>(::getpid())) + "auxmem-" +
                                         std::to_string(++g_AuxCounter),
                                     size))
                {
                    // The claim is given up so that a later call can try this area again.
                    a.inUse = 0;
                    return -1;
                }
            }
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Where an opcode uses ptr or value as an address, the bytes behind it must be sent, since an
// address of this process means nothing in the bridge. Answers are gathered in local buffers and
// copied to the caller after the send, which leaves the caller's memory out of the exchange.
intptr_t BridgeWrapper::Dispatch(int32_t opcode, int32_t index, intptr_t value, void *ptr, float opt)
{
    // Every send below may serve a request of the bridge in which the host destroys this wrapper (a plug-in closed
    // from a nested event loop): the token outlives it, and once it says so no member is touched, nor is a pointer
    // to one handed out.
    const std::shared_ptr<std::atomic<bool>> alive = m_Alive;
    const auto gone = [&alive] { return !*alive; };
    switch (opcode)
    {
    // The plug-in closes first, while the wrapper can still carry the message. If a callback
    // served during that send has already destroyed the wrapper, deleting it again here would be a
    // double delete, hence the check.
    case Vst::effClose:
    {
        SendDispatch(opcode, index, value, nullptr, 0, nullptr, 0, -1, opt);
        if (gone())
            return 0;
        m_Effect.object = nullptr;
        delete this;
        return 0;
    }
    case Vst::effSetProgramName:
    {
        // A new name outdates cached program names, so the caches go before the request.
        ClearCaches();
        const char *text = ptr != nullptr ? static_cast<const char *>(ptr) : "";
        return SendDispatch(opcode, index, value, text, strnlen(text, 255) + 1, nullptr, 0, -1, opt);
    }
    case Vst::effGetParamLabel:
    case Vst::effGetParamDisplay:
    case Vst::effGetParamName:
    {
        // Each cached parameter takes 344 bytes: 152 of properties, then name, label and display
        // text of 64 each. With 10 as the first cached parameter, the display text of parameter 12
        // is at 2 * 344 + 152 + 128 = 968. Only the display text depends on the value, so it alone
        // can be stale.
        const int field = opcode == Vst::effGetParamName ? 0 : opcode == Vst::effGetParamLabel ? 1 : 2;
        {
            std::lock_guard lock(m_CacheMutex);
            const int64_t at = int64_t(index) - m_FirstParameter;
            const bool stale = field == 2 && at >= 0 && uint64_t(at) < m_StaleDisplays.size() &&
                               m_StaleDisplays[std::size_t(at)];
            if (ptr != nullptr && at >= 0 && uint64_t(at) < m_ParameterInfo.size() / 344 && !stale)
            {
                CopyText(ptr, reinterpret_cast<const char *>(m_ParameterInfo.data() + at * 344 + 152 + 64 * field),
                         64);
                return 1;
            }
        }
        // The cache lock is not held here: the send can serve host callbacks, and these may come
        // back to the cache.
        char text[256] = {};
        const intptr_t result = SendDispatch(opcode, index, value, text, sizeof(text), text, sizeof(text), -1, opt);
        CopyText(ptr, text, sizeof(text));
        if (field == 2 && !gone())
        {
            // The fresh text goes into the cache, until the value changes again.
            std::lock_guard lock(m_CacheMutex);
            // Worked out and checked again, because the cache may have been cleared or filled with
            // another range during the send.
            const int64_t at = int64_t(index) - m_FirstParameter;
            if (at >= 0 && uint64_t(at) < m_StaleDisplays.size() && uint64_t(at) < m_ParameterInfo.size() / 344)
            {
                CopyText(m_ParameterInfo.data() + at * 344 + 152 + 64 * field, text, 64);
                m_StaleDisplays[std::size_t(at)] = false;
            }
        }
        return result;
    }
    case Vst::effGetProgramNameIndexed:
    {
        // Names lie 256 bytes apart: with 3 as the first cached program, number 5 is at byte 512.
        // A miss leaves this block, which releases the lock, and falls through to ask the bridge.
        std::lock_guard lock(m_CacheMutex);
        const int64_t at = int64_t(index) - m_FirstProgram;
        if (ptr != nullptr && at >= 0 && uint64_t(at) < m_ProgramNames.size() / 256)
        {
            CopyText(ptr, m_ProgramNames.data() + at * 256, 256);
            return 1;
        }
    }
        [[fallthrough]];
    case Vst::effGetProgramName:
    case Vst::effGetEffectName:
    case Vst::effGetErrorText:
    case Vst::effGetVendorString:
    case Vst::effGetProductString:
    case Vst::effShellGetNextPlugin:
    {
        char text[256] = {};
        const intptr_t result = SendDispatch(opcode, index, value, text, sizeof(text), text, sizeof(text), -1, opt);
        CopyText(ptr, text, sizeof(text));
        return result;
    }
    case Vst::effString2Parameter:
    {
        // The text is the plug-in's input; it may write its own reading back.
        char text[256] = {};
        if (ptr != nullptr)
            CopyText(text, static_cast<const char *>(ptr), sizeof(text));
        const intptr_t result = SendDispatch(opcode, index, value, text, sizeof(text), text, sizeof(text), -1, opt);
        return result;
    }
    case Vst::effEditGetRect:
    {
        uint8_t rect[8] = {};
        const intptr_t result = SendDispatch(opcode, index, value, rect, sizeof(rect), rect, sizeof(rect), -1, opt);
        if (gone())
            return 0;
        // The caller expects a pointer to a rectangle that the plug-in owns, so the wrapper keeps
        // one. It holds until the next effEditGetRect and no longer than the wrapper.
        std::memcpy(&m_Rect, rect, sizeof(m_Rect));
        if (ptr != nullptr)
            *static_cast<Vst::ERect **>(ptr) = &m_Rect;
        return result;
    }
    case Vst::effEditOpen:
        ClearCaches();
        // The window handle travels as a number in the payload-size field, since there is nothing
        // behind it to copy.
        return SendDispatch(opcode, index, value, nullptr, 0, nullptr, 0, static_cast<int64_t>(reinterpret_cast<intptr_t>(ptr)), opt);
    // These are answered with 0 here and cause no message to the bridge.
    case Vst::effEditIdle:
    case Vst::effOfflineNotify:
    case Vst::effOfflinePrepare:
    case Vst::effOfflineRun:
    case Vst::effProcessVarIo:
    case Vst::effIdle:
        return 0;
    case Vst::effGetChunk: return GetChunk(ptr);
    case Vst::effSetChunk:
        ClearCaches();
        // value is the chunk's length in bytes. The upper limit is that of a mapping, because a
        // chunk too big for a slot travels in one.
        if (ptr == nullptr || value <= 0 || uint64_t(value) > kMaxMappingSize)
            return 0;
        return SendDispatch(opcode, index, value, ptr, static_cast<std::size_t>(value), nullptr, 0, -1, opt);
    case Vst::effProcessEvents: return ProcessEvents(static_cast<const Vst::VstEvents *>(ptr));
    case Vst::effGetInputProperties:
    case Vst::effGetOutputProperties:
    {
        uint8_t props[128] = {};
        const intptr_t result = SendDispatch(opcode, index, value, props, sizeof(props), props, sizeof(props), -1, opt);
        if (ptr != nullptr)
            std::memcpy(ptr, props, sizeof(props));
        return result;
    }
    case Vst::effSetSpeakerArrangement:
    {
        // Both arguments are addresses, one of them in value. The structures are packed into one
        // payload, ptr's first and value's behind it, and value itself is sent as 0. A null
        // address leaves its half zero.
        uint8_t both[2 * sizeof(Vst::VstSpeakerArrangement)] = {};
        if (ptr != nullptr)
            std::memcpy(both, ptr, sizeof(Vst::VstSpeakerArrangement));
        if (value != 0)
            std::memcpy(both + sizeof(Vst::VstSpeakerArrangement), reinterpret_cast<const void *>(value),
                        sizeof(Vst::VstSpeakerArrangement));
        return SendDispatch(opcode, index, 0, both, sizeof(both), nullptr, 0, -1, opt);
    }
    case Vst::effVendorSpecific:
        // kMarker in index tells the host's requests to the wrapper from a plug-in's own vendor
        // calls, which are passed on.
        if (index != kMarker)
            return SendDispatch(opcode, index, value, nullptr, 0, nullptr, 0, -1, opt);
        switch (value)
        {
        case kVendorGetWrapper: return reinterpret_cast<intptr_t>(this);
        case kVendorBridgeLost:
            // Also when no processing call saw it go (a song saved while stopped).
            if (!m_BridgeLost && !m_Connection.PeerProcess().Alive())
                m_BridgeLost = true;
            return m_BridgeLost.load() ? 1 : 0;
        case kVendorProcessMemoryChanged:
        {
            // Process holds the same mutex while it uses its area, so the retired one is not
            // closed in the middle of a block. The answer is 1 if there was one to close; asking
            // again gives 0.
            std::lock_guard lock(m_MemoryMutex);
            const bool was = m_RetiredProcessMemory.IsOpen();
            m_RetiredProcessMemory.Close();
            return was ? 1 : 0;
        }
        case kVendorDropValueCache:
        {
            std::lock_guard lock(m_CacheMutex);
            // With no values cached, GetParameter asks the bridge again.
            m_ParameterValues.clear();
            return 1;
        }
        case kVendorCacheProgramNames:
        case kVendorCacheParameterInfo:
        {
            if (ptr == nullptr)
                return 0;
            // The caller gives a first index and an end that is not included: 10 and 14 mean four
            // entries, or 4 * 344 = 1376 bytes of parameter records. The difference is taken in 64
            // bits, so extreme ends cannot overflow, and is held between 0 and 16384.
            int32_t range[2];
            std::memcpy(range, ptr, sizeof(range));
            const std::size_t entry = value == kVendorCacheProgramNames ? 256 : 344;
            const int64_t count = std::clamp<int64_t>(int64_t(range[1]) - range[0], 0, 1 << 14);
            // At least 8 bytes, so that the range itself fits even when it is empty. The answer is
            // written over it.
            std::vector<uint8_t> payload(std::max<std::size_t>(std::size_t(count) * entry, 8), 0);
            std::memcpy(payload.data(), range, sizeof(range));
            const intptr_t result =
                SendDispatch(opcode, index, value, payload.data(), payload.size(), payload.data(), payload.size(), -1, opt);
            if (result == 1 && !gone())
            {
                std::lock_guard lock(m_CacheMutex);
                // An empty range had 8 bytes for the request; cut back to none, they are not kept
                // as cache content.
                payload.resize(std::size_t(count) * entry);
                if (value == kVendorCacheProgramNames)
                {
                    m_ProgramNames.assign(payload.begin(), payload.end());
                    m_FirstProgram = range[0];
                }
                else
                {
                    m_ParameterInfo = std::move(payload);
                    m_FirstParameter = range[0];
                    m_StaleDisplays.assign(std::size_t(count), false);
                }
            }
            return result;
        }
        case kVendorCacheParameterValues:
        {
            // The count comes from the plug-in's record, so it is bounded before memory is taken
            // for it; each value is a 4-byte float. The cache is replaced only after an answer of
            // 1, otherwise the old values stay.
            const std::size_t n = static_cast<std::size_t>(std::clamp(m_Effect.numParams, 0, 1 << 16));
            std::vector<float> values(n, 0.0f);
            const intptr_t result = SendDispatch(opcode, index, value, values.data(), n * 4, values.data(), n * 4, -1, opt);
            if (result == 1 && !gone())
            {
                std::lock_guard lock(m_CacheMutex);
                m_ParameterValues = std::move(values);
            }
            return result;
        }
        default: return SendDispatch(opcode, index, value, nullptr, 0, nullptr, 0, -1, opt);
        }
    case Vst::effCanDo:
    {
        const char *text = ptr != nullptr ? static_cast<const char *>(ptr) : "";
        return SendDispatch(opcode, index, value, text, strnlen(text, 255) + 1, nullptr, 0, -1, opt);
    }
    // Read straight from the shared area, so asking for the tail costs no message.
    case Vst::effGetTailSize: return Load<int32_t>(m_Connection.Base() + kTailSizeOffset);
    case Vst::effGetParameterProperties:
    {
        {
            std::lock_guard lock(m_CacheMutex);
            const int64_t at = int64_t(index) - m_FirstParameter;
            if (ptr != nullptr && at >= 0 && uint64_t(at) < m_ParameterInfo.size() / 344)
            {
                // A plug-in without parameter properties leaves them all zero: answering 1 for those would hide
                // the names the caller then asks for.
                const uint8_t *props = m_ParameterInfo.data() + at * 344;
                std::memcpy(ptr, props, sizeof(Vst::VstParameterProperties));
                return std::any_of(props, props + sizeof(Vst::VstParameterProperties), [](uint8_t b) { return b != 0; })
                           ? 1
                           : 0;
            }
        }
        uint8_t props[sizeof(Vst::VstParameterProperties)] = {};
        const intptr_t result = SendDispatch(opcode, index, value, props, sizeof(props), props, sizeof(props), -1, opt);
        if (ptr != nullptr)
            std::memcpy(ptr, props, sizeof(props));
        return result;
    }
    case Vst::effGetMidiProgramName:
    case Vst::effGetCurrentMidiProgram:
    case Vst::effGetMidiKeyName:
    case Vst::effGetMidiProgramCategory:
    {
        // The category record is 4 bytes shorter than the others. Copying 80 bytes for it would
        // run past the caller's structure in both directions.
        const std::size_t size = opcode == Vst::effGetMidiProgramCategory ? 76 : 80;
        uint8_t record[80] = {};
        if (ptr != nullptr)
            std::memcpy(record, ptr, size); // the plug-in reads the numbers the caller put there
        const intptr_t result = SendDispatch(opcode, index, value, record, size, record, size, -1, opt);
        if (ptr != nullptr)
            std::memcpy(ptr, record, size);
        return result;
    }
    case Vst::effBeginSetProgram:
        // From here to effEndSetProgram, SetParameter queues its values instead of sending a
        // message for each.
        m_InsideProgram = true;
        return SendDispatch(opcode, index, value, nullptr, 0, nullptr, 0, -1, opt);
    case Vst::effEndSetProgram:
    {
        m_InsideProgram = false;
        // Queued values must reach the plug-in before it hears that the program is complete. Flush
        // gives false only when the wrapper is gone, so nothing may be touched then.
        if (Word(m_Connection.Base() + kQueueCountOffset).load() != 0 && !Flush())
            return 0;
        ClearCaches();
        return SendDispatch(opcode, index, value, nullptr, 0, nullptr, 0, -1, opt);
    }
    case Vst::effGetSpeakerArrangement:
    {
        uint8_t both[2 * sizeof(Vst::VstSpeakerArrangement)] = {};
        const intptr_t result = SendDispatch(opcode, index, value, both, sizeof(both), both, sizeof(both), -1, opt);
        if (gone())
            return 0;
        std::memcpy(m_Speakers, both, sizeof(both));
        // The caller gets pointers to our copies, as a plug-in gives pointers to its own.
        if (value != 0)
            *reinterpret_cast<Vst::VstSpeakerArrangement **>(value) = &m_Speakers[0];
        if (ptr != nullptr)
            *static_cast<Vst::VstSpeakerArrangement **>(ptr) = &m_Speakers[1];
        return result;
    }
    case Vst::effBeginLoadBank:
    case Vst::effBeginLoadProgram:
        ClearCaches();
        if (ptr == nullptr)
            return 0;
        // The preset loader keeps this structure on its stack; its content is sent, not its
        // address.
        return SendDispatch(opcode, index, value, ptr, sizeof(Vst::VstPatchChunkInfo), nullptr, 0, -1, opt);
    // Only index, value and opt travel here. An opcode that uses ptr needs a case of its own.
    default: return SendDispatch(opcode, index, value, nullptr, 0, nullptr, 0, -1, opt);
    }
}

// Proposes a name for the area in which the bridge is to put the chunk, and opens whichever name
// comes back in the same buffer. The pointer handed out leads into m_ChunkMemory, so it holds
// until the next successful call replaces that area or the wrapper ends; a caller that needs the
// data longer must copy it.
intptr_t BridgeWrapper::GetChunk(void *ptr)
{
    char16_t proposal[kNameLength];
    WideName(proposal, kNameLength, OwnName("chunkdata", g_ChunkCounter));
    const std::shared_ptr<std::atomic<bool>> alive = m_Alive;
    const intptr_t size = SendDispatch(Vst::effGetChunk, 0, 0, proposal, sizeof(proposal), proposal, sizeof(proposal));
    if (size <= 0 || !*alive)
        return 0;
    SharedMemory memory;
    // The chunk must fit its mapping.
    if (!memory.Open(NarrowName(proposal, kNameLength), NamePrefix(static_cast<uint32_t>(::getpid())),
                     static_cast<uint32_t>(size)))
        return 0;
    m_ChunkMemory = std::move(memory);
    if (ptr != nullptr)
        *static_cast<void **>(ptr) = m_ChunkMemory.Data();
    return size;
}

// Lays the events into a shared area, in the layout for the bridge's pointer size, which may
// differ from ours. The area is kept between calls and replaced only when the events outgrow it,
// so the usual call needs no message and answers 1.
intptr_t BridgeWrapper::ProcessEvents(const Vst::VstEvents *events)
{
    if (events == nullptr)
        return 0;
    const std::vector<uint8_t> bytes = BridgeEvents::Serialize(events, m_BridgePointerSize);
    bool created = false;
    if (!m_EventMemory.IsOpen() || m_EventMemory.Size() < bytes.size())
    {
        SharedMemory memory;
        // The spare room lets somewhat larger event lists fit later without a new area. The sum is
        // checked against the limit before it is narrowed to 32 bits.
        if (bytes.size() + kEventBlockSlack > kMaxMappingSize ||
            !memory.Create(OwnName("events", g_EventCounter), static_cast<uint32_t>(bytes.size() + kEventBlockSlack)))
            return 0;
        m_EventMemory = std::move(memory);
        created = true;
    }
    std::memcpy(m_EventMemory.Data(), bytes.data(), bytes.size());
    if (!created)
        return 1;
    char16_t name[kNameLength];
    WideName(name, kNameLength, m_EventMemory.Name());
    const std::shared_ptr<std::atomic<bool>> alive = m_Alive;
    // The bridge does not know a new area yet, so its name is sent once.
    const intptr_t result = SendDispatch(Vst::effVendorSpecific, kMarker, kVendorNewEventMemory, name, sizeof(name),
                                         nullptr, 0);
    if (!*alive)
        return 0;
    // The name has served its purpose once the bridge has answered; both sides' mappings outlive
    // it. Before the send, the bridge could not have opened the area by name.
    m_EventMemory.Unlink();
    return result;
}

// Has the bridge take over the queued parameter changes. False means that the wrapper was
// destroyed meanwhile; a failed send still gives true.
bool BridgeWrapper::Flush()
{
    {
        std::lock_guard lock(m_FlushMutex);
        // Reset before the request goes out, so that a thread waiting in SetParameter waits for
        // this flush and not for an earlier one.
        m_FlushIsDone = false;
    }
    MessageHeader m = {0, sizeof(MessageHeader), kAutomationFlush};
    const std::shared_ptr<std::atomic<bool>> alive = m_Alive;
    const bool sent = SendToBridge(&m, sizeof(m));
    if (!*alive)
        return false;
    if (!sent)
        Word(m_Connection.Base() + kQueueCountOffset).store(0);
    {
        std::lock_guard lock(m_FlushMutex);
        m_FlushIsDone = true;
    }
    m_FlushDone.notify_all();
    return true;
}

// While the plug-in is neither resumed nor inside a program change, each value goes as a message
// of its own; otherwise it is put into the shared queue, which costs no round trip until the queue
// is full. Exceptions end here, since the caller comes through a plain function pointer.
void BridgeWrapper::SetParameter(int32_t index, float value)
{
    try
    {
        {
            std::lock_guard lock(m_CacheMutex);
            // Updated before the bridge knows the value, so GetParameter gives the new one at
            // once.
            if (index >= 0 && static_cast<std::size_t>(index) < m_ParameterValues.size())
                m_ParameterValues[static_cast<std::size_t>(index)] = value;
        }
        // The cached display text belongs to the old value.
        ForgetDisplay(index);
        auto count = Word(m_Connection.Base() + kQueueCountOffset);
        if (!m_InsideProgram && !IsResumed())
        {
            // Older queued values go first, or they would later overwrite the one sent directly.
            if (count.load() != 0 && !Flush())
                return;
            ParameterMessage m = {{0, sizeof(ParameterMessage), kSetParameter}, static_cast<uint32_t>(index), value};
            SendToBridge(&m, sizeof(m));
            return;
        }
        // Adding to the count reserves a place, so two threads do not write the same entry.
        uint32_t k = count.fetch_add(1);
        while (k >= kQueueCapacity)
        {
            // With room for N entries, numbers 0 to N - 1 are places. The thread that draws N does
            // the flush, and those that draw more wait for it. The wait ends after 100 ms at the
            // latest, and each then draws a new number.
            if (k == kQueueCapacity)
            {
                if (!Flush())
                    return;
            }
            else
            {
                std::unique_lock lock(m_FlushMutex);
                m_FlushDone.wait_for(lock, std::chrono::milliseconds(100), [this] { return m_FlushIsDone; });
            }
            k = count.fetch_add(1);
        }
        // An entry takes 8 bytes, index and value: number 3 is 24 bytes behind the queue's start.
        Store(m_Connection.Base() + kQueueOffset + 8 * k, AutomationEntry{static_cast<uint32_t>(index), value});
    }
    catch (...)
    {
    }
}

// Answers from the cached values where there are some. Otherwise the bridge's answer comes back in
// the message's own value field; a failed send or an exception gives 0.
float BridgeWrapper::GetParameter(int32_t index)
{
    try
    {
        {
            std::lock_guard lock(m_CacheMutex);
            if (index >= 0 && static_cast<std::size_t>(index) < m_ParameterValues.size())
                return m_ParameterValues[static_cast<std::size_t>(index)];
        }
        ParameterMessage m = {{0, sizeof(ParameterMessage), kGetParameter}, static_cast<uint32_t>(index), 0.0f};
        return SendToBridge(&m, sizeof(m)) ? m.value : 0.0f;
    }
    catch (...)
    {
        return 0.0f;
    }
}

// Runs one block through the shared area. The results are not copied into the caller's buffers:
// the pointers in outputs are changed to lead into the shared area or to the silence buffer, so
// the caller must read through the array after the call and before the next block. With no frames,
// outputs stays as it is.
template <typename Sample>
void BridgeWrapper::Process(Sample **inputs, Sample **outputs, int32_t frames, uint32_t kind)
{
    if (frames <= 0)
        return;
    const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(frames), kMaxBlockSize);
    const uint32_t ins = static_cast<uint32_t>(std::max(m_Effect.numInputs, 0));
    const uint32_t outs = static_cast<uint32_t>(std::max(m_Effect.numOutputs, 0));
    const auto silence = [&]
    {
        // All outputs share this one buffer. It is cleared each time because the caller gets
        // writable pointers to it and may have left something there.
        std::fill(m_Silence.begin(), m_Silence.end(), 0);
        for (uint32_t c = 0; outputs != nullptr && c < outs; c++)
            outputs[c] = reinterpret_cast<Sample *>(m_Silence.data());
    };
    std::unique_lock lock(m_MemoryMutex);
    // More channels or frames than the area holds give silence; the area is not enlarged here.
    if (!m_ProcessMemory.IsOpen() || ProcessMemoryBytes(uint64_t(ins) + outs, n, kind) > m_ProcessMemory.Size())
        return silence();
    uint8_t *memory = m_ProcessMemory.Data();
    Store(memory, ProcessHeader{kind, ins, outs, n});
    const auto *time = reinterpret_cast<const Vst::VstTimeInfo *>(
        HostCallback(Vst::audioMasterGetTime, 0, 0xFF00, nullptr, 0.0f));
    // Put into the shared area before the block starts; if the host gives no time, the earlier
    // content stays.
    if (time != nullptr)
        std::memcpy(m_Connection.Base() + kTimeInfoOffset, time, kTimeInfoSize);
    // Channels follow each other without gaps, inputs first, with n samples each. For 2 inputs, 2
    // outputs and 512 frames, the outputs start at samples 1024 and 1536.
    auto *data = reinterpret_cast<Sample *>(m_ProcessMemory.View() + kProcessDataOffset);
    for (uint32_t c = 0; c < ins; c++)
    {
        if (inputs != nullptr && inputs[c] != nullptr)
            std::memcpy(data + std::size_t(c) * n, inputs[c], n * sizeof(Sample));
        else
            std::memset(data + std::size_t(c) * n, 0, n * sizeof(Sample));
    }
    // A plug-in may add to its outputs or leave some of them alone; without clearing, the last
    // block would be heard again.
    std::memset(data + std::size_t(ins) * n, 0, std::size_t(outs) * n * sizeof(Sample));
    t_ServingProcess = true;
    const bool ok = m_Connection.ProcessByEvents([this](uint8_t *slot) { DispatchToHost(slot); });
    t_ServingProcess = false;
    if (!ok || EndIfAreaBroken())
    {
        // A block can fail while the process still runs, so the loss is noted only when the
        // process is really gone. kVendorBridgeLost reports it.
        if (!m_Connection.PeerProcess().Alive())
            m_BridgeLost = true;
        return silence();
    }
    for (uint32_t c = 0; outputs != nullptr && c < outs; c++)
        outputs[c] = data + std::size_t(ins + c) * n;
    // The host's event callback below runs without the lock, so what the host does in it can take
    // the mutex itself.
    lock.unlock();
    // The area that carried the host's events to the plug-in also brings the plug-in's events
    // back. Its first four bytes are zero when there are none.
    if (m_EventMemory.IsOpen() && Load<uint32_t>(m_EventMemory.Data()) != 0)
    {
        BridgeEvents::EventBlock block;
        const bool parsed = block.Parse(m_EventMemory.Data(), m_EventMemory.Size());
        // Cleared after parsing, which needs the count, and before the callback, so that the same
        // events are not delivered again with the next block.
        Store<uint32_t>(m_EventMemory.Data(), 0);
        if (parsed)
            HostCallback(Vst::audioMasterProcessEvents, 0, 0, block.Events(), 0.0f);
    }
}

// ---- The record's entries.

namespace
{

// Declared ahead so that Install can take their addresses; the definitions follow below it.
intptr_t ProxyDispatcher(Vst::AEffect *effect, int32_t opcode, int32_t index, intptr_t value, void *ptr, float opt);
void ProxyProcess(Vst::AEffect *effect, float **inputs, float **outputs, int32_t frames);
void ProxyProcessReplacing(Vst::AEffect *effect, float **inputs, float **outputs, int32_t frames);
void ProxyProcessDouble(Vst::AEffect *effect, double **inputs, double **outputs, int32_t frames);
void ProxySetParameter(Vst::AEffect *effect, int32_t index, float value);
float ProxyGetParameter(Vst::AEffect *effect, int32_t index);

} // namespace

// Fills in the record's function pointers only. Its object field must lead to the wrapper for them
// to do anything, as Of finds it there.
void ProxyEntries::Install(Vst::AEffect &effect)
{
    effect.dispatcher = &ProxyDispatcher;
    effect.process = &ProxyProcess;
    effect.processReplacing = &ProxyProcessReplacing;
    effect.processDoubleReplacing = &ProxyProcessDouble;
    effect.setParameter = &ProxySetParameter;
    effect.getParameter = &ProxyGetParameter;
}

namespace
{

intptr_t ProxyDispatcher(Vst::AEffect *effect, int32_t opcode, int32_t index, intptr_t value, void *ptr, float opt)
{
    BridgeWrapper *w = Of(effect);
    return w != nullptr ? ProxyEntries::Dispatch(*w, opcode, index, value, ptr, opt) : 0;
}

void ProxyProcess(Vst::AEffect *effect, float **inputs, float **outputs, int32_t frames)
{
    if (BridgeWrapper *w = Of(effect))
        ProxyEntries::ProcessFloat(*w, inputs, outputs, frames, 0);
}

// The last argument is the kind that goes into the process header: 0 for process, 1 for this
// replacing form and 2 for doubles.
void ProxyProcessReplacing(Vst::AEffect *effect, float **inputs, float **outputs, int32_t frames)
{
    if (BridgeWrapper *w = Of(effect))
        ProxyEntries::ProcessFloat(*w, inputs, outputs, frames, 1);
}

void ProxyProcessDouble(Vst::AEffect *effect, double **inputs, double **outputs, int32_t frames)
{
    if (BridgeWrapper *w = Of(effect))
        ProxyEntries::ProcessDouble(*w, inputs, outputs, frames);
}

void ProxySetParameter(Vst::AEffect *effect, int32_t index, float value)
{
    if (BridgeWrapper *w = Of(effect))
        ProxyEntries::SetParameter(*w, index, value);
}

float ProxyGetParameter(Vst::AEffect *effect, int32_t index)
{
    BridgeWrapper *w = Of(effect);
    return w != nullptr ? ProxyEntries::GetParameter(*w, index) : 0.0f;
}

} // namespace

// The record's plain functions reach the wrapper through these forwarders, which take a reference:
// the null check has been made by then.
intptr_t ProxyEntries::Dispatch(BridgeWrapper &w, int32_t opcode, int32_t index, intptr_t value, void *ptr, float opt)
{
    return w.Dispatch(opcode, index, value, ptr, opt);
}
void ProxyEntries::ProcessFloat(BridgeWrapper &w, float **inputs, float **outputs, int32_t frames, uint32_t kind)
{
    w.Process(inputs, outputs, frames, kind);
}
void ProxyEntries::ProcessDouble(BridgeWrapper &w, double **inputs, double **outputs, int32_t frames)
{
    // Kind 2 must go with double samples, since the kind is what the area's size is worked out
    // from.
    w.Process(inputs, outputs, frames, 2);
}
void ProxyEntries::SetParameter(BridgeWrapper &w, int32_t index, float value)
{
    w.SetParameter(index, value);
}
float ProxyEntries::GetParameter(BridgeWrapper &w, int32_t index)
{
    return w.GetParameter(index);
}

} // namespace PluginBridge
