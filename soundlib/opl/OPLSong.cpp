#include "soundlib/Sndfile.h"

void CSoundFile::CreateOPL()
{
    if (m_OPL == nullptr)
    {
        m_OPL = std::make_unique<OPL>(m_MixerSettings.mixRate);
    }
}
