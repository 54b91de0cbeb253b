#include "soundlib/load/SampleImport.h"

#include "soundlib/Sndfile.h"

namespace
{

bool ReadWAV(CSoundFile &song, uint16_t slot, zik::FileCursor &file, bool mayNormalize)
{
    return song.ReadWAVSample(slot, file, mayNormalize, nullptr);
}

bool ReadMP3(CSoundFile &song, uint16_t slot, zik::FileCursor &file, bool)
{
    return song.ReadMP3Sample(slot, file, false, false);
}

bool ReadMediaFoundation(CSoundFile &song, uint16_t slot, zik::FileCursor &file, bool)
{
    return song.ReadMediaFoundationSample(slot, file, false);
}

constexpr SampleImportEntry kDefaultChain[] = {
    {&ReadWAV, false, "WAV"},
    {nullptr, true, "XI"},
    {nullptr, true, "ITI"},
    {nullptr, false, "Wave64"},
    {nullptr, false, "CAF"},
    {nullptr, false, "AIFF"},
    {nullptr, false, "ITS"},
    {nullptr, true, "GUS patch"},
    {nullptr, false, "IFF"},
    {nullptr, false, "S3I"},
    {nullptr, false, "SBI"},
    {nullptr, false, "AU"},
    {nullptr, false, "FLAC"},
    {nullptr, false, "Opus"},
    {nullptr, false, "Vorbis"},
    {&ReadMP3, false, "MP3"},
    {&ReadMediaFoundation, false, "media decoder"},
};

} // namespace

std::span<const SampleImportEntry> DefaultSampleImportReaders()
{
    return kDefaultChain;
}

bool ImportExternalSampleFile(CSoundFile &song, uint16_t slot, zik::FileCursor &file)
{
    return song.ImportSampleFile(slot, file, false, true);
}

bool CSoundFile::ImportSampleFile(SAMPLEINDEX slot, zik::FileCursor &file, bool mayNormalize,
                                  bool includeInstrumentFormats)
{
    if (slot == 0 || slot >= kMaxSamples)
        return false;
    bool taken = false;
    for (const SampleImportEntry &entry : m_SampleImportReaders)
    {
        if (entry.read == nullptr || (entry.instrumentFormat && !includeInstrumentFormats))
            continue;
        if (entry.read(*this, slot, file, mayNormalize))
        {
            taken = true;
            break;
        }
    }
    if (!taken)
        return false;
    if (slot > m_NumSamples)
        m_NumSamples = slot;
    if (m_Samples[slot].IsOPL())
        CreateOPL();
    return true;
}
