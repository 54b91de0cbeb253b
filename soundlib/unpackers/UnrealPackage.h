#pragma once

// Unreal engine packages: the header, compact indices, the name, import and export
// tables, and the walk that finds the exported objects of one class. Music packages
// (umx) and sound packages (uax) both read through these.

#include "common/FileCursor.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct UMXFileHeader
{
    static constexpr uint32_t Magic = 0x9E2A83C1;

    uint32_t magic = 0;
    uint16_t packageVersion = 0;
    uint16_t licenseeVersion = 0;
    uint32_t flags = 0;
    uint32_t nameCount = 0;
    uint32_t nameOffset = 0;
    uint32_t exportCount = 0;
    uint32_t exportOffset = 0;
    uint32_t importCount = 0;
    uint32_t importOffset = 0;

    // Reads the 36 bytes at the cursor; false when they are not there.
    bool Read(zik::FileCursor &file);
    bool IsValid() const { return magic == Magic && nameCount != 0 && exportCount != 0 && importCount != 0; }
};

struct UMXExportEntry
{
    int32_t classIndex = 0; // below 0: import -classIndex - 1
    int32_t objectName = 0;
    int32_t serialSize = 0;
    int32_t serialOffset = 0;
};

// A found object: its name (lower-cased, empty for a bad index) and its payload.
struct UMXObject
{
    std::string name;
    zik::FileCursor payload;
};

// A signed number of 1 to 5 bytes; 0 when no byte is left.
int32_t ReadCompactIndex(zik::FileCursor &file);

// The name table with A-Z lower-cased; empty when the table lies beyond the file.
std::vector<std::string> ReadPackageNames(zik::FileCursor &file, const UMXFileHeader &header);

// Whether the name table holds the name (lower-case); the cursor does not move.
bool PackageHasName(zik::FileCursor &file, const UMXFileHeader &header, std::string_view name);

UMXExportEntry ReadExportEntry(zik::FileCursor &file, uint16_t packageVersion);

// The header at offset 0 is a valid package naming the class (lower-case).
bool ProbeUnrealPackage(zik::FileCursor &file, UMXFileHeader &header, std::string_view className);

// After a successful probe: every exported object of the class, in export order.
// False when the import or export table lies beyond the file.
bool FindUnrealObjects(zik::FileCursor &file, const UMXFileHeader &header, std::string_view className,
                       std::vector<UMXObject> &objects);
