// Arbitrary bytes through the IT and native reader, then the length search that Play and Estimate Song Length run
// on the GUI thread. The search must finish within the fuzz run's time limit whatever the file's rows hold: a row
// may hold tempo commands on every channel at the slowest speed, and a song may never end. Each input that loops
// for ever runs the search to its work cap, so scripts/test gives this target fewer inputs than the readers.

#include "ReaderFuzzing.h"

#include "soundlib/engine/LengthSearch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzSong song = NewSongInSlot(0);
    if (!song->LoadFromFile(zik::FileCursor(data, data + size), LoadFlags::Complete))
        return 0;
    song->ScanLength(ScanLengthAdjust::None, ScanLengthTarget::Song());
    return 0;
}
