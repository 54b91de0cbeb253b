#include "soundlib/model/AudioCriticalSection.h"

GlobalMutex &GlobalMutex::Instance()
{
    static GlobalMutex instance;
    return instance;
}

bool GlobalMutex::IsLockedByCurrentThread()
{
    if (!m_Mutex.try_lock())
    {
        return false;
    }
    const bool locked = m_LockCount > 0;
    m_Mutex.unlock();
    return locked;
}

AudioCriticalSection::AudioCriticalSection(GlobalMutex &mutex) : m_Mutex(mutex)
{
    m_Mutex.m_Mutex.lock();
    m_Mutex.m_LockCount++;
    m_Owns = true;
}

void AudioCriticalSection::Release()
{
    if (!m_Owns)
    {
        return;
    }
    m_Owns = false;
    m_Mutex.m_LockCount--;
    m_Mutex.m_Mutex.unlock();
}
