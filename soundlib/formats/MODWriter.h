#pragma once

// Saving a song as a MOD file on disk: CSoundFile::SaveMOD by way of WriteFileReplacing, so that a failed save
// leaves the old file as it was. A failure is logged as an error.

class CSoundFile;
namespace zik
{
class FilePath;
}

bool SaveMODFile(const CSoundFile &song, const zik::FilePath &target);
