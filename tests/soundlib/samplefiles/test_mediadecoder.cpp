// The system's media decoder as a sample reader: a scripted back end for what the reader makes of the decoder's
// answers, and libsndfile itself on files it writes here.

#include "common/PathFileTypes.h"
#include "tests/soundlib/SongBuilder.h"
#include "tests/soundlib/samplefiles/ComponentScope.h"

#include <sndfile.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{

using Bytes = std::vector<uint8_t>;

// The answers of one pretended decoder. Nothing here is worked out from file content, so a test
// can set up streams that a real decoder would rarely give.
struct Script
{
    // One answer of Read. With ok false the flags and data are still handed over, so the reader
    // has to go by the return value.
    struct Read
    {
        bool ok = true;
        uint32_t flags = 0;
        Bytes data;
    };
    std::vector<MediaDecoder::HandlerKey> handlers;
    std::vector<std::pair<std::string, zik::ustring>> properties;
    // Channels, rate and bits. With this default a frame takes 2 * 2 = 4 bytes, which the byte
    // counts in the tests rely on.
    MediaDecoder::PcmType type{2, 44100, 16};
    std::vector<Read> reads; // then the end of the stream
    // When false, Open hands out no source.
    bool opens = true;
};

// Plays the script back from its start. The position belongs to the source and the script is
// shared and constant, so opening a file again begins at the first read once more.
class ScriptedSource final : public MediaDecoder::ISource
{
public:
    explicit ScriptedSource(std::shared_ptr<const Script> script) : m_Script(std::move(script)) {}

    bool GetPropertyNames(std::vector<std::string> &names) override
    {
        for (const auto &property : m_Script->properties)
            names.push_back(property.first);
        return true;
    }
    // A name the script does not hold still succeeds and leaves text as the caller passed it.
    bool GetProperty(const std::string &name, zik::ustring &text) override
    {
        // The last of a name, as a property store holds it.
        for (const auto &property : m_Script->properties)
        {
            if (property.first == name)
                text = property.second;
        }
        return true;
    }
    // Ignores the type asked for and puts the script's in its place, so the reader must work with
    // what comes back and not with its own request.
    bool SetPcmOutput(MediaDecoder::PcmType &type) override
    {
        type = m_Script->type;
        return true;
    }
    bool Read(uint32_t &flags, Bytes &data) override
    {
        // Past the last scripted read it reports the end of the stream on each further call, so a
        // script need not spell out its end.
        if (m_Next >= m_Script->reads.size())
        {
            flags = MediaDecoder::FlagEndOfStream;
            data.clear();
            return true;
        }
        const Script::Read &read = m_Script->reads[m_Next++];
        flags = read.flags;
        data = read.data;
        return read.ok;
    }

private:
    std::shared_ptr<const Script> m_Script;
    std::size_t m_Next = 0;
};

class ScriptedBackend final : public MediaDecoder::IBackend
{
public:
    explicit ScriptedBackend(std::shared_ptr<const Script> script) : m_Script(std::move(script)) {}
    bool Startup() override { return true; }
    std::vector<MediaDecoder::HandlerKey> ListHandlers() override { return m_Script->handlers; }
    // A new source per call, whatever file is passed: the content plays no part.
    std::unique_ptr<MediaDecoder::ISource> Open(const zik::FileCursor &) override
    {
        if (!m_Script->opens)
            return nullptr;
        return std::make_unique<ScriptedSource>(m_Script);
    }

private:
    std::shared_ptr<const Script> m_Script;
};

// Copies the script into shared storage held by the factory, so the caller's Script may go out of
// scope. Tests with several cases call this anew for each one. They set up their ComponentScope
// first.
void UseScript(const Script &script)
{
    auto shared = std::make_shared<const Script>(script);
    ComponentMediaFoundation::SetBackendFactory([shared] { return std::make_unique<ScriptedBackend>(shared); });
}

const char kAnyFile[] = "any file: the scripted decoder does not look at it";

// Calls the reader directly on slot 1, past the import chain, where an earlier reader might answer
// first.
bool ReadInto(SongBuilder &song, bool keepSampleSettings = false)
{
    zik::FileCursor file(kAnyFile, kAnyFile + sizeof(kAnyFile));
    return song->ReadMediaFoundationSample(1, file, keepSampleSettings);
}

} // namespace

TEST(ReadMediaFoundationSample, BlockedDecoderGivesNothing)
{
    // Names the component to be blocked; the other tests pass no names and so leave it available.
    ComponentScope components({"MediaFoundation"});
    Script script;
    script.handlers = {{u".wav", "{1}", u"Wave"}};
    // Eight bytes are two frames of the default type, so this script would decode if the component
    // were not blocked.
    script.reads = {{true, 0, Bytes(8, 1)}};
    UseScript(script);
    SongBuilder song(MOD_TYPE_IT);
    EXPECT_FALSE(ReadInto(song));
    EXPECT_TRUE(CSoundFile::ListMediaFoundationTypes().empty());
}

TEST(ListMediaFoundationTypes, OneEntryPerHandler)
{
    ComponentScope components;
    Script script;
    // Entries with the same id belong to one file type: a key with a leading dot adds an
    // extension, without the dot, and the other kind a MIME type. Two of the three share an id,
    // which leaves two types.
    script.handlers = {
        {u".m4a", "{B-MP4}", u"MPEG-4 Byte Stream Handler"},
        {u"audio/mp4", "{B-MP4}", u"MPEG-4 ByteStreamHandler"},
        {u".wav", "{A-WAV}", u"WAVE Byte Stream Handler"},
    };
    UseScript(script);
    const std::vector<zik::FileTypeInfo> types = CSoundFile::ListMediaFoundationTypes();
    ASSERT_EQ(types.size(), 2u);
    EXPECT_EQ(types[0].m_Extensions, std::vector<zik::ustring>{u"wav"}); // in the order of the handlers' ids
    const zik::FileTypeInfo &mp4 = types[1];
    EXPECT_EQ(mp4.m_ShortName, u"mf");
    // The handler's closing words give way to "Files": "MPEG-4 Byte Stream Handler" becomes
    // "MPEG-4 Files".
    EXPECT_EQ(mp4.m_Description, u"MPEG-4 Files");
    EXPECT_EQ(mp4.m_Extensions, std::vector<zik::ustring>{u"m4a"});
    EXPECT_EQ(mp4.m_MimeTypes, std::vector<std::string>{"audio/mp4"});
}

TEST(ReadMediaFoundationSample, PcmTypes)
{
    ComponentScope components;
    const struct
    {
        // Channels, rate and bits, as the decoder reports them. Six channels, 12 bits and a rate
        // of 0 are each refused, in a row where the other two fields are acceptable.
        MediaDecoder::PcmType type;
        Bytes data;
        bool taken;
        bool sixteenBit;
        // Interleaved values after conversion. Wider samples keep their upper 16 bits: the bytes
        // 56 34 12 are 0x123456 and give 0x1234, and 00 00 80 gives -32768. Unsigned bytes lose
        // 128, so 0x80 becomes 0.
        std::vector<int> values;
    } cases[] = {
        {{2, 48000, 24}, {0x56, 0x34, 0x12, 0x00, 0x00, 0x80}, true, true, {0x1234, -32768}},
        {{1, 8000, 32}, {0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF}, true, true, {0x1234, -1}},
        {{1, 8000, 16}, {0x34, 0x12, 0x00, 0x80}, true, true, {0x1234, -32768}},
        {{1, 8000, 8}, {0x00, 0x80, 0xFF}, true, false, {-128, 0, 127}}, // unsigned bytes
        {{6, 48000, 16}, Bytes(24), false, false, {}},
        {{1, 8000, 12}, Bytes(4), false, false, {}},
        {{1, 0, 16}, Bytes(4), false, false, {}},
    };
    for (const auto &c : cases)
    {
        Script script;
        script.type = c.type;
        script.reads = {{true, 0, c.data}};
        UseScript(script);
        SongBuilder song(MOD_TYPE_IT);
        // Set beforehand to show that a refused type leaves the slot's name alone.
        song->SetSampleName(1, "kept");
        ASSERT_EQ(ReadInto(song), c.taken) << c.type.channels << " " << c.type.bits;
        const Sample &sample = song->m_Samples[1];
        if (!c.taken)
        {
            EXPECT_EQ(song->GetSampleName(1), "kept");
            continue;
        }
        EXPECT_EQ(sample.m_C5Rate, c.type.rate);
        EXPECT_EQ(sample.ChannelCount(), c.type.channels);
        // Frames times channels must match the list before the loop indexes the data. Six bytes of
        // 24-bit stereo are one frame and two values.
        ASSERT_EQ(sample.m_Length * sample.ChannelCount(), c.values.size());
        EXPECT_EQ((sample.m_Flags & SampleFlag::SixteenBit) != 0, c.sixteenBit);
        for (std::size_t i = 0; i < c.values.size(); i++)
            EXPECT_EQ(c.sixteenBit ? sample.GetSample16()[i] : sample.GetSample8()[i], c.values[i]) << i;
    }
}

TEST(ReadMediaFoundationSample, ReadsUntilTheEndOrATypeChange)
{
    ComponentScope components;
    const Bytes frame(4, 0x11); // one stereo 16-bit frame
    const Script::Read data{true, 0, frame};
    const Script::Read empty{true, 0, {}};
    const struct
    {
        // In the first row an empty read is skipped, and the type change stops the reading before
        // its own frame and the one after it, which leaves 2 frames. In the third row a failed
        // read discards even the frame that came before it.
        std::vector<Script::Read> reads;
        bool taken;
        uint32_t frames;
    } cases[] = {
        // What comes with the end or a type change is not used.
        {{data, empty, data, {true, MediaDecoder::FlagTypeChanged, frame}, data}, true, 2},
        {{data, {true, MediaDecoder::FlagEndOfStream, frame}}, true, 1},
        {{data, {false, 0, frame}}, false, 0},
        {{{true, MediaDecoder::FlagEndOfStream, {}}}, false, 0}, // nothing at all
        {[&] {
             // A thousand empty reads do not end the stream, and the single frame after them still
             // counts.
             std::vector<Script::Read> reads(1000, empty);
             reads.push_back(data);
             return reads;
         }(),
         true, 1},
        {std::vector<Script::Read>(1001, empty), false, 0}, // a decoder that never ends
    };
    for (const auto &c : cases)
    {
        Script script;
        script.reads = c.reads;
        UseScript(script);
        SongBuilder song(MOD_TYPE_IT);
        EXPECT_EQ(ReadInto(song), c.taken) << c.reads.size();
        // Holds for refused streams as well: the slot stays empty, even if a frame had been read
        // before the failure.
        EXPECT_EQ(song->m_Samples[1].m_Length, c.frames);
    }
}

TEST(ReadMediaFoundationSample, NamesFromProperties)
{
    ComponentScope components;
    const struct
    {
        // An empty author adds no brackets. Property names are matched by exact case, so "author"
        // is ignored, and the album does not go into the name.
        std::vector<std::pair<std::string, zik::ustring>> properties;
        std::string name;
    } cases[] = {
        {{{"Title", u"Song"}, {"Author", u"Band"}}, "Song (by Band)"},
        {{{"Title", u"Song"}, {"Author", u""}}, "Song"},
        {{{"Title", u"Song"}, {"author", u"Band"}, {"WM/AlbumTitle", u"Album"}}, "Song"},
    };
    for (const auto &c : cases)
    {
        Script script;
        script.properties = c.properties;
        // One silent frame of the default type. Without any data the read would fail and no name
        // would be set.
        script.reads = {{true, 0, Bytes(4)}};
        UseScript(script);
        SongBuilder song(MOD_TYPE_IT);
        ASSERT_TRUE(ReadInto(song));
        EXPECT_EQ(song->GetSampleName(1), c.name);
    }
}

TEST(ReadMediaFoundationSample, KeepSampleSettings)
{
    ComponentScope components;
    Script script;
    script.properties = {{"Title", u"Decoded"}};
    script.type = {1, 22050, 16};
    // Twenty bytes of 16-bit mono make the 10 frames expected at the end.
    script.reads = {{true, 0, Bytes(20)}};
    UseScript(script);
    SongBuilder song(MOD_TYPE_IT);
    // Name, rate and volume differ from what the decoder offers ("Decoded", 22050), so a value
    // that was overwritten shows.
    song->SetSampleName(1, "From the caller");
    song->m_Samples[1].m_C5Rate = 12345;
    song->m_Samples[1].m_Volume = 100;
    // With true just the sample data and its length are new; the caller's settings stay.
    ASSERT_TRUE(ReadInto(song, true));
    EXPECT_EQ(song->GetSampleName(1), "From the caller");
    EXPECT_EQ(song->m_Samples[1].m_C5Rate, 12345u);
    EXPECT_EQ(song->m_Samples[1].m_Volume, 100);
    EXPECT_EQ(song->m_Samples[1].m_Length, 10u);
}

namespace
{

// A file written by libsndfile into memory.
class MemoryFile
{
public:
    std::string bytes;
    sf_count_t position = 0;

    // The callbacks are plain C function pointers, so the lambdas capture nothing and reach the
    // file through the user pointer. The MemoryFile must therefore live until sf_close.
    static SF_VIRTUAL_IO IO()
    {
        SF_VIRTUAL_IO io{};
        io.get_filelen = [](void *user) { return sf_count_t(static_cast<MemoryFile *>(user)->bytes.size()); };
        io.seek = [](sf_count_t offset, int whence, void *user) {
            auto &f = *static_cast<MemoryFile *>(user);
            // The position may land beyond the end; a write then fills the gap by growing the
            // buffer.
            f.position = (whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f.position : sf_count_t(f.bytes.size())) + offset;
            return f.position;
        };
        io.read = [](void *buffer, sf_count_t count, void *user) {
            auto &f = *static_cast<MemoryFile *>(user);
            // Cut to what is left: with 10 bytes and position 8, a request for 4 gives 2. At or
            // beyond the end the result is 0, which tells libsndfile that the file is over.
            const sf_count_t n = std::max<sf_count_t>(0, std::min<sf_count_t>(count, sf_count_t(f.bytes.size()) - f.position));
            std::memcpy(buffer, f.bytes.data() + f.position, std::size_t(n));
            f.position += n;
            return n;
        };
        io.write = [](const void *buffer, sf_count_t count, void *user) {
            auto &f = *static_cast<MemoryFile *>(user);
            // Grows the buffer but never shrinks it, since libsndfile goes back to rewrite the
            // header and the audio behind it must stay.
            if (f.bytes.size() < std::size_t(f.position + count))
                f.bytes.resize(std::size_t(f.position + count));
            std::memcpy(f.bytes.data() + f.position, buffer, std::size_t(count));
            f.position += count;
            return count;
        };
        io.tell = [](void *user) { return static_cast<MemoryFile *>(user)->position; };
        return io;
    }
};

// A sine with a different pitch per channel, as libsndfile writes it in `format`.
std::string WriteWithSndfile(int format, int channels, int rate, int frames,
                             const std::vector<std::pair<int, const char *>> &strings = {})
{
    MemoryFile file;
    SF_VIRTUAL_IO io = MemoryFile::IO();
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = rate;
    info.format = format;
    SNDFILE *sndfile = sf_open_virtual(&io, SFM_WRITE, &info, &file);
    // There is no handle to ask after a failed open, so the error text is fetched with a null one.
    // The empty result then makes the caller's own checks fail.
    EXPECT_NE(sndfile, nullptr) << sf_strerror(nullptr);
    if (sndfile == nullptr)
        return {};
    // Set before the audio is written, so that they can go into the header.
    for (const auto &[type, text] : strings)
        sf_set_string(sndfile, type, text);
    std::vector<int> values(std::size_t(frames) * channels);
    for (int i = 0; i < frames; i++)
    {
        // Channel c runs at c + 1 times the base pitch, so mixed-up channels differ. The peak of
        // 1.5e9 stays below the 32-bit limit of about 2.147e9, and nothing clips.
        for (int c = 0; c < channels; c++)
            values[std::size_t(i) * channels + c] = int(1.5e9 * std::sin(i * 0.02 * (c + 1)));
    }
    // Counts frames and not single values, so the channel count must not be multiplied in.
    sf_writef_int(sndfile, values.data(), frames);
    // Closing completes the header, so the bytes are taken only after it.
    sf_close(sndfile);
    return file.bytes;
}

} // namespace

TEST(ReadMediaFoundationSample, LibsndfileDecodesWhatNoOtherReaderTakes)
{
    // No script is set here, so the real back end does the decoding.
    ComponentScope components;
    const struct
    {
        int format;
        int channels;
        bool sixteenBit;
    } cases[] = {
        {SF_FORMAT_VOC | SF_FORMAT_PCM_U8, 1, false},
        {SF_FORMAT_NIST | SF_FORMAT_PCM_24, 2, true},
        {SF_FORMAT_IRCAM | SF_FORMAT_PCM_32, 1, true},
    };
    for (const auto &c : cases)
    {
        const std::string bytes = WriteWithSndfile(c.format, c.channels, 8000, 3000); // a rate VOC holds exactly
        SongBuilder song(MOD_TYPE_IT);
        zik::FileCursor file(bytes.data(), bytes.data() + bytes.size());
        // Goes through the whole import chain, which also shows that no earlier reader claims
        // these formats.
        ASSERT_TRUE(song->ImportSampleFile(1, file, false, true)) << std::hex << c.format;
        const Sample &sample = song->m_Samples[1];
        EXPECT_EQ(sample.m_Length, 3000u);
        EXPECT_EQ(sample.m_C5Rate, 8000u);
        EXPECT_EQ(sample.ChannelCount(), unsigned(c.channels));
        // Must hold before the values are read, since it decides which of the two sample types is
        // used below.
        ASSERT_EQ((sample.m_Flags & SampleFlag::SixteenBit) != 0, c.sixteenBit);
        // The upper bits of the values written: sin(0.02 * 40) * 1.5e9 / 2^16 (or 2^24 for 8 bits).
        const double expected = std::sin(0.8) * 1.5e9 / (c.sixteenBit ? 65536.0 : 16777216.0);
        // Frame 40 of the first channel, hence the factor for interleaved data. sin(0.8) is about
        // 0.717, so roughly 16419 is expected for 16 bits and 64 for 8.
        const int got = c.sixteenBit ? sample.GetSample16()[40 * c.channels] : sample.GetSample8()[40];
        EXPECT_NEAR(got, expected, c.sixteenBit ? 2.0 : 1.0) << std::hex << c.format;
    }

    const std::vector<zik::FileTypeInfo> types = CSoundFile::ListMediaFoundationTypes();
    bool voc = false;
    for (const zik::FileTypeInfo &type : types)
    {
        EXPECT_EQ(type.m_ShortName, u"mf");
        for (const zik::ustring &extension : type.m_Extensions)
        {
            voc |= extension == u"voc";
            // Raw files have no header to know them by, so the decoder must not offer that
            // extension.
            EXPECT_NE(extension, u"raw");
        }
    }
    EXPECT_TRUE(voc);
}

TEST(ReadMediaFoundationSample, LibsndfileTags)
{
    ComponentScope components;
    const std::string bytes = WriteWithSndfile(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, 100,
                                               {{SF_STR_TITLE, "Tone"}, {SF_STR_ARTIST, "Maker"}});
    SongBuilder song(MOD_TYPE_IT);
    zik::FileCursor file(bytes.data(), bytes.data() + bytes.size());
    // The decoder is called directly, because in the import chain the WAV reader stands first.
    ASSERT_TRUE(song->ReadMediaFoundationSample(1, file, false));
    EXPECT_EQ(song->GetSampleName(1), "Tone (by Maker)");

    // A truncated header is not decoded.
    const std::string cut = bytes.substr(0, 20);
    // Twenty bytes hold the RIFF header and the id and size of the format chunk, but nothing of
    // its content.
    zik::FileCursor cutFile(cut.data(), cut.data() + cut.size());
    EXPECT_FALSE(song->ReadMediaFoundationSample(1, cutFile, false));
}
