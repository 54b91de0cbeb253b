// MPEG audio (layers I to III) as samples, through libmpg123 over the file cursor. A quick look at the first
// bytes keeps every other kind of file away from the decoder, which would otherwise search all of it for a frame.
// Encoders put a delay before the audio; it is cut by what the file's info frame says, or by the usual decoder
// and encoder delay when there is none. Callers that store raw MP3 frames of their own decode them as they are.

#include "soundlib/samplefiles/MP3Decoder.h"

#include "common/Charset.h"
#include "common/ComponentManager.h"
#include "common/FileCursor.h"
#include "common/LibraryOverride.h"
#include "soundlib/Sndfile.h"
#include "soundlib/model/LoadBudget.h"
#include "soundlib/samplefiles/SampleFileCommon.h"

#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

// Turns an MPEG audio file into a sample through a table of libmpg123 functions that the component
// fills when it initializes. An import probes the opening bytes, fetches the component, then opens
// up to three decoders in turn over one cursor: two only measure the length, without and with the
// info frame, and the last delivers the audio. Each decoder rewinds the cursor and reads through
// the two callbacks, so they share its position and must not run interleaved. The decoded values
// are collected in memory, and the slot is touched only once they are known to fit the frame
// limit.
struct MPG123Api
{
    decltype(&::mpg123_init) init = nullptr;
    decltype(&::mpg123_exit) exit = nullptr;
    decltype(&::mpg123_new) create = nullptr;
    decltype(&::mpg123_param) param = nullptr;
    decltype(&::mpg123_replace_reader_handle) replaceReaderHandle = nullptr;
    decltype(&::mpg123_open_handle) openHandle = nullptr;
    decltype(&::mpg123_scan) scan = nullptr;
    decltype(&::mpg123_getformat) getFormat = nullptr;
    decltype(&::mpg123_info) info = nullptr;
    decltype(&::mpg123_length) length = nullptr;
    decltype(&::mpg123_outblock) outBlock = nullptr;
    decltype(&::mpg123_read) read = nullptr;
    decltype(&::mpg123_id3) id3 = nullptr;
    decltype(&::mpg123_delete) destroy = nullptr;
};

namespace
{

zik::LibraryOverride g_LibraryName;

} // namespace

ComponentMPG123::ComponentMPG123()
    : zik::ComponentLibrary(zik::ComponentTypeBuiltin), m_Api(new MPG123Api),
      m_LibraryName(g_LibraryName.GetOr(DefaultLibraryName))
{
}

ComponentMPG123::~ComponentMPG123()
{
    // Pairs exit() with a successful init(): m_Started stays false when loading, binding or
    // starting failed, and then there is nothing to undo.
    if (m_Started && m_Api->exit != nullptr)
        m_Api->exit();
}

void ComponentMPG123::SetLibraryName(const std::string &name)
{
    g_LibraryName.Set(name);
}

bool ComponentMPG123::DoInitialize()
{
    if (!LoadNamed("mpg123", zik::LibrarySpec(zik::LibrarySpec::SearchSystem, zik::ToWide(m_LibraryName))))
        return false;
    MPG123Api &api = *m_Api;
    // The &= does not short-circuit, so each Bind runs even after one has failed. One missing name
    // refuses the whole library, because the import calls through these pointers without checking
    // them.
    bool bound = Bind(api.init, "mpg123", "mpg123_init");
    bound &= Bind(api.exit, "mpg123", "mpg123_exit");
    bound &= Bind(api.create, "mpg123", "mpg123_new");
    bound &= Bind(api.param, "mpg123", "mpg123_param");
    bound &= Bind(api.replaceReaderHandle, "mpg123", "mpg123_replace_reader_handle");
    bound &= Bind(api.openHandle, "mpg123", "mpg123_open_handle");
    bound &= Bind(api.scan, "mpg123", "mpg123_scan");
    bound &= Bind(api.getFormat, "mpg123", "mpg123_getformat");
    bound &= Bind(api.info, "mpg123", "mpg123_info");
    bound &= Bind(api.length, "mpg123", "mpg123_length");
    bound &= Bind(api.outBlock, "mpg123", "mpg123_outblock");
    bound &= Bind(api.read, "mpg123", "mpg123_read");
    bound &= Bind(api.id3, "mpg123", "mpg123_id3");
    bound &= Bind(api.destroy, "mpg123", "mpg123_delete");
    if (!bound)
    {
        m_BindFailed = true;
        return false;
    }
    // Runs only with the full table bound. The result is kept because a completely bound library
    // can still fail to start, which GetInfoText reports as a case of its own.
    m_Started = api.init() == MPG123_OK;
    return m_Started;
}

zik::ustring ComponentMPG123::GetInfoText() const
{
    const zik::ustring name = zik::ToWide(m_LibraryName);
    switch (GetLoadState())
    {
    case LoadState::NotTried:
        return u"MP3 import through " + name + u" (not loaded yet).";
    case LoadState::Missing:
        return u"MP3 import is not available: the decoder library " + name +
               u" is not installed (Debian package libmpg123-0).";
    case LoadState::Incomplete:
        return u"MP3 import is not available: " + name + u" lacks functions this program needs.";
    case LoadState::Bound:
        break;
    }
    if (!m_Started)
        return u"MP3 import is not available: " + name + u" failed to start.";
    return u"MP3 import through " + name + u".";
}

namespace
{

const zik::ComponentRegistration<ComponentMPG123> g_RegisterMPG123;

// libmpg123 reads the cursor through these; the cursor's position is the stream position.
mpg123_ssize_t ReadCallback(void *handle, void *buffer, size_t count)
{
    auto &file = *static_cast<zik::FileCursor *>(handle);
    // The count is clipped to what the cursor still holds, so a read at the end asks for 0 bytes,
    // which libmpg123 takes as the end of the stream.
    return static_cast<mpg123_ssize_t>(file.ReadBytes(buffer, std::min(count, file.Remaining())));
}

off_t SeekCallback(void *handle, off_t offset, int whence)
{
    auto &file = *static_cast<zik::FileCursor *>(handle);
    const auto length = static_cast<int64_t>(file.GetLength());
    int64_t base = 0;
    if (whence == SEEK_CUR)
        base = static_cast<int64_t>(file.Tell());
    else if (whence == SEEK_END)
        base = length;
    else if (whence != SEEK_SET)
        return -1;
    // A target before the start or past the end leaves the position where it was.
    if (offset >= -base && offset <= length - base)
        file.Seek(static_cast<std::size_t>(base + offset));
    // Reports the position actually reached, also for a refused target. With length 1000 and
    // position 900, an offset of 200 from SEEK_CUR exceeds the 100 bytes left, so the cursor stays
    // and 900 is returned. The range test compares the offset with differences, so that base +
    // offset is formed only when it lies within the file.
    return static_cast<off_t>(file.Tell());
}

// Whether the file starts the way an MPEG audio stream does: tags (ID3v2, APE) and zero padding may come first,
// then a frame header must follow. Too short a rest is left to the decoder.
bool ProbeMP3(zik::FileCursor &file)
{
    file.SeekToStart();
    // Each turn moves the cursor forward by at least one byte, so the loop ends on any input.
    // Running out of bytes while skipping tags or padding counts as a possible MP3.
    while (file.HasBytes(4))
    {
        uint8_t head[3] = {};
        file.ReadBytes(head, 3);
        if (std::memcmp(head, "ID3", 3) == 0)
        {
            uint8_t rest[7] = {}; // version, flags, four bytes of size
            file.ReadBytes(rest, sizeof(rest));
            uint32_t size = 0;
            for (int i = 3; i < 7; i++)
            {
                // The size has seven bits per byte, so a set top bit means this is no ID3v2 tag.
                // The bytes 00 00 02 01 give (2 << 7) | 1 = 257 bytes after the ten of the header.
                if (rest[i] & 0x80)
                    return false;
                size = (size << 7) | rest[i];
            }
            if (!file.Advance(size))
                file.Seek(file.GetLength());
        }
        else if (std::memcmp(head, "APE", 3) == 0)
        {
            if (!file.MatchMagic("TAGEX"))
                return false;
            file.ReadUint32LE(); // version
            // Of the 32-byte APE header, 16 bytes have been read by now: the 8 of the magic, the
            // version and the size. The size does not count the header, hence the other 16 are
            // added. The sum is 64 bits wide because a size near the 32-bit maximum would wrap.
            const uint64_t skip = uint64_t(file.ReadUint32LE()) + 16;
            if (skip > file.Remaining())
                file.Seek(file.GetLength());
            else
                file.Advance(static_cast<std::size_t>(skip));
        }
        else if ((head[0] == 0x00 || head[0] == 0xFF) && head[1] == 0 && head[2] == 0)
        {
            continue;
        }
        else if (head[0] == 0x00)
        {
            // Goes back two of the three bytes just read, a net step of one, so that a header
            // directly after an odd run of zeros is not jumped over. From 00 00 FF FB the next
            // looks start at 00 FF and then at FF FB.
            file.Seek(file.Tell() - 2);
        }
        else
        {
            // Tests the eleven sync bits and refuses the reserved values of version, layer,
            // bitrate and sampling rate. FF FB 90 passes: FB has all sync bits, version bits 18
            // and layer bits 02, and 90 has neither F in the upper half nor 0C in the lower.
            return head[0] == 0xFF && (head[1] & 0xE0) == 0xE0 && (head[1] & 0x18) != 0x08 && (head[1] & 0x06) != 0 &&
                   (head[2] & 0xF0) != 0xF0 && (head[2] & 0x0C) != 0x0C;
        }
    }
    return true;
}

enum class Pass
{
    Length,   // every frame counted, the info frame ignored
    Gapless,  // the length the info frame gives
    Decoding, // the audio itself
};

struct StreamFormat
{
    long rate = 0;
    int channels = 0;
    int layer = 0;
};

// One decoder handle over the cursor, deleted with this object.
class Decoder
{
public:
    explicit Decoder(const MPG123Api &api) : m_Api(api) {}
    ~Decoder()
    {
        if (m_Handle != nullptr)
            m_Api.destroy(m_Handle);
    }
    Decoder(const Decoder &) = delete;
    Decoder &operator=(const Decoder &) = delete;

    // Sets a handle up in the order libmpg123 needs: flags and reader first, then the open, then
    // the scan, then the format. A failure at any step leaves the handle to the destructor. It is
    // meant for one call per object, because m_Handle is overwritten.
    bool Open(zik::FileCursor &file, Pass pass, bool rawDecode)
    {
        int error = 0;
        m_Handle = m_Api.create(nullptr, &error);
        if (m_Handle == nullptr)
            return false;
        file.SeekToStart();
        const bool decoding = pass == Pass::Decoding;
        // Normal decoding behaves like the Gapless pass and raw decoding like the Length pass, so
        // the two measured lengths tell what the info frame changes in the decoded audio.
        const bool gapless = pass == Pass::Gapless || (decoding && !rawDecode);
        const bool ignoreInfoFrame = pass == Pass::Length || (decoding && rawDecode);
        const bool ignoreStreamLength = !decoding || rawDecode;
        // ID3v2 parsing stays on because ReadTags later asks this same handle for the tags. The
        // negative index size lets the seek index grow with the file.
        if (!SetFlag(MPG123_QUIET, true) || !SetFlag(MPG123_AUTO_RESAMPLE, true) || !SetFlag(MPG123_GAPLESS, gapless) ||
            !SetFlag(MPG123_IGNORE_INFOFRAME, ignoreInfoFrame) || !SetFlag(MPG123_SKIP_ID3V2, false) ||
            !SetFlag(MPG123_IGNORE_STREAMLENGTH, ignoreStreamLength) ||
            m_Api.param(m_Handle, MPG123_INDEX_SIZE, -1000, 0.0) != MPG123_OK)
            return false;
        // The scan walks through all frames, which makes the length exact instead of estimated and
        // also finds the tags. The file's cursor is handed over by address and has to outlive the
        // handle.
        if (m_Api.replaceReaderHandle(m_Handle, &ReadCallback, &SeekCallback, nullptr) != MPG123_OK ||
            m_Api.openHandle(m_Handle, &file) != MPG123_OK || m_Api.scan(m_Handle) != MPG123_OK)
            return false;
        int encoding = 0;
        if (m_Api.getFormat(m_Handle, &m_Format.rate, &m_Format.channels, &encoding) != MPG123_OK)
            return false;
        // The import copies the output as int16_t values, so nothing but signed 16-bit data of one
        // or two channels may pass.
        if ((m_Format.channels != 1 && m_Format.channels != 2) || (encoding & MPG123_ENC_16) == 0 ||
            (encoding & MPG123_ENC_SIGNED) == 0 || m_Format.rate <= 0)
            return false;
        mpg123_frameinfo info{};
        if (m_Api.info(m_Handle, &info) != MPG123_OK || info.layer < 1 || info.layer > 3)
            return false;
        m_Format.layer = info.layer;
        // Pins the rate and channel count found at the start. Without this, a later frame of
        // another format could change the layout in the middle of the collected values.
        return m_Api.param(m_Handle, MPG123_FORCE_RATE, m_Format.rate, 0.0) == MPG123_OK &&
               m_Api.param(m_Handle, MPG123_ADD_FLAGS, m_Format.channels == 2 ? MPG123_FORCE_STEREO : MPG123_FORCE_MONO,
                           0.0) == MPG123_OK;
    }

    mpg123_handle *Handle() const { return m_Handle; }
    const StreamFormat &Format() const { return m_Format; }

private:
    bool SetFlag(long flag, bool on)
    {
        // Adds or removes one flag and leaves the others alone. Removing matters too, since
        // libmpg123 has some flags, such as gapless decoding, on by default.
        return m_Api.param(m_Handle, on ? MPG123_ADD_FLAGS : MPG123_REMOVE_FLAGS, flag, 0.0) == MPG123_OK;
    }

    // A reference into the component: whoever creates a Decoder must hold the component until the
    // Decoder is gone, as the destructor still calls through it.
    const MPG123Api &m_Api;
    mpg123_handle *m_Handle = nullptr;
    StreamFormat m_Format;
};

// The length a pass reports, or -1 when the file does not open.
int64_t PassLength(const MPG123Api &api, zik::FileCursor &file, Pass pass)
{
    Decoder decoder(api);
    if (!decoder.Open(file, pass, false))
        return -1;
    // libmpg123 reports an unknown length as a negative value, so the caller's test for < 0 covers
    // this as well as a failed open.
    return static_cast<int64_t>(api.length(decoder.Handle()));
}

zik::ustring ID3v2Text(const mpg123_string *text)
{
    // The fill counts the terminating zero: "abc" has fill 4 and yields 3 bytes, and anything
    // below 2 holds no text.
    if (text == nullptr || text->p == nullptr || text->fill < 2 || text->fill > text->size)
        return {};
    return zik::ToWide(zik::Charset::UTF8, std::string_view(text->p, text->fill - 1));
}

// ID3v1 fields have a fixed width and need no terminator, so the text is cut by its padding. Zeros
// become spaces and trailing spaces go; in a blank field the search gives npos, and npos + 1 is 0,
// which erases everything.
zik::ustring ID3v1Text(const char *field, std::size_t size)
{
    std::string text(field, size);
    std::replace(text.begin(), text.end(), '\0', ' ');
    text.erase(text.find_last_not_of(' ') + 1);
    return zik::ToWide(zik::Charset::ISO8859_1, text);
}

void FillIfEmpty(zik::ustring &field, const zik::ustring &value)
{
    if (field.empty())
        field = value;
}

// Copies the texts out, as the tag structures belong to the handle. ID3v2 goes first and ID3v1
// fills only the gaps, because its short fields often hold cut-off text. A failed query gives
// empty tags and does not stop the import.
MetadataTags ReadTags(const MPG123Api &api, mpg123_handle *handle)
{
    MetadataTags tags;
    mpg123_id3v1 *v1 = nullptr;
    mpg123_id3v2 *v2 = nullptr;
    if (api.id3(handle, &v1, &v2) != MPG123_OK)
        return tags;
    if (v2 != nullptr)
    {
        FillIfEmpty(tags.title, ID3v2Text(v2->title));
        FillIfEmpty(tags.artist, ID3v2Text(v2->artist));
        FillIfEmpty(tags.album, ID3v2Text(v2->album));
        FillIfEmpty(tags.year, ID3v2Text(v2->year));
        FillIfEmpty(tags.genre, ID3v2Text(v2->genre));
        FillIfEmpty(tags.comments, ID3v2Text(v2->comment));
    }
    if (v1 != nullptr)
    {
        FillIfEmpty(tags.title, ID3v1Text(v1->title, sizeof(v1->title)));
        FillIfEmpty(tags.artist, ID3v1Text(v1->artist, sizeof(v1->artist)));
        FillIfEmpty(tags.album, ID3v1Text(v1->album, sizeof(v1->album)));
        FillIfEmpty(tags.year, ID3v1Text(v1->year, sizeof(v1->year)));
        FillIfEmpty(tags.comments, ID3v1Text(v1->comment, sizeof(v1->comment)));
    }
    return tags;
}

// A decoder that keeps answering without output and without an end is given up on after this many reads.
constexpr int MaxEmptyReads = 1000;

} // namespace

bool CSoundFile::ReadMP3Sample(SAMPLEINDEX slot, zik::FileCursor &file, bool rawDecode, bool keepSampleSettings)
{
    if (slot == 0 || slot >= kMaxSamples)
        return false;
    if (!ProbeMP3(file))
        return false;
    // Held to the end of the function and declared before the decoder, so the library outlives the
    // handle that uses it.
    const std::shared_ptr<ComponentMPG123> component = zik::GetComponent<ComponentMPG123>();
    if (component == nullptr || !component->IsAvailable())
        return false;
    const MPG123Api &api = component->Api();

    bool gaplessInfo = false;
    if (!rawDecode)
    {
        const int64_t plainLength = PassLength(api, file, Pass::Length);
        if (plainLength < 0)
            return false;
        const int64_t gaplessLength = PassLength(api, file, Pass::Gapless);
        if (gaplessLength < 0)
            return false;
        // Different lengths mean that the info frame told the library what to cut; equal ones
        // leave the cut to startTrim.
        gaplessInfo = plainLength != gaplessLength;
    }

    Decoder decoder(api);
    if (!decoder.Open(file, Pass::Decoding, rawDecode))
        return false;
    const StreamFormat format = decoder.Format();
    const auto channels = static_cast<std::size_t>(format.channels);
    std::size_t startTrim = 0;
    if (!rawDecode && !gaplessInfo)
        startTrim = format.layer == 3 ? 529 : 241;

    std::vector<int16_t> values;
    std::vector<unsigned char> block(std::max<std::size_t>(api.outBlock(decoder.Handle()), 4096));
    int emptyReads = 0;
    // The limit may be passed by one block on purpose: an oversized stream then shows more than
    // MaxDecodedFrames and is refused below, not silently cut short.
    while (values.size() / channels <= SampleFiles::MaxDecodedFrames)
    {
        std::size_t done = 0;
        const int result = api.read(decoder.Handle(), block.data(), block.size(), &done);
        done = std::min(done, block.size());
        const std::size_t count = done / sizeof(int16_t);
        const std::size_t start = values.size();
        values.resize(start + count);
        std::memcpy(values.data() + start, block.data(), count * sizeof(int16_t));
        // Tested only after the copy, because the read that reports the end or an error may still
        // have delivered audio. What was decoded up to then is kept.
        if (result != MPG123_OK && result != MPG123_NEW_FORMAT)
            break;
        emptyReads = count == 0 ? emptyReads + 1 : 0;
        if (emptyReads > MaxEmptyReads)
            break;
    }
    const std::size_t frames = values.size() / channels;
    if (frames > SampleFiles::MaxDecodedFrames)
        return false;
    const MetadataTags tags = ReadTags(api, decoder.Handle());

    // The slot is first changed after this point; a file refused earlier leaves the old sample as
    // it was.
    Sample &sample = m_Samples[slot];
    if (keepSampleSettings)
    {
        FreeSampleLocked(slot);
    }
    else
    {
        SampleFiles::BeginSampleImport(*this, slot);
        SampleFiles::SetSampleNameFromWide(*this, slot, GetSampleNameFromTags(tags));
        sample.m_C5Rate = static_cast<uint32_t>(std::min<long>(format.rate, std::numeric_limits<uint32_t>::max()));
    }
    sample.m_Length = 0;
    if (frames <= startTrim)
        return false;
    sample.m_Flags |= SampleFlag::SixteenBit;
    if (channels == 2)
        sample.m_Flags |= SampleFlag::Stereo;
    else
        sample.m_Flags &= ~SampleFlag::Stereo;
    // A layer III stream of 10000 frames without an info frame keeps 10000 - 529 = 9471. In stereo
    // the copy below then starts at value 529 * 2 = 1058.
    const auto wanted = static_cast<uint32_t>(frames - startTrim);
    if (!LoadBudget::AllocateSample(sample, wanted))
        return false;
    std::copy_n(values.data() + startTrim * channels, std::size_t(sample.m_Length) * channels, sample.GetSample16());
    if (!keepSampleSettings)
        SampleFiles::FinishSampleImport(*this, slot);
    return true;
}
