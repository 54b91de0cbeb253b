#include "plugins/vst/VstEventQueue.h"

#include <algorithm>
#include <cstring>
#include <new>

VstEventQueue::~VstEventQueue()
{
    for (Record &record : m_Queue)
        FreeData(record);
}

void VstEventQueue::FreeData(Record &record)
{
    if (record.event.type == Vst::kVstSysExType)
    {
        delete[] record.sysex.sysexDump;
        record.sysex.sysexDump = nullptr;
    }
}

bool VstEventQueue::Enqueue(const Vst::VstEvent &event, bool atFront)
{
    Record record;
    std::memset(&record, 0, sizeof(record));
    if (event.type == Vst::kVstSysExType)
    {
        const auto &sysex = reinterpret_cast<const Vst::VstMidiSysexEvent &>(event);
        record.sysex = sysex;
        const int32_t bytes = std::max(sysex.dumpBytes, 0);
        record.sysex.dumpBytes = bytes;
        record.sysex.sysexDump = new (std::nothrow) char[std::max(bytes, 1)];
        if (record.sysex.sysexDump == nullptr)
            return false;
        if (bytes > 0)
            std::memcpy(record.sysex.sysexDump, sysex.sysexDump, static_cast<std::size_t>(bytes));
    }
    else
    {
        const std::size_t bytes =
            event.type == Vst::kVstMidiType ? sizeof(Vst::VstMidiEvent)
                                            : std::min<std::size_t>(std::max(event.byteSize, 0), sizeof(Vst::VstEvent));
        std::memcpy(&record, &event, bytes);
    }
    try
    {
        std::lock_guard lock(m_Mutex);
        if (atFront)
        {
            m_Queue.push_front(record);
            if (m_Sent > 0)
                m_FrontInserts++;
        }
        else
        {
            m_Queue.push_back(record);
        }
    }
    catch (const std::bad_alloc &)
    {
        FreeData(record);
        return false;
    }
    return true;
}

Vst::VstEvents *VstEventQueue::Prepare()
{
    std::lock_guard lock(m_Mutex);
    const std::size_t count = std::min(m_Queue.size(), kMaxEvents);
    for (std::size_t i = 0; i < count; i++)
        m_Header.events[i] = &m_Queue[i].event;
    m_Header.numEvents = static_cast<int32_t>(count);
    m_Sent = count;
    m_FrontInserts = 0;
    // The plug-in sees the common header; the block only has room for more pointers behind it.
    return count > 0 ? reinterpret_cast<Vst::VstEvents *>(&m_Header) : nullptr;
}

void VstEventQueue::RemoveSent()
{
    std::lock_guard lock(m_Mutex);
    // Records queued at the front while the plug-in read the others stand before them.
    const auto first = m_Queue.begin() + static_cast<std::ptrdiff_t>(std::min(m_FrontInserts, m_Queue.size()));
    const auto last = first + static_cast<std::ptrdiff_t>(std::min<std::size_t>(m_Sent, m_Queue.end() - first));
    for (auto it = first; it != last; ++it)
        FreeData(*it);
    m_Queue.erase(first, last);
    m_Header.numEvents = 0;
    m_Sent = 0;
    m_FrontInserts = 0;
}

std::size_t VstEventQueue::Size()
{
    std::lock_guard lock(m_Mutex);
    return m_Queue.size();
}
