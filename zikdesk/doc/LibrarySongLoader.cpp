/*
 * Holds the single loader pointer that Install replaces and Current returns, without owning it.
 */
#include "zikdesk/doc/LibrarySongLoader.h"

namespace
{
ILibrarySongLoader *g_Loader = nullptr;
}

ILibrarySongLoader *ILibrarySongLoader::Current()
{
    return g_Loader;
}

void ILibrarySongLoader::Install(ILibrarySongLoader *loader)
{
    g_Loader = loader;
}
