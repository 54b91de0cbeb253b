#pragma once

// The two Ogg writers, both on float samples: Vorbis through libvorbisenc (average bit rate or quality) and Opus
// through libopusenc (constant or variable bit rate; it resamples to 48 kHz itself). Their tags are the FLAC
// writer's comments.

#include "zikdesk/appsettings/EncoderSettings.h"
#include "zikdesk/export/StreamEncoder.h"

class VorbisEncoder final : public EncoderFactoryBase
{
public:
    VorbisEncoder();
    std::unique_ptr<IAudioStreamEncoder> ConstructStreamEncoder(std::ostream &out, const EncoderFormatSettings &settings,
                                                                const MetadataTags &tags,
                                                                std::uint64_t expectedFrames) const override;
    // Whether libvorbisenc can set up an average bit rate of this many kbit/s at this rate and channel count.
    bool IsBitrateSupported(int sampleRate, int channels, int bitrate) const override;
    // "Q5.0 (~160 kbit)".
    zik::ustring DescribeQuality(float quality) const override;
};

class OggOpusEncoder final : public EncoderFactoryBase
{
public:
    // The options give the complexity ("OpusComplexity", below 0 the library's own), read when a writer is made.
    explicit OggOpusEncoder(const EncoderSettings &options);
    std::unique_ptr<IAudioStreamEncoder> ConstructStreamEncoder(std::ostream &out, const EncoderFormatSettings &settings,
                                                                const MetadataTags &tags,
                                                                std::uint64_t expectedFrames) const override;

private:
    const EncoderSettings &m_Options;
};
