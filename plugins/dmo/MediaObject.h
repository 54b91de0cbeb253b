#pragma once

// Audio-effect media objects of other vendors: the reference-counted interfaces through which the program drives
// them, with exactly the calls it makes. A media object is an in-process object (platform/InprocServer.h) listed
// in the registry's audio-effect category; the library that makes it includes this header and nothing else of
// ours, so everything here is inline and needs only the C++ runtime.
//
// Conventions: results are 32-bit codes, 0 for success, negative for failure; texts are UTF-16. A text list that
// an object hands out is allocated with TaskMemAlloc and freed by the caller with TaskMemFree, which both sides
// reach through the C library, so either may be built apart from the other.

#include "common/UUID.h"

#include <cstdint>
#include <cstdlib>

namespace DMO
{

using Result = std::int32_t;
inline constexpr Result kOK = 0;
inline constexpr Result kFalse = 1;
inline constexpr Result kNoInterface = static_cast<Result>(0x80004002u);
inline constexpr Result kFail = static_cast<Result>(0x80004005u);
inline constexpr Result kInvalidArgument = static_cast<Result>(0x80070057u);
inline constexpr Result kTypeNotAccepted = static_cast<Result>(0x80040207u);

inline bool Succeeded(Result r)
{
    return r >= 0;
}

// Flag of SetInputType / SetOutputType: forget the stream's type (the type pointer is then null).
inline constexpr std::uint32_t kSetTypeClear = 0x2;

// Interface ids of our own.
inline constexpr zik::GUID IID_IUnknownObject = {0x5A0E7B10, 0x31C4, 0x4E22, {0x9F, 0x10, 0x4D, 0x51, 0x76, 0x69, 0x72, 0x00}};
inline constexpr zik::GUID IID_IMediaObject = {0x5A0E7B10, 0x31C4, 0x4E22, {0x9F, 0x10, 0x4D, 0x51, 0x76, 0x69, 0x72, 0x01}};
inline constexpr zik::GUID IID_IMediaObjectInPlace = {0x5A0E7B10, 0x31C4, 0x4E22, {0x9F, 0x10, 0x4D, 0x51, 0x76, 0x69, 0x72, 0x02}};
inline constexpr zik::GUID IID_IMediaParamInfo = {0x5A0E7B10, 0x31C4, 0x4E22, {0x9F, 0x10, 0x4D, 0x51, 0x76, 0x69, 0x72, 0x03}};
inline constexpr zik::GUID IID_IMediaParams = {0x5A0E7B10, 0x31C4, 0x4E22, {0x9F, 0x10, 0x4D, 0x51, 0x76, 0x69, 0x72, 0x04}};

// Media type ids, as the objects of this category know them.
inline constexpr zik::GUID MEDIATYPE_Audio = {0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr zik::GUID MEDIASUBTYPE_PCM = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr zik::GUID FORMAT_WaveFormatEx = {0x05589F81, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};

#pragma pack(push, 1)
struct WaveFormatEx
{
    std::uint16_t formatTag; // 1 integer PCM, 3 IEEE float
    std::uint16_t channels;
    std::uint32_t samplesPerSec;
    std::uint32_t avgBytesPerSec;
    std::uint16_t blockAlign;
    std::uint16_t bitsPerSample;
    std::uint16_t extraSize;
};
#pragma pack(pop)
static_assert(sizeof(WaveFormatEx) == 18);

inline constexpr std::uint16_t kWaveFormatPCM = 1;
inline constexpr std::uint16_t kWaveFormatFloat = 3;

struct MediaType
{
    zik::GUID majorType;
    zik::GUID subType;
    bool fixedSizeSamples;
    bool temporalCompression;
    std::uint32_t sampleSize;
    zik::GUID formatType;
    std::uint32_t formatSize; // bytes at format
    const std::uint8_t *format;
};

enum class ParamType : std::int32_t
{
    Integer = 0,
    Float = 1,
    Bool = 2,
    Enumeration = 3,
};

struct ParamInfo
{
    ParamType type;
    std::uint32_t caps;
    float minValue;
    float maxValue;
    float neutralValue;
    char16_t unitText[32];
    char16_t label[32];
};

inline void *TaskMemAlloc(std::size_t bytes)
{
    return std::malloc(bytes);
}

inline void TaskMemFree(void *p)
{
    std::free(p);
}

class IUnknownObject
{
public:
    // One more reference in *out, or kNoInterface and null.
    virtual Result QueryInterface(const zik::GUID &iid, void **out) = 0;
    virtual std::uint32_t AddRef() = 0;
    virtual std::uint32_t Release() = 0;

protected:
    ~IUnknownObject() = default;
};

class IMediaObject : public IUnknownObject
{
public:
    virtual Result GetStreamCount(std::uint32_t *inputs, std::uint32_t *outputs) = 0;
    virtual Result SetInputType(std::uint32_t stream, const MediaType *type, std::uint32_t flags) = 0;
    virtual Result SetOutputType(std::uint32_t stream, const MediaType *type, std::uint32_t flags) = 0;
    virtual Result Flush() = 0;
    virtual Result Discontinuity(std::uint32_t stream) = 0;

protected:
    ~IMediaObject() = default;
};

class IMediaObjectInPlace : public IUnknownObject
{
public:
    // Processes `bytes` of interleaved frames in place; time in 100 ns units.
    virtual Result Process(std::uint32_t bytes, std::uint8_t *data, std::int64_t time, std::uint32_t flags) = 0;
    // In 100 ns units.
    virtual Result GetLatency(std::int64_t *latency) = 0;

protected:
    ~IMediaObjectInPlace() = default;
};

class IMediaParamInfo : public IUnknownObject
{
public:
    virtual Result GetParamCount(std::uint32_t *count) = 0;
    virtual Result GetParamInfo(std::uint32_t index, ParamInfo *info) = 0;
    // NUL-terminated strings one after the other: name, unit, then one per enumeration value; an empty string
    // ends the list. Freed with TaskMemFree.
    virtual Result GetParamText(std::uint32_t index, char16_t **text) = 0;

protected:
    ~IMediaParamInfo() = default;
};

class IMediaParams : public IUnknownObject
{
public:
    virtual Result GetParam(std::uint32_t index, float *value) = 0;
    virtual Result SetParam(std::uint32_t index, float value) = 0;

protected:
    ~IMediaParams() = default;
};

} // namespace DMO
