#pragma once

// What the host and the plug-in bridge agree on: the layout of an instance's main memory, the message kinds and
// their records, the names of the shared areas and the answer that means "served". Header only and free of
// everything but libc and the header-only parts of the C++ library, so that the bridge builds for 32-bit x86 as
// well. Every record is laid out with fixed-width fields and checked below, so both sides see the same bytes
// whatever their own pointer size.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace BridgeProtocol
{

// Main memory: a size word, then these bytes. Offsets count from the end of the size word.
inline constexpr uint32_t kMainMemorySize = 33592;
inline constexpr uint32_t kEffectOffset = 0;
inline constexpr uint32_t kEffectSize = 192;
inline constexpr uint32_t kSlotsOffset = 192;
inline constexpr uint32_t kSlotSize = 2048;
inline constexpr uint32_t kNumSlots = 16;
inline constexpr uint32_t kQueueCountOffset = 32960;
inline constexpr uint32_t kQueueOffset = 32964;
inline constexpr uint32_t kQueueCapacity = 64;
inline constexpr uint32_t kTimeInfoOffset = 33480;
inline constexpr uint32_t kTimeInfoSize = 88;
inline constexpr uint32_t kHostWindowOffset = 33568;
inline constexpr uint32_t kBridgeWindowOffset = 33572;
inline constexpr uint32_t kInstanceIdOffset = 33576;
inline constexpr uint32_t kTailSizeOffset = 33580;
inline constexpr uint32_t kBridgeRequestSlotOffset = 33584;
inline constexpr uint32_t kHostRequestSlotOffset = 33588;
static_assert(kSlotsOffset + kSlotSize * kNumSlots == kQueueCountOffset);
static_assert(kQueueOffset + 8 * kQueueCapacity <= kTimeInfoOffset);
static_assert(kTimeInfoOffset + kTimeInfoSize == kHostWindowOffset);
static_assert(kHostRequestSlotOffset + 4 == kMainMemorySize);

// The answer of a request served through the request channel.
inline constexpr uint32_t kServedAnswer = 1337;
inline constexpr int32_t kMarker = int32_t(0x5156524F); // 'QVRO', first letter highest
inline constexpr uint32_t kMaxBlockSize = 512;
inline constexpr uint32_t kMaxPathLength = 259;
inline constexpr uint32_t kErrorTextLength = 260;
inline constexpr uint32_t kNameLength = 64; // wide characters, with the terminating zero

enum MessageKind : uint32_t
{
    kNewInstance = 0,
    kInit = 1,
    kDispatch = 4,
    kSetParameter = 5,
    kGetParameter = 6,
    kAutomationFlush = 7,
};

// 'QVRO' values of effVendorSpecific.
enum VendorValue : int32_t
{
    kVendorNewProcessMemory = 1,
    kVendorGetWrapper = 2,
    kVendorNewEventMemory = 3,
    kVendorProcessMemoryChanged = 4,
    kVendorCacheProgramNames = 5,
    kVendorCacheParameterInfo = 6,
    kVendorCacheParameterValues = 7,
    kVendorDropValueCache = 8,
    // Bridge to host (audioMasterVendorSpecific): a key message the plug-in's window passed on, for the host's
    // editor window. The payload: three 32-bit words, the message (a key message plus 4768), its virtual key and
    // its key data.
    kVendorForwardKey = 9,
    // Host side only, never sent: 1 once the bridge process is gone (it crashed or was killed) while processing.
    kVendorBridgeLost = 10,
};
inline constexpr uint32_t kForwardKeyPayloadSize = 12;

struct MessageHeader
{
    uint32_t inUse;
    uint32_t size; // header included
    uint32_t kind;
};

struct NewInstanceMessage
{
    MessageHeader header;
    char16_t memoryName[kNameLength];
};

struct InitMessage
{
    MessageHeader header;
    int32_t result;
    uint32_t hostPtrSize;
    uint32_t maxBlockSize;
    int32_t listIndex;
    int32_t fullMemDump;
    char16_t text[kErrorTextLength]; // the library's path; the bridge's error text on failure
};

struct DispatchMessage
{
    MessageHeader header;
    int32_t opcode;
    int32_t index;
    int32_t padding;
    alignas(8) int64_t value;
    int64_t payloadSize; // for effEditOpen the parent window instead
    float opt;
    int32_t result;
    // the payload follows
};

struct ParameterMessage
{
    MessageHeader header;
    uint32_t index;
    float value;
};

struct AutomationEntry
{
    uint32_t index;
    float value;
};

static_assert(sizeof(MessageHeader) == 12);
static_assert(sizeof(NewInstanceMessage) == 140);
static_assert(sizeof(InitMessage) == 552 && offsetof(InitMessage, text) == 32);
static_assert(offsetof(DispatchMessage, opcode) == 12 && offsetof(DispatchMessage, value) == 24 &&
              offsetof(DispatchMessage, payloadSize) == 32 && offsetof(DispatchMessage, opt) == 40 &&
              offsetof(DispatchMessage, result) == 44 && sizeof(DispatchMessage) == 48);
static_assert(sizeof(ParameterMessage) == 20);
inline constexpr uint32_t kDispatchHeaderSize = sizeof(DispatchMessage);
// Payload bytes that travel in the slot itself.
inline constexpr uint32_t kMaxInlinePayload = kSlotSize - kDispatchHeaderSize;
// Bytes of an oversized message's payload that hold the auxiliary memory's name.
inline constexpr uint32_t kAuxNameBytes = kNameLength * 2;
// Nothing the protocol carries is larger: a chunk, an event block or an oversized message.
inline constexpr uint32_t kMaxMappingSize = 256u << 20;

// The plug-in record in the host's layout (x86-64), written by both sides at fixed offsets.
struct ProxyEffect
{
    int32_t magic;
    int32_t pad0;
    uint64_t dispatcher, process, setParameter, getParameter;
    int32_t numPrograms, numParams, numInputs, numOutputs, flags;
    int32_t pad1;
    uint64_t resvd1, resvd2;
    int32_t initialDelay, realQualities, offQualities;
    float ioRatio;
    uint64_t object, user;
    int32_t uniqueID, version;
    uint64_t processReplacing, processDoubleReplacing;
    char future[56];
};
static_assert(sizeof(ProxyEffect) == kEffectSize && offsetof(ProxyEffect, numPrograms) == 40 &&
              offsetof(ProxyEffect, resvd2) == 72 && offsetof(ProxyEffect, initialDelay) == 80 &&
              offsetof(ProxyEffect, uniqueID) == 112 && offsetof(ProxyEffect, processDoubleReplacing) == 128);

// Process memory (created by the bridge), after its size word.
struct ProcessHeader
{
    uint32_t kind; // 0 accumulating, 1 replacing, 2 double replacing
    uint32_t inputs, outputs, frames;
};
inline constexpr uint32_t kProcessDataOffset = 20; // from the start of the mapping, size word included

// The number of bytes a process memory needs for these channels, frames and sample kind (after the size word).
inline constexpr uint64_t ProcessMemoryBytes(uint64_t channels, uint64_t frames, uint32_t kind)
{
    return (kProcessDataOffset - 4) + channels * frames * (kind == 2 ? 8 : 4);
}

// ---- Unaligned access to shared bytes: fields of the main memory sit 4 bytes after a page boundary.
template <typename T>
inline T Load(const void *at)
{
    T value;
    std::memcpy(&value, at, sizeof(T));
    return value;
}
template <typename T>
inline void Store(void *at, const T &value)
{
    std::memcpy(at, &value, sizeof(T));
}

// A 32-bit word shared with the peer; its address is 4-aligned.
inline std::atomic_ref<uint32_t> Word(void *at)
{
    return std::atomic_ref<uint32_t>(*static_cast<uint32_t *>(at));
}

// ---- Names. Every shared area is "/quaviro-<host pid>-..." so that the host can tell its own from others'.
inline std::string NamePrefix(uint32_t hostPid)
{
    return "/quaviro-" + std::to_string(hostPid) + "-";
}

// A name a peer may hand us: ASCII letters, digits, '-', '_' and '.', one leading '/', shorter than 64.
inline bool IsPlausibleName(const std::string &name)
{
    if (name.size() < 2 || name.size() >= kNameLength || name[0] != '/')
        return false;
    for (std::size_t i = 1; i < name.size(); i++)
    {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
              c == '.'))
            return false;
    }
    return true;
}

// The wide name of a message field (at most maxChars characters, up to the first zero); empty when it is not
// plain ASCII.
// The same into `name`, which allocates nothing when it has the room of maxChars; false (and empty) as above.
inline bool NarrowNameInto(std::string &name, const void *wide, std::size_t maxChars)
{
    name.clear();
    const auto *bytes = static_cast<const uint8_t *>(wide);
    for (std::size_t i = 0; i < maxChars; i++)
    {
        const uint16_t c = uint16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        if (c == 0)
            return true;
        if (c >= 0x80)
            break;
        name.push_back(static_cast<char>(c));
    }
    name.clear(); // not ASCII, or not terminated
    return false;
}

inline std::string NarrowName(const void *wide, std::size_t maxChars)
{
    std::string name;
    NarrowNameInto(name, wide, maxChars);
    return name;
}

inline void WideName(void *wide, std::size_t maxChars, const std::string &name)
{
    auto *bytes = static_cast<uint8_t *>(wide);
    std::memset(bytes, 0, maxChars * 2);
    for (std::size_t i = 0; i < name.size() && i + 1 < maxChars; i++)
        bytes[2 * i] = static_cast<uint8_t>(name[i]);
}

// Event name suffixes, after the main memory's name.
inline constexpr const char *kHostRequestEvents = "sha";   // requests of the bridge to the host
inline constexpr const char *kBridgeRequestEvents = "sba"; // requests of the host to the bridge
inline constexpr const char *kProcessEvents = "prc";
inline constexpr const char *kReadyEvent = "rdy";
inline constexpr const char *kChannelSuffix = "chn";

// The request channel: what window messages are on other systems. A sender takes a slot, clears its answer word,
// sets the slot's bit in the receiver's pending mask and rings the receiver's bell; the receiver takes the mask,
// serves each slot, writes the answer word (1337 when served) and rings the sender's bell.
struct ChannelBlock
{
    uint32_t toBridgeBell;
    uint32_t toBridgePending;
    uint32_t toHostBell;
    uint32_t toHostPending;
    uint32_t answer[kNumSlots];
};
static_assert(sizeof(ChannelBlock) == 80);

// A file selector record in the layout of a side with this pointer size (4 or 8): where its fields lie. The
// pointers travel as zeros; what they point to follows the record in the payload.
struct FileSelectLayout
{
    uint32_t size, title, sizeReturnPath, nbReturnPath, future;
    static constexpr FileSelectLayout For(uint32_t pointerSize)
    {
        return pointerSize == 8 ? FileSelectLayout{1216, 24, 1064, 1080, 1096}
                                : FileSelectLayout{1184, 20, 1052, 1060, 1068};
    }
};
inline constexpr uint32_t kFileTypeSize = 408;
inline constexpr uint32_t kFileSelectTitleSize = 1024;
inline constexpr uint32_t kFileSelectFutureSize = 116;
// Room for the chosen paths in a file selector request.
inline constexpr uint32_t kFileSelectAnswerRoom = 65536;

// Event memory: after the size word the serialised events (count first).
inline constexpr uint32_t kEventBlockSlack = 1024;

} // namespace BridgeProtocol
