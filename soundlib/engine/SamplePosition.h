#pragma once

// A position (or step) inside sample data: signed 32.32 fixed point. The low 32 bits are the unsigned fraction,
// the high 32 bits the signed frame index. Adding two of them as 64-bit integers carries the fraction into the
// frame, which is what the mixer relies on. The voice record keeps the raw 64-bit value; this type gives it
// meaning where the arithmetic needs spelling out.

#include <compare>
#include <cstdint>

class SamplePosition
{
public:
    constexpr SamplePosition() = default;
    constexpr explicit SamplePosition(int64_t raw) : m_Value(raw) {}
    constexpr SamplePosition(int32_t integer, uint32_t fraction)
        : m_Value(static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(integer)) << 32) | fraction))
    {
    }

    // (a << 32) / b as a signed 64-bit division: 1 / 1 is a step of exactly one frame.
    static constexpr SamplePosition FromRatio(int32_t a, uint32_t b)
    {
        return SamplePosition{static_cast<int64_t>(static_cast<uint64_t>(int64_t(a)) << 32) / int64_t(b)};
    }

    constexpr int64_t Raw() const { return m_Value; }
    constexpr int32_t GetInt() const { return static_cast<int32_t>(static_cast<uint64_t>(m_Value) >> 32); }
    constexpr uint32_t GetUInt() const { return static_cast<uint32_t>(static_cast<uint64_t>(m_Value) >> 32); }
    constexpr uint32_t GetFract() const { return static_cast<uint32_t>(m_Value); }
    constexpr bool IsNegative() const { return m_Value < 0; }
    constexpr bool IsZero() const { return m_Value == 0; }

    constexpr void SetInt(int32_t integer) { *this = SamplePosition{integer, GetFract()}; }
    // Adds whole frames, keeping the fraction (wraps like the 64-bit sum it is).
    constexpr void AddInt(int64_t frames)
    {
        m_Value = static_cast<int64_t>(static_cast<uint64_t>(m_Value) + (static_cast<uint64_t>(frames) << 32));
    }
    constexpr SamplePosition Abs() const { return SamplePosition{m_Value < 0 ? -m_Value : m_Value}; }
    constexpr SamplePosition operator-() const { return SamplePosition{-m_Value}; }

    constexpr SamplePosition operator+(SamplePosition other) const
    {
        return SamplePosition{
            static_cast<int64_t>(static_cast<uint64_t>(m_Value) + static_cast<uint64_t>(other.m_Value))};
    }
    constexpr SamplePosition operator-(SamplePosition other) const
    {
        return SamplePosition{
            static_cast<int64_t>(static_cast<uint64_t>(m_Value) - static_cast<uint64_t>(other.m_Value))};
    }
    constexpr SamplePosition &operator+=(SamplePosition other) { return *this = *this + other; }
    constexpr SamplePosition &operator-=(SamplePosition other) { return *this = *this - other; }
    // Position after `count` steps of this increment (64-bit product, wrapping).
    constexpr SamplePosition operator*(int64_t count) const
    {
        return SamplePosition{static_cast<int64_t>(static_cast<uint64_t>(m_Value) * static_cast<uint64_t>(count))};
    }
    constexpr auto operator<=>(const SamplePosition &) const = default;

private:
    int64_t m_Value = 0;
};
