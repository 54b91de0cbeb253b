#include "soundlib/model/TuningText.h"

#include "common/SerializerEncoding.h"
#include "common/SerializerReader.h"

#include <algorithm>

namespace TuningText
{

std::string CutUTF8(std::string_view text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return std::string(text);
    std::size_t end = maxBytes;
    // Step back over continuation bytes to the lead byte of the code point the cut would split.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return std::string(text.substr(0, end));
}

zik::ustring DecodeName(std::string bytes, bool utf8, zik::Charset charset)
{
    if (bytes.size() > kMaxStoredNameBytes)
        bytes = utf8 ? CutUTF8(bytes, kMaxStoredNameBytes) : bytes.substr(0, kMaxStoredNameBytes);
    if (const auto zero = bytes.find('\0'); zero != std::string::npos)
        bytes.resize(zero);
    return zik::ToWide(utf8 ? zik::Charset::UTF8 : charset, bytes);
}

bool WriteName(std::ostream &stream, const std::string &utf8)
{
    return zik::BinaryIO::PutVarSizeLE(stream, utf8.size()) &&
           static_cast<bool>(stream.write(utf8.data(), static_cast<std::streamsize>(utf8.size())));
}

std::string ReadNameBytes(std::istream &stream, std::size_t entrySize)
{
    const auto start = stream.tellg();
    std::uint64_t length = 0;
    if (!zik::BinaryIO::GetVarSizeLE(stream, length))
        return {};
    std::uint64_t available = kMaxStoredNameBytes + 1;
    if (entrySize != zik::Deserializer::UnknownSize && start != std::istream::pos_type(-1))
    {
        const auto header = static_cast<std::uint64_t>(stream.tellg() - start);
        available = entrySize > header ? entrySize - header : 0;
    }
    // One byte more than is kept, so that a cut UTF-8 name can be told from a whole one.
    const auto wanted = static_cast<std::size_t>(std::min({length, available, std::uint64_t(kMaxStoredNameBytes + 1)}));
    std::string bytes(wanted, '\0');
    stream.read(bytes.data(), static_cast<std::streamsize>(wanted));
    bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(stream.gcount(), 0)));
    return bytes;
}

} // namespace TuningText
