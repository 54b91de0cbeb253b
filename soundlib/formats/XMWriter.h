#pragma once

// Saving a song as an XM file on disk: CSoundFile::SaveXM by way of WriteFileReplacing, so that a failed save
// leaves the old file as it was. A failure is logged as an error.

class CSoundFile;
namespace zik
{
class FilePath;
}

// The song is not const: running plug-ins first hand their current parameters to their slots.
bool SaveXMFile(CSoundFile &song, const zik::FilePath &target, bool compatibilityExport = false);
