#include "soundlib/load/SampleImport.h"

#include "soundlib/Sndfile.h"

std::span<const SampleImportEntry> DefaultSampleImportReaders()
{
    return {};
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
