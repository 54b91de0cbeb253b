#pragma once

// What a song's document is called, for the copies between songs (model/CopyFromSong.cpp): a sample or an
// instrument copied from another open song is named after where it came from. The documents belong to the
// application, which installs the lookup; without one (tools, a song without a document) copies keep their names.

#include "common/Types.h"

#include <optional>

class ISongDocument;

struct SongDocumentNames
{
    zik::ustring fileName; // the file-name part of the document's path
    zik::ustring title;
};

using SongDocumentNamesLookup = std::optional<SongDocumentNames> (*)(const ISongDocument &document);

// Any thread may copy; the lookup is installed once and stays valid for the whole run.
void SetSongDocumentNamesLookup(SongDocumentNamesLookup lookup);
std::optional<SongDocumentNames> LookUpSongDocumentNames(const ISongDocument &document);
