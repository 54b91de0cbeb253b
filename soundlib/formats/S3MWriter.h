#pragma once

// Saving a song as an S3M file on disk: CSoundFile::SaveS3M by way of WriteFileReplacing, so that a failed save
// leaves the old file as it was. A failure is logged as an error.

class CSoundFile;
namespace zik
{
class FilePath;
}

bool SaveS3MFile(const CSoundFile &song, const zik::FilePath &target);
