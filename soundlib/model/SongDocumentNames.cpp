/*
 * Keeps the installed lookup in an atomic pointer, so any thread can call it; with none installed,
 * the answer is empty.
 */
#include "soundlib/model/SongDocumentNames.h"

#include <atomic>

namespace
{
std::atomic<SongDocumentNamesLookup> g_Lookup{nullptr};
}

void SetSongDocumentNamesLookup(SongDocumentNamesLookup lookup)
{
    g_Lookup.store(lookup);
}

std::optional<SongDocumentNames> LookUpSongDocumentNames(const ISongDocument &document)
{
    const SongDocumentNamesLookup lookup = g_Lookup.load();
    return lookup != nullptr ? lookup(document) : std::nullopt;
}
