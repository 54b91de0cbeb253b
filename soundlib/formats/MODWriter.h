#pragma once

// Saving a song as a MOD file on disk: CSoundFile::SaveMOD by way of WriteFileReplacing, so that a failed save
// leaves the old file as it was. A failure is logged as an error.

#include <cstdint>

class CSoundFile;
namespace zik
{
class FilePath;
}

// The longest sample a MOD file holds, in (8-bit mono) frames: its header counts the length in 65535 words.
inline constexpr uint32_t MaxModSampleFrames = 131070;

bool SaveMODFile(const CSoundFile &song, const zik::FilePath &target);
