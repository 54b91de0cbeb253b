#pragma once

// FLAC through libFLAC's stream encoder, at 24, 16 or 8 bits; the song information goes into a Vorbis comment
// block when tags are on. libFLAC seeks back at the end to complete the stream information, so the output
// stream must be seekable.

#include "zikdesk/appsettings/EncoderSettings.h"
#include "zikdesk/export/StreamEncoder.h"

#include <cstdint>
#include <vector>

class FLACEncoder final : public EncoderFactoryBase
{
public:
    // The options give the compression level ("FLACCompressionLevel"), read when a writer is made.
    FLACEncoder(const std::vector<std::uint32_t> &sampleRates, const EncoderSettings &options);
    std::unique_ptr<IAudioStreamEncoder> ConstructStreamEncoder(std::ostream &out, const EncoderFormatSettings &settings,
                                                                const MetadataTags &tags,
                                                                std::uint64_t expectedFrames) const override;

private:
    const EncoderSettings &m_Options;
};
