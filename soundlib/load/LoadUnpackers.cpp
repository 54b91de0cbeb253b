/*
 * Supplies the container table and archive functions that ModuleLoadTables::Default bundles for an
 * ordinary load.
 */
#include "soundlib/load/LoadUnpackers.h"

#include "archive/Unarchiver.h"
#include "soundlib/unpackers/ContainerMMCMP.h"
#include "soundlib/unpackers/ContainerPP20.h"
#include "soundlib/unpackers/ContainerUMX.h"
#include "soundlib/unpackers/ContainerXPK.h"

#include <array>

namespace
{

// Row order is the order of trying; the number is the container type the song receives,
// independent of the row's position.
constexpr std::array<ContainerUnpackerEntry, kNumContainerUnpackers> kContainers{{
    {"XPK", 4, &UnpackXPK},
    {"PP20", 5, &UnpackPP20},
    {"MMCMP", 6, &UnpackMMCMP},
    {"UMX", 3, &UnpackUMX},
}};

} // namespace

std::span<const ContainerUnpackerEntry> ContainerUnpackerTable()
{
    return kContainers;
}

ArchiveAccess DefaultArchiveAccess()
{
    return {&CUnarchiver::Open, &CUnarchiver::ChooseEntryIn};
}
