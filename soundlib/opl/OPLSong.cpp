#include "soundlib/Sndfile.h"

#include "soundlib/model/AudioCriticalSection.h"

void CSoundFile::CreateOPL()
{
    if (m_OPL == nullptr)
    {
        // Built aside and swapped in under the audio lock: a song that plays reads the pointer while it renders.
        auto opl = std::make_unique<OPL>(m_MixerSettings.mixRate);
        AudioCriticalSection lock;
        m_OPL = std::move(opl);
    }
}
