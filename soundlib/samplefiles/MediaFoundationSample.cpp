// Whatever the system's media decoder understands, as a sample. The decoder is not part of this build yet: every
// file is left to the next reader.

#include "soundlib/Sndfile.h"

bool CSoundFile::ReadMediaFoundationSample(SAMPLEINDEX, zik::FileCursor &, bool)
{
    return false;
}
