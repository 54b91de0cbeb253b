#pragma once

// Small archives made on the spot: zip through minizip's writer, gzip through zlib,
// LHA and RAR 4 from stored (uncompressed) headers put together byte by byte.

#include <cstdint>
#include <string>
#include <vector>

namespace zik::test
{

using Bytes = std::vector<std::uint8_t>;

struct Member
{
    std::string name;
    std::string data;
};

struct ZipOptions
{
    const char *comment = nullptr;
    bool utf8Names = false;
    const char *password = nullptr;
    bool stored = false;
};

Bytes MakeZip(const std::vector<Member> &members, const ZipOptions &options = {});

// flags: the FLG byte; FEXTRA, FNAME, FCOMMENT and FHCRC fields are filled in.
Bytes MakeGzip(const std::string &data, std::uint8_t flags = 0);

// Level-0 "-lh0-" headers; method may be replaced (e.g. "-lhd-" for a directory).
struct LhaMember
{
    std::string name;
    std::string data;
    std::string method = "-lh0-";
    std::uint32_t statedLength = 0xFFFFFFFF; // default: the data's length
};
Bytes MakeLha(const std::vector<LhaMember> &members);

// Stored RAR 4 members.
Bytes MakeRar(const std::vector<Member> &members);

void PutLE32(Bytes &bytes, std::size_t pos, std::uint32_t value);
std::uint32_t GetLE32(const Bytes &bytes, std::size_t pos);

} // namespace zik::test
