#include "zikdesk/views/TreeDragRecord.h"

namespace
{

std::function<const SoundBank *(std::uint32_t)> &Lookup()
{
    static std::function<const SoundBank *(std::uint32_t)> lookup;
    return lookup;
}

} // namespace

void TreeDragBanks::SetLookup(std::function<const SoundBank *(std::uint32_t index)> lookup)
{
    Lookup() = std::move(lookup);
}

const SoundBank *TreeDragBanks::Find(std::uint32_t index)
{
    return Lookup() ? Lookup()(index) : nullptr;
}
