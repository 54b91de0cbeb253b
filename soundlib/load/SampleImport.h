#pragma once

// The chain of single-sample file readers behind CSoundFile::ImportSampleFile. Each sample file format adds its
// reader to the default chain when it joins the build; a song can be given a chain of its own.

#include <cstdint>
#include <span>

class CSoundFile;
namespace zik
{
class FileCursor;
}

// Takes the file into the slot (rewinding the cursor itself) and returns true, or returns false without touching
// the slot when the file is not of its format.
using SampleFileReader = bool (*)(CSoundFile &song, uint16_t slot, zik::FileCursor &file, bool mayNormalize);

struct SampleImportEntry
{
    SampleFileReader read = nullptr;
    bool instrumentFormat = false; // tried only when the import may take instrument files
};

// The readers in the order the import tries them (WAV first). None of the sample file formats is part of the
// build yet, so the chain is empty and every import reports failure.
std::span<const SampleImportEntry> DefaultSampleImportReaders();
