#pragma once

// Which program wrote an IT file, told from the traces it leaves in the header: version words, the reserved
// word, and a few values that only certain programs write. The reader asks twice: once from the header alone
// (to know early whether the file is one of ours), and once after everything is read.

#include "common/Types.h"
#include "soundlib/formats/ITFileHeader.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Run time (ticks of 18.2 Hz) that Impulse Tracker hides in the reserved word from version 2.08 on.
uint32_t DecodeITEditTime(uint16_t version, uint32_t value);
// "Schism Tracker 2009-11-01" or "Schism Tracker 0.2a" from the version word (and, for 0xFFF, the reserved word).
zik::ustring GetSchismTrackerName(uint16_t version, uint32_t reserved);

// What the header alone says.
struct ITWriterGuess
{
    uint32_t lastSavedWith = 0; // 0: not one of ours
    bool ownFile = false;       // written by this program or its predecessor line
    zik::ustring trackerName;
};
ITWriterGuess GuessITWriter(const ITFileHeader &header);
// The header values UNMO3 leaves; the reader then looks at the blocks that follow for its version.
bool ITHasUnmo3Trace(const ITFileHeader &header);

// What the reader knows once it has read the whole file, and what the recognition decides.
struct ITTrackerFinding
{
    // In: the reader's state.
    bool moduChunkSeen = false;
    uint16_t sampleCount = 0;
    std::string firstSampleFileName;
    bool editHistoryEmpty = true;
    // In and out.
    uint32_t lastSavedWith = 0;
    zik::ustring trackerName;
    // Out.
    std::vector<std::size_t> compatFlagsToSet;
    bool addHistoryEntry = false; // one entry without a date, of historyRunTime
    uint32_t historyRunTime = 0;
};
void RecognizeITTracker(const ITFileHeader &header, ITTrackerFinding &finding);
