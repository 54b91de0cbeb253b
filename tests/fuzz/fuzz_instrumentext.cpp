// Feeds arbitrary bytes to both forms of the instrument extension block reader, then writes the instruments
// back, so that whatever a file sets is also safe to save.

#include "common/FileCursor.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/Sndfile.h"
#include "soundlib/formats/InstrumentExtensions.h"

#include <cstddef>
#include <cstdint>
#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    static CSoundFile *song = new CSoundFile;
    song->InitializeForType((data[0] & 1) ? MOD_TYPE_NATIVE : MOD_TYPE_IT);
    for (INSTRUMENTINDEX i = 1; i <= 3; i++)
        song->CreateInstrumentSlot(i);
    song->m_NumInstruments = 3;

    zik::FileCursor file(data + 1, data + size);
    InstrumentExtensions::ReadSongBlock(*song, file);
    Instrument single;
    zik::FileCursor again(data + 1, data + size);
    InstrumentExtensions::ReadBlock(single, again);

    std::ostringstream out;
    InstrumentExtensions::WriteSongBlock(*song, song->m_NumInstruments, out);
    InstrumentExtensions::WriteField(single, out, InstrumentExtensions::kAllFields, 0);
    return 0;
}
