/*
 * Turns the "music" objects of an Unreal package into items, leaving the parsing to the package
 * helpers; a probe stops after the header check.
 */
#include "soundlib/unpackers/ContainerUMX.h"

#include "common/Charset.h"
#include "soundlib/unpackers/UnrealPackage.h"

using zik::FileCursor;

bool UnpackUMX(std::vector<ContainerItem> &items, FileCursor &file, bool unpack)
{
    items.clear();
    UMXFileHeader header;
    if (!ProbeUnrealPackage(file, header, "music"))
        return false;
    if (!unpack)
        return true;

    std::vector<UMXObject> objects;
    if (!FindUnrealObjects(file, header, "music", objects))
        return false;
    for (UMXObject &object : objects)
    {
        ContainerItem &item = items.emplace_back();
        item.name = zik::ToWide(zik::Charset::ISO8859_1, object.name);
        item.file = std::move(object.payload);
    }
    // A package that yields no object fails here, although a probe alone accepts it.
    return !items.empty();
}
