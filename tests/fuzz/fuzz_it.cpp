// Arbitrary bytes through the IT and native reader, then a few ticks of playback of whatever it accepted.

#include "ReaderFuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    zik::FileCursor file(data, data + size);
    FuzzSong song = NewSongInSlot(0);
    const bool recognised = song->ReadIT(file, LoadFlags::ProbeOnly);
    file = zik::FileCursor(data, data + size);
    const bool loaded = song->ReadIT(file, LoadFlags::Complete);
    if (loaded && !recognised)
        __builtin_trap();
    if (!loaded)
        return 0;
    // The load entry's own clean-up makes the song playable; run it over the same bytes the same way.
    song.reset();
    song = NewSongInSlot(0);
    if (!song->LoadFromFile(zik::FileCursor(data, data + size), LoadFlags::Complete))
        return 0;
    RenderAFewTicks(*song);
    return 0;
}
