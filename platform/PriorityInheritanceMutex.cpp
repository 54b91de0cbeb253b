/*
 * Wraps a recursive pthread mutex, asks for priority inheritance at construction and turns pthread
 * error codes into std::system_error.
 */
#include "platform/PriorityInheritanceMutex.h"

#include <cerrno>
#include <system_error>

namespace zik
{

PriorityInheritanceMutex::PriorityInheritanceMutex()
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    m_InheritsPriority = pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT) == 0;
    int result = pthread_mutex_init(&m_Mutex, &attributes);
    // The protocol can be accepted as an attribute and refused only at initialisation, so
    // m_InheritsPriority stays true only when both calls succeeded.
    if(result != 0 && m_InheritsPriority)
    {
        // Without priority inheritance the mutex still works, only less kindly to the audio thread.
        m_InheritsPriority = false;
        pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_NONE);
        result = pthread_mutex_init(&m_Mutex, &attributes);
    }
    pthread_mutexattr_destroy(&attributes);
    if(result != 0)
        throw std::system_error(result, std::generic_category(), "Cannot create the audio mutex");
}

PriorityInheritanceMutex::~PriorityInheritanceMutex()
{
    // No thread may hold the mutex by now; destroying a locked one is undefined.
    pthread_mutex_destroy(&m_Mutex);
}

void PriorityInheritanceMutex::lock()
{
    if(const int result = pthread_mutex_lock(&m_Mutex); result != 0)
        throw std::system_error(result, std::generic_category(), "Cannot lock the audio mutex");
}

void PriorityInheritanceMutex::unlock()
{
    // A recursive mutex counts its locks: two lock calls need two unlock calls, and a thread that
    // does not own it gets EPERM, thrown here.
    if(const int result = pthread_mutex_unlock(&m_Mutex); result != 0)
        throw std::system_error(result, std::generic_category(), "Cannot unlock the audio mutex");
}

bool PriorityInheritanceMutex::try_lock()
{
    const int result = pthread_mutex_trylock(&m_Mutex);
    // The owning thread succeeds here too and has one more level to unlock.
    if(result == 0)
        return true;
    if(result == EBUSY)
        return false;
    throw std::system_error(result, std::generic_category(), "Cannot lock the audio mutex");
}

}  // namespace zik
