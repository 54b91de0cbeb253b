#pragma once

// The MIDI events waiting for one VST plug-in. Any thread may queue (the player, the GUI, plug-ins routed into
// this one); the rendering thread hands the oldest ones to the plug-in at the start of a block and removes them
// at its end. The mutex is never held while the plug-in runs, so events queued meanwhile wait for the next block;
// note-offs queued at the front meanwhile stay in front of the records the plug-in is reading.

#include "pluginabi/VstDefinitions.h"

#include <cstddef>
#include <deque>
#include <mutex>

class VstEventQueue
{
public:
    static constexpr std::size_t kMaxEvents = 256;

    VstEventQueue() = default;
    VstEventQueue(const VstEventQueue &) = delete;
    VstEventQueue &operator=(const VstEventQueue &) = delete;
    ~VstEventQueue();

    // Copies the record (a system-exclusive one with its own copy of the data); false when that copy cannot be
    // had. Records of other types keep at most their first 32 bytes.
    bool Enqueue(const Vst::VstEvent &event, bool atFront);
    // Points the header at the oldest records, at most kMaxEvents; null when the queue is empty.
    Vst::VstEvents *Prepare();
    // Drops the records the last Prepare handed out.
    void RemoveSent();
    std::size_t Size();

private:
    union Record
    {
        Vst::VstEvent event;
        Vst::VstMidiEvent midi;
        Vst::VstMidiSysexEvent sysex;
    };
    static void FreeData(Record &record);

    std::mutex m_Mutex;
    std::deque<Record> m_Queue;
    Vst::VstEventsBlock<kMaxEvents> m_Header{};
    std::size_t m_Sent = 0;         // records handed out by Prepare
    std::size_t m_FrontInserts = 0; // records queued at the front since then
};
