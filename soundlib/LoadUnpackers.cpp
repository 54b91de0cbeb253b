#include "soundlib/LoadUnpackers.h"

#include "archive/Unarchiver.h"

#include <array>

namespace
{

// Each unpacker adds itself here when it joins the build.
constexpr std::array<ContainerUnpackerEntry, kNumContainerUnpackers> kContainers{{
    {"XPK", 4, nullptr},
    {"PP20", 5, nullptr},
    {"MMCMP", 6, nullptr},
    {"UMX", 3, nullptr},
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
