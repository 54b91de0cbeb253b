/*
 * Converts audio samples between a driver's channel buffers and the application's interleaved
 * ones. A public call passes the runtime sample type to VisitLayout, which picks a compile-time
 * layout and runs one loop, FromASIO or ToASIO, over the whole buffer. Each layout reads and
 * writes a single sample: integer layouts speak in 32-bit pivots, float layouts in plain values.
 * The small App and Float helpers join that to the application's format, going through the pivot
 * unless both sides are float. Nothing is shared between calls, and buffer sizes are the caller's
 * duty.
 */
#include "asio/ASIOSampleConvert.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace ASIO::Modern::v2_3_3
{
namespace
{

namespace T = Core::v2_3_3::SampleType;

template <typename F>
std::int32_t PivotFromFloatT(F value) noexcept
{
    // Multiplying by a power of two changes only the exponent, so no precision is lost; an
    // overflow becomes infinity and is caught below.
    const F scaled = value * F(2147483648.0);
    // The bound is 2^63 because the cast to a 64-bit integer is undefined beyond it.
    if (!(std::fabs(scaled) < F(9223372036854775808.0))) // NaN and infinities fail the comparison too
        return 0;
    // Truncate, then round the remaining fraction half away from zero. Both steps are exact: a value large
    // enough to lose bits in the conversion has no fraction left.
    std::int64_t whole = static_cast<std::int64_t>(scaled);
    // A scaled value of 2.5 gives whole 2 and fraction 0.5, so 3; -2.5 gives -2 and -0.5, so -3.
    const F fraction = scaled - static_cast<F>(whole);
    if (fraction >= F(0.5))
        whole++;
    else if (fraction <= F(-0.5))
        whole--;
    // Saturation follows rounding: 1.0 scales to 2147483648 and is cut to 2147483647, while -1.0
    // gives -2147483648, which fits.
    if (whole > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (whole < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(whole);
}

// This is 2^-31, exact in both float and double.
template <typename F>
constexpr F PivotScale = F(1.0 / 2147483648.0);

// Assembles the value byte by byte, so neither the host's byte order nor the alignment of p
// matters. Big-endian bytes 12 34 (hex) are taken from the end: 34 goes to bits 0 to 7, 12 to bits
// 8 to 15, giving 0x1234.
template <std::size_t Bytes, bool BigEndian>
std::uint64_t Load(const std::byte *p) noexcept
{
    std::uint64_t raw = 0;
    for (std::size_t i = 0; i < Bytes; i++)
    {
        const std::uint64_t byte = static_cast<std::uint8_t>(p[BigEndian ? Bytes - 1 - i : i]);
        raw |= byte << (8 * i);
    }
    return raw;
}

// The mirror of Load; bits above the stored bytes are dropped.
template <std::size_t Bytes, bool BigEndian>
void Store(std::byte *p, std::uint64_t raw) noexcept
{
    for (std::size_t i = 0; i < Bytes; i++)
        p[BigEndian ? Bytes - 1 - i : i] = static_cast<std::byte>(raw >> (8 * i));
}

// An integer type: Bytes of container, Bits of which are significant, least significant byte first or not.
template <std::size_t Bytes_, int Bits, bool BigEndian>
struct IntLayout
{
    static constexpr std::size_t Bytes = Bytes_;
    // Tells the copy loops which helper family fits what Read returns and Write takes.
    static constexpr bool IsFloat = false;
    static std::int32_t Read(const std::byte *p) noexcept
    {
        const std::uint32_t raw = static_cast<std::uint32_t>(Load<Bytes, BigEndian>(p));
        // The cast to 16 bits restores the sign before scaling; -32768 becomes -2147483648, the
        // lowest pivot.
        if constexpr (Bytes == 2)
            return static_cast<std::int32_t>(static_cast<std::int16_t>(raw)) * 65536;
        else if constexpr (Bytes == 3)
            return static_cast<std::int32_t>(raw << 8);
        else if constexpr (Bits == 32)
            return static_cast<std::int32_t>(raw);
        else
        {
            // The container is taken as a signed 32-bit number and scaled in 64 bits, so the
            // product cannot overflow before the checks. With 24 bits the factor is 256: 0x7FFFFF
            // gives 2147483392, while 0x800000 gives 2147483648 and is cut to 2147483647.
            const std::int64_t v =
                static_cast<std::int64_t>(static_cast<std::int32_t>(raw)) * (std::int64_t(1) << (32 - Bits));
            if (v > std::numeric_limits<std::int32_t>::max())
                return std::numeric_limits<std::int32_t>::max();
            if (v < std::numeric_limits<std::int32_t>::min())
                return std::numeric_limits<std::int32_t>::min();
            return static_cast<std::int32_t>(v);
        }
    }
    // Division is used instead of a shift because it rounds toward zero: a pivot of -1 becomes 0
    // in 16 or 24 bits, where an arithmetic shift would give -1. In 32-bit containers a negative
    // result fills the upper bits with its sign, which Read relies on; for full 32-bit samples the
    // divisor is 1.
    static void Write(std::byte *p, std::int32_t pivot) noexcept
    {
        if constexpr (Bytes == 2)
            Store<2, BigEndian>(p, static_cast<std::uint16_t>(pivot / 65536));
        else if constexpr (Bytes == 3)
            Store<3, BigEndian>(p, static_cast<std::uint32_t>(pivot / 256) & 0xFFFFFF);
        else
            Store<4, BigEndian>(p, static_cast<std::uint32_t>(pivot / (std::int64_t(1) << (32 - Bits))));
    }
};

// Moves the bit pattern through an unsigned integer of the same size, so only the byte order can
// change, never the value.
template <typename F, bool BigEndian>
struct FloatLayout
{
    static constexpr std::size_t Bytes = sizeof(F);
    static constexpr bool IsFloat = true;
    using Float = F;
    static F Read(const std::byte *p) noexcept
    {
        using Raw = std::conditional_t<sizeof(F) == 4, std::uint32_t, std::uint64_t>;
        const Raw raw = static_cast<Raw>(Load<sizeof(F), BigEndian>(p));
        F value;
        // memcpy reinterprets the bits without breaking aliasing rules.
        std::memcpy(&value, &raw, sizeof(F));
        return value;
    }
    static void Write(std::byte *p, F value) noexcept
    {
        using Raw = std::conditional_t<sizeof(F) == 4, std::uint32_t, std::uint64_t>;
        Raw raw;
        std::memcpy(&raw, &value, sizeof(F));
        Store<sizeof(F), BigEndian>(p, raw);
    }
};

template <typename App>
App AppFromPivot(std::int32_t pivot) noexcept
{
    // The last branch takes the type for a float format. The lowest pivot gives exactly -1.0; the
    // highest gives 1.0 in float, because the cast rounds it up to 2^31, and slightly less in
    // double.
    if constexpr (std::is_same_v<App, std::int16_t>)
        return static_cast<std::int16_t>(pivot / 65536);
    else if constexpr (std::is_same_v<App, std::int32_t>)
        return pivot;
    else
        return static_cast<App>(pivot) * PivotScale<App>;
}

template <typename App, typename F>
App AppFromFloat(F value) noexcept
{
    // Float to float skips the pivot, so levels above full scale such as 1.5 survive instead of
    // being saturated.
    if constexpr (std::is_floating_point_v<App>)
        return static_cast<App>(value);
    else
        return AppFromPivot<App>(PivotFromFloatT(value));
}

template <typename App>
std::int32_t PivotFromApp(App sample) noexcept
{
    // Multiplying by 65536 always fits, and AppFromPivot's division gets the same 16-bit sample
    // back.
    if constexpr (std::is_same_v<App, std::int16_t>)
        return static_cast<std::int32_t>(sample) * 65536;
    else if constexpr (std::is_same_v<App, std::int32_t>)
        return sample;
    else
        return PivotFromFloatT(sample);
}

template <typename F, typename App>
F FloatFromApp(App sample) noexcept
{
    // An integer takes the long way: 16384 becomes pivot 1073741824 and then 0.5.
    if constexpr (std::is_floating_point_v<App>)
        return static_cast<F>(sample);
    else
        return static_cast<F>(PivotFromApp(sample)) * PivotScale<F>;
}

template <typename Layout, typename App>
void FromASIO(const void *asio, App *app, std::size_t frames, std::size_t step) noexcept
{
    const std::byte *src = static_cast<const std::byte *>(asio);
    // The driver side advances by the sample's container size, the application side by step
    // elements. With two interleaved channels the step is 2, and the caller passes the address of
    // the channel's first sample. Zero frames touch nothing.
    for (std::size_t i = 0; i < frames; i++, src += Layout::Bytes, app += step)
    {
        if constexpr (Layout::IsFloat)
            *app = AppFromFloat<App>(Layout::Read(src));
        else
            *app = AppFromPivot<App>(Layout::Read(src));
    }
}

template <typename Layout, typename App>
void ToASIO(const App *app, std::size_t step, void *asio, std::size_t frames) noexcept
{
    std::byte *dst = static_cast<std::byte *>(asio);
    for (std::size_t i = 0; i < frames; i++, dst += Layout::Bytes, app += step)
    {
        // The layout decides the branch at compile time, so the loop makes no choice per sample.
        if constexpr (Layout::IsFloat)
            Layout::Write(dst, FloatFromApp<typename Layout::Float>(*app));
        else
            Layout::Write(dst, PivotFromApp(*app));
    }
}

// Calls f with the layout of a type; false for a type without one.
template <typename Visitor>
bool VisitLayout(ASIOSampleType type, Visitor &&f) noexcept
{
    // Turns the runtime type into a template argument once per buffer; f is compiled separately
    // for each layout. A new sample type needs a case here, and both the conversions and
    // SampleTypeBytes then know it.
    switch (type)
    {
    case T::Int16MSB:
        f(IntLayout<2, 16, true>{});
        return true;
    case T::Int24MSB:
        f(IntLayout<3, 24, true>{});
        return true;
    case T::Int32MSB:
        f(IntLayout<4, 32, true>{});
        return true;
    case T::Float32MSB:
        f(FloatLayout<float, true>{});
        return true;
    case T::Float64MSB:
        f(FloatLayout<double, true>{});
        return true;
    case T::Int32MSB16:
        f(IntLayout<4, 16, true>{});
        return true;
    case T::Int32MSB18:
        f(IntLayout<4, 18, true>{});
        return true;
    case T::Int32MSB20:
        f(IntLayout<4, 20, true>{});
        return true;
    case T::Int32MSB24:
        f(IntLayout<4, 24, true>{});
        return true;
    case T::Int16LSB:
        f(IntLayout<2, 16, false>{});
        return true;
    case T::Int24LSB:
        f(IntLayout<3, 24, false>{});
        return true;
    case T::Int32LSB:
        f(IntLayout<4, 32, false>{});
        return true;
    case T::Float32LSB:
        f(FloatLayout<float, false>{});
        return true;
    case T::Float64LSB:
        f(FloatLayout<double, false>{});
        return true;
    case T::Int32LSB16:
        f(IntLayout<4, 16, false>{});
        return true;
    case T::Int32LSB18:
        f(IntLayout<4, 18, false>{});
        return true;
    case T::Int32LSB20:
        f(IntLayout<4, 20, false>{});
        return true;
    case T::Int32LSB24:
        f(IntLayout<4, 24, false>{});
        return true;
    // f is not called, which is why the destination stays untouched.
    default:
        return false;
    }
}

} // namespace

std::int32_t PivotFromFloat(float value) noexcept
{
    return PivotFromFloatT(value);
}

std::int32_t PivotFromFloat(double value) noexcept
{
    return PivotFromFloatT(value);
}

std::size_t SampleTypeBytes(ASIOSampleType type) noexcept
{
    std::size_t bytes = 0;
    // Only the layout's type is used, and bytes stays 0 if no layout is found. Int24LSB gives 3,
    // Int32LSB24 gives 4, as the container counts.
    VisitLayout(type, [&](auto layout) { bytes = decltype(layout)::Bytes; });
    return bytes;
}

template <typename App>
bool ConvertFromASIO(ASIOSampleType type, const void *asio, App *app, std::size_t frames, std::size_t appStep) noexcept
{
    // The layout object is empty and serves only to carry its type into the loop.
    return VisitLayout(type, [&](auto layout) { FromASIO<decltype(layout)>(asio, app, frames, appStep); });
}

template <typename App>
bool ConvertToASIO(ASIOSampleType type, const App *app, std::size_t appStep, void *asio, std::size_t frames) noexcept
{
    return VisitLayout(type, [&](auto layout) { ToASIO<decltype(layout)>(app, appStep, asio, frames); });
}

// The template bodies exist only in this source file, so these instantiations are what other
// sources link against. They must match the extern declarations in the header; another application
// format needs both, and a branch in the App helpers.
template bool ConvertFromASIO<std::int16_t>(ASIOSampleType, const void *, std::int16_t *, std::size_t,
                                            std::size_t) noexcept;
template bool ConvertFromASIO<std::int32_t>(ASIOSampleType, const void *, std::int32_t *, std::size_t,
                                            std::size_t) noexcept;
template bool ConvertFromASIO<float>(ASIOSampleType, const void *, float *, std::size_t, std::size_t) noexcept;
template bool ConvertFromASIO<double>(ASIOSampleType, const void *, double *, std::size_t, std::size_t) noexcept;
template bool ConvertToASIO<std::int16_t>(ASIOSampleType, const std::int16_t *, std::size_t, void *,
                                          std::size_t) noexcept;
template bool ConvertToASIO<std::int32_t>(ASIOSampleType, const std::int32_t *, std::size_t, void *,
                                          std::size_t) noexcept;
template bool ConvertToASIO<float>(ASIOSampleType, const float *, std::size_t, void *, std::size_t) noexcept;
template bool ConvertToASIO<double>(ASIOSampleType, const double *, std::size_t, void *, std::size_t) noexcept;

} // namespace ASIO::Modern::v2_3_3
