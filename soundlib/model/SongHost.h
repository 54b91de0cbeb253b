#pragma once

// What a song asks of whoever holds it. The document implements ISongDocument; tools
// that load songs without a document may install their own ILog.

#include "common/Types.h"

#include <cstdint>
#include <vector>

class ILog
{
public:
    virtual ~ILog() = default;
    // Level 1 error .. 4 information; the text is shown or collected by the receiver.
    virtual void AddToLog(int level, const zik::ustring &text) = 0;
};

class ISongDocument : public ILog
{
public:
    // Records an undo step for a sample before it changes; false when that is impossible.
    virtual bool PrepareSampleUndo(uint16_t sample, int kind, const char *description, uint32_t firstFrame,
                                   uint32_t lastFrame) = 0;
    // Drops the redo steps of one sample.
    virtual void ClearSampleRedo(uint16_t sample) = 0;
    // Takes a channel out of the record groups of the pattern editor.
    virtual void RemoveFromRecordGroups(uint16_t channel) = 0;

    // ---- Used by the native tuning import (formats/NativeChunks.cpp).
    // Marks the document modified: loading changed the song so that saving it again is worthwhile.
    virtual void SetModified() {}
    // ---- end of the native tuning import

    // ---- Used by the MIDI file reader (formats/MIDIInstruments.cpp).
    // Whether the document's copy of the channel holds nothing worth keeping.
    virtual bool IsChannelEmpty(uint16_t /*channel*/) const { return true; }
    // Keeps exactly these channels, in this order.
    virtual void RearrangeChannels(const std::vector<uint16_t> & /*newOrder*/) {}
    // The song came from a file it cannot be saved back to: the next save asks for a file name.
    virtual void SetAskForFileName() {}
    // ---- end of the MIDI file reader's calls

    // ---- Used by the plug-ins (plugins/PluginSlot.h).
    // Sends an update hint to every view of the document (a plug-in slot's is ((slot + 1) x 1024) | 0x290).
    virtual void UpdateAllViews(uint32_t /*hint*/) {}
    // ---- end of the plug-ins' calls
};
