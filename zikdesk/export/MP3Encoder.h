#pragma once

// MP3 through LAME, which is loaded at run time (ComponentLame): without the library the program offers no MP3
// export and the components list says why. One factory class serves two entries: "MP3" (average bit rate or
// quality, MPEG-1 and MPEG-2 rates) and "Compatible MP3" (constant bit rate at MPEG-1 rates, no information
// frame, the library's ID3v1 tag). By default the plain variant's tag is an ID3v2.4 tag of our own, which is
// written again at the end with the ReplayGain values; the output stream must then be seekable.

#include "common/Components.h"
#include "zikdesk/appsettings/EncoderSettings.h"
#include "zikdesk/export/StreamEncoder.h"

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

struct LameApi;

class ComponentLame final : public zik::ComponentLibrary
{
public:
    static constexpr const char *ID = "ComponentLame";
    // Nothing to block: without the library the component is simply unavailable.
    static constexpr const char *SettingsKey = "";
    static constexpr const char *DefaultLibraryName = "libmp3lame.so.0";

    ComponentLame();
    zik::ustring GetInfoText() const override;
    // The bound entry points; only meaningful while IsAvailable().
    const LameApi &Api() const { return *m_Api; }
    // The library's genre names, in its order.
    std::vector<zik::ustring> Genres() const;

    // The library name later components load (tests name one that does not exist); empty restores the default.
    static void SetLibraryName(const std::string &name);

protected:
    bool DoInitialize() override;

private:
    std::shared_ptr<LameApi> m_Api;
    std::string m_LibraryName;
};

enum class Mp3TagMode
{
    NoTags = 0,
    LibraryId3v1 = 1,
    LibraryId3v2 = 2,
    OwnId3v2 = 3,
};

struct ReplayGainResult
{
    int pass = 0; // 0: nothing to reserve, 1: first pass, 2: final pass
    float peak = 0.0f;
    bool peakPresent = false;
    float gain = 0.0f; // dB
    bool gainPresent = false;
};

// Our own ID3v2.4 tag: UTF-8 text frames, then (final pass) the ReplayGain frames, then zero padding. Both passes
// give the same size, so the final tag fits exactly over the first.
class Id3v2TagWriter
{
public:
    explicit Id3v2TagWriter(const EncoderSettings &options) : m_Options(options) {}
    void WriteTag(std::ostream &out, const MetadataTags &tags, const ReplayGainResult &replayGain);

    static std::string GainText(float gain); // "-3.46"
    static std::string PeakText(float peak); // "0.987654"

private:
    void WriteFrame(std::ostream &out, const char id[4], const std::string &content, bool discardOnAlter = false);

    const EncoderSettings &m_Options;
    std::uint32_t m_Size = 0;
};

class MP3Encoder final : public EncoderFactoryBase
{
public:
    // Variant 0 is "MP3", 1 "Compatible MP3"; any other is never available.
    MP3Encoder(int variant, const EncoderSettings &options);
    std::unique_ptr<IAudioStreamEncoder> ConstructStreamEncoder(std::ostream &out, const EncoderFormatSettings &settings,
                                                                const MetadataTags &tags,
                                                                std::uint64_t expectedFrames) const override;
    zik::ustring DescribeQuality(float quality) const override;
    bool IsAvailable() const override;

private:
    std::shared_ptr<ComponentLame> Library() const;

    int m_Variant;
    const EncoderSettings &m_Options;
};
