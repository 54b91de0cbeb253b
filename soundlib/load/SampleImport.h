#pragma once

// The chain of single-sample file readers behind CSoundFile::ImportSampleFile: a fixed order of formats, each
// position filled by its reader (a member of CSoundFile in samplefiles/) once that format is part of the build.
// A song can be given a chain of its own (tests, tools).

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
    SampleFileReader read = nullptr; // null: the format is not part of the build yet
    bool instrumentFormat = false;   // tried only when the import may take instrument files
    const char *format = "";
};

// The readers in the order the import tries them: WAV, XI, ITI, Wave64, CAF, AIFF, ITS, GUS patch, IFF, S3I, SBI,
// AU, FLAC, Opus, Vorbis, MP3 and whatever the system's media decoder takes. Content alone decides: a file is
// offered to each in turn whatever its name.
std::span<const SampleImportEntry> DefaultSampleImportReaders();

// ImportSampleFile as the reload of external samples wants it: no normalising, instrument files allowed. The
// application installs it as the load environment's sample importer.
bool ImportExternalSampleFile(CSoundFile &song, uint16_t slot, zik::FileCursor &file);
