#pragma once

// Moving tunings between the tuning dialog and files, without any window: recognising a file by its first bytes
// (single tunings and collections in the keyed and the old binary layouts, Scala scales by extension), adding
// what was read to the song's collection, and the file names of a collection's export. Files come from anywhere:
// every reader below checks its data, and the song's collection never grows beyond its limit.

#include "soundlib/model/Tuning.h"
#include "soundlib/model/TuningCollection.h"

#include "common/FilePath.h"
#include "common/Types.h"

#include <array>
#include <istream>
#include <memory>

namespace TuningFiles
{

// What one imported file gave.
struct ImportOutcome
{
    // A tuning appended to the song's collection, or null.
    Tuning *addedTuning = nullptr;
    // A collection to show read-only, with the name stored in it and the file it came from (both empty for a
    // ".tun" file holding a collection).
    std::unique_ptr<TuningCollection> collection;
    zik::ustring collectionName;
    zik::FilePath collectionPath;
    // The line this file adds to the collected report; empty when it was read.
    zik::ustring reportLine;
    // A ".tun" file held a collection: the text to show at once (as information when it held one tuning, which
    // was imported alone, else as a notification).
    zik::ustring notice;
    bool noticeIsInformation = false;
};

// True when the stream's first bytes are `signature`; the stream is rewound before and after.
bool StreamStartsWith(std::istream &stream, std::string_view signature);

// Reads one file's content. `fileName` is the name with extension (for the report), `baseName` without it (it
// names a Scala scale that names nothing), `path` the full path (recorded for a collection). A tuning goes into
// `songTunings` while it has room.
ImportOutcome ImportStream(std::istream &stream, const zik::FilePath &path, TuningCollection &songTunings,
                           const std::array<zik::ustring, 12> &noteNames);
// The same for a file on disk; a file that cannot be opened is reported as unrecognised.
ImportOutcome ImportFile(const zik::FilePath &path, TuningCollection &songTunings,
                         const std::array<zik::ustring, 12> &noteNames);

// The path proposed for exporting every tuning of a collection: its recorded path, its name (made fit for a file
// name) and the two placeholders, joined by " - ".
zik::ustring CollectionExportPattern(const zik::FilePath &collectionPath, const zik::ustring &collectionName);
// `pattern` with "%tuning_number%" as index + 1, zero-padded to the digits of `count`, and "%tuning_name%" as
// the name ("untitled" when empty); both made fit for a file name, so a tuning's name cannot lead elsewhere.
zik::FilePath ExportPath(const zik::ustring &pattern, std::size_t index, std::size_t count, const zik::ustring &name);

// Writes through a temporary file that then takes the name, so a failed export never destroys an old file.
bool ExportTuning(const Tuning &tuning, const zik::FilePath &path);
bool ExportScala(const Tuning &tuning, const zik::FilePath &path);
// Every tuning to its own file; true when all were written. An empty collection writes nothing.
bool ExportCollection(const TuningCollection &collection, const zik::ustring &pattern);

} // namespace TuningFiles
