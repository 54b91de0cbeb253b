#include "soundlib/Sndfile.h"

// Rows advance before the effect engine is linked in: this weak definition gives way to the engine's own.
__attribute__((weak)) bool CSoundFile::RunTickEffects()
{
    return true;
}
