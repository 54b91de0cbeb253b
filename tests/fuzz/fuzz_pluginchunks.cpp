// Feeds arbitrary bytes to the walk over the plug-in and trailing chunks, then writes the chunks back.

#include "common/FileCursor.h"
#include "soundlib/Sndfile.h"

#include <cstddef>
#include <cstdint>
#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static CSoundFile *song = new CSoundFile;
    song->InitializeForType(MOD_TYPE_IT);
    song->m_NumChannels = 64;

    zik::FileCursor file(data, data + size);
    song->LoadTrailingChunks(file);
    std::ostringstream out;
    song->SaveMixPlugins(&out, false);
    return 0;
}
