/*
 * Classifies effect and volume column commands by what they act on, through two tables indexed by
 * the command's stored number. Both lookups check the index first, so a number beyond the enum
 * reads as Other instead of reaching past the table.
 */
#include "soundlib/model/EffectCommand.h"

namespace
{
using K = EffectKind;

// Entries follow the enum order. If the count grows without a new entry here, the missing last one
// is zero, which is Other.
constexpr EffectKind kEffectKinds[kEffectCommandCount] = {
    K::Other,   K::Other, K::Pitch,   K::Pitch,  K::Pitch,  K::Pitch,  K::Volume, K::Volume, K::Volume,
    K::Panning, K::Other, K::Volume,  K::Global, K::Volume, K::Global, K::Other,  K::Global, K::Global,
    K::Other,   K::Other, K::Other,   K::Volume, K::Volume, K::Global, K::Global, K::Other,  K::Pitch,
    K::Panning, K::Pitch, K::Panning, K::Other,  K::Other,  K::Other,  K::Other,  K::Other,  K::Pitch,
    K::Pitch,   K::Pitch, K::Pitch,   K::Other,  K::Other,  K::Other,  K::Other,
};

constexpr EffectKind kVolumeKinds[kVolumeCommandCount] = {
    K::Other, K::Volume,  K::Panning, K::Volume, K::Volume, K::Volume, K::Volume, K::Pitch,
    K::Pitch, K::Panning, K::Panning, K::Pitch,  K::Pitch,  K::Pitch,  K::Other,  K::Other,
};
} // namespace

EffectKind GetEffectKind(EffectCommand command)
{
    const auto index = static_cast<unsigned>(command);
    return index < kEffectCommandCount ? kEffectKinds[index] : EffectKind::Other;
}

EffectKind GetVolumeCommandKind(VolumeCommand command)
{
    const auto index = static_cast<unsigned>(command);
    return index < kVolumeCommandCount ? kVolumeKinds[index] : EffectKind::Other;
}
