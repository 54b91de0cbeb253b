#pragma once

// 128-bit identifiers: installation ids, temporary file names, shared-memory names of the plug-in bridge,
// and the class ids that plug-in interfaces are keyed by.
//
// Every UUID we create is a random version-4 UUID drawn from the system's random source; none carries a
// time stamp or a hardware address, so nothing that leaves the machine can be traced back to it.

#include "common/Types.h"

#include <cstdint>

namespace zik
{

// The binary layout of a class id as plug-in interfaces and stored records carry it.
struct GUID
{
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];

    friend bool operator==(const GUID &, const GUID &) = default;
};

struct UUID
{
    std::uint32_t Data1 = 0;
    std::uint16_t Data2 = 0;
    std::uint16_t Data3 = 0;
    std::uint64_t Data4 = 0; // the final eight bytes as one big-endian number

    constexpr bool IsNil() const noexcept { return Data1 == 0 && Data2 == 0 && Data3 == 0 && Data4 == 0; }
    friend bool operator==(const UUID &, const UUID &) = default;

    static UUID FromGUID(const GUID &guid) noexcept;
    GUID ToGUID() const noexcept;
};

namespace Guid
{

// A new random UUID, never nil.
UUID Generate();
// Kept apart for callers that only need an id unique on this machine; it is the same random UUID.
UUID GenerateLocal();
// A version-4 UUID from the shared random engine (or, before it exists, from a random device of its own).
UUID MakeRandomV4();

// 8-4-4-4-12 lower-case hexadecimal digits, no braces.
ustring ToText(const UUID &uuid);
// The form ToText writes (either case); anything else gives the nil UUID.
UUID FromText(const ustring &text);

} // namespace Guid

// The braced upper-case form in which class ids are stored in settings: {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.
ustring GuidToRegistryString(const GUID &guid);
// Reads the braced form (either case); false, with the GUID zeroed, for anything else.
bool ParseGuidString(const ustring &text, GUID &guid);

} // namespace zik
