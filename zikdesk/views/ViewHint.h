#pragma once

// How the views and panes read the document's update hints.

#include "zikdesk/doc/UpdateHint.h"

namespace ViewHints
{
// The general kind "module type": the song changed shape (conversion, cleanup, channel count).
inline bool HasModType(const UpdateHint &hint)
{
    return (hint.Raw() & UpdateHint::ModType) != 0;
}
} // namespace ViewHints
