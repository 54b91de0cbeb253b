// Feeds arbitrary bytes to the song extension block reader, then writes the block back.

#include "common/FileCursor.h"
#include "soundlib/Sndfile.h"

#include <cstddef>
#include <cstdint>
#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    static CSoundFile *song = new CSoundFile;
    static constexpr MODTYPE types[] = {MOD_TYPE_IT, MOD_TYPE_XM, MOD_TYPE_NATIVE, MOD_TYPE_IT};
    song->InitializeForType(types[data[0] & 3]);
    song->m_NumChannels = 4;
    song->m_NumSamples = 2;

    zik::FileCursor file(data + 1, data + size);
    song->ReadSongExtensions(file, (data[0] & 4) != 0);
    std::ostringstream out;
    song->WriteSongExtensions(out);
    return 0;
}
