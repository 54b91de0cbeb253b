#pragma once

// The export's encoders: a factory per file format describes what the format offers (EncoderDescription) and
// makes the stream writer (IAudioStreamEncoder) that writes one file. The export render loop is the only caller
// of a writer:
//
//   auto writer = factory.ConstructStreamEncoder(out, formatSettings, tags, expectedFrames); // headers, tags
//   per block: WriteInterleaved (float32 output, or no format list) or WriteInterleavedConverted (samples
//              already in the chosen format, in the byte order of GetByteOrderMark)
//   WriteCues (when cue points are asked for)
//   writer.reset(); // completes the file
//
// A writer never owns or closes its stream and never throws for a failed one: its writes go nowhere and the
// render loop looks at the stream.

#include "common/Types.h"
#include "soundlib/engine/SampleFormat.h"
#include "soundlib/model/MetadataTags.h"
#include "zikdesk/doc/ExportServices.h"
#include "zikdesk/export/EncoderMode.h"

#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

struct EncoderFormatSettings;

// One entry of a format list.
struct EncoderFormat
{
    std::uint32_t sampleRate = 0;
    std::uint32_t channels = 0;
    SampleFormat sampleFormat = SampleFormat::Invalid;
    std::int32_t bitrate = 0; // kbit/s
    zik::ustring description;
};

// What an encoder offers, and the defaults of its settings. A factory builds it once and never changes it.
struct EncoderDescription
{
    zik::ustring extension; // without the dot
    zik::ustring formatName;
    zik::ustring settingsKey; // prefix of the encoder's [Export] keys and its [Export] "Encoder" value
    zik::ustring longName;
    bool supportsTags = false;
    std::vector<zik::ustring> genres; // fixed genre names; empty: free text
    Encoder::Mode fixedGenreModes = Encoder::Mode(0);
    bool supportsCues = false;
    int maxChannels = 0;
    std::vector<std::uint32_t> sampleRates;
    Encoder::Mode supportedModes = Encoder::Mode(0);
    std::vector<int> bitrates;
    std::vector<EncoderFormat> formats;
    int defaultSampleRate = 48000;
    int defaultChannels = 2;
    Encoder::Mode defaultMode = Encoder::Mode(0);
    int defaultBitrate = 0;
    float defaultQuality = 0.0f;
    int defaultFormat = 0;
    int defaultDither = 1;
};

// Little-endian samples are wanted unless the writer answers BigEndianMark.
inline constexpr std::uint32_t LittleEndianMark = 0x78563412;
inline constexpr std::uint32_t BigEndianMark = 0x12345678;

class IAudioStreamEncoder
{
public:
    // Completes the file (trailers, patched headers); the stream stays open.
    virtual ~IAudioStreamEncoder() = default;
    virtual std::uint32_t GetByteOrderMark() const { return LittleEndianMark; }
    // Interleaved floats of full scale 1.0.
    virtual void WriteInterleaved(std::size_t frames, const float *samples) = 0;
    // Interleaved samples in the chosen format and byte order.
    virtual void WriteInterleavedConverted(std::size_t /*frames*/, const std::byte * /*samples*/) {}
    // Frame offsets from the start of the file's audio.
    virtual void WriteCues(const std::vector<std::uint64_t> & /*cues*/) {}
};

// A writer that collects bytes before they go out: FlushBuffer writes them while the stream is good and then
// forgets them either way.
class StreamWriterBase : public IAudioStreamEncoder
{
public:
    explicit StreamWriterBase(std::ostream &out);

protected:
    void FlushBuffer();

    std::ostream &m_Out;
    std::streamoff m_StartPosition; // where this file began, for writers that patch their header
    std::vector<std::byte> m_Buffer;
};

class EncoderFactoryBase : public IEncoderFactory
{
public:
    explicit EncoderFactoryBase(EncoderDescription description) : m_Description(std::move(description)) {}
    const EncoderDescription &GetDescription() const { return m_Description; }

    // Null when the encoder is not available. expectedFrames is the most the render may write (the type's maximum
    // when nothing bounds it), so that writers with 32-bit sizes can plan for longer files.
    virtual std::unique_ptr<IAudioStreamEncoder> ConstructStreamEncoder(std::ostream &out,
                                                                        const EncoderFormatSettings &settings,
                                                                        const MetadataTags &tags,
                                                                        std::uint64_t expectedFrames) const = 0;
    virtual bool IsBitrateSupported(int /*sampleRate*/, int /*channels*/, int /*bitrate*/) const { return true; }
    // "VBR %1%" with the whole percent of the quality.
    virtual zik::ustring DescribeQuality(float quality) const;
    virtual zik::ustring DescribeBitrateVBR(int bitrate) const;
    virtual zik::ustring DescribeBitrateABR(int bitrate) const;
    virtual zik::ustring DescribeBitrateCBR(int bitrate) const;
    virtual bool IsAvailable() const { return true; }

    // What the document's export commands see of an encoder.
    zik::ustring Description() const override { return m_Description.longName; }
    zik::ustring Extension() const override { return m_Description.extension; }

private:
    EncoderDescription m_Description;
};
