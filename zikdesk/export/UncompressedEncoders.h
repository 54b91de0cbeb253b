#pragma once

// The three uncompressed encoders: RIFF WAVE (tags, cue points; RF64 when a long render passes 4 GiB), NeXT/Sun
// AU (big-endian, tags as its annotation text) and headerless little-endian PCM. The format is one entry of the
// description's list, picked by the Format setting when the writer is made.

#include "zikdesk/appsettings/EncoderSettings.h"
#include "zikdesk/export/StreamEncoder.h"

#include <cstdint>
#include <vector>

class WAVEncoder final : public EncoderFactoryBase
{
public:
    // Files whose RIFF size would pass sizeLimit become RF64; only tests lower it.
    explicit WAVEncoder(const std::vector<std::uint32_t> &sampleRates, std::uint64_t sizeLimit = 0xFFFFFFFFu);
    std::unique_ptr<IAudioStreamEncoder> ConstructStreamEncoder(std::ostream &out, const EncoderFormatSettings &settings,
                                                                const MetadataTags &tags,
                                                                std::uint64_t expectedFrames) const override;

private:
    std::uint64_t m_SizeLimit;
};

class AUEncoder final : public EncoderFactoryBase
{
public:
    // The options give the annotation's alignment ("AUPaddingAlignHint"), read when a writer is made.
    AUEncoder(const std::vector<std::uint32_t> &sampleRates, const EncoderSettings &options);
    std::unique_ptr<IAudioStreamEncoder> ConstructStreamEncoder(std::ostream &out, const EncoderFormatSettings &settings,
                                                                const MetadataTags &tags,
                                                                std::uint64_t expectedFrames) const override;

    // The annotation of the header: "key=value\n" lines of the non-empty tags, "=" in values made U+FFFD.
    static std::string AnnotationText(const MetadataTags &tags);

private:
    const EncoderSettings &m_Options;
};

class RAWEncoder final : public EncoderFactoryBase
{
public:
    explicit RAWEncoder(const std::vector<std::uint32_t> &sampleRates);
    std::unique_ptr<IAudioStreamEncoder> ConstructStreamEncoder(std::ostream &out, const EncoderFormatSettings &settings,
                                                                const MetadataTags &tags,
                                                                std::uint64_t expectedFrames) const override;
};

// The entry of the list that the Format setting names. An index beyond the list (which the dialog never stores)
// gives the settings' rate and channels in 32-bit float.
EncoderFormat ChosenFormat(const EncoderDescription &description, const EncoderFormatSettings &settings);
