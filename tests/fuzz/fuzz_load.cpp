// The whole road of a file into a song: archives, containers and every module reader in the table, first as a
// probe, then as a complete load, on the same bytes.

#include "ReaderFuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const zik::FileCursor file(data, data + size);
    FuzzSong song = NewSongInSlot(0);
    const bool recognised = song->LoadFromFile(file, LoadFlags::ProbeOnly);
    song.reset();
    song = NewSongInSlot(0);
    const bool loaded = song->LoadFromFile(file, LoadFlags::Complete);
    // A file that loads was recognised by its probe.
    if (loaded && !recognised)
        __builtin_trap();
    if (!loaded && song->GetType() != MOD_TYPE_NONE)
        __builtin_trap();
    return 0;
}
