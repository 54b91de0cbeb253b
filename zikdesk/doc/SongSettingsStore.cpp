#include "zikdesk/doc/SongSettingsStore.h"

namespace
{
// GUI thread only: installed and read where documents are saved and opened.
SongSettingsStore g_Store;
} // namespace

const SongSettingsStore &SongSettingsStore::Current()
{
    return g_Store;
}

void SongSettingsStore::Install(const SongSettingsStore &store)
{
    g_Store = store;
}
