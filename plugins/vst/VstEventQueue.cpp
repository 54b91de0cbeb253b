#include "plugins/vst/VstEventQueue.h"

#include <algorithm>
#include <cstring>
#include <mutex>

VstEventQueue::VstEventQueue()
    : m_Records(std::make_unique<Slot[]>(kCapacity)), m_Sysex(std::make_unique<char[]>(kSysexBytes))
{
}

VstEventQueue::~VstEventQueue() = default;

char *VstEventQueue::TakeSysexBytes(std::size_t bytes, uint32_t &taken)
{
    bytes = std::max<std::size_t>(bytes, 1);
    if (m_SysexUsed == 0)
        m_SysexFirst = m_SysexEnd = 0;
    // The dumps are given back in the order they were taken, so the free room is what lies behind the newest
    // one, up to the ring's end and then from its start up to the oldest one.
    const bool wrapped = m_SysexUsed > 0 && m_SysexEnd <= m_SysexFirst;
    std::size_t offset = 0, padding = 0;
    if (!wrapped && kSysexBytes - m_SysexEnd >= bytes)
        offset = m_SysexEnd;
    else if (!wrapped && m_SysexFirst >= bytes)
        padding = kSysexBytes - m_SysexEnd;
    else if (wrapped && m_SysexFirst - m_SysexEnd >= bytes)
        offset = m_SysexEnd;
    else
        return nullptr;
    taken = static_cast<uint32_t>(padding + bytes);
    m_SysexEnd = offset + bytes;
    m_SysexUsed += taken;
    return m_Sysex.get() + offset;
}

void VstEventQueue::GiveBackSysexBytes(uint32_t taken)
{
    m_SysexFirst = (m_SysexFirst + taken) % kSysexBytes;
    m_SysexUsed -= std::min<std::size_t>(taken, m_SysexUsed);
}

bool VstEventQueue::Enqueue(const Vst::VstEvent &event, bool atFront)
{
    Slot slot;
    std::memset(&slot, 0, sizeof(slot));
    const bool sysex = event.type == Vst::kVstSysExType;
    if (!sysex)
    {
        const std::size_t bytes =
            event.type == Vst::kVstMidiType ? sizeof(Vst::VstMidiEvent)
                                            : std::min<std::size_t>(std::max(event.byteSize, 0), sizeof(Vst::VstEvent));
        std::memcpy(&slot.record, &event, bytes);
    }
    std::lock_guard lock(m_Mutex);
    if (m_Count == kCapacity)
    {
        m_Dropped.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    if (sysex)
    {
        const auto &source = reinterpret_cast<const Vst::VstMidiSysexEvent &>(event);
        const int32_t bytes = std::max(source.dumpBytes, 0);
        char *dump = static_cast<std::size_t>(bytes) <= kSysexBytes
                         ? TakeSysexBytes(static_cast<std::size_t>(bytes), slot.sysexBytes)
                         : nullptr;
        if (dump == nullptr)
        {
            m_Dropped.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        if (bytes > 0)
            std::memcpy(dump, source.sysexDump, static_cast<std::size_t>(bytes));
        slot.record.sysex = source;
        slot.record.sysex.dumpBytes = bytes;
        slot.record.sysex.sysexDump = dump;
        // A dump's bytes are given back in the order they were taken, so it never jumps the queue.
        atFront = false;
    }
    if (atFront)
    {
        m_First = (m_First + kCapacity - 1) % kCapacity;
        m_Records[m_First] = slot;
        if (m_Sent > 0)
            m_FrontInserts++;
    }
    else
    {
        m_Records[(m_First + m_Count) % kCapacity] = slot;
    }
    m_Count++;
    return true;
}

Vst::VstEvents *VstEventQueue::Prepare()
{
    std::lock_guard lock(m_Mutex);
    const std::size_t count = std::min(m_Count, kMaxEvents);
    for (std::size_t i = 0; i < count; i++)
        m_Header.events[i] = &At(i).record.event;
    m_Header.numEvents = static_cast<int32_t>(count);
    m_Sent = count;
    m_FrontInserts = 0;
    // The plug-in sees the common header; the block only has room for more pointers behind it.
    return count > 0 ? reinterpret_cast<Vst::VstEvents *>(&m_Header) : nullptr;
}

void VstEventQueue::RemoveSent()
{
    std::lock_guard lock(m_Mutex);
    // Records queued at the front while the plug-in read the others stand before them: they move up over the gap,
    // and the records handed out stay where the plug-in saw them until they go.
    const std::size_t front = std::min(m_FrontInserts, m_Count);
    const std::size_t sent = std::min(m_Sent, m_Count - front);
    for (std::size_t i = 0; i < sent; i++)
    {
        if (const uint32_t taken = At(front + i).sysexBytes; taken > 0)
            GiveBackSysexBytes(taken);
    }
    for (std::size_t i = front; i-- > 0;)
        At(sent + i) = At(i);
    m_First = (m_First + sent) % kCapacity;
    m_Count -= sent;
    m_Header.numEvents = 0;
    m_Sent = 0;
    m_FrontInserts = 0;
}

std::size_t VstEventQueue::Size()
{
    std::lock_guard lock(m_Mutex);
    return m_Count;
}
