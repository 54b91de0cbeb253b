/*
 * Imports a sample file by offering it to a chain of format readers until one accepts it. The
 * small wrappers bring the CSoundFile readers to one signature so that they fit the table.
 * ImportSampleFile walks the song's own list, m_SampleImportReaders, and updates the song after a
 * success; ImportExternalSampleFile calls it with fixed choices and has the parameters that
 * ReloadExternalSample passes to its importer.
 */
#include "soundlib/load/SampleImport.h"

#include "soundlib/Sndfile.h"

namespace
{

// The WAV, AIFF and AU wrappers pass mayNormalize on; the others leave that parameter unnamed
// because their reader is not given the choice.
bool ReadWAV(CSoundFile &song, uint16_t slot, zik::FileCursor &file, bool mayNormalize)
{
    return song.ReadWAVSample(slot, file, mayNormalize, nullptr);
}

bool ReadXI(CSoundFile &song, uint16_t slot, zik::FileCursor &file, bool)
{
    return song.ReadXISample(slot, file);
}

bool ReadITI(CSoundFile &song, uint16_t slot, zik::FileCursor &file, bool)
{
    return song.ReadITISample(slot, file);
}

bool ReadW64(CSoundFile &song, uint16_t slot, zik::FileCursor &file, bool)
{
    return song.ReadW64Sample(slot, file);
}

bool ReadCAF(CSoundFile &song, uint16_t slot, zik::FileCursor &file, bool)
{
    return song.ReadCAFSample(slot, file);
}

bool ReadAIFF(CSoundFile &song, uint16_t slot, zik::FileCursor &file, bool mayNormalize)
{
    return song.ReadAIFFSample(slot, file, mayNormalize);
}

bool ReadITS(CSoundFile &song, uint16_t slot, zik::FileCursor &file, bool)
{
    return song.ReadITSSample(slot, file, true);
}

bool ReadPAT(CSoundFile &song, uint16_t slot, zik::FileCursor &file, bool)
{
    return song.ReadPATSample(slot, file);
}

bool ReadIFF(CSoundFile &song, uint16_t slot, zik::FileCursor &file, bool)
{
    return song.ReadIFFSample(slot, file);
}

bool ReadS3I(CSoundFile &song, uint16_t slot, zik::FileCursor &file, bool)
{
    return song.ReadS3ISample(slot, file);
}

bool ReadSBI(CSoundFile &song, uint16_t slot, zik::FileCursor &file, bool)
{
    return song.ReadSBISample(slot, file);
}

bool ReadAU(CSoundFile &song, uint16_t slot, zik::FileCursor &file, bool mayNormalize)
{
    return song.ReadAUSample(slot, file, mayNormalize);
}

bool ReadFLAC(CSoundFile &song, uint16_t slot, zik::FileCursor &file, bool)
{
    return song.ReadFLACSample(slot, file);
}

bool ReadOpus(CSoundFile &song, uint16_t slot, zik::FileCursor &file, bool)
{
    return song.ReadOpusSample(slot, file);
}

bool ReadVorbis(CSoundFile &song, uint16_t slot, zik::FileCursor &file, bool)
{
    return song.ReadVorbisSample(slot, file);
}

bool ReadMP3(CSoundFile &song, uint16_t slot, zik::FileCursor &file, bool)
{
    return song.ReadMP3Sample(slot, file, false, false);
}

bool ReadMediaFoundation(CSoundFile &song, uint16_t slot, zik::FileCursor &file, bool)
{
    return song.ReadMediaFoundationSample(slot, file, false);
}

// The first reader to return true ends the search, so a row's position decides which format wins
// when two would accept the same data. The flag marks instrument formats (XI, ITI and GUS patch),
// which are tried only when the caller includes them.
constexpr SampleImportEntry kDefaultChain[] = {
    {&ReadWAV, false, "WAV"},
    {&ReadXI, true, "XI"},
    {&ReadITI, true, "ITI"},
    {&ReadW64, false, "Wave64"},
    {&ReadCAF, false, "CAF"},
    {&ReadAIFF, false, "AIFF"},
    {&ReadITS, false, "ITS"},
    {&ReadPAT, true, "GUS patch"},
    {&ReadIFF, false, "IFF"},
    {&ReadS3I, false, "S3I"},
    {&ReadSBI, false, "SBI"},
    {&ReadAU, false, "AU"},
    {&ReadFLAC, false, "FLAC"},
    {&ReadOpus, false, "Opus"},
    {&ReadVorbis, false, "Vorbis"},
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
    // The data is imported without normalizing, and instrument formats are allowed as a source.
    return song.ImportSampleFile(slot, file, false, true);
}

bool CSoundFile::ImportSampleFile(SAMPLEINDEX slot, zik::FileCursor &file, bool mayNormalize,
                                  bool includeInstrumentFormats)
{
    // Refused before any reader runs, so a bad slot number leaves the song as it was.
    if (slot == 0 || slot >= kMaxSamples)
        return false;
    bool taken = false;
    for (const SampleImportEntry &entry : m_SampleImportReaders)
    {
        // Entries without a reader are passed over, so the list may hold null.
        if (entry.read == nullptr || (entry.instrumentFormat && !includeInstrumentFormats))
            continue;
        // The same cursor goes from reader to reader and is not repositioned here.
        if (entry.read(*this, slot, file, mayNormalize))
        {
            taken = true;
            break;
        }
    }
    if (!taken)
        return false;
    // The count only grows: filling slot 12 of a song with 9 samples makes it 12, filling slot 5
    // leaves it at 9.
    if (slot > m_NumSamples)
        m_NumSamples = slot;
    // Only known after the import, since the reader decides whether the slot now holds an OPL
    // sample.
    if (m_Samples[slot].IsOPL())
        CreateOPL();
    return true;
}
