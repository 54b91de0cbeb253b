#pragma once

// The module readers in the order the load entry tries them. Formats with strong magic numbers come first, the
// weakly identified ones (MOD, 669, the 15-sample Soundtracker) last; the 15-sample Soundtracker, which has no
// magic at all, at the very end. An entry whose reader is not part of the build yet holds null and is skipped.
//
// A reader is a member of CSoundFile; its table entry names it through CallModuleReader:
//   {"XM", &CallModuleReader<&CSoundFile::ReadXM>},

#include "soundlib/load/LoadFlags.h"

#include <cstddef>
#include <span>

class CSoundFile;
namespace zik
{
class FileCursor;
}

// Takes a cursor at the start of the data. With LoadFlags::ProbeOnly it only checks the header; otherwise it
// initialises the song for its type and fills it as far as the flags ask. False for data that is not its
// format or is broken (the song may then be in any state; the next reader initialises it again).
using ModuleReader = bool (*)(CSoundFile &song, zik::FileCursor &file, LoadFlags flags);

template <bool (CSoundFile::*Read)(zik::FileCursor &, LoadFlags)>
bool CallModuleReader(CSoundFile &song, zik::FileCursor &file, LoadFlags flags)
{
    return (song.*Read)(file, flags);
}

struct ModuleReaderEntry
{
    const char *format;
    ModuleReader read; // null while the format has no reader
};

inline constexpr std::size_t kNumModuleReaders = 41;

std::span<const ModuleReaderEntry> ModuleReaderTable();
