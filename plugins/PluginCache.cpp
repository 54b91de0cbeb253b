/*
 * Converts what is known about a plug-in library to and from the compact text and integer forms of
 * the cache. MakeKey joins both ids and a path checksum into 24 hex digits, from which ReadIds
 * recovers the ids. EncodeFlags and DecodeFlags share one bit layout and must change together.
 */
#include "plugins/PluginCache.h"

#include "common/Charset.h"
#include "common/NumberText.h"

#include <array>

namespace PluginCache
{
namespace
{

constexpr std::array<uint32_t, 256> MakeTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; i++)
    {
        uint32_t c = i;
        // Eight steps, one for each bit of the index, let CRC32 handle a whole byte with one
        // lookup.
        for (int k = 0; k < 8; k++)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

// Computed by the compiler: nothing to initialise at run time, so any thread may use it at once.
constexpr std::array<uint32_t, 256> kTable = MakeTable();
static_assert(kTable[1] == 0x77073096);

uint32_t ReadHex8(zik::ustring_view digits)
{
    uint32_t value = 0;
    for (const char16_t c : digits)
    {
        // The subtraction is unsigned, so characters below '0' wrap to large values and take the
        // second branch. 'A' gives 10, and 'a' gives 42, which the mask below also turns into 10.
        const uint32_t digit = static_cast<uint32_t>(c) - u'0' <= 9 ? static_cast<uint32_t>(c) - u'0'
                                                                    : static_cast<uint32_t>(c) - 55;
        value = (value << 4) | (digit & 0xF);
    }
    return value;
}

} // namespace

uint32_t CRC32(std::span<const uint8_t> data)
{
    // Empty input leaves this value unchanged, and the final complement makes it 0.
    uint32_t crc = 0xFFFFFFFF;
    for (const uint8_t byte : data)
        crc = kTable[(crc ^ byte) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

zik::ustring MakeKey(uint32_t id1, uint32_t id2, const zik::ustring &path)
{
    // The checksum covers the exact spelling of the path, so a change of case alone gives another
    // key.
    const std::string utf8 = zik::FromWide(zik::Charset::UTF8, path);
    const uint32_t crc = CRC32({reinterpret_cast<const uint8_t *>(utf8.data()), utf8.size()});
    const auto hex8 = zik::NumberFormat::HEX0(8);
    return zik::FormatInteger(id1, hex8) + zik::FormatInteger(id2, hex8) + zik::FormatInteger(crc, hex8);
}

void ReadIds(zik::ustring_view key, uint32_t &id1, uint32_t &id2)
{
    // An id whose digits are not all there reads as zero.
    id1 = key.size() >= 8 ? ReadHex8(key.substr(0, 8)) : 0;
    id2 = key.size() >= 16 ? ReadHex8(key.substr(8, 8)) : 0;
}

int32_t EncodeFlags(const PluginLibraryInfo &library)
{
    // The architecture's bits 3 to 7 land in bits 10 to 14: 64 is stored as 0x2000 and decodes to
    // 64 again.
    uint32_t flags = (library.isInstrument ? 1u : 0u) | (uint32_t(library.category & 0x7F) << 1) |
                     (library.useBridge ? 0x100u : 0u) | (library.shareBridgeInstance ? 0x200u : 0u) |
                     ((uint32_t(library.architecture) & 0xF8) << 7);
    return static_cast<int32_t>(flags);
}

void DecodeFlags(int32_t value, PluginLibraryInfo &library)
{
    const uint32_t flags = static_cast<uint32_t>(value);
    library.category = static_cast<uint8_t>((flags >> 1) & 0x7F);
    if (library.category >= NumCategories)
        library.category = CategoryUnknown;
    library.isInstrument = (flags & 1) != 0;
    // The instrument bit overrides whatever category was stored.
    if (library.isInstrument)
        library.category = CategorySynth;
    library.architecture = static_cast<PluginArchitecture>(static_cast<uint8_t>((flags >> 10) << 3));
    library.useBridge = (flags & 0x100) != 0;
    library.shareBridgeInstance = (flags & 0x200) != 0;
}

} // namespace PluginCache
