/*
 * Walks a package's tables from a header of counts and offsets down to the payload bytes of chosen
 * objects. A caller probes first, which fills the header, then passes that header to the search,
 * since the offsets and the version that decides each layout come from it. The search loads the
 * names, resolves imports through them and compares each export's class with those imports.
 * Entries contain variable-length indices, so one misread field shifts all that follow.
 */
#include "soundlib/unpackers/UnrealPackage.h"

#include "common/Charset.h"

using zik::FileCursor;

namespace
{

// Reads one name table entry; A-Z lower-cased.
std::string ReadNameEntry(FileCursor &file, uint16_t version)
{
    if (version >= 64 && ReadCompactIndex(file) <= 0)
        return {};
    std::string name;
    file.ReadNullString(name);
    file.Advance(4); // flags
    return zik::LowerAscii(name);
}

// Skips n bytes, stopping at the end of the data.
void Skip(FileCursor &file, std::size_t n)
{
    file.Advance(n);
}

std::vector<std::string> ReadImportNames(FileCursor &file, const UMXFileHeader &header,
                                         const std::vector<std::string> &names)
{
    std::vector<std::string> imports;
    for (uint32_t i = 0; i < header.importCount && file.HasBytes(4); i++)
    {
        ReadCompactIndex(file); // class package
        ReadCompactIndex(file); // class name
        // Four fixed bytes from version 60 on, a compact index before that; passed over only to
        // reach the object name.
        if (header.packageVersion >= 60)
            Skip(file, 4);
        else
            ReadCompactIndex(file);
        const int32_t objectName = ReadCompactIndex(file);
        if (objectName >= 0 && static_cast<std::size_t>(objectName) < names.size())
            imports.push_back(names[objectName]);
    }
    return imports;
}

// The payload inside an object: the object header's size depends on the version.
FileCursor ReadObjectPayload(FileCursor object, uint16_t version)
{
    // The two tests add up: version 35 skips 8 + 16 = 24 bytes, version 50 skips 16, version 69
    // none. The cursor is a copy, so the caller's stays put.
    if (version < 40)
        Skip(object, 8);
    if (version < 60)
        Skip(object, 16);
    ReadCompactIndex(object); // end of the property list
    if (version >= 120)
    {
        ReadCompactIndex(object);
        Skip(object, 8);
    }
    else if (version >= 100)
    {
        Skip(object, 4);
        ReadCompactIndex(object);
        Skip(object, 4);
    }
    else
    {
        ReadCompactIndex(object);
        if (version >= 62)
            Skip(object, 4);
    }
    // A size of zero or less gives an empty payload; a negative one cast to size_t would become a
    // huge length.
    const int32_t size = ReadCompactIndex(object);
    return object.ReadChunk(size > 0 ? static_cast<std::size_t>(size) : 0);
}

} // namespace

bool UMXFileHeader::Read(FileCursor &file)
{
    if (!file.HasBytes(36))
        return false;
    magic = file.ReadUint32LE();
    packageVersion = file.ReadUint16LE();
    licenseeVersion = file.ReadUint16LE();
    flags = file.ReadUint32LE();
    nameCount = file.ReadUint32LE();
    nameOffset = file.ReadUint32LE();
    exportCount = file.ReadUint32LE();
    exportOffset = file.ReadUint32LE();
    importCount = file.ReadUint32LE();
    importOffset = file.ReadUint32LE();
    return true;
}

// The first byte holds the sign (0x80), a continuation bit (0x40) and six value bits; later bytes
// hold a continuation bit (0x80) and seven value bits, low bits first. 0x41 0x02 gives 1 + (2 <<
// 6) = 129, and 0xC1 0x02 gives -129. The shift takes the values 6, 13, 20 and 27, which limits a
// number to five bytes. Data that ends midway yields the part read so far.
int32_t ReadCompactIndex(FileCursor &file)
{
    if (!file.HasBytes(1))
        return 0;
    const uint8_t first = file.ReadUint8();
    uint32_t value = first & 0x3F;
    bool more = (first & 0x40) != 0;
    for (int shift = 6; more && shift <= 27; shift += 7)
    {
        if (!file.HasBytes(1))
            break;
        const uint8_t b = file.ReadUint8();
        value |= uint32_t(b & 0x7F) << shift;
        more = (b & 0x80) != 0;
    }
    // Modular: a five-byte index can exceed 31 bits.
    return static_cast<int32_t>((first & 0x80) ? 0u - value : value);
}

std::vector<std::string> ReadPackageNames(FileCursor &file, const UMXFileHeader &header)
{
    std::vector<std::string> names;
    if (!file.Seek(header.nameOffset))
        return names;
    for (uint32_t i = 0; i < header.nameCount && file.HasBytes(4); i++)
        names.push_back(ReadNameEntry(file, header.packageVersion));
    return names;
}

bool PackageHasName(FileCursor &file, const UMXFileHeader &header, std::string_view name)
{
    const std::size_t oldPos = file.Tell();
    bool found = false;
    if (file.Seek(header.nameOffset))
    {
        for (uint32_t i = 0; i < header.nameCount && file.HasBytes(4) && !found; i++)
            found = ReadNameEntry(file, header.packageVersion) == name;
    }
    file.Seek(oldPos);
    return found;
}

UMXExportEntry ReadExportEntry(FileCursor &file, uint16_t packageVersion)
{
    UMXExportEntry entry;
    entry.classIndex = ReadCompactIndex(file);
    ReadCompactIndex(file); // super
    if (packageVersion >= 60)
        Skip(file, 4);
    entry.objectName = ReadCompactIndex(file);
    Skip(file, 4); // object flags
    entry.serialSize = ReadCompactIndex(file);
    // The offset field is present only for a positive size; reading it otherwise would eat the
    // first bytes of the next entry.
    if (entry.serialSize > 0)
        entry.serialOffset = ReadCompactIndex(file);
    return entry;
}

bool ProbeUnrealPackage(FileCursor &file, UMXFileHeader &header, std::string_view className)
{
    file.SeekToStart();
    return header.Read(file) && header.IsValid() && PackageHasName(file, header, className);
}

// True does not mean that anything was found: if the name table lies beyond the file, names stays
// empty, no import is listed and no object is added.
bool FindUnrealObjects(FileCursor &file, const UMXFileHeader &header, std::string_view className,
                       std::vector<UMXObject> &objects)
{
    const std::vector<std::string> names = ReadPackageNames(file, header);
    if (!file.Seek(header.importOffset))
        return false;
    const std::vector<std::string> imports = ReadImportNames(file, header, names);
    if (!file.Seek(header.exportOffset))
        return false;
    for (uint32_t i = 0; i < header.exportCount && file.HasBytes(4); i++)
    {
        const UMXExportEntry entry = ReadExportEntry(file, header.packageVersion);
        if (entry.serialSize <= 0 || entry.classIndex >= 0)
            continue;
        // Import references count down from -1: class index -1 gives 0, -3 gives 2.
        const uint64_t import = static_cast<uint64_t>(-(static_cast<int64_t>(entry.classIndex) + 1));
        if (import >= imports.size() || imports[import] != className || entry.serialOffset < 0)
            continue;
        const FileCursor object =
            file.GetChunkAt(static_cast<std::size_t>(entry.serialOffset), static_cast<std::size_t>(entry.serialSize));
        UMXObject found;
        if (entry.objectName >= 0 && static_cast<std::size_t>(entry.objectName) < names.size())
            found.name = names[entry.objectName];
        found.payload = ReadObjectPayload(object, header.packageVersion);
        objects.push_back(std::move(found));
    }
    return true;
}
