#pragma once

// Read targets that collect rendered blocks into interleaved buffers of one sample type, and the free routines
// that convert a float buffer by the same rules outside the render (the export's normalising pass). They are
// thin layers over the device converters, so a sample comes out the same whichever way it takes: device, export,
// typed target or free routine.

#include "soundlib/engine/AudioReadTarget.h"
#include "soundlib/engine/Dither.h"
#include "soundlib/engine/SampleFormat.h"
#include "soundlib/engine/SampleFormatConverters.h"

#include <cstddef>
#include <cstdint>

// Three bytes of a signed 24-bit sample, least significant first.
struct int24
{
    uint8_t bytes[3];
};

// A view of an interleaved buffer it does not own: sample c of frame f is at f * channels + c.
template <typename T>
struct audio_buffer_interleaved
{
    T *data = nullptr;
    uint32_t channels = 0;
    uint32_t frames = 0;
};

template <typename T>
inline constexpr SampleFormat SampleFormatOf = SampleFormat::Invalid;
template <>
inline constexpr SampleFormat SampleFormatOf<signed char> = SampleFormat::Int8;
template <>
inline constexpr SampleFormat SampleFormatOf<unsigned char> = SampleFormat::Unsigned8;
template <>
inline constexpr SampleFormat SampleFormatOf<short> = SampleFormat::Int16;
template <>
inline constexpr SampleFormat SampleFormatOf<int24> = SampleFormat::Int24;
template <>
inline constexpr SampleFormat SampleFormatOf<int> = SampleFormat::Int32;
template <>
inline constexpr SampleFormat SampleFormatOf<float> = SampleFormat::Float32;
template <>
inline constexpr SampleFormat SampleFormatOf<double> = SampleFormat::Float64;

template <typename Buffer>
class AudioReadTargetBuffer;

// Each block goes behind the frames already rendered. The caller leaves room: the target checks nothing, as it
// runs on the audio path. Float output is never clipped, so a float file keeps what the mix made.
template <typename T>
class AudioReadTargetBuffer<audio_buffer_interleaved<T>> final : public IAudioReadTarget
{
    static_assert(IsValid(SampleFormatOf<T>), "one of the seven sample types");

public:
    AudioReadTargetBuffer(audio_buffer_interleaved<T> buffer, Dither &dither) : m_Dither(dither), m_Buffer(buffer) {}

    void DataCallback(float *block, uint32_t channels, uint32_t frames) override
    {
        ConvertFloatToDevice(m_Buffer.data, m_CountRendered, {block, channels}, frames, m_Buffer.channels, m_Dither,
                             SampleFormatOf<T>, false);
        m_CountRendered += frames;
    }
    void DataCallbackFixed(int32_t *block, uint32_t channels, uint32_t frames) override
    {
        ConvertFixedToDevice(m_Buffer.data, m_CountRendered, {block, channels}, frames, m_Buffer.channels, m_Dither,
                             SampleFormatOf<T>, false);
        m_CountRendered += frames;
    }

    uint32_t GetRenderedCount() const { return m_CountRendered; }

private:
    uint32_t m_CountRendered = 0;
    Dither &m_Dither;
    audio_buffer_interleaved<T> m_Buffer;
};

// The sample type chosen at run time by its format code; every block is written at the position and moves it on
// by the block's bytes. An unknown code writes nothing and stays put.
class AudioReadTargetBufferInterleavedDynamic final : public IAudioReadTarget
{
public:
    AudioReadTargetBufferInterleavedDynamic(SampleFormat format, Dither &dither, void *start)
        : m_Format(format), m_Dither(dither), m_Position(static_cast<uint8_t *>(start))
    {
    }

    void DataCallback(float *block, uint32_t channels, uint32_t frames) override
    {
        if (!IsValid(m_Format))
            return;
        ConvertFloatToDevice(m_Position, 0, {block, channels}, frames, channels, m_Dither, m_Format, false);
        m_Position += std::size_t(frames) * channels * GetBytesPerSample(m_Format);
    }
    void DataCallbackFixed(int32_t *block, uint32_t channels, uint32_t frames) override
    {
        if (!IsValid(m_Format))
            return;
        ConvertFixedToDevice(m_Position, 0, {block, channels}, frames, channels, m_Dither, m_Format, false);
        m_Position += std::size_t(frames) * channels * GetBytesPerSample(m_Format);
    }

    void *GetPosition() const { return m_Position; }

private:
    SampleFormat m_Format;
    Dither &m_Dither;
    uint8_t *m_Position;
};

// Float mix samples (full scale 1.0) into a buffer of one type, in the dither's mode: channel c of frame f comes
// from src.data[f * src.channels + c] and goes to dst.data[f * dst.channels + c].
template <typename T>
void ConvertMixBufferTo(audio_buffer_interleaved<T> dst, audio_buffer_interleaved<const float> src, uint32_t channels,
                        uint32_t frames, Dither &dither)
{
    ConvertFloatToDevice(dst.data, 0, {src.data, src.channels, channels}, frames, dst.channels, dither,
                         SampleFormatOf<T>, false);
}

inline void ConvertMixBufferToUInt8(audio_buffer_interleaved<unsigned char> dst,
                                    audio_buffer_interleaved<const float> src, uint32_t channels, uint32_t frames,
                                    Dither &dither)
{
    ConvertMixBufferTo(dst, src, channels, frames, dither);
}
inline void ConvertMixBufferToInt8(audio_buffer_interleaved<signed char> dst,
                                   audio_buffer_interleaved<const float> src, uint32_t channels, uint32_t frames,
                                   Dither &dither)
{
    ConvertMixBufferTo(dst, src, channels, frames, dither);
}
inline void ConvertMixBufferToInt16(audio_buffer_interleaved<short> dst, audio_buffer_interleaved<const float> src,
                                    uint32_t channels, uint32_t frames, Dither &dither)
{
    ConvertMixBufferTo(dst, src, channels, frames, dither);
}
inline void ConvertMixBufferToInt24(audio_buffer_interleaved<int24> dst, audio_buffer_interleaved<const float> src,
                                    uint32_t channels, uint32_t frames, Dither &dither)
{
    ConvertMixBufferTo(dst, src, channels, frames, dither);
}
inline void ConvertMixBufferToInt32(audio_buffer_interleaved<int> dst, audio_buffer_interleaved<const float> src,
                                    uint32_t channels, uint32_t frames, Dither &dither)
{
    ConvertMixBufferTo(dst, src, channels, frames, dither);
}
inline void ConvertMixBufferToDouble(audio_buffer_interleaved<double> dst, audio_buffer_interleaved<const float> src,
                                     uint32_t channels, uint32_t frames, Dither &dither)
{
    ConvertMixBufferTo(dst, src, channels, frames, dither);
}

// The same chosen by format code, for buffers of raw bytes; float32 is copied as it is. False for an unknown code.
bool ConvertMixBufferToFormat(SampleFormat format, void *dst, const float *src, uint32_t channels, uint32_t frames,
                              Dither &dither);
