/*
 * Keeps one environment, built on first use; a scoped object saves a copy, overwrites it and
 * restores it when destroyed.
 */
#include "soundlib/load/LoadEnvironment.h"

LoadEnvironment &GetLoadEnvironment()
{
    static LoadEnvironment environment;
    return environment;
}

ScopedLoadEnvironment::ScopedLoadEnvironment(const LoadEnvironment &environment) : m_Saved(GetLoadEnvironment())
{
    GetLoadEnvironment() = environment;
}

ScopedLoadEnvironment::~ScopedLoadEnvironment()
{
    GetLoadEnvironment() = m_Saved;
}
