#pragma once

// The saved window layout of a song: its document windows and the screen places of its plug-in editors, as the
// binary blob kept (in hexadecimal) in "SongSettings.ini". Positions are stored as fractions of the size they were
// measured against (x 2^30), so a layout survives a change of screen size.
//
// Records follow each other until the data ends; integers are little-endian 32-bit, varints the support library's
// (7 bits a byte, most significant group first).
//   window:  u8 0, u8 state (1 maximised, 2 minimised), i32 left, top, width, height, varint length, pane data
//            pane data: varint 0, varint page, and for the pattern, sample and instrument pages a varint item
//   editor:  u8 1, u8 0, varint slot, i32 x, i32 y
// The reader trusts nothing: it stops at a truncated record or an over-long varint, keeps at most kMaxFrames
// windows and steps over unknown tags byte by byte.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace WindowLayout
{

inline constexpr std::size_t kMaxFrames = 32;
inline constexpr std::uint32_t kMaxPluginSlots = 250;
// An editor position that was never set.
inline constexpr std::int32_t kUnsetPosition = INT32_MIN;

// Pane host pages.
enum Page : std::uint32_t
{
    PageGeneral = 0,
    PagePatterns = 1,
    PageSamples = 2,
    PageInstruments = 3,
    PageComments = 4,
    PageNone = 5,
};

struct FrameRecord
{
    std::uint8_t state = 0; // 1 maximised, 2 minimised, 0 otherwise
    // The normal rectangle, in stored units.
    std::int32_t left = 0, top = 0, width = 0, height = 0;
    // What the pane data said; empty when it was not readable or did not start with 0.
    std::optional<std::uint32_t> page;
    // The pattern pane's order, or the sample or instrument shown; only for the pages that have one.
    std::optional<std::uint16_t> item;

    bool operator==(const FrameRecord &) const = default;
};

struct PluginRecord
{
    std::uint32_t slot = 0;
    std::int32_t x = 0, y = 0; // stored units

    bool operator==(const PluginRecord &) const = default;
};

struct Layout
{
    std::vector<FrameRecord> frames;
    std::vector<PluginRecord> plugins;

    bool operator==(const Layout &) const = default;
};

// value x 2^30 / size, rounded, saturated to 32 bits; 0 for an empty size.
std::int32_t ToStored(std::int32_t value, std::int32_t size);
// stored x size / 2^30, rounded and saturated to 32 bits.
std::int32_t FromStored(std::int32_t stored, std::int32_t size);

std::vector<std::uint8_t> Encode(const Layout &layout);
Layout Decode(std::span<const std::uint8_t> data);

// Two upper-case hexadecimal digits per byte. Decoding stops at the first pair that is not hexadecimal.
std::string ToHex(std::span<const std::uint8_t> data);
std::vector<std::uint8_t> FromHex(std::string_view text);

} // namespace WindowLayout
