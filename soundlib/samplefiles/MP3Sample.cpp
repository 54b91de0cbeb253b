// MP3 samples decode through the separately shipped MP3 decoder component, which is not part of this build yet:
// every file is left to the next reader.

#include "soundlib/Sndfile.h"

bool CSoundFile::ReadMP3Sample(SAMPLEINDEX, zik::FileCursor &, bool, bool)
{
    return false;
}
