/*
 * Builds zip, gzip, LHA and RAR archives in memory. The zip path goes through minizip, whose I/O
 * callbacks act on a MemoryFile that MakeZip owns. The gzip path wraps a raw deflate stream in a
 * header and trailer written by hand. LHA and RAR headers are put together field by field and
 * finished before their checksum is taken, and the member's data follows unpacked. PutLE32 and
 * GetLE32 let a test alter a finished archive.
 */
#include "ArchiveFixtures.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace zik::test
{

namespace
{

struct MemoryFile
{
    Bytes data;
    std::size_t pos = 0;
};

// Opens nothing: the opaque pointer, which MakeZip sets to its MemoryFile, becomes the stream that
// the other callbacks receive.
voidpf ZCALLBACK MemOpen(voidpf opaque, const void *, int)
{
    return opaque;
}
uLong ZCALLBACK MemRead(voidpf, voidpf stream, void *buf, uLong size)
{
    auto &file = *static_cast<MemoryFile *>(stream);
    const std::size_t n = std::min<std::size_t>(size, file.data.size() - std::min(file.pos, file.data.size()));
    std::memcpy(buf, file.data.data() + file.pos, n);
    file.pos += n;
    return static_cast<uLong>(n);
}
uLong ZCALLBACK MemWrite(voidpf, voidpf stream, const void *buf, uLong size)
{
    auto &file = *static_cast<MemoryFile *>(stream);
    // Grows only past the current end, so a write after seeking back replaces bytes in place, as
    // minizip does when it fills in sizes and CRC after a member's data.
    if (file.data.size() < file.pos + size)
        file.data.resize(file.pos + size);
    std::memcpy(file.data.data() + file.pos, buf, size);
    file.pos += size;
    return size;
}
ZPOS64_T ZCALLBACK MemTell(voidpf, voidpf stream)
{
    return static_cast<MemoryFile *>(stream)->pos;
}
long ZCALLBACK MemSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    auto &file = *static_cast<MemoryFile *>(stream);
    const ZPOS64_T base = origin == ZLIB_FILEFUNC_SEEK_SET   ? 0
                          : origin == ZLIB_FILEFUNC_SEEK_CUR ? file.pos
                                                             : file.data.size();
    file.pos = static_cast<std::size_t>(base + offset);
    return 0;
}
int ZCALLBACK MemClose(voidpf, voidpf)
{
    return 0;
}
int ZCALLBACK MemError(voidpf, voidpf)
{
    return 0;
}

void PutLE16(Bytes &bytes, std::uint16_t value)
{
    bytes.push_back(static_cast<std::uint8_t>(value));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}
void AppendLE32(Bytes &bytes, std::uint32_t value)
{
    for (int i = 0; i < 4; i++)
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
void Append(Bytes &bytes, const std::string &text)
{
    bytes.insert(bytes.end(), text.begin(), text.end());
}
std::uint32_t Crc32(const std::uint8_t *data, std::size_t n)
{
    return static_cast<std::uint32_t>(crc32(0, data, static_cast<uInt>(n)));
}

// CRC-16 as LHA uses it (reflected polynomial 0xA001, start 0).
std::uint16_t Crc16(const std::string &data)
{
    std::uint16_t crc = 0;
    for (unsigned char c : data)
    {
        crc ^= c;
        for (int i = 0; i < 8; i++)
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : static_cast<std::uint16_t>(crc >> 1);
    }
    return crc;
}

// RAR 4 block: the header CRC covers everything after the CRC field.
void AppendRarBlock(Bytes &out, const Bytes &afterCrc)
{
    // Only the low 16 bits of the CRC-32 are stored. The block's own size field, already inside
    // afterCrc, must count these two bytes.
    const std::uint32_t crc = Crc32(afterCrc.data(), afterCrc.size());
    PutLE16(out, static_cast<std::uint16_t>(crc & 0xFFFF));
    out.insert(out.end(), afterCrc.begin(), afterCrc.end());
}

} // namespace

Bytes MakeZip(const std::vector<Member> &members, const ZipOptions &options)
{
    MemoryFile file;
    zlib_filefunc64_def functions{};
    functions.zopen64_file = MemOpen;
    functions.zread_file = MemRead;
    functions.zwrite_file = MemWrite;
    functions.ztell64_file = MemTell;
    functions.zseek64_file = MemSeek;
    functions.zclose_file = MemClose;
    functions.zerror_file = MemError;
    functions.opaque = &file;
    zipFile zip = zipOpen2_64("memory", APPEND_STATUS_CREATE, nullptr, &functions);
    if (!zip)
        throw std::runtime_error("zipOpen2_64 failed");
    for (const Member &member : members)
    {
        zip_fileinfo info{};
        // Computed before any data is written, since minizip's password encryption takes the CRC
        // when the member is opened.
        const uLong crc = Crc32(reinterpret_cast<const std::uint8_t *>(member.data.data()), member.data.size());
        // -MAX_WBITS asks for deflate without a zlib wrapper, as zip needs. Flag 0x800 marks the
        // name as UTF-8; the name's bytes go in unchanged either way.
        if (zipOpenNewFileInZip4(zip, member.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                 options.stored ? 0 : Z_DEFLATED, options.stored ? 0 : Z_DEFAULT_COMPRESSION, 0,
                                 -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, options.password, crc, 0,
                                 options.utf8Names ? 0x800 : 0) != ZIP_OK)
            throw std::runtime_error("zipOpenNewFileInZip4 failed");
        if (!member.data.empty())
            zipWriteInFileInZip(zip, member.data.data(), static_cast<unsigned>(member.data.size()));
        zipCloseFileInZip(zip);
    }
    // Closing writes the central directory, so the data is complete only after this.
    zipClose(zip, options.comment);
    return file.data;
}

Bytes MakeGzip(const std::string &data, std::uint8_t flags)
{
    Bytes out = {0x1F, 0x8B, 8, flags, 0, 0, 0, 0, 0, 3};
    // The optional fields follow in the order the gzip format fixes: extra, name, comment, header
    // CRC. Flag bits outside these four go into the header as given but add no bytes.
    if (flags & 0x04)
    {
        PutLE16(out, 3);
        Append(out, "abc");
    }
    if (flags & 0x08)
        out.insert(out.end(), {'s', 'o', 'n', 'g', '.', 'x', 'm', 0});
    if (flags & 0x10)
        out.insert(out.end(), {'h', 'i', 0});
    if (flags & 0x02)
        PutLE16(out, 0);

    z_stream zs{};
    deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives room for the worst case, so a single deflate call with Z_FINISH completes
    // the stream; total_out then trims the buffer.
    Bytes packed(deflateBound(&zs, static_cast<uLong>(data.size())));
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = packed.data();
    zs.avail_out = static_cast<uInt>(packed.size());
    deflate(&zs, Z_FINISH);
    packed.resize(zs.total_out);
    deflateEnd(&zs);

    out.insert(out.end(), packed.begin(), packed.end());
    AppendLE32(out, Crc32(reinterpret_cast<const std::uint8_t *>(data.data()), data.size()));
    AppendLE32(out, static_cast<std::uint32_t>(data.size()));
    return out;
}

Bytes MakeLha(const std::vector<LhaMember> &members)
{
    Bytes out;
    for (const LhaMember &member : members)
    {
        Bytes header;
        Append(header, member.method);
        AppendLE32(header, static_cast<std::uint32_t>(member.data.size()));
        // The packed size above stays the real data length, so a replaced statedLength changes
        // only the unpacked size.
        AppendLE32(header, member.statedLength == 0xFFFFFFFF ? static_cast<std::uint32_t>(member.data.size())
                                                             : member.statedLength);
        AppendLE32(header, 0x00210000); // 1980-01-01 00:00
        header.push_back(0x20);         // attribute: archive
        header.push_back(0);            // header level
        header.push_back(static_cast<std::uint8_t>(member.name.size()));
        Append(header, member.name);
        PutLE16(header, Crc16(member.data));
        // The checksum is the sum, modulo 256, of the header after its first two bytes. The size
        // byte counts the same bytes: 22 plus the name with a five-character method, so 30 for
        // song.s3m, and a name can have at most 233 bytes.
        std::uint8_t sum = 0;
        for (std::uint8_t b : header)
            sum = static_cast<std::uint8_t>(sum + b);
        out.push_back(static_cast<std::uint8_t>(header.size()));
        out.push_back(sum);
        out.insert(out.end(), header.begin(), header.end());
        Append(out, member.data);
    }
    // A header size of zero ends the archive.
    out.push_back(0);
    return out;
}

Bytes MakeRar(const std::vector<Member> &members)
{
    Bytes out = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
    // The size 13 is the eleven bytes here plus the two CRC bytes that AppendRarBlock puts in
    // front.
    AppendRarBlock(out, {0x73, 0x00, 0x00, 13, 0, 0, 0, 0, 0, 0, 0});
    for (const Member &member : members)
    {
        Bytes block = {0x74};
        // 0x8000 says that data follows the header, its length given by the packed size. The
        // header size is 30 fixed bytes, two CRC bytes and the name, hence 32 plus the name.
        PutLE16(block, 0x8000);
        PutLE16(block, static_cast<std::uint16_t>(32 + member.name.size()));
        AppendLE32(block, static_cast<std::uint32_t>(member.data.size())); // packed size
        AppendLE32(block, static_cast<std::uint32_t>(member.data.size())); // unpacked size
        block.push_back(0);                                                // MS-DOS
        AppendLE32(block, Crc32(reinterpret_cast<const std::uint8_t *>(member.data.data()), member.data.size()));
        AppendLE32(block, 0x00210000);
        block.push_back(20);   // version needed
        block.push_back(0x30); // stored
        PutLE16(block, static_cast<std::uint16_t>(member.name.size()));
        AppendLE32(block, 0x20);
        Append(block, member.name);
        AppendRarBlock(out, block);
        Append(out, member.data);
    }
    AppendRarBlock(out, {0x7B, 0x00, 0x40, 7, 0});
    return out;
}

// Overwrites in place, unlike AppendLE32; at() throws std::out_of_range when a position lies
// outside.
void PutLE32(Bytes &bytes, std::size_t pos, std::uint32_t value)
{
    for (int i = 0; i < 4; i++)
        bytes.at(pos + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t GetLE32(const Bytes &bytes, std::size_t pos)
{
    std::uint32_t value = 0;
    for (int i = 0; i < 4; i++)
        value |= std::uint32_t(bytes.at(pos + i)) << (8 * i);
    return value;
}

} // namespace zik::test
