// Drives the keyed stream reader with arbitrary bytes: whatever the header, map and entries claim, reading must
// neither crash, nor read outside the input, nor allocate more than the input can justify.

#include "common/Serializer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <streambuf>
#include <string>
#include <string_view>

namespace
{

// A read-only, seekable view of the fuzzer's buffer, so that the sanitizer sees any read beyond it.
class MemoryBuf : public std::streambuf
{
public:
    MemoryBuf(const std::uint8_t *data, std::size_t size)
    {
        char *begin = const_cast<char *>(reinterpret_cast<const char *>(data));
        setg(begin, begin, begin + size);
    }

protected:
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override
    {
        if (!(which & std::ios_base::in))
        {
            return pos_type(off_type(-1));
        }
        const off_type base = dir == std::ios_base::beg   ? 0
                              : dir == std::ios_base::cur ? gptr() - eback()
                                                          : egptr() - eback();
        return seekpos(pos_type(base + off), which);
    }
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override
    {
        const off_type offset = pos;
        if (!(which & std::ios_base::in) || offset < 0 || offset > egptr() - eback())
        {
            return pos_type(off_type(-1));
        }
        setg(eback(), eback() + offset, egptr());
        return pos;
    }
};

void ReadAll(zik::Deserializer &des, std::istream &stream, int depth)
{
    std::uint8_t u8 = 0;
    std::uint16_t u16 = 0;
    std::uint32_t u32 = 0;
    std::uint64_t u64 = 0;
    bool flag = false;
    des.ReadItem(u32, "u32");
    des.ReadItem(u8, "2");
    des.ReadItem(u64, "data");
    des.ReadItem(flag, "UTF8");
    des.ReadItem(u16, zik::SerializerId(std::uint16_t{0}));
    std::string text;
    des.ReadItem(text, "n", [](std::istream &s, std::string &t, std::size_t) { zik::BinaryIO::GetSizedString(s, t); });
    // Reader functions trust the size they are given; it must never exceed the input.
    std::string raw;
    des.ReadItem(raw, "raw",
                 [](std::istream &s, std::string &r, std::size_t size)
                 {
                     if (size != zik::Deserializer::UnknownSize)
                     {
                         r.resize(size);
                         s.read(r.data(), static_cast<std::streamsize>(size));
                     }
                 });

    des.ReadMap();
    // Nested streams are tried in the first few entries only, to keep one input's work small.
    std::size_t visited = 0;
    for (const auto &entry : des.GetEntries())
    {
        des.SeekToEntry(entry);
        if (depth < 3 && visited++ < 8)
        {
            // Any entry may hold a nested stream: try its own id as the expected one.
            zik::Deserializer nested(stream);
            const auto start = stream.tellg();
            std::string id;
            if (stream.ignore(3) && stream.good())
            {
                const int length = stream.get();
                if (length > 0)
                {
                    id.resize(static_cast<std::size_t>(length));
                    stream.read(id.data(), length);
                    id.resize(static_cast<std::size_t>(stream.gcount()));
                }
            }
            stream.clear();
            stream.seekg(start);
            nested.BeginRead(id, 0xFFFFFFFF);
            ReadAll(nested, stream, depth + 1);
        }
        else
        {
            zik::ReadEntryInteger(stream, u64, entry.m_Size);
        }
        des.OnReadEntry(&entry);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    MemoryBuf buf(data, size);
    std::istream stream(&buf);
    // Take the stream id from the input itself so that the search gets past the id check.
    std::string id;
    if (size >= 4)
    {
        const std::size_t length = data[3];
        id.assign(reinterpret_cast<const char *>(data) + 4, std::min(length, size - 4));
    }
    zik::Deserializer des(stream);
    des.BeginRead(id, size > 0 && data[0] == 0 ? 0 : 0x01300005);
    ReadAll(des, stream, 0);
    return 0;
}
