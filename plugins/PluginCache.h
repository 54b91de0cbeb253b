#pragma once

// The plug-in cache, section [PluginCache] of "plugin.cache": what examining a library file once taught us, so
// that its foreign code is not run again at every start. For a library with path P:
//   P = K, where K is hex8(id 1) + hex8(id 2) + hex8(CRC-32 of P in UTF-8), upper-case digits;
//   K.Vendor = the vendor name;
//   K.Flags = bit 0 instrument, bits 1..7 category, bit 8 use bridge, bit 9 share bridge, bits 10..14 the
//             architecture code / 8.
// A value shorter than 16 characters counts as no entry. The file may have been edited by hand: every value
// read back is only ever narrowed to its field.

#include "common/Types.h"
#include "plugins/PluginLibraryInfo.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace PluginCache
{

inline constexpr char16_t kSection[] = u"PluginCache";
inline constexpr std::size_t kMinKeyLength = 16;

// IEEE 802.3 CRC-32 (reflected 0xEDB88320, initial value and final complement 0xFFFFFFFF), as zlib's.
uint32_t CRC32(std::span<const uint8_t> data);

zik::ustring MakeKey(uint32_t id1, uint32_t id2, const zik::ustring &path);
// The two ids of a key of at least 16 characters: each character gives (c - '0') when that is at most 9,
// else (c - 55), modulo 16.
void ReadIds(zik::ustring_view key, uint32_t &id1, uint32_t &id2);

int32_t EncodeFlags(const PluginLibraryInfo &library);
void DecodeFlags(int32_t flags, PluginLibraryInfo &library);

} // namespace PluginCache
