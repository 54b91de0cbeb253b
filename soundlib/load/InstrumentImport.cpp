#include "soundlib/Sndfile.h"

// Instrument files (ITI, XI, PAT, SFZ, sound banks) come with the sample and instrument file formats. Until a
// reader of such a format is part of the build nothing can be imported, and the caller reports the file.
bool CSoundFile::ImportInstrumentFile(INSTRUMENTINDEX, zik::FileCursor &)
{
    return false;
}
