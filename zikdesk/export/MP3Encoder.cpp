/*
 * Exports MP3 through a LAME library that is loaded at run time. ComponentLame loads the library
 * and fills a table of function pointers; the factory asks for that component whenever it needs it
 * and makes no writer when it is unavailable. The writer sets up a LAME context in its
 * constructor, encodes float blocks as they arrive, and in its destructor flushes LAME and goes
 * back to rewrite the parts at the start of the file that depend on the whole song. Id3v2TagWriter
 * produces the program's own tag, if need be twice over the same bytes, so the output stream must
 * be seekable.
 */
#include "zikdesk/export/MP3Encoder.h"

#include "common/Charset.h"
#include "common/ComponentManager.h"
#include "common/Format.h"
#include "common/LibraryOverride.h"
#include "zikdesk/export/EncoderDescriptions.h"
#include "zikdesk/export/EncoderFormatSettings.h"
#include "zikdesk/export/EncoderTags.h"

#include <lame/lame.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

// The types come from lame.h through decltype, which checks the signatures at compile time without
// creating a link dependency on the library. The pointers are null until
// ComponentLame::DoInitialize has bound them, so nothing may be called through the table before
// that.
struct LameApi
{
    decltype(&::lame_init) init = nullptr;
    decltype(&::lame_set_in_samplerate) setInSamplerate = nullptr;
    decltype(&::lame_set_num_channels) setNumChannels = nullptr;
    decltype(&::lame_set_quality) setQuality = nullptr;
    decltype(&::lame_set_out_samplerate) setOutSamplerate = nullptr;
    decltype(&::lame_set_brate) setBrate = nullptr;
    decltype(&::lame_set_VBR) setVBR = nullptr;
    decltype(&::lame_set_VBR_quality) setVBRQuality = nullptr;
    decltype(&::lame_set_bWriteVbrTag) setWriteVbrTag = nullptr;
    decltype(&::lame_set_strict_ISO) setStrictISO = nullptr;
    decltype(&::lame_set_disable_reservoir) setDisableReservoir = nullptr;
    decltype(&::lame_set_decode_on_the_fly) setDecodeOnTheFly = nullptr;
    decltype(&::lame_set_findReplayGain) setFindReplayGain = nullptr;
    decltype(&::id3tag_init) id3Init = nullptr;
    decltype(&::id3tag_v1_only) id3V1Only = nullptr;
    decltype(&::id3tag_add_v2) id3AddV2 = nullptr;
    decltype(&::id3tag_v2_only) id3V2Only = nullptr;
    decltype(&::id3tag_set_pad) id3SetPad = nullptr;
    decltype(&::lame_set_write_id3tag_automatic) setWriteId3Automatic = nullptr;
    decltype(&::id3tag_set_title) id3SetTitle = nullptr;
    decltype(&::id3tag_set_artist) id3SetArtist = nullptr;
    decltype(&::id3tag_set_album) id3SetAlbum = nullptr;
    decltype(&::id3tag_set_year) id3SetYear = nullptr;
    decltype(&::id3tag_set_comment) id3SetComment = nullptr;
    decltype(&::id3tag_set_track) id3SetTrack = nullptr;
    decltype(&::id3tag_set_genre) id3SetGenre = nullptr;
    decltype(&::id3tag_genre_list) id3GenreList = nullptr;
    decltype(&::lame_get_id3v2_tag) getId3v2Tag = nullptr;
    decltype(&::lame_init_params) initParams = nullptr;
    decltype(&::lame_get_num_channels) getNumChannels = nullptr;
    decltype(&::lame_encode_buffer_ieee_float) encodeFloat = nullptr;
    decltype(&::lame_encode_buffer_interleaved_ieee_float) encodeInterleavedFloat = nullptr;
    decltype(&::lame_encode_flush) flush = nullptr;
    decltype(&::lame_get_PeakSample) getPeakSample = nullptr;
    decltype(&::lame_get_RadioGain) getRadioGain = nullptr;
    decltype(&::lame_get_lametag_frame) getLametagFrame = nullptr;
    decltype(&::lame_close) close = nullptr;
};

namespace
{

zik::LibraryOverride g_LibraryName;

const zik::ComponentRegistration<ComponentLame> g_RegisterLame;

} // namespace

ComponentLame::ComponentLame()
    : zik::ComponentLibrary(zik::ComponentTypeBuiltin), m_Api(std::make_shared<LameApi>()),
      m_LibraryName(g_LibraryName.GetOr(DefaultLibraryName))
{
}

// Changes only the shared override, which the constructor reads. It therefore has to be called
// before the component is created; an existing component goes on with the name it started with.
void ComponentLame::SetLibraryName(const std::string &name)
{
    g_LibraryName.Set(name);
}

bool ComponentLame::DoInitialize()
{
    if (!LoadNamed("lame", zik::LibrarySpec(zik::LibrarySpec::SearchSystem, zik::ToWide(m_LibraryName))))
        return false;
    LameApi &api = *m_Api;
    // Combining with &= does not short-circuit, so each Bind is tried even after one has failed. A
    // single missing function makes the whole result false, although other pointers in the table
    // may already be set.
    bool bound = Bind(api.init, "lame", "lame_init");
    bound &= Bind(api.setInSamplerate, "lame", "lame_set_in_samplerate");
    bound &= Bind(api.setNumChannels, "lame", "lame_set_num_channels");
    bound &= Bind(api.setQuality, "lame", "lame_set_quality");
    bound &= Bind(api.setOutSamplerate, "lame", "lame_set_out_samplerate");
    bound &= Bind(api.setBrate, "lame", "lame_set_brate");
    bound &= Bind(api.setVBR, "lame", "lame_set_VBR");
    bound &= Bind(api.setVBRQuality, "lame", "lame_set_VBR_quality");
    bound &= Bind(api.setWriteVbrTag, "lame", "lame_set_bWriteVbrTag");
    bound &= Bind(api.setStrictISO, "lame", "lame_set_strict_ISO");
    bound &= Bind(api.setDisableReservoir, "lame", "lame_set_disable_reservoir");
    bound &= Bind(api.setDecodeOnTheFly, "lame", "lame_set_decode_on_the_fly");
    bound &= Bind(api.setFindReplayGain, "lame", "lame_set_findReplayGain");
    bound &= Bind(api.id3Init, "lame", "id3tag_init");
    bound &= Bind(api.id3V1Only, "lame", "id3tag_v1_only");
    bound &= Bind(api.id3AddV2, "lame", "id3tag_add_v2");
    bound &= Bind(api.id3V2Only, "lame", "id3tag_v2_only");
    bound &= Bind(api.id3SetPad, "lame", "id3tag_set_pad");
    bound &= Bind(api.setWriteId3Automatic, "lame", "lame_set_write_id3tag_automatic");
    bound &= Bind(api.id3SetTitle, "lame", "id3tag_set_title");
    bound &= Bind(api.id3SetArtist, "lame", "id3tag_set_artist");
    bound &= Bind(api.id3SetAlbum, "lame", "id3tag_set_album");
    bound &= Bind(api.id3SetYear, "lame", "id3tag_set_year");
    bound &= Bind(api.id3SetComment, "lame", "id3tag_set_comment");
    bound &= Bind(api.id3SetTrack, "lame", "id3tag_set_track");
    bound &= Bind(api.id3SetGenre, "lame", "id3tag_set_genre");
    bound &= Bind(api.id3GenreList, "lame", "id3tag_genre_list");
    bound &= Bind(api.getId3v2Tag, "lame", "lame_get_id3v2_tag");
    bound &= Bind(api.initParams, "lame", "lame_init_params");
    bound &= Bind(api.getNumChannels, "lame", "lame_get_num_channels");
    bound &= Bind(api.encodeFloat, "lame", "lame_encode_buffer_ieee_float");
    bound &= Bind(api.encodeInterleavedFloat, "lame", "lame_encode_buffer_interleaved_ieee_float");
    bound &= Bind(api.flush, "lame", "lame_encode_flush");
    bound &= Bind(api.getPeakSample, "lame", "lame_get_PeakSample");
    bound &= Bind(api.getRadioGain, "lame", "lame_get_RadioGain");
    bound &= Bind(api.getLametagFrame, "lame", "lame_get_lametag_frame");
    bound &= Bind(api.close, "lame", "lame_close");
    return bound;
}

zik::ustring ComponentLame::GetInfoText() const
{
    const zik::ustring name = zik::ToWide(m_LibraryName);
    switch (GetLoadState())
    {
    case LoadState::NotTried:
        return u"MP3 export through " + name + u" (not loaded yet).";
    case LoadState::Missing:
        return u"MP3 export is not available: the encoder library " + name +
               u" is not installed (Debian package libmp3lame0).";
    case LoadState::Incomplete:
        return u"MP3 export is not available: " + name + u" lacks functions this program needs.";
    case LoadState::Bound:
        break;
    }
    return u"MP3 export through " + name + u".";
}

std::vector<zik::ustring> ComponentLame::Genres() const
{
    std::vector<zik::ustring> genres;
    if (!IsAvailable())
        return genres;
    // LAME's genre list is a C callback, so the lambda captures nothing and receives the vector
    // through the untyped cookie. Names are decoded as Latin-1, and null or empty ones are
    // dropped.
    m_Api->id3GenreList(
        [](int, const char *name, void *list)
        {
            if (name != nullptr && *name != '\0')
                static_cast<std::vector<zik::ustring> *>(list)->push_back(zik::ToWide(zik::Charset::ISO8859_1, name));
        },
        &genres);
    return genres;
}

// ---- ID3v2 ------------------------------------------------------------------------------------------------------

namespace
{

// Stores 28 bits as four bytes of seven bits, highest first, with the top bit of each byte clear.
// For example, 300 becomes 0, 0, 2, 44, since 2 * 128 + 44 = 300. Higher bits would be lost, so
// callers must keep the value at or below 0x0FFFFFFF.
void PutSyncsafe(char *out, std::uint32_t value)
{
    for (int i = 0; i < 4; i++)
        out[i] = static_cast<char>((value >> (7 * (3 - i))) & 0x7F);
}

// Writes the ten-byte header of an ID3v2.4 tag with no flags set. The size passed in excludes
// these ten bytes.
void WriteHeader(std::ostream &out, std::uint32_t tagSize)
{
    char header[10] = {'I', 'D', '3', 4, 0, 0};
    PutSyncsafe(header + 6, tagSize);
    out.write(header, sizeof(header));
}

} // namespace

// Formats the gain with two decimals using integers only, so the locale cannot change the decimal
// point. The sign is printed separately because the whole part may be zero: -0.54 gives w = -54
// and magnitude 54, printed as "-0.54" where 0 alone would lose the minus.
std::string Id3v2TagWriter::GainText(float gain)
{
    const double scaled = std::round(double(gain) * 100.0);
    const auto w = static_cast<std::int64_t>(std::clamp(scaled, double(std::numeric_limits<std::int32_t>::min()),
                                                        double(std::numeric_limits<std::int32_t>::max())));
    const std::int64_t magnitude = w < 0 ? -w : w;
    char text[32];
    std::snprintf(text, sizeof(text), "%s%lld.%02lld", w < 0 ? "-" : "", static_cast<long long>(magnitude / 100),
                  static_cast<long long>(magnitude % 100));
    return text;
}

// Six decimals, again through integers: 1.25 becomes 1250000 and then "1.250000". Negative peaks
// become zero. The upper clamp gives "1000000000.000000", 17 characters, which is the longest text
// that still fits the 51 bytes WriteTag sets aside for the peak frame.
std::string Id3v2TagWriter::PeakText(float peak)
{
    const double scaled = std::round(double(peak) * 1000000.0);
    const auto v = static_cast<std::int64_t>(std::clamp(scaled, 0.0, 1e15));
    char text[40];
    std::snprintf(text, sizeof(text), "%lld.%06lld", static_cast<long long>(v / 1000000),
                  static_cast<long long>(v % 1000000));
    return text;
}

// Writes one frame and adds its content plus the ten header bytes to m_Size, which WriteTag relies
// on to work out padding and the final size. Content too large for a syncsafe size is dropped
// whole, with neither output nor a change to m_Size.
void Id3v2TagWriter::WriteFrame(std::ostream &out, const char id[4], const std::string &content, bool discardOnAlter)
{
    if (content.size() > 0x0FFFFFFF)
        return;
    char header[10] = {id[0], id[1], id[2], id[3]};
    PutSyncsafe(header + 4, static_cast<std::uint32_t>(content.size()));
    header[8] = discardOnAlter ? 0x40 : 0;
    header[9] = 0;
    out.write(header, sizeof(header));
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    m_Size += static_cast<std::uint32_t>(content.size()) + 10;
}

// The tag's size is known only after its frames are written, so the header first goes out with
// size zero and is overwritten at the end. Pass 1 leaves space for the replay gain frames and pass
// 2 fills it; any other pass value does neither. On return the stream stands just after the
// padding.
void Id3v2TagWriter::WriteTag(std::ostream &out, const MetadataTags &tags, const ReplayGainResult &replayGain)
{
    if (!out.good())
        return;
    const std::streamoff start = out.tellp();
    WriteHeader(out, 0);
    m_Size = 10;

    // The leading byte 3 marks the text as UTF-8 in ID3v2.4, and the trailing zero terminates it.
    const auto text = [](const zik::ustring &value) { return std::string(1, '\x03') + zik::EncodeUTF8(value) + '\0'; };
    const std::pair<const char *, const zik::ustring *> frames[] = {
        {"TIT2", &tags.title},   {"TPE1", &tags.artist},   {"TCOM", &tags.artist}, {"TALB", &tags.album},
        {"TCON", &tags.genre},   {"TDRC", &tags.year},     {"TBPM", &tags.bpm},    {"WXXX", &tags.url},
        {"TENC", &tags.encoder}, {"COMM", &tags.comments},
    };
    for (const auto &[id, value] : frames)
    {
        if (value->empty())
            continue;
        const std::string id4(id);
        // A comment frame carries a language code and a description before its text, and a WXXX
        // frame a description only; the description is left empty in both. The literal is split
        // after \x03 because the "e" of "eng" would otherwise be read as another hexadecimal
        // digit.
        if (id4 == "COMM")
            WriteFrame(out, id,
                       std::string("\x03"
                                   "eng",
                                   4) +
                           '\0' + zik::EncodeUTF8(*value) + '\0');
        else if (id4 == "WXXX")
            WriteFrame(out, id, std::string("\x03", 1) + '\0' + zik::EncodeUTF8(*value) + '\0');
        else
            WriteFrame(out, id, text(*value));
    }

    // Room for the largest gain (44 bytes) and peak (51 bytes) frames, so that the final tag fits over the first.
    const std::int64_t reserve = m_Options.MP3ID3v2WriteReplayGainTXXX.Get() ? 95 : 0;
    std::int64_t room = 0;
    if (replayGain.pass == 1)
    {
        room = reserve;
    }
    else if (replayGain.pass == 2)
    {
        const std::uint32_t before = m_Size;
        if (m_Options.MP3ID3v2WriteReplayGainTXXX.Get())
        {
            if (replayGain.gainPresent)
            {
                const std::string content =
                    std::string(1, '\0') + "REPLAYGAIN_TRACK_GAIN" + '\0' + GainText(replayGain.gain) + " dB" + '\0';
                // The fixed parts take 37 bytes, which leaves seven characters for the number.
                // "-999.99" still fits, while "-1000.00" is left out so that the second tag cannot
                // outgrow the reserved space.
                if (content.size() + 10 <= 44)
                    WriteFrame(out, "TXXX", content, true);
            }
            if (replayGain.peakPresent)
            {
                const std::string content =
                    std::string(1, '\0') + "REPLAYGAIN_TRACK_PEAK" + '\0' + PeakText(replayGain.peak) + '\0';
                if (content.size() + 10 <= 51)
                    WriteFrame(out, "TXXX", content, true);
            }
        }
        // Whatever the gain frames did not use goes back into padding, which keeps both passes
        // equally long. With "-6.54" and "0.988553" the two frames take 42 bytes each, so 11 of
        // the 95 bytes remain.
        room = reserve - std::int64_t(m_Size - before);
    }
    std::int64_t padding = std::max<std::int64_t>(room + std::max(m_Options.MP3ID3v2MinPadding.Get(), 0), 0);
    std::int64_t total = std::int64_t(m_Size) + padding;
    const std::int64_t align = m_Options.MP3ID3v2PaddingAlignHint.Get();
    // Rounds the whole tag, header included, up to a multiple of the hint and lets the padding
    // absorb the difference: 1100 bytes with a hint of 1024 become 2048. Zero or a negative hint
    // leaves the size alone.
    if (align > 0)
    {
        total = (total + align - 1) / align * align;
        padding = total - m_Size;
    }
    // Syncsafe sizes end at 28 bits.
    total = std::min<std::int64_t>(total, 0x0FFFFFFF + 10);
    padding = std::max<std::int64_t>(total - m_Size, 0);
    const std::vector<char> zeros(static_cast<std::size_t>(padding));
    out.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    const std::streamoff end = out.tellp();
    // Goes back to put the real size into the header, less the header's own ten bytes, then
    // returns to the end so that the next output follows the tag.
    out.seekp(start);
    WriteHeader(out, static_cast<std::uint32_t>(total - 10));
    out.seekp(end);
}

// ---- The writer ---------------------------------------------------------------------------------------------------

namespace
{

// Runs one LAME context from construction to destruction. The constructor only sets parameters;
// InitParams makes them effective at the first write, or in the destructor if nothing was written.
// A null m_Context marks a writer that failed early, and both writing and destruction then do
// nothing.
class MP3LameStreamWriter final : public StreamWriterBase
{
public:
    MP3LameStreamWriter(std::ostream &out, bool compatible, const EncoderFormatSettings &settings,
                        const MetadataTags &tags, const EncoderSettings &options, std::shared_ptr<ComponentLame> lame)
        : StreamWriterBase(out), m_Lame(std::move(lame)), m_Api(m_Lame->Api()), m_Options(options),
          m_Compatible(compatible), m_Tags(tags)
    {
        // MP3 holds one or two channels; a settings file asking for more gets no file rather than a wrong one.
        if (RenderedChannels(settings) > 2)
        {
            FailStream(m_Out);
            return;
        }
        m_Context = m_Api.init();
        if (m_Context == nullptr)
        {
            FailStream(m_Out);
            return;
        }
        const std::int32_t rate = static_cast<std::int32_t>(RenderedSampleRate(settings));
        const std::uint32_t channels = RenderedChannels(settings);
        const bool tagsOn = settings.Tags.Get();
        // The order of the tests matters: switching tags off overrides everything, the compatible
        // variant then gets ID3v1, and only the normal variant looks at the option that chooses
        // between LAME's ID3v2 tag and our own.
        m_TagMode = !tagsOn                             ? Mp3TagMode::NoTags
                    : compatible                        ? Mp3TagMode::LibraryId3v1
                    : options.MP3LameID3v2UseLame.Get() ? Mp3TagMode::LibraryId3v2
                                                        : Mp3TagMode::OwnId3v2;
        m_Api.setInSamplerate(m_Context, rate);
        m_Api.setNumChannels(m_Context, static_cast<int>(channels));
        m_Api.setQuality(m_Context, options.MP3LameQuality.Get());
        const std::int32_t bitrate = settings.Bitrate.Get();
        switch (settings.Mode.Get())
        {
        case Encoder::ModeCBR:
            // The compatible variant picks the output rate itself. At 128 kbit, a 44100 Hz render
            // stays at 44100 and a 96000 Hz one goes to 48000; below 32 kbit the output is 16000
            // Hz whatever the render rate. The normal variant sets no output rate and leaves the
            // choice to LAME.
            if (compatible)
                m_Api.setOutSamplerate(m_Context, bitrate < 32    ? 16000
                                                  : rate <= 32000 ? 32000
                                                  : rate < 48000  ? 44100
                                                                  : 48000);
            m_Api.setBrate(m_Context, bitrate);
            m_Api.setVBR(m_Context, vbr_off);
            // Compatible files carry no LAME information frame, follow the ISO limits strictly and
            // do not let frames borrow bits from earlier ones. The destructor matches this by
            // skipping the information frame for them.
            if (compatible)
            {
                m_Api.setWriteVbrTag(m_Context, 0);
                m_Api.setStrictISO(m_Context, 1);
                m_Api.setDisableReservoir(m_Context, 1);
            }
            else
            {
                m_Api.setWriteVbrTag(m_Context, 1);
            }
            break;
        case Encoder::ModeABR:
            m_Api.setBrate(m_Context, bitrate);
            m_Api.setVBR(m_Context, vbr_abr);
            m_Api.setWriteVbrTag(m_Context, 1);
            break;
        default:
            // LAME's VBR scale runs the other way, with 0 as the best. A quality of 0.8 gives 2.0,
            // and a quality of 0 gives 10, which is clamped to 9.999 to stay inside the range LAME
            // accepts.
            m_Api.setVBRQuality(m_Context, std::clamp(10.0f - settings.Quality.Get() * 10.0f, 0.0f, 9.999f));
            m_Api.setVBR(m_Context, vbr_default);
            m_Api.setWriteVbrTag(m_Context, 1);
            break;
        }
        m_Peak = options.MP3LameCalculatePeakSample.Get();
        m_ReplayGain = options.MP3LameCalculateReplayGain.Get();
        // LAME finds the peak by decoding its own output while it encodes, so this has to be
        // enabled before the parameters are initialised if the destructor is to read a peak.
        m_Api.setDecodeOnTheFly(m_Context, m_Peak ? 1 : 0);
        m_Api.setFindReplayGain(m_Context, m_ReplayGain ? 1 : 0);
        switch (m_TagMode)
        {
        case Mp3TagMode::LibraryId3v1:
            // Initialising the tag state resets it, so it comes before the version choice and
            // before the texts set further down.
            m_Api.id3Init(m_Context);
            m_Api.id3V1Only(m_Context);
            break;
        case Mp3TagMode::LibraryId3v2:
            m_Api.id3Init(m_Context);
            m_Api.id3AddV2(m_Context);
            m_Api.id3V2Only(m_Context);
            m_Api.id3SetPad(m_Context, static_cast<std::size_t>(std::max(options.MP3ID3v2MinPadding.Get(), 0)));
            break;
        default:
            // Keeps LAME from emitting a tag by itself, both when no tag is wanted and when
            // Id3v2TagWriter supplies one.
            m_Api.setWriteId3Automatic(m_Context, 0);
            break;
        }
        if (m_TagMode == Mp3TagMode::LibraryId3v1 || m_TagMode == Mp3TagMode::LibraryId3v2)
        {
            const auto latin = [](const zik::ustring &value) { return zik::FromWide(zik::Charset::ISO8859_1, value); };
            const std::pair<void (*)(lame_t, const char *), const zik::ustring *> texts[] = {
                {m_Api.id3SetTitle, &tags.title},      {m_Api.id3SetArtist, &tags.artist},
                {m_Api.id3SetAlbum, &tags.album},      {m_Api.id3SetYear, &tags.year},
                {m_Api.id3SetComment, &tags.comments},
            };
            for (const auto &[set, value] : texts)
                if (!value->empty())
                    set(m_Context, latin(*value).c_str());
            if (!tags.trackNumber.empty())
                m_Api.id3SetTrack(m_Context, latin(tags.trackNumber).c_str());
            if (!tags.genre.empty())
                m_Api.id3SetGenre(m_Context, latin(tags.genre).c_str());
        }
        else if (m_TagMode == Mp3TagMode::OwnId3v2)
        {
            const std::streamoff before = m_Out.tellp();
            ReplayGainResult first;
            // Space for gain and peak is requested only if at least one of them will be measured;
            // otherwise the destructor does not rewrite the tag either.
            first.pass = (m_Peak || m_ReplayGain) ? 1 : 0;
            Id3v2TagWriter(m_Options).WriteTag(m_Out, m_Tags, first);
            const std::streamoff after = m_Out.tellp();
            // The length includes the padding. The destructor uses it to blank the first tag and
            // to find where the audio starts; if a position could not be read, it is zero.
            m_TagSize = before >= 0 && after >= before ? std::uint64_t(after - before) : 0;
        }
    }

    // Finishes the file in a fixed order: flush the last frames, read the measurements, rewrite
    // our tag, then replace the information frame. The measurements and that frame cover the whole
    // song only after the flush. The context is closed even if the parameters were refused.
    ~MP3LameStreamWriter() override
    {
        if (m_Context == nullptr)
            return;
        if (InitParams())
        {
            m_Buffer.resize(7200);
            const int flushed = m_Api.flush(m_Context, reinterpret_cast<unsigned char *>(m_Buffer.data()),
                                            static_cast<int>(m_Buffer.size()));
            m_Buffer.resize(static_cast<std::size_t>(std::max(flushed, 0)));
            FlushBuffer();
            ReplayGainResult final;
            final.pass = 2;
            if (m_Peak)
            {
                // LAME reports the peak on a 16-bit scale, so 16384 becomes 0.5.
                final.peak = std::abs(m_Api.getPeakSample(m_Context)) / 32768.0f;
                final.peakPresent = true;
            }
            if (m_ReplayGain)
            {
                // The gain comes in tenths of a decibel: -65 becomes -6.5 dB.
                final.gain = float(m_Api.getRadioGain(m_Context)) * 0.1f;
                final.gainPresent = true;
            }
            if (m_TagMode == Mp3TagMode::OwnId3v2 && (m_Peak || m_ReplayGain) && m_Out.good())
            {
                const std::streamoff end = m_Out.tellp();
                m_Out.seekp(m_StartPosition);
                // Blanks the old tag before writing the new one in its place. The audio behind it
                // stays intact only because both passes produce the same total length.
                const std::vector<char> zeros(static_cast<std::size_t>(m_TagSize));
                m_Out.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
                m_Out.seekp(m_StartPosition);
                Id3v2TagWriter(m_Options).WriteTag(m_Out, m_Tags, final);
                m_Out.seekp(end);
            }
            // With no buffer, LAME just returns the size of the tag it wrote, which is needed
            // below to skip past it.
            if (m_TagMode == Mp3TagMode::LibraryId3v2)
                m_TagSize = m_Api.getId3v2Tag(m_Context, nullptr, 0);
            if (!m_Compatible && m_Out.good())
            {
                const std::streamoff end = m_Out.tellp();
                // LAME put a placeholder frame in front of the audio, and the finished one can now
                // replace it. The first call only asks for the size, with zero meaning there is no
                // such frame; afterwards the stream returns to its end.
                const std::size_t size = m_Api.getLametagFrame(m_Context, nullptr, 0);
                if (size > 0)
                {
                    std::vector<unsigned char> frame(size);
                    const std::size_t got = m_Api.getLametagFrame(m_Context, frame.data(), frame.size());
                    m_Out.seekp(m_StartPosition + static_cast<std::streamoff>(m_TagSize));
                    m_Out.write(reinterpret_cast<const char *>(frame.data()),
                                static_cast<std::streamsize>(std::min(got, size)));
                    m_Out.seekp(end);
                }
            }
        }
        m_Api.close(m_Context);
    }

    void WriteInterleaved(std::size_t frames, const float *samples) override
    {
        if (m_Context == nullptr || !InitParams())
            return;
        const int channels = m_Api.getNumChannels(m_Context);
        for (std::size_t done = 0; done < frames;)
        {
            const auto chunk = static_cast<int>(std::min<std::size_t>(frames - done, 65535));
            // This is LAME's worst case of 1.25 bytes per sample plus 7200, with the quarter
            // rounded up. A full chunk of 65535 frames needs 65535 + 16384 + 7200 = 89119 bytes.
            m_Buffer.resize(static_cast<std::size_t>(chunk + (chunk + 3) / 4 + 7200));
            auto *out = reinterpret_cast<unsigned char *>(m_Buffer.data());
            const int size = static_cast<int>(m_Buffer.size());
            const float *in = samples + done * static_cast<std::size_t>(channels);
            // The interleaved call expects two channels, so mono goes through the planar one with
            // no right channel.
            const int result = channels == 1 ? m_Api.encodeFloat(m_Context, in, nullptr, chunk, out, size)
                                             : m_Api.encodeInterleavedFloat(m_Context, in, chunk, out, size);
            // LAME returns -2 when it could not allocate memory.
            if (result == -2)
                throw std::bad_alloc();
            m_Buffer.resize(static_cast<std::size_t>(std::max(result, 0)));
            FlushBuffer();
            done += static_cast<std::size_t>(chunk);
        }
    }

private:
    // Once per writer; a library that refuses its parameters fails the file.
    bool InitParams()
    {
        if (!m_ParamsInitialised)
        {
            // Set before the call so that a refusal is remembered and not tried again by later
            // writes or the destructor.
            m_ParamsInitialised = true;
            m_ParamsGood = m_Api.initParams(m_Context) >= 0;
            if (!m_ParamsGood)
                FailStream(m_Out);
        }
        return m_ParamsGood;
    }

    std::shared_ptr<ComponentLame> m_Lame; // keeps the library loaded while the writer lives
    // Initialised from m_Lame, so m_Lame must stay declared before it.
    const LameApi &m_Api;
    // The destructor reads the tag options again, so they must outlive the writer. They must also
    // keep their values meanwhile, or the second tag would differ in length from the first.
    const EncoderSettings &m_Options;
    bool m_Compatible;
    bool m_ParamsInitialised = false, m_ParamsGood = false;
    bool m_Peak = false, m_ReplayGain = false;
    lame_t m_Context = nullptr;
    Mp3TagMode m_TagMode = Mp3TagMode::NoTags;
    std::uint64_t m_TagSize = 0;
    // A copy, because the tag is written again in the destructor.
    MetadataTags m_Tags;
};

} // namespace

// The description is needed by the base class before any member exists, so the lambda uses the
// parameter and not m_Variant. The genre list is read once, here, and is empty if the library is
// unavailable at that moment.
MP3Encoder::MP3Encoder(int variant, const EncoderSettings &options)
    : EncoderFactoryBase(
          [&]
          {
              const auto lame = zik::GetComponent<ComponentLame>();
              const std::vector<zik::ustring> genres =
                  lame && lame->IsAvailable() ? lame->Genres() : std::vector<zik::ustring>{};
              return variant == 1 ? EncoderDescriptions::CompatibleMP3(genres) : EncoderDescriptions::MP3(genres);
          }()),
      m_Variant(variant), m_Options(options)
{
}

std::shared_ptr<ComponentLame> MP3Encoder::Library() const
{
    // Asked each time, as the sample import asks for its decoder: the component manager decides when the
    // library is loaded and how long it stays.
    if (m_Variant != 0 && m_Variant != 1)
        return nullptr;
    auto lame = zik::GetComponent<ComponentLame>();
    return lame && lame->IsAvailable() ? lame : nullptr;
}

bool MP3Encoder::IsAvailable() const
{
    return Library() != nullptr;
}

std::unique_ptr<IAudioStreamEncoder> MP3Encoder::ConstructStreamEncoder(std::ostream &out,
                                                                        const EncoderFormatSettings &settings,
                                                                        const MetadataTags &tags,
                                                                        std::uint64_t /*expectedFrames*/) const
{
    auto lame = Library();
    // Callers must expect null when the library cannot be used. Otherwise the writer receives its
    // own share of the component.
    if (lame == nullptr)
        return nullptr;
    return std::make_unique<MP3LameStreamWriter>(out, m_Variant == 1, settings, tags, m_Options, std::move(lame));
}

zik::ustring MP3Encoder::DescribeQuality(float quality) const
{
    if (m_Variant == 1)
        return EncoderFactoryBase::DescribeQuality(quality);
    static constexpr int kBitrates[] = {240, 220, 190, 170, 160, 130, 120, 100, 80, 70, 50};
    // Mirrors the writer's quality mapping in whole steps: 0.8 gives 2 and "VBR -V2 (~190 kbit)",
    // while 0 gives 10, shown as 9.999 with 50 kbit. The clamp keeps the index within the eleven
    // entries.
    const long c = std::clamp(std::lround((1.0 - double(quality)) * 10.0), 0L, 10L);
    const zik::ustring level = c == 10 ? zik::ustring(u"9.999") : zik::FormatPlaceholders(u"%1", c);
    return zik::FormatPlaceholders(zik::ustring_view(u"VBR -V%1 (~%2 kbit)"), level, kBitrates[c]);
}
