#pragma once

// Conversion between the sample types an ASIO driver declares for its channels and the device's four interleaved
// formats (16-bit and 32-bit integer, 32-bit and 64-bit float). A driver buffer holds one channel; the
// application buffer is interleaved with a step of its channel count.
//
// Integers meet floats through a 32-bit integer at full scale, where full scale is float ±1.0: a float becomes
// round(F × 2^31), halves away from zero, saturated (1.0 gives 2^31 - 1; NaN, infinities and magnitudes beyond
// 2^63 give 0), and an integer I becomes I × 2^-31. Narrowing an integer divides, rounding toward zero; the
// 18-, 20- and 24-bit types in 32-bit containers are scaled to and from that same pivot, saturating a container
// value that has more bits than its type says. Float to float is not scaled. Types without a conversion (the
// DSD types and unknown values) leave the destination untouched and return false.

#include "asio/ASIOTypes.h"

#include <cstddef>
#include <cstdint>

namespace ASIO::Modern::v2_3_3
{

using Core::v2_3_3::ASIOSampleType;

// Bytes per sample of a type with a conversion; 0 for the others.
std::size_t SampleTypeBytes(ASIOSampleType type) noexcept;

// Recording: frames samples of one driver channel into every appStep-th element of app.
template <typename App>
bool ConvertFromASIO(ASIOSampleType type, const void *asio, App *app, std::size_t frames, std::size_t appStep) noexcept;

// Playback: every appStep-th element of app into frames samples of one driver channel.
template <typename App>
bool ConvertToASIO(ASIOSampleType type, const App *app, std::size_t appStep, void *asio, std::size_t frames) noexcept;

extern template bool ConvertFromASIO<std::int16_t>(ASIOSampleType, const void *, std::int16_t *, std::size_t,
                                                   std::size_t) noexcept;
extern template bool ConvertFromASIO<std::int32_t>(ASIOSampleType, const void *, std::int32_t *, std::size_t,
                                                   std::size_t) noexcept;
extern template bool ConvertFromASIO<float>(ASIOSampleType, const void *, float *, std::size_t, std::size_t) noexcept;
extern template bool ConvertFromASIO<double>(ASIOSampleType, const void *, double *, std::size_t, std::size_t) noexcept;
extern template bool ConvertToASIO<std::int16_t>(ASIOSampleType, const std::int16_t *, std::size_t, void *,
                                                 std::size_t) noexcept;
extern template bool ConvertToASIO<std::int32_t>(ASIOSampleType, const std::int32_t *, std::size_t, void *,
                                                 std::size_t) noexcept;
extern template bool ConvertToASIO<float>(ASIOSampleType, const float *, std::size_t, void *, std::size_t) noexcept;
extern template bool ConvertToASIO<double>(ASIOSampleType, const double *, std::size_t, void *, std::size_t) noexcept;

// The pivot of a float, as described above.
std::int32_t PivotFromFloat(float value) noexcept;
std::int32_t PivotFromFloat(double value) noexcept;

} // namespace ASIO::Modern::v2_3_3
