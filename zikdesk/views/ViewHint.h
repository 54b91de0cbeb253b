#pragma once

// The update hint as the views and panes receive it. The document owns the type; until its header is there, a
// stand-in with the same 32-bit layout lets the views build.

#if __has_include("zikdesk/doc/UpdateHint.h")
#include "zikdesk/doc/UpdateHint.h"
#else
#include <cstdint>

class UpdateHint
{
public:
    constexpr UpdateHint() = default;
    explicit constexpr UpdateHint(std::uint32_t raw) : m_Raw(raw) {}
    constexpr std::uint32_t Raw() const { return m_Raw; }

private:
    std::uint32_t m_Raw = 0;
};
#endif

namespace ViewHints
{
// The general kind "module type": the song changed shape (conversion, cleanup, channel count).
inline constexpr std::uint32_t ModType = 0x01;

inline bool HasModType(const UpdateHint &hint)
{
    return (hint.Raw() & ModType) != 0;
}
} // namespace ViewHints
