// Whatever the system's media decoder understands, as a sample: the last reader of the import chain, and the
// second choice for MP3 data in WAV files and modules. The decoder delivers plain PCM of one or two channels; wider
// values keep their upper 16 bits.

#include "soundlib/samplefiles/MediaDecoder.h"

#include "common/Charset.h"
#include "common/ComponentManager.h"
#include "common/FileCursor.h"
#include "common/PathFileTypes.h"
#include "common/StringUtils.h"
#include "soundlib/Sndfile.h"
#include "soundlib/model/LoadBudget.h"
#include "soundlib/samplefiles/SampleFileCommon.h"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>

namespace
{

// Imports audio through a replaceable back end and lists the file types that back end handles. The
// component builds its back end on initialization, from an installed factory or else from
// libsndfile, and both entry points of CSoundFile reach it through Backend(), which is null when
// startup failed. An import opens a source, reads its tags, agrees on a PCM type, gathers all
// bytes and only then replaces the slot and converts the values. The factory is shared by all
// components and is accessed under this mutex.
std::mutex &BackendFactoryMutex()
{
    static std::mutex mutex;
    return mutex;
}

MediaDecoder::BackendFactory &BackendFactoryOverride()
{
    // Created on first use, so it is ready even if a component is built while other static objects
    // are still being set up. Callers hold BackendFactoryMutex for as long as they use the
    // reference.
    static MediaDecoder::BackendFactory factory;
    return factory;
}

const zik::ComponentRegistration<ComponentMediaFoundation> g_RegisterMediaFoundation;

struct PropertyField
{
    const char *name;
    zik::ustring MetadataTags::*field;
};

constexpr std::array<PropertyField, 6> kPropertyFields{{
    {"Author", &MetadataTags::artist},
    {"Title", &MetadataTags::title},
    {"WM/AlbumTitle", &MetadataTags::album},
    {"WM/Track", &MetadataTags::trackNumber},
    {"WM/Year", &MetadataTags::year},
    {"WM/Genre", &MetadataTags::genre},
}};

// A decoder that keeps answering with neither audio nor an end is given up on after this many reads in a row.
constexpr int MaxEmptyReads = 1000;

} // namespace

ComponentMediaFoundation::ComponentMediaFoundation() : zik::ComponentBase(zik::ComponentTypeSystem) {}

ComponentMediaFoundation::~ComponentMediaFoundation() = default;

void ComponentMediaFoundation::SetBackendFactory(MediaDecoder::BackendFactory factory)
{
    std::lock_guard lock(BackendFactoryMutex());
    BackendFactoryOverride() = std::move(factory);
}

bool ComponentMediaFoundation::DoInitialize()
{
    {
        std::lock_guard lock(BackendFactoryMutex());
        // The factory runs with the lock held, so it must not call SetBackendFactory itself: the
        // mutex is not recursive. Startup() comes after the lock has been released.
        m_Backend = BackendFactoryOverride() ? BackendFactoryOverride()() : MediaDecoder::MakeSndfileBackend();
    }
    return m_Backend != nullptr && m_Backend->Startup();
}

zik::ustring ComponentMediaFoundation::GetInfoText() const
{
    if (!IsInitialized())
        return u"The system's media decoder (libsndfile), not started yet.";
    if (!IsAvailable())
        return u"The system's media decoder (libsndfile) is not available.";
    return u"Samples of every type libsndfile reads import through the system's media decoder.";
}

// Tags are optional: a source without properties gives empty fields, and a property that cannot be
// read ends the scan but keeps what was found before it. If a name occurs twice, the later text
// that is not empty wins.
MetadataTags GetMediaFoundationMetadata(MediaDecoder::ISource &source)
{
    MetadataTags tags;
    std::vector<std::string> names;
    if (!source.GetPropertyNames(names))
        return tags;
    for (const std::string &name : names)
    {
        zik::ustring text;
        if (!source.GetProperty(name, text))
            break;
        if (text.empty())
            continue;
        for (const PropertyField &property : kPropertyFields)
        {
            if (name == property.name)
                tags.*property.field = text;
        }
    }
    return tags;
}

std::vector<zik::FileTypeInfo> CSoundFile::ListMediaFoundationTypes()
{
    const std::shared_ptr<ComponentMediaFoundation> component = zik::GetComponent<ComponentMediaFoundation>();
    if (component == nullptr || component->Backend() == nullptr)
        return {};
    // Merges the keys of one handler into one file type. ".m4a" and "audio/mp4" under the same
    // handler become a single entry with the extension "m4a" and that MIME type. The result is
    // ordered by handler identity, not by registration.
    std::map<std::string, zik::FileTypeInfo> byHandler;
    for (const MediaDecoder::HandlerKey &key : component->Backend()->ListHandlers())
    {
        // An empty key has no first character to tell an extension from a MIME type by.
        if (key.key.empty() || key.handler.empty())
            continue;
        zik::FileTypeInfo &type = byHandler[key.handler];
        type.m_ShortName = u"mf";
        // Turns a handler's description into one of files: "MP4 Byte Stream Handler" becomes "MP4
        // Files". With several keys the last description stays.
        type.m_Description = zik::ReplaceAll(zik::ReplaceAll(key.description, u"Byte Stream Handler", u"Files"),
                                             u"ByteStreamHandler", u"Files");
        if (key.key.front() == u'.')
            type.m_Extensions.push_back(key.key.substr(1));
        else
            type.m_MimeTypes.push_back(zik::FromWide(zik::Charset::ASCII, key.key));
    }
    std::vector<zik::FileTypeInfo> types;
    types.reserve(byHandler.size());
    for (auto &entry : byHandler)
        types.push_back(std::move(entry.second));
    return types;
}

bool CSoundFile::ReadMediaFoundationSample(SAMPLEINDEX slot, zik::FileCursor &file, bool keepSampleSettings)
{
    if (slot == 0 || slot >= kMaxSamples)
        return false;
    const std::shared_ptr<ComponentMediaFoundation> component = zik::GetComponent<ComponentMediaFoundation>();
    if (component == nullptr || component->Backend() == nullptr)
        return false;
    file.SeekToStart();
    const std::unique_ptr<MediaDecoder::ISource> source = component->Backend()->Open(file);
    if (source == nullptr)
        return false;
    const MetadataTags tags = GetMediaFoundationMetadata(*source);

    MediaDecoder::PcmType type;
    if (!source->SetPcmOutput(type))
        return false;
    // Besides limiting the formats to those converted below, this keeps frameBytes from being 0,
    // by which the loop divides.
    if ((type.channels != 1 && type.channels != 2) || type.rate == 0 ||
        (type.bits != 8 && type.bits != 16 && type.bits != 24 && type.bits != 32))
        return false;
    const std::size_t frameBytes = std::size_t(type.channels) * (type.bits / 8);

    std::vector<uint8_t> bytes;
    std::vector<uint8_t> piece;
    int emptyReads = 0;
    while (bytes.size() / frameBytes <= SampleFiles::MaxDecodedFrames)
    {
        uint32_t flags = 0;
        // A failed read refuses the whole file, even after audio has arrived; the slot has not
        // been touched yet.
        if (!source->Read(flags, piece))
            return false;
        // A changed type stops the import like the end does, since bytes of another layout would
        // no longer fit type and frameBytes. The audio gathered so far becomes the sample.
        if (flags & (MediaDecoder::FlagTypeChanged | MediaDecoder::FlagEndOfStream))
            break;
        if (piece.empty())
        {
            // Counts only reads in a row without data, as any piece with bytes resets it. Unlike
            // the end of the stream, running into this limit fails the import.
            if (++emptyReads > MaxEmptyReads)
                return false;
            continue;
        }
        emptyReads = 0;
        bytes.insert(bytes.end(), piece.begin(), piece.end());
    }
    // The division drops an incomplete last frame: 1003 bytes of 16-bit stereo give 250 frames,
    // and 3 bytes are left over.
    const std::size_t frames = bytes.size() / frameBytes;
    if (frames > SampleFiles::MaxDecodedFrames)
        return false;

    const zik::ustring name = GetSampleNameFromTags(tags);
    Sample &sample = m_Samples[slot];
    if (keepSampleSettings)
    {
        FreeSampleLocked(slot);
    }
    else
    {
        SampleFiles::BeginSampleImport(*this, slot);
        SampleFiles::SetSampleNameFromWide(*this, slot, name);
        sample.m_C5Rate = type.rate;
    }
    // Both flags are cleared first because a slot that keeps its settings may still carry those of
    // its former data. They have to match the new type before the sample is allocated.
    sample.m_Flags &= ~(SampleFlag::SixteenBit | SampleFlag::Stereo);
    if (type.bits > 15)
        sample.m_Flags |= SampleFlag::SixteenBit;
    if (type.channels == 2)
        sample.m_Flags |= SampleFlag::Stereo;
    if (!LoadBudget::AllocateSample(sample, static_cast<uint32_t>(frames)))
        return false;

    const std::size_t values = std::size_t(sample.m_Length) * type.channels;
    const std::size_t width = type.bits / 8;
    if (type.bits == 8)
    {
        // The decoder's 8-bit PCM is unsigned; sample data is signed.
        auto *out = sample.GetSample8();
        for (std::size_t i = 0; i < values; i++)
            out[i] = static_cast<int8_t>(bytes[i] ^ 0x80);
    }
    else
    {
        // Little-endian values of 2, 3 or 4 bytes: their two most significant bytes.
        int16_t *out = sample.GetSample16();
        for (std::size_t i = 0; i < values; i++)
        {
            // Skips the low bytes of a wide value. For 24 bits, the bytes 56 34 12 start at offset
            // 1 and give 0x1234; for 16 bits the offset is 0.
            const uint8_t *value = bytes.data() + i * width + (width - 2);
            out[i] = static_cast<int16_t>(uint16_t(value[0] | (value[1] << 8)));
        }
    }
    if (!keepSampleSettings)
        SampleFiles::FinishSampleImport(*this, slot);
    return true;
}
