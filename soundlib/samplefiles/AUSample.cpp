// Sun/NeXT audio files (".snd", ".au") in either byte order, with the free-text annotation turned into tags:
// "key=value" lines where the writer used them, otherwise one comment.

#include "common/Charset.h"
#include "common/StringUtils.h"
#include "soundlib/Sndfile.h"
#include "soundlib/codec/SampleCodec.h"
#include "soundlib/load/ChunkList.h"
#include "soundlib/samplefiles/SampleFileCommon.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace
{

// Loads Sun/NeXT audio into a sample slot, taking the byte order of header and data from the way
// the magic reads. ReadAUSample looks the encoding code up in a table that gives both the decoder
// settings and the stored size of a value, from which the frame count follows. The text between
// header and audio goes through ParseAUAnnotation, whose tags supply the sample name. All header
// checks come before the slot is touched.
struct Encoding
{
    uint32_t code;
    // The depth handed to SampleCodec, which for the companded encodings is larger than the stored
    // size.
    uint8_t width;
    uint8_t encoding;
    // The bits one value takes in the file; used only to turn bytes into frames.
    uint8_t bitsPerValue;
};

constexpr Encoding kEncodings[] = {
    {1, 16, SampleCodec::MuLaw, 8},      {2, 8, SampleCodec::SignedPCM, 8},   {3, 16, SampleCodec::SignedPCM, 16},
    {4, 24, SampleCodec::SignedPCM, 24}, {5, 32, SampleCodec::SignedPCM, 32}, {6, 32, SampleCodec::FloatPCM, 32},
    {7, 64, SampleCodec::FloatPCM, 64},  {27, 16, SampleCodec::ALaw, 8},
};

// The search resumes behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, or the loop would never end.
std::string ReplaceAll(std::string text, const std::string &from, const std::string &to)
{
    for (std::size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
        text.replace(pos, from.size(), to);
    return text;
}

// "title=x" counts; "=x" and "my key=x" do not, because the part before the first equals sign must
// be non-empty and hold only letters, digits, hyphens and underscores.
bool IsAUKeyValueLine(const std::string &line)
{
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos || equals == 0)
        return false;
    return std::all_of(line.begin(), line.begin() + equals,
                       [](char c) {
                           return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                  c == '-' || c == '_';
                       });
}

std::string JoinLines(const std::vector<std::string> &lines, const std::string &separator)
{
    std::string result;
    for (std::size_t i = 0; i < lines.size(); i++)
        result += (i != 0 ? separator : std::string()) + lines[i];
    return result;
}

MetadataTags ParseAUAnnotation(std::string text)
{
    // Pairs go first: with lone carriage returns replaced before them, every CRLF would become two
    // line breaks.
    text = ReplaceAll(ReplaceAll(text, "\r\n", "\n"), "\r", "\n");
    // Decided once on the whole text, so all tags are converted the same way.
    const zik::Charset charset = zik::IsValidUTF8(text) ? zik::Charset::UTF8 : zik::Charset::ISO8859_1;
    std::vector<std::string> lines;
    for (std::size_t start = 0;;)
    {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    MetadataTags tags;
    // Without a single key line the whole text is one comment, less its trailing line breaks.
    if (std::none_of(lines.begin(), lines.end(), IsAUKeyValueLine))
    {
        const std::size_t last = text.find_last_not_of("\r\n");
        tags.comments = zik::ToWide(charset, text.substr(0, last == std::string::npos ? 0 : last + 1));
        return tags;
    }
    std::map<std::string, std::vector<std::string>> values;
    // Lines before the first key belong to the comment, and later lines without a key continue the
    // latest one. "hello", "Title=A", "B" gives the comment "hello" and the title "A\nB".
    std::string key = "comment";
    for (const std::string &line : lines)
    {
        std::string value = line;
        if (IsAUKeyValueLine(line))
        {
            const std::size_t equals = line.find('=');
            key = zik::LowerAscii(zik::Trim(line.substr(0, equals), std::string_view(" \n\r\t")));
            value = line.substr(equals + 1);
        }
        // A repeated key adds to its list, and the lines are joined in file order below.
        values[key].push_back(value);
    }
    const auto tag = [&](const char *name)
    {
        const auto found = values.find(name);
        return found == values.end() ? zik::ustring() : zik::ToWide(charset, JoinLines(found->second, "\n"));
    };
    tags.title = tag("title");
    tags.artist = tag("artist");
    tags.album = tag("album");
    tags.trackNumber = tag("track");
    tags.genre = tag("genre");
    tags.comments = tag("comment");
    return tags;
}

} // namespace

bool CSoundFile::ReadAUSample(SAMPLEINDEX slot, zik::FileCursor &file, bool mayNormalize)
{
    if (slot == 0 || slot >= kMaxSamples)
        return false;
    file.SeekToStart();
    const uint32_t magic = file.ReadUint32BE();
    const bool bigEndian = magic == MagicBE(".snd");
    if (!bigEndian && magic != MagicLE(".snd"))
        return false;
    const auto read32 = [&]() { return bigEndian ? file.ReadUint32BE() : file.ReadUint32LE(); };
    const uint32_t dataOffset = read32();
    const uint32_t dataSize = read32();
    const uint32_t encodingCode = read32();
    const uint32_t rate = read32();
    const uint32_t channels = read32();
    const auto encoding = std::find_if(std::begin(kEncodings), std::end(kEncodings),
                                       [&](const Encoding &e) { return e.code == encodingCode; });
    // The six header fields take 24 bytes. The two offset tests also keep the unsigned
    // subtractions below from wrapping round.
    if (dataOffset < 24 || channels < 1 || channels > 2 || encoding == std::end(kEncodings) ||
        file.GetLength() < dataOffset)
        return false;

    std::string annotation;
    file.ReadFixedString(annotation, dataOffset - 24);
    const MetadataTags tags = ParseAUAnnotation(annotation);
    // The audio starts where the header says, however much of the annotation was read.
    file.Seek(dataOffset);

    SampleFiles::BeginSampleImport(*this, slot);
    Sample &sample = m_Samples[slot];
    // The stated size may exceed the file, as with the all-ones value for an unknown size; the
    // bytes really present are the limit.
    const uint64_t bytes = std::min<uint64_t>(dataSize, file.GetLength() - dataOffset);
    // 1000 bytes of 16-bit stereo give 8000 / 32 = 250 frames, the same bytes of mu-law stereo
    // 8000 / 16 = 500. A partial frame at the end is dropped.
    sample.m_Length = static_cast<uint32_t>(
        std::min<uint64_t>(bytes * 8 / (uint64_t(encoding->bitsPerValue) * channels), UINT32_MAX));
    sample.m_C5Rate = rate;
    SampleFiles::SetSampleNameFromWide(*this, slot, GetSampleNameFromTags(tags));
    SampleCodec codec(encoding->width, channels == 2 ? SampleCodec::StereoInterleaved : SampleCodec::Mono,
                      bigEndian ? SampleCodec::BigEndian : SampleCodec::LittleEndian, encoding->encoding);
    if (mayNormalize && codec.m_BitDepth >= 24)
    {
        if (codec.m_Encoding == SampleCodec::SignedPCM)
            codec.m_Encoding = SampleCodec::IntPCMNormalize;
        else if (codec.m_Encoding == SampleCodec::FloatPCM)
            codec.m_Encoding = SampleCodec::FloatPCMNormalize;
    }
    codec.ReadSample(sample, file);
    SampleFiles::FinishSampleImport(*this, slot);
    return true;
}
