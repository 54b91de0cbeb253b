// Feeds arbitrary bytes to the native extension stream reader (the first two bytes choose the file version,
// and with it the older layouts), then writes the stream back.

#include "common/FileCursor.h"
#include "soundlib/Sndfile.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    static CSoundFile *song = new CSoundFile;
    song->InitializeForType(MOD_TYPE_NATIVE);
    song->m_NumChannels = 4;
    song->m_Patterns.CreateAt(0, 16);
    // Each input starts without the tunings of the one before, so that runs stay small and independent.
    for (INSTRUMENTINDEX i = 1; i <= 3; i++)
        song->DestroyInstrument(i);
    song->m_TuneSpecificTunings = std::make_unique<TuningCollection>();
    for (INSTRUMENTINDEX i = 1; i <= 3; i++)
        song->CreateInstrumentSlot(i);
    song->m_NumInstruments = 3;

    const auto cwtv = static_cast<uint16_t>(0x880 + (data[0] % 32));
    zik::FileCursor file(data + 2, data + size);
    song->ReadNativeChunks(file, cwtv);
    std::ostringstream out;
    song->WriteNativeChunks(out);
    return 0;
}
