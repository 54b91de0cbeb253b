/*
 * Walks an ELF file's section headers and the notes inside its note sections until it meets the
 * one that carries the version, working from the file's bytes without loading it as a program.
 * FindVersionNote yields the file offset of the four-byte value, and ReadVersionNote reopens the
 * file and reads the value there. Both return nullopt when the file can't be read or holds no
 * match.
 */
#include "plugins/bridge/ElfVersionNote.h"

#include <cstring>
#include <fstream>
#include <vector>

namespace PluginBridge
{

namespace
{

constexpr uint32_t kSectionNote = 7;
constexpr uint64_t kMaxNoteSection = 1 << 16;
constexpr uint32_t kMaxSections = 4096;

bool ReadAt(std::ifstream &in, uint64_t offset, void *out, std::size_t size)
{
    // An earlier short read leaves the stream failed, and the seek would then fail too; the search
    // goes on after an unreadable note section.
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    return in && in.read(static_cast<char *>(out), static_cast<std::streamsize>(size)) &&
           in.gcount() == static_cast<std::streamsize>(size);
}

template <typename T>
T Get(const uint8_t *p)
{
    // Copied because p may be unaligned for T.
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

} // namespace

std::optional<uint64_t> FindVersionNote(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    uint8_t ident[64] = {};
    if (!in || !ReadAt(in, 0, ident, 52))
        return std::nullopt;
    // Get reads in host byte order, so only little-endian files pass.
    if (std::memcmp(ident, "\x7F" "ELF", 4) != 0 || ident[5] != 1 || (ident[4] != 1 && ident[4] != 2))
        return std::nullopt;
    const bool is64 = ident[4] == 2;
    if (is64 && !ReadAt(in, 0, ident, 64))
        return std::nullopt;
    const uint64_t shoff = is64 ? Get<uint64_t>(ident + 0x28) : Get<uint32_t>(ident + 0x20);
    const uint16_t shentsize = Get<uint16_t>(ident + (is64 ? 0x3A : 0x2E));
    const uint16_t shnum = Get<uint16_t>(ident + (is64 ? 0x3C : 0x30));
    // The minimum entry size keeps the fixed-offset reads below inside header.
    if (shoff == 0 || shnum == 0 || shnum > kMaxSections || shentsize < (is64 ? 64 : 40))
        return std::nullopt;
    std::vector<uint8_t> header(shentsize);
    for (uint32_t i = 0; i < shnum; i++)
    {
        if (!ReadAt(in, shoff + uint64_t(i) * shentsize, header.data(), shentsize))
            return std::nullopt;
        if (Get<uint32_t>(header.data() + 4) != kSectionNote)
            continue;
        const uint64_t offset = is64 ? Get<uint64_t>(header.data() + 0x18) : Get<uint32_t>(header.data() + 0x10);
        const uint64_t size = is64 ? Get<uint64_t>(header.data() + 0x20) : Get<uint32_t>(header.data() + 0x14);
        if (size == 0 || size > kMaxNoteSection)
            continue;
        std::vector<uint8_t> notes(size);
        if (!ReadAt(in, offset, notes.data(), notes.size()))
            continue;
        uint64_t pos = 0;
        // pos never exceeds size, so the unsigned subtraction can't wrap.
        while (size - pos >= 12)
        {
            const uint32_t namesz = Get<uint32_t>(notes.data() + pos), descsz = Get<uint32_t>(notes.data() + pos + 4),
                           type = Get<uint32_t>(notes.data() + pos + 8);
            // Name and data are each padded to four bytes: with namesz 8 and descsz 4 at pos 0,
            // desc is 20 and next 24. The 64-bit sums keep huge sizes from wrapping past the
            // check.
            const uint64_t name = pos + 12, desc = name + ((uint64_t(namesz) + 3) & ~uint64_t(3));
            const uint64_t next = desc + ((uint64_t(descsz) + 3) & ~uint64_t(3));
            if (next > size)
                break;
            // The eight bytes include the name's terminating zero.
            if (namesz == 8 && std::memcmp(notes.data() + name, "Quaviro", 8) == 0 && type == 1 && descsz == 4)
                return offset + desc;
            pos = next;
        }
    }
    return std::nullopt;
}

std::optional<uint32_t> ReadVersionNote(const std::string &path)
{
    const auto at = FindVersionNote(path);
    if (!at)
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    uint32_t version = 0;
    if (!ReadAt(in, *at, &version, 4))
        return std::nullopt;
    return version;
}

} // namespace PluginBridge
