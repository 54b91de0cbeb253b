// The media decoder over libsndfile: its major formats are the handled file types, it reads the file cursor
// through its virtual I/O (no temporary file), and its text chunks are offered under the property names the
// sample import knows.

#include "common/Charset.h"
#include "common/FileCursor.h"
#include "soundlib/samplefiles/MediaDecoder.h"

#include <sndfile.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>
#include <array>
#include <cstdio>
#include <cstring>

namespace MediaDecoder
{
namespace
{

sf_count_t CursorLength(void *user)
{
    return static_cast<sf_count_t>(static_cast<zik::FileCursor *>(user)->GetLength());
}

sf_count_t CursorSeek(sf_count_t offset, int whence, void *user)
{
    auto &file = *static_cast<zik::FileCursor *>(user);
    const auto length = static_cast<sf_count_t>(file.GetLength());
    sf_count_t base = 0;
    if (whence == SEEK_CUR)
        base = static_cast<sf_count_t>(file.Tell());
    else if (whence == SEEK_END)
        base = length;
    else if (whence != SEEK_SET)
        return -1;
    if (offset < -base || offset > length - base)
        return -1;
    file.Seek(static_cast<std::size_t>(base + offset));
    return static_cast<sf_count_t>(file.Tell());
}

sf_count_t CursorRead(void *buffer, sf_count_t count, void *user)
{
    auto &file = *static_cast<zik::FileCursor *>(user);
    if (count <= 0)
        return 0;
    return static_cast<sf_count_t>(file.ReadBytes(buffer, std::min<std::size_t>(std::size_t(count), file.Remaining())));
}

sf_count_t CursorWrite(const void *, sf_count_t, void *)
{
    return 0;
}

sf_count_t CursorTell(void *user)
{
    return static_cast<sf_count_t>(static_cast<zik::FileCursor *>(user)->Tell());
}

struct PropertyName
{
    const char *name;
    int stringType;
};

constexpr std::array<PropertyName, 6> kProperties{{
    {"Title", SF_STR_TITLE},
    {"Author", SF_STR_ARTIST},
    {"WM/AlbumTitle", SF_STR_ALBUM},
    {"WM/Track", SF_STR_TRACKNUMBER},
    {"WM/Year", SF_STR_DATE},
    {"WM/Genre", SF_STR_GENRE},
}};

// Frames delivered per read.
constexpr sf_count_t kReadFrames = 4096;

// The library walks a WAV's list chunk entry by entry, adding up the entries' declared sizes in 32 bits: entries
// that claim more than the list holds wrap that sum and keep it walking for ever. A list whose entries do not fit
// in it (its metadata is lost anyway) is handed over as a chunk to skip, and a chunk other than the sample data that
// runs past the end of the file is given the length that remains; both in a copy of the file. The sample data may
// run past the end (a recording cut short), which the library handles.
std::vector<std::byte> SanitisedRiffChunks(zik::FileCursor file)
{
    const auto le32 = [](const std::byte *p)
    {
        return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
               (std::uint32_t(p[3]) << 24);
    };
    const std::size_t length = file.GetLength();
    std::byte head[12];
    file.SeekToStart();
    if (file.ReadBytes(head, sizeof(head)) != sizeof(head) || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "WAVE", 4) != 0)
        return {};
    std::vector<std::byte> copy;
    const auto patch = [&](std::size_t at, const std::byte *bytes)
    {
        if (copy.empty())
        {
            copy.resize(length);
            file.SeekToStart();
            if (file.ReadBytes(copy.data(), copy.size()) != copy.size())
                return false;
        }
        std::copy_n(bytes, 4, copy.begin() + static_cast<std::ptrdiff_t>(at));
        return true;
    };
    std::uint64_t pos = sizeof(head);
    while (pos + 8 <= length)
    {
        std::byte chunk[8];
        file.Seek(static_cast<std::size_t>(pos));
        if (file.ReadBytes(chunk, sizeof(chunk)) != sizeof(chunk))
            break;
        std::uint64_t size = le32(chunk + 4);
        if (pos + 8 + size > length)
        {
            if (std::memcmp(chunk, "data", 4) == 0)
                break;
            size = length - pos - 8;
            const std::byte remaining[4] = {std::byte(size & 0xFF), std::byte((size >> 8) & 0xFF),
                                            std::byte((size >> 16) & 0xFF), std::byte((size >> 24) & 0xFF)};
            if (!patch(static_cast<std::size_t>(pos) + 4, remaining))
                return {};
        }
        if (std::memcmp(chunk, "LIST", 4) == 0)
        {
            // The list's type, then entries of an id, a size and their data, each inside the list.
            const std::uint64_t end = pos + 8 + size;
            std::uint64_t entry = pos + 12;
            bool fits = entry <= end;
            while (fits && entry + 8 <= end)
            {
                std::byte header[8];
                file.Seek(static_cast<std::size_t>(entry));
                if (file.ReadBytes(header, sizeof(header)) != sizeof(header))
                    break;
                const std::uint64_t entrySize = le32(header + 4);
                fits = entry + 8 + entrySize <= end;
                entry += 8 + entrySize + (entrySize & 1);
            }
            const std::byte junk[4] = {std::byte('J'), std::byte('U'), std::byte('N'), std::byte('K')};
            if (!fits && !patch(static_cast<std::size_t>(pos), junk))
                return {};
        }
        pos += 8 + size + (size & 1);
    }
    return copy;
}

class SndfileSource final : public ISource
{
public:
    explicit SndfileSource(const zik::FileCursor &file) : m_File(file)
    {
        m_Clamped = SanitisedRiffChunks(file);
        if (!m_Clamped.empty())
            m_File = zik::FileCursor(std::span<const std::byte>(m_Clamped));
        m_File.SeekToStart();
        m_Sndfile = sf_open_virtual(&m_Io, SFM_READ, &m_Info, &m_File);
    }
    ~SndfileSource() override
    {
        if (m_Sndfile != nullptr)
            sf_close(m_Sndfile);
    }
    SndfileSource(const SndfileSource &) = delete;
    SndfileSource &operator=(const SndfileSource &) = delete;

    bool IsOpen() const { return m_Sndfile != nullptr; }

    bool GetPropertyNames(std::vector<std::string> &names) override
    {
        names.clear();
        for (const PropertyName &property : kProperties)
        {
            if (sf_get_string(m_Sndfile, property.stringType) != nullptr)
                names.emplace_back(property.name);
        }
        return true;
    }

    bool GetProperty(const std::string &name, zik::ustring &text) override
    {
        for (const PropertyName &property : kProperties)
        {
            if (name != property.name)
                continue;
            const char *value = sf_get_string(m_Sndfile, property.stringType);
            text = value != nullptr ? zik::ToWide(zik::Charset::UTF8, std::string_view(value)) : zik::ustring();
            return true;
        }
        return false;
    }

    bool SetPcmOutput(PcmType &type) override
    {
        if (m_Info.channels <= 0 || m_Info.samplerate <= 0)
            return false;
        switch (m_Info.format & SF_FORMAT_SUBMASK)
        {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
            m_Bits = 8;
            break;
        case SF_FORMAT_PCM_24:
            m_Bits = 24;
            break;
        case SF_FORMAT_PCM_32:
            m_Bits = 32;
            break;
        default:
            m_Bits = 16;
            break;
        }
        // Floating-point data clips at full scale rather than wrapping around.
        sf_command(m_Sndfile, SFC_SET_CLIPPING, nullptr, SF_TRUE);
        type.channels = static_cast<uint32_t>(m_Info.channels);
        type.rate = static_cast<uint32_t>(m_Info.samplerate);
        type.bits = m_Bits;
        return true;
    }

    bool Read(uint32_t &flags, std::vector<uint8_t> &data) override
    {
        flags = 0;
        data.clear();
        const auto channels = static_cast<std::size_t>(m_Info.channels);
        // Frames of many channels are read fewer at a time, so a read stays a bounded size.
        const sf_count_t frames = std::max<sf_count_t>(1, kReadFrames / sf_count_t(std::min<std::size_t>(channels, 64)));
        const std::size_t items = std::size_t(frames) * channels;
        std::size_t got = 0;
        if (m_Bits == 8 || m_Bits == 16)
        {
            m_Shorts.resize(items);
            got = std::size_t(std::max<sf_count_t>(0, sf_readf_short(m_Sndfile, m_Shorts.data(), frames))) * channels;
            if (m_Bits == 8)
            {
                data.resize(got);
                for (std::size_t i = 0; i < got; i++)
                    data[i] = static_cast<uint8_t>((m_Shorts[i] >> 8) ^ 0x80);
            }
            else
            {
                data.resize(got * 2);
                for (std::size_t i = 0; i < got; i++)
                {
                    data[2 * i] = static_cast<uint8_t>(m_Shorts[i]);
                    data[2 * i + 1] = static_cast<uint8_t>(m_Shorts[i] >> 8);
                }
            }
        }
        else
        {
            m_Ints.resize(items);
            got = std::size_t(std::max<sf_count_t>(0, sf_readf_int(m_Sndfile, m_Ints.data(), frames))) * channels;
            const std::size_t bytes = m_Bits / 8;
            const int shift = m_Bits == 24 ? 8 : 0;
            data.resize(got * bytes);
            for (std::size_t i = 0; i < got; i++)
            {
                const auto value = static_cast<uint32_t>(m_Ints[i]) >> shift;
                for (std::size_t b = 0; b < bytes; b++)
                    data[i * bytes + b] = static_cast<uint8_t>(value >> (8 * b));
            }
        }
        if (got == 0)
            flags |= FlagEndOfStream;
        return true;
    }

private:
    // The file with its chunks' lengths kept inside it, when one ran past the end.
    std::vector<std::byte> m_Clamped;
    zik::FileCursor m_File;
    SF_VIRTUAL_IO m_Io{&CursorLength, &CursorSeek, &CursorRead, &CursorWrite, &CursorTell};
    SF_INFO m_Info{};
    SNDFILE *m_Sndfile = nullptr;
    uint32_t m_Bits = 16;
    std::vector<short> m_Shorts;
    std::vector<int> m_Ints;
};

class SndfileBackend final : public IBackend
{
public:
    bool Startup() override { return sf_version_string() != nullptr; }

    std::vector<HandlerKey> ListHandlers() override
    {
        std::vector<HandlerKey> keys;
        int count = 0;
        if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof(count)) != 0)
            return keys;
        for (int i = 0; i < count; i++)
        {
            SF_FORMAT_INFO info{};
            info.format = i;
            if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof(info)) != 0 || info.name == nullptr ||
                info.extension == nullptr || info.extension[0] == '\0')
                continue;
            // Headerless data cannot be recognised, so it is no type a user could open here.
            if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RAW)
                continue;
            char handler[32];
            std::snprintf(handler, sizeof(handler), "sndfile:%08X", unsigned(info.format));
            keys.push_back({u"." + zik::ToWide(zik::Charset::ASCII, std::string_view(info.extension)), handler,
                            zik::ToWide(zik::Charset::UTF8, std::string_view(info.name))});
        }
        return keys;
    }

    std::unique_ptr<ISource> Open(const zik::FileCursor &file) override
    {
        auto source = std::make_unique<SndfileSource>(file);
        if (!source->IsOpen())
            return nullptr;
        return source;
    }
};

} // namespace

std::unique_ptr<IBackend> MakeSndfileBackend()
{
    return std::make_unique<SndfileBackend>();
}

} // namespace MediaDecoder
