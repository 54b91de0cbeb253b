#pragma once

// The MIDI events waiting for one VST plug-in. Any thread may queue (the player, the GUI, plug-ins routed into
// this one); the rendering thread hands the oldest ones to the plug-in at the start of a block and removes them
// at its end. Everything is made with the queue: a record goes into a ring of fixed size and a system-exclusive
// dump into a byte ring beside it, so queueing never allocates, and a full queue refuses the event (counted in
// Dropped) rather than grow. The mutex is held only to move a record in or out, never while the plug-in runs, so
// no thread keeps another waiting for long; events queued meanwhile wait for the next block, and note-offs queued
// at the front meanwhile stay in front of the records the plug-in is reading.

#include "pluginabi/VstDefinitions.h"
#include "platform/PriorityInheritanceMutex.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

class VstEventQueue
{
public:
    static constexpr std::size_t kMaxEvents = 256;   // handed out per block
    static constexpr std::size_t kCapacity = 2048;   // records waiting at once
    static constexpr std::size_t kSysexBytes = 65536; // system-exclusive bytes waiting at once

    VstEventQueue();
    VstEventQueue(const VstEventQueue &) = delete;
    VstEventQueue &operator=(const VstEventQueue &) = delete;
    ~VstEventQueue();

    // Copies the record (a system-exclusive one with its own copy of the data, always at the back); false when
    // the queue has no room for it. Records of other types keep at most their first 32 bytes.
    bool Enqueue(const Vst::VstEvent &event, bool atFront);
    // Points the header at the oldest records, at most kMaxEvents; null when the queue is empty.
    Vst::VstEvents *Prepare();
    // Drops the records the last Prepare handed out.
    void RemoveSent();
    std::size_t Size();
    // Events refused because the queue was full.
    std::size_t Dropped() const { return m_Dropped.load(std::memory_order_relaxed); }

private:
    union Record
    {
        Vst::VstEvent event;
        Vst::VstMidiEvent midi;
        Vst::VstMidiSysexEvent sysex;
    };
    struct Slot
    {
        Record record;
        uint32_t sysexBytes; // of the byte ring, padding at its end included; 0 for other records
    };
    Slot &At(std::size_t index) { return m_Records[(m_First + index) % kCapacity]; }
    // A contiguous run of `bytes` in the byte ring, or null; `taken` is what it takes of the ring.
    char *TakeSysexBytes(std::size_t bytes, uint32_t &taken);
    void GiveBackSysexBytes(uint32_t taken);

    zik::PriorityInheritanceMutex m_Mutex;
    std::unique_ptr<Slot[]> m_Records;
    std::size_t m_First = 0, m_Count = 0;
    std::unique_ptr<char[]> m_Sysex;
    std::size_t m_SysexFirst = 0, m_SysexEnd = 0, m_SysexUsed = 0;
    Vst::VstEventsBlock<kMaxEvents> m_Header{};
    std::size_t m_Sent = 0;         // records handed out by Prepare
    std::size_t m_FrontInserts = 0; // records queued at the front since then
    std::atomic<std::size_t> m_Dropped{0};
};
