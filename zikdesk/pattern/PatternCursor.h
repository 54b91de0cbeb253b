#pragma once

// A position in a pattern packed into 32 bits, and a normalised rectangle of two of them.
//
// Row in bits 16-31, channel in bits 3-15, column kind in bits 0-2. The low half (channel * 8 + column) orders the
// columns of a row from left to right, so "left of" is a plain comparison of low halves.

#include <algorithm>
#include <cstdint>

struct PatternCursor
{
    enum Column : std::uint32_t
    {
        NoteColumn = 0,
        InstrColumn = 1,
        VolumeColumn = 2,
        EffectColumn = 3,
        ParamColumn = 4,
        LastColumn = ParamColumn,
    };

    std::uint32_t value = 0;

    constexpr PatternCursor() = default;
    constexpr explicit PatternCursor(std::uint32_t packed) : value(packed) {}
    constexpr PatternCursor(std::uint32_t row, std::uint32_t channel, std::uint32_t column = 0)
        : value((row << 16) | ((channel & 0x1FFF) << 3) | (column & 7))
    {
    }

    constexpr std::uint32_t GetRow() const { return value >> 16; }
    constexpr std::uint32_t GetChannel() const { return (value >> 3) & 0x1FFF; }
    constexpr std::uint32_t GetColumn() const { return value & 7; }
    // Channel and column: the left-to-right order inside a row.
    constexpr std::uint32_t GetLow() const { return value & 0xFFFF; }

    constexpr void SetRow(std::uint32_t row) { value = (row << 16) | (value & 0xFFFF); }
    constexpr void SetChannel(std::uint32_t channel) { value = (value & ~0xFFF8u) | ((channel & 0x1FFF) << 3); }
    constexpr void SetColumn(std::uint32_t column) { value = (value & ~7u) | (column & 7); }

    constexpr bool operator==(const PatternCursor &) const = default;

    // Clamped to a pattern: a channel at or beyond the count becomes the last channel on its parameter column, a
    // column beyond the parameter becomes the parameter, a row beyond the last becomes the last.
    constexpr PatternCursor Clamped(std::uint32_t rows, std::uint32_t channels) const
    {
        PatternCursor c = *this;
        if (channels > 0 && c.GetChannel() >= channels)
        {
            c.SetChannel(channels - 1);
            c.SetColumn(LastColumn);
        }
        else if (c.GetColumn() > LastColumn)
        {
            c.SetColumn(LastColumn);
        }
        if (rows > 0 && c.GetRow() >= rows)
            c.SetRow(rows - 1);
        return c;
    }
};

struct PatternRect
{
    PatternCursor upperLeft, lowerRight;

    constexpr PatternRect() = default;
    // Normalised: the smaller row and low half above-left, the larger ones below-right.
    constexpr PatternRect(PatternCursor a, PatternCursor b)
        : upperLeft((std::min(a.GetRow(), b.GetRow()) << 16) | std::min(a.GetLow(), b.GetLow())),
          lowerRight((std::max(a.GetRow(), b.GetRow()) << 16) | std::max(a.GetLow(), b.GetLow()))
    {
    }

    constexpr std::uint32_t GetStartRow() const { return upperLeft.GetRow(); }
    constexpr std::uint32_t GetEndRow() const { return lowerRight.GetRow(); }
    constexpr std::uint32_t GetStartChannel() const { return upperLeft.GetChannel(); }
    constexpr std::uint32_t GetEndChannel() const { return lowerRight.GetChannel(); }
    constexpr std::uint32_t GetStartColumn() const { return upperLeft.GetColumn(); }
    constexpr std::uint32_t GetEndColumn() const { return lowerRight.GetColumn(); }
    constexpr std::uint32_t GetNumRows() const { return GetEndRow() - GetStartRow() + 1; }
    constexpr std::uint32_t GetNumChannels() const { return GetEndChannel() - GetStartChannel() + 1; }

    constexpr bool Contains(PatternCursor p) const
    {
        return upperLeft.GetLow() <= p.GetLow() && p.GetLow() <= lowerRight.GetLow() &&
               upperLeft.GetRow() <= p.GetRow() && p.GetRow() <= lowerRight.GetRow();
    }
    constexpr bool ContainsChannelColumn(std::uint32_t channel, std::uint32_t column) const
    {
        const std::uint32_t low = channel * 8 + column;
        return upperLeft.GetLow() <= low && low <= lowerRight.GetLow();
    }

    constexpr bool operator==(const PatternRect &) const = default;
};

inline constexpr PatternRect MakeSelectionRect(PatternCursor a, PatternCursor b)
{
    return PatternRect(a, b);
}

inline constexpr PatternCursor ClampCursor(PatternCursor c, std::uint32_t rows, std::uint32_t channels)
{
    return c.Clamped(rows, channels);
}
