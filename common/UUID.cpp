/*
 * Makes random version-4 UUIDs and converts them between the GUID layout, plain text and braced
 * text. Generate takes sixteen bytes from the kernel and falls back to MakeRandomV4, which builds
 * the fields from Draw48; both pass through MarkVersion4, whose fixed bits keep the result from
 * being nil. The text forms share FormatGroups for writing and Guid::FromText for reading. Data4
 * is held as one number with its first byte on top, and the conversions here keep to that order.
 */
#include "common/UUID.h"

#include "common/Random.h"
#include "common/StringUtils.h"

#include <cerrno>
#include <cstddef>

#include <sys/random.h>

namespace zik
{

namespace
{

// Leading hexadecimal digits of the text, as far as they go; 0 when there are none.
std::uint64_t ReadHexPrefix(const ustring &text)
{
    std::uint64_t value = 0;
    for (char16_t c : text)
    {
        unsigned digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            break;
        // Each digit moves the earlier ones up four bits, so 1f gives 1 and then 31; sixteen
        // digits fill the value.
        value = (value << 4) | digit;
    }
    return value;
}

void AppendHex(ustring &text, std::uint64_t value, int digits, bool upper)
{
    const char *alphabet = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    for (int i = digits - 1; i >= 0; --i)
        text.push_back(static_cast<char16_t>(alphabet[(value >> (4 * i)) & 0xF]));
}

ustring FormatGroups(const UUID &uuid, bool upper)
{
    ustring text;
    text.reserve(36);
    AppendHex(text, uuid.Data1, 8, upper);
    text.push_back(u'-');
    AppendHex(text, uuid.Data2, 4, upper);
    text.push_back(u'-');
    AppendHex(text, uuid.Data3, 4, upper);
    text.push_back(u'-');
    AppendHex(text, uuid.Data4 >> 48, 4, upper);
    text.push_back(u'-');
    // Twelve digits cover just the low 48 bits, so the two bytes written as the fourth group don't
    // appear again.
    AppendHex(text, uuid.Data4, 12, upper);
    return text;
}

UUID MarkVersion4(UUID uuid)
{
    // The top four bits become 4, the version, so the third text group starts with 4.
    uuid.Data3 = static_cast<std::uint16_t>((uuid.Data3 & 0x0FFF) | 0x4000);
    // The top two bits become binary 10, the variant, so the fourth text group starts with 8, 9, a
    // or b.
    uuid.Data4 = (uuid.Data4 & 0x3FFFFFFFFFFFFFFFull) | 0x8000000000000000ull;
    return uuid;
}

// The kernel's random source; false only where getrandom itself is unavailable or failing.
bool SystemRandomBytes(unsigned char *buffer, std::size_t size)
{
    std::size_t done = 0;
    while (done < size)
    {
        const ssize_t got = ::getrandom(buffer + done, size - done, 0);
        if (got < 0)
        {
            // A signal may interrupt the call before any byte has arrived; the loop then asks
            // again for what is still missing.
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

UUID FromBytes(const unsigned char (&b)[16])
{
    UUID uuid;
    // Shifts join the bytes with the first on top, whatever the machine's byte order.
    uuid.Data1 = (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
    uuid.Data2 = static_cast<std::uint16_t>((b[4] << 8) | b[5]);
    uuid.Data3 = static_cast<std::uint16_t>((b[6] << 8) | b[7]);
    for (int i = 8; i < 16; ++i)
        uuid.Data4 = (uuid.Data4 << 8) | b[i];
    return uuid;
}

// 48 significant bits per draw, like the shared engine's.
std::uint64_t Draw48()
{
    if (SharedRandomEngine *engine = GlobalRandomEngine())
        return engine->Next() & 0xFFFFFFFFFFFFull;
    static RandomDevice device;
    const std::uint64_t high = device.Next();
    const std::uint64_t low = device.Next();
    // Of high only the low 16 bits pass the mask, landing in bits 32 to 47.
    return ((high << 32) | low) & 0xFFFFFFFFFFFFull;
}

} // namespace

UUID UUID::FromGUID(const GUID &guid) noexcept
{
    UUID uuid;
    uuid.Data1 = guid.Data1;
    uuid.Data2 = guid.Data2;
    uuid.Data3 = guid.Data3;
    for (std::uint8_t byte : guid.Data4)
        uuid.Data4 = (uuid.Data4 << 8) | byte;
    return uuid;
}

GUID UUID::ToGUID() const noexcept
{
    GUID guid{Data1, Data2, Data3, {}};
    // Undoes FromGUID's packing: i = 0 shifts by 56 and takes the top byte, i = 7 shifts by 0 and
    // takes the lowest.
    for (int i = 0; i < 8; ++i)
        guid.Data4[i] = static_cast<std::uint8_t>(Data4 >> (56 - 8 * i));
    return guid;
}

namespace Guid
{

UUID Generate()
{
    unsigned char bytes[16];
    if (SystemRandomBytes(bytes, sizeof(bytes)))
    {
        const UUID uuid = MarkVersion4(FromBytes(bytes));
        if (!uuid.IsNil())
            return uuid;
    }
    return MakeRandomV4();
}

UUID GenerateLocal()
{
    return Generate();
}

UUID MakeRandomV4()
{
    UUID uuid;
    uuid.Data1 = static_cast<std::uint32_t>(Draw48());
    uuid.Data2 = static_cast<std::uint16_t>(Draw48());
    uuid.Data3 = static_cast<std::uint16_t>(Draw48());
    const std::uint64_t a = Draw48();
    const std::uint64_t b = Draw48();
    // The shift leaves the low 16 bits of a on top, and b has no bit above 47, so the two don't
    // overlap.
    uuid.Data4 = (a << 48) ^ b;
    return MarkVersion4(uuid);
}

ustring ToText(const UUID &uuid)
{
    return FormatGroups(uuid, false);
}

UUID FromText(const ustring &text)
{
    const std::vector<ustring> parts = Split(text, u"-");
    // Lengths are checked group by group, so that each number read below fits its field.
    if (parts.size() != 5 || parts[0].size() != 8 || parts[1].size() != 4 || parts[2].size() != 4 ||
        parts[3].size() != 4 || parts[4].size() != 12)
        return {};
    UUID uuid;
    uuid.Data1 = static_cast<std::uint32_t>(ReadHexPrefix(parts[0]));
    uuid.Data2 = static_cast<std::uint16_t>(ReadHexPrefix(parts[1]));
    uuid.Data3 = static_cast<std::uint16_t>(ReadHexPrefix(parts[2]));
    // The last two groups together make sixteen digits, exactly the 64 bits of Data4.
    uuid.Data4 = ReadHexPrefix(parts[3] + parts[4]);
    return uuid;
}

} // namespace Guid

ustring GuidToRegistryString(const GUID &guid)
{
    return u"{" + FormatGroups(UUID::FromGUID(guid), true) + u"}";
}

bool ParseGuidString(const ustring &text, GUID &guid)
{
    // Cleared first, so that each early return leaves a zeroed GUID.
    guid = GUID{};
    if (text.size() != 38 || text.front() != u'{' || text.back() != u'}')
        return false;
    // The opening brace is index 0, so eight digits stand at 1 to 8 and the first dash at 9.
    static constexpr std::size_t dashes[] = {9, 14, 19, 24};
    for (std::size_t i = 1; i < 37; ++i)
    {
        const char16_t c = text[i];
        const bool isDashPlace = i == dashes[0] || i == dashes[1] || i == dashes[2] || i == dashes[3];
        const bool isHex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (isDashPlace ? c != u'-' : !isHex)
            return false;
    }
    // By now the 36 characters inside the braces are known to be digits and dashes in their right
    // places, so FromText reads them in full.
    guid = Guid::FromText(text.substr(1, 36)).ToGUID();
    return true;
}

} // namespace zik
