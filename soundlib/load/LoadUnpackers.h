#pragma once

// Where the load entry looks before it offers a file to the module readers: the archive layer, then the
// single-file containers in the order XPK, PowerPacker, MMCMP, Unreal package. Entries whose code is not part
// of the build yet hold null and are skipped. ModuleLoadTables bundles these with the reader table, so that a
// load can also be run over tables of its own (the tests do).

#include "soundlib/load/ContainerItem.h"
#include "soundlib/load/ModuleReaders.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

class IArchive;

struct ArchiveAccess
{
    // Builds the unarchiver over the file; the result is used only when it says IsArchive.
    std::unique_ptr<IArchive> (*open)(const zik::FileCursor &file) = nullptr;
    // CUnarchiver::FindBestFile on what open returned: the member to load, or -1.
    int (*findBestFile)(const IArchive &archive, const std::vector<std::string> &extensions) = nullptr;
};

struct ContainerUnpackerEntry
{
    const char *format;
    uint32_t containerType;   // what the song's container type becomes when the container is used
    ContainerUnpacker unpack; // null while the container has no unpacker
};

inline constexpr std::size_t kNumContainerUnpackers = 4;

std::span<const ContainerUnpackerEntry> ContainerUnpackerTable();
ArchiveAccess DefaultArchiveAccess();

struct ModuleLoadTables
{
    std::span<const ModuleReaderEntry> readers;
    ArchiveAccess archives;
    std::span<const ContainerUnpackerEntry> containers;

    // What every ordinary load uses.
    static ModuleLoadTables Default()
    {
        return {ModuleReaderTable(), DefaultArchiveAccess(), ContainerUnpackerTable()};
    }
};
