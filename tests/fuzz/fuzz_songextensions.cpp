// Feeds arbitrary bytes to the readers of the song model's extension streams (pattern
// events, time signatures, swing, order lists and their names).

#include "soundlib/Sndfile.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static CSoundFile *song = []
    {
        auto *s = new CSoundFile;
        s->InitializeForType(MOD_TYPE_NATIVE);
        s->m_NumChannels = 4;
        return s;
    }();
    song->m_Patterns.SetSize(0);
    song->m_Patterns.CreateAt(0, 16);
    song->m_Patterns.CreateAt(1, 64);
    song->m_Sequences.Initialize();

    const std::string bytes(reinterpret_cast<const char *>(data), size);
    {
        std::istringstream in(bytes);
        song->m_Patterns.ReadExtension(in);
    }
    {
        std::istringstream in(bytes);
        song->m_Sequences.ReadExtension(in, zik::Charset::CP437);
    }
    {
        std::istringstream in(bytes);
        song->m_Sequences().ReadWideOrders(in);
    }
    return 0;
}
