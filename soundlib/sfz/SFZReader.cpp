// SFZ instruments: the text (headers in angle brackets, opcodes, #include and #define, comments) into regions that
// inherit from the global, master and group scopes, then one sample slot per region and one instrument over all
// of them. Nothing in the song changes until the whole text has been read and found to be SFZ.
//
// Paths may use "\" or "/"; a path that does not start with "/" is relative to the folder of the file being read.
// Include files and sample files must be regular files. Includes nest at most MaxIncludeDepth deep, a file that
// is already open on the include stack (by any name or link) is not read again, and one import opens at most
// MaxIncludeFiles include files of at most MaxIncludeBytes together, so no text can keep the reader busy for ever.

#include "soundlib/sfz/SFZ.h"

#include "common/Charset.h"
#include "common/FilePath.h"
#include "common/FileStreams.h"
#include "common/StringUtils.h"
#include "soundlib/Sndfile.h"
#include "soundlib/load/LoadEnvironment.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/samplefiles/SampleFileCommon.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <numbers>
#include <vector>

namespace
{

constexpr std::size_t MaxLineLength = 1024;
constexpr std::size_t MaxIncludeDepth = 32;
constexpr std::size_t MaxIncludeFiles = 1024;
// SFZ text is small; anything near this size is no instrument (or a special file that never ends).
constexpr uint64_t MaxIncludeBytes = uint64_t(64) << 20;
// Macros may grow a line; beyond this it is no instrument definition any more.
constexpr std::size_t MaxExpandedLineLength = 65536;
// Bytes compared while replacing macros, over the whole import: ample for real instruments, a bound for text
// whose macros keep producing macro names.
constexpr uint64_t MaxMacroWork = uint64_t(1) << 31;
// What the collected regions may occupy (each region copies its group, flex envelopes and all).
constexpr std::size_t MaxRegionBytes = std::size_t(256) << 20;

// A file's identity on the disk, so that a file is recognised whatever path or link it is reached by.
struct FileIdentity
{
    dev_t device = 0;
    ino_t inode = 0;
    uint64_t size = 0;
    bool valid = false;

    bool operator==(const FileIdentity &other) const
    {
        return valid && other.valid && device == other.device && inode == other.inode;
    }
};

FileIdentity IdentityOf(const zik::FilePath &path)
{
    FileIdentity id;
    struct stat info
    {
    };
    if (!path.empty() && ::stat(path.ToNative().c_str(), &info) == 0)
    {
        id.device = info.st_dev;
        id.inode = info.st_ino;
        id.size = info.st_size > 0 ? uint64_t(info.st_size) : 0;
        id.valid = true;
    }
    return id;
}

struct InputFrame
{
    zik::FileCursor file;
    std::unique_ptr<zik::FileSource> source; // null for the file the reader was given
    std::string carried;                     // the rest of the line that included this file
    FileIdentity identity;
};

enum class Section
{
    None,
    Global,
    Master,
    Group,
    Region,
    Control,
    Ignored, // curve, effect and unknown headers
};

bool StartsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// A path from SFZ text: either separator, relative to `folder` unless it starts with "/".
zik::FilePath ResolvePath(const std::string &utf8, const zik::FilePath &folder)
{
    const zik::FilePath path = zik::FilePath(zik::ToWide(zik::Charset::UTF8, utf8)).ToNativeSeparators();
    if (path.IsAbsolute())
        return path;
    return zik::FilePath(folder.ToWide() + path.ToWide());
}

std::size_t FlexBytes(const std::vector<SFZFlexEnvelope> &envelopes)
{
    std::size_t bytes = envelopes.capacity() * sizeof(SFZFlexEnvelope);
    for (const SFZFlexEnvelope &envelope : envelopes)
        bytes += envelope.points.capacity() * sizeof(SFZFlexEnvelope::Point);
    return bytes;
}

std::size_t RegionBytes(const SFZRegion &region)
{
    return sizeof(SFZRegion) + region.filename.capacity() + region.name.capacity() + FlexBytes(region.flexEnvs);
}

int16_t BuiltinValue(const std::string &name, uint32_t i, uint32_t &randomSeed, bool &known)
{
    known = true;
    if (name == "*sine")
        return static_cast<int16_t>(
            std::clamp(std::round(32767.0 * std::sin(2.0 * std::numbers::pi * i / 256.0)), -32768.0, 32767.0));
    if (name == "*square")
        return i < 128 ? 32767 : -32768;
    if (name == "*triangle" || name == "*tri")
        return static_cast<int16_t>(i < 128 ? 32256 - 512 * int(i) : -32768 + 512 * int(i - 128));
    if (name == "*saw")
        return static_cast<int16_t>(256 * (int(i) - 128));
    if (name == "*silence")
        return 0;
    if (name == "*noise")
    {
        const auto step = [&]
        {
            const uint32_t bits = (randomSeed >> 16) & 0x7FFF;
            randomSeed = randomSeed * 214013u + 2531011u;
            return bits;
        };
        const uint32_t r1 = step();
        const uint32_t r2 = step();
        return static_cast<int16_t>(static_cast<uint16_t>(r2 + 32768 * (r1 % 2)));
    }
    known = false;
    return 0;
}

} // namespace

bool ReadSFZLine(zik::FileCursor &file, std::string &line)
{
    line.clear();
    if (!file.HasBytes(1))
        return false;
    while (line.size() < MaxLineLength)
    {
        char chunk[64];
        const std::size_t got = file.PeekBytes(chunk, std::min(sizeof(chunk), MaxLineLength - line.size()));
        if (got == 0)
            break;
        const char *end = std::find_if(chunk, chunk + got, [](char c) { return c == '\r' || c == '\n'; });
        line.append(chunk, std::size_t(end - chunk));
        if (end == chunk + got)
        {
            file.Advance(got);
            continue;
        }
        file.Advance(std::size_t(end - chunk) + 1);
        if (*end == '\r')
        {
            char next = 0;
            if (file.PeekBytes(&next, 1) == 1 && next == '\n')
                file.Advance(1);
        }
        break;
    }
    return true;
}

namespace
{
// What to do after one piece of a line has been handled.
enum class Step
{
    NextPiece, // go on with the rest of the line
    NextLine,
    Fail, // the text is not SFZ, or asks for more than any instrument needs
};

// Reads the text, following includes, into regions that inherit from the global, master and group scopes.
class SFZTextReader
{
public:
    SFZTextReader(CSoundFile &song, zik::FileCursor &file, const zik::FilePath &rootFolder)
        : m_Song(song), m_RootFolder(rootFolder)
    {
        const zik::FileSource *rootSource = file.GetSourceFile();
        m_Stack.push_back(
            {file, nullptr, {}, rootSource != nullptr ? IdentityOf(rootSource->GetPath()) : FileIdentity()});
    }

    // False when the text is not SFZ or exceeds the reader's limits.
    bool Read()
    {
        while (!m_Stack.empty())
        {
            std::string line = NextLine();
            if (!SkipBlockComment(line))
                continue;
            if (const std::size_t comment = line.find("//"); comment != std::string::npos)
                line.resize(comment);
            if (ReadPieces(line) == Step::Fail)
                return false;
        }
        return true;
    }

    std::vector<SFZRegion> &Regions() { return m_Regions; }

private:
    // The next line of the innermost file; at its end, the rest of the line that included it.
    std::string NextLine()
    {
        std::string line;
        if (!ReadSFZLine(m_Stack.back().file, line))
        {
            line = std::move(m_Stack.back().carried);
            m_Stack.pop_back();
        }
        return line;
    }

    // False while the whole line is inside a block comment.
    bool SkipBlockComment(std::string &line)
    {
        if (!m_InBlockComment)
            return true;
        const std::size_t close = line.find("*/");
        if (close == std::string::npos)
            return false;
        line.erase(0, close + 2);
        m_InBlockComment = false;
        return true;
    }

    Step ReadPieces(std::string &line)
    {
        while (!line.empty())
        {
            line.erase(0, std::min(line.find_first_not_of(" \t"), line.size()));
            const bool isDefinition = StartsWith(line, "#define ") || StartsWith(line, "#define\t");
            if (!isDefinition && !ExpandMacros(line))
                return Step::Fail;
            if (line.empty())
                break;
            Step step = Step::NextPiece;
            if (line[0] == '<' && line.find('>') != std::string::npos)
                step = ReadHeader(line);
            else if (isDefinition)
                step = ReadDefinition(line);
            else if (StartsWith(line, "#include ") || StartsWith(line, "#include\t"))
                step = ReadInclude(line);
            else if (StartsWith(line, "/*"))
                step = ReadBlockCommentStart(line);
            else
                step = ReadOpcode(line);
            if (step != Step::NextPiece)
                return step;
        }
        return Step::NextLine;
    }

    // Every macro name starts with "$": lines without one have nothing to replace.
    bool ExpandMacros(std::string &line)
    {
        if (line.find('$') == std::string::npos)
            return true;
        for (const auto &[name, text] : m_Macros)
        {
            m_MacroWork += line.size();
            if (m_MacroWork > MaxMacroWork)
                return false;
            if (line.find(name) == std::string::npos)
                continue;
            line = zik::ReplaceAll(std::move(line), std::string_view(name), std::string_view(text));
            if (line.size() > MaxExpandedLineLength)
                return false;
        }
        return true;
    }

    // A header in angle brackets opens a scope; a region starts as a copy of its group.
    Step ReadHeader(std::string &line)
    {
        const std::size_t close = line.find('>');
        const std::string_view name = std::string_view(line).substr(1, close - 1);
        if (name == "global")
        {
            m_Section = Section::Global;
            m_Globals = SFZRegion();
        }
        else if (name == "master")
        {
            m_Section = Section::Master;
            m_Masters = m_Globals;
        }
        else if (name == "group")
        {
            m_Section = Section::Group;
            m_Group = m_Masters;
        }
        else if (name == "region")
        {
            m_Section = Section::Region;
            m_RegionBytes += RegionBytes(m_Group);
            if (m_RegionBytes > MaxRegionBytes)
                return Step::Fail;
            m_Regions.push_back(m_Group);
        }
        else if (name == "control")
        {
            m_Section = Section::Control;
        }
        else
        {
            m_Section = Section::Ignored;
        }
        line.erase(0, close + 1);
        return Step::NextPiece;
    }

    // "#define $NAME text"
    Step ReadDefinition(std::string &line)
    {
        const std::size_t nameStart = line.find_first_not_of(" \t", 8);
        const std::size_t nameEnd = line.find_first_of(" \t", nameStart);
        const std::size_t textStart = line.find_first_not_of(" \t", nameEnd);
        if (nameStart == std::string::npos || nameEnd == std::string::npos || textStart == std::string::npos)
            return Step::NextLine;
        const std::size_t textEnd = std::min(line.find_first_of(" \t", textStart), line.size());
        const std::string name = line.substr(nameStart, nameEnd - nameStart);
        if (name.size() >= 2 && name[0] == '$')
            m_Macros[name] = line.substr(textStart, textEnd - textStart);
        line.erase(0, textEnd);
        return Step::NextPiece;
    }

    // "#include "path"": the file is read next, then the rest of this line.
    Step ReadInclude(std::string &line)
    {
        const std::size_t open = line.find('"', 9);
        const std::size_t close = open != std::string::npos ? line.find('"', open + 1) : std::string::npos;
        if (close == std::string::npos)
            return Step::NextLine;
        const std::string pathText = line.substr(open + 1, close - open - 1);
        line.erase(0, close + 1);
        if (pathText.empty())
            return Step::NextPiece;
        const zik::FilePath path = ResolvePath(pathText, m_RootFolder).Normalize();
        const zik::ustring pathName = path.ToWide();
        const FileIdentity identity = IdentityOf(path);
        const bool recursive =
            m_Stack.size() > MaxIncludeDepth ||
            std::any_of(m_Stack.begin(), m_Stack.end(), [&](const InputFrame &f) { return f.identity == identity; });
        if (recursive)
        {
            m_Song.LogMessage(LogLevel::Warning, u"Recursive include file ignored: " + pathName);
            return Step::NextPiece;
        }
        if (m_IncludesOpened >= MaxIncludeFiles || (identity.valid && identity.size > MaxIncludeBytes - m_IncludeBytes))
        {
            m_Song.LogMessage(LogLevel::Warning, u"Include files too many or too large, ignored: " + pathName);
            return Step::NextPiece;
        }
        auto source = std::make_unique<zik::FileSource>(path, false);
        zik::FileCursor cursor = source->IsValid() ? zik::MakeFileCursor(*source) : zik::FileCursor();
        if (!source->IsValid() || !identity.valid)
        {
            m_Song.LogMessage(LogLevel::Warning, u"Unable to load include file: " + pathName);
            return Step::NextPiece;
        }
        m_IncludesOpened++;
        m_IncludeBytes += identity.size;
        m_Stack.push_back({cursor, std::move(source), std::move(line), identity});
        line.clear();
        return Step::NextLine;
    }

    Step ReadBlockCommentStart(std::string &line)
    {
        if (const std::size_t close = line.find("*/", 2); close != std::string::npos)
        {
            line.erase(0, close + 2);
            return Step::NextPiece;
        }
        m_InBlockComment = true;
        return Step::NextLine;
    }

    // Where an opcode's value ends. Some values may hold spaces: up to the space before the next opcode's name.
    static std::size_t ValueEnd(const std::string &line, const std::string &key, std::size_t valueStart)
    {
        if (key == "sample" || key == "default_path" || StartsWith(key, "label_cc") || StartsWith(key, "region_label"))
        {
            const std::size_t stop = line.find_first_of("=\t<", valueStart);
            if (stop != std::string::npos && line[stop] == '=')
            {
                const std::size_t space = line.rfind(' ', stop);
                return space != std::string::npos && space > valueStart ? space : valueStart;
            }
            return stop != std::string::npos ? stop : line.size();
        }
        return std::min(line.find_first_of(" \t<", valueStart), line.size());
    }

    // "key=value", applied to the open scope and the scopes that inherit from it.
    Step ReadOpcode(std::string &line)
    {
        if (m_Section == Section::None || line.find('=') == std::string::npos)
            return Step::Fail;
        const std::size_t keyEnd = line.find_first_of(" \t=");
        const std::string key = zik::LowerAscii(std::string_view(line).substr(0, keyEnd));
        const std::size_t valueStart = line.find_first_not_of(" \t=", keyEnd);
        if (valueStart == std::string::npos)
            return Step::NextLine;
        const std::size_t valueEnd = ValueEnd(line, key, valueStart);
        const std::string value = line.substr(valueStart, valueEnd - valueStart);
        if (!ApplyOpcode(key, value))
            return Step::Fail;
        line.erase(0, valueEnd);
        return Step::NextPiece;
    }

    bool ApplyOpcode(const std::string &key, const std::string &value)
    {
        switch (m_Section)
        {
        case Section::Global:
            m_Globals.Parse(key, value, m_Control);
            m_Masters.Parse(key, value, m_Control);
            m_Group.Parse(key, value, m_Control);
            break;
        case Section::Master:
            m_Masters.Parse(key, value, m_Control);
            m_Group.Parse(key, value, m_Control);
            break;
        case Section::Group:
            m_Group.Parse(key, value, m_Control);
            break;
        case Section::Region:
        {
            SFZRegion &region = m_Regions.back();
            const std::size_t before = RegionBytes(region);
            region.Parse(key, value, m_Control);
            m_RegionBytes = m_RegionBytes - before + RegionBytes(region);
            return m_RegionBytes <= MaxRegionBytes;
        }
        case Section::Control:
            m_Control.Parse(key, value);
            break;
        default:
            break;
        }
        return true;
    }

    CSoundFile &m_Song;
    const zik::FilePath &m_RootFolder;
    std::vector<InputFrame> m_Stack;
    std::map<std::string, std::string> m_Macros;
    SFZControl m_Control;
    SFZRegion m_Globals, m_Masters, m_Group;
    std::vector<SFZRegion> m_Regions;
    std::size_t m_RegionBytes = 0;
    std::size_t m_IncludesOpened = 0;
    uint64_t m_IncludeBytes = 0;
    uint64_t m_MacroWork = 0;
    Section m_Section = Section::None;
    bool m_InBlockComment = false;
};

// A region whose sample is one of the built-in waveforms ("*sine", "*noise", ...); false when unknown.
bool MakeBuiltinSample(CSoundFile &song, SAMPLEINDEX smp, SFZRegion &region, const std::string &sampleName)
{
    Sample &sample = song.m_Samples[smp];
    const uint32_t length = sampleName == "*noise" ? 66976 : 256;
    bool known = false;
    uint32_t probeSeed = 0;
    BuiltinValue(sampleName, 0, probeSeed, known);
    if (!known)
    {
        song.LogMessage(LogLevel::Warning, u"Unknown sample type: " + zik::ToWide(zik::Charset::UTF8, sampleName));
        return false;
    }
    sample.m_Length = length;
    sample.m_C5Rate = 66976;
    sample.m_Flags |= SampleFlag::SixteenBit;
    if (sample.AllocateData() == 0)
    {
        sample.m_Length = 0;
        return true;
    }
    int16_t *data = sample.GetSample16();
    for (uint32_t i = 0; i < length; i++)
        data[i] = BuiltinValue(sampleName, i, song.m_RandomSeed, known);
    if (smp > song.m_NumSamples)
        song.m_NumSamples = smp;
    region.offset = 0;
    region.loopMode = SFZRegion::LoopMode::Continuous;
    region.loopStart = 0;
    region.loopEnd = length - 1;
    region.loopCrossfade = 0.0;
    region.keyRoot = 60;
    region.useSampleKeyRoot = false;
    return true;
}

// A region whose sample is a file beside the instrument, held to the size of any external sample; false when it
// cannot be read.
bool LoadRegionSampleFile(CSoundFile &song, SAMPLEINDEX smp, const SFZRegion &region, const zik::FilePath &rootFolder)
{
    Sample &sample = song.m_Samples[smp];
    const zik::FilePath path = ResolvePath(region.filename, rootFolder);
    song.SetExternalSamplePath(smp, path.ToWide());
    const LoadEnvironment &environment = GetLoadEnvironment();
    const bool tooLarge = IdentityOf(path).size > environment.maxExternalSampleBytes;
    zik::FileSource source;
    const bool opened = !tooLarge && source.Open(path, environment.cacheCompleteFileBeforeLoading) && source.IsValid();
    zik::FileCursor sampleFile = opened ? zik::MakeFileCursor(source) : zik::FileCursor();
    if (!opened || !song.ImportSampleFile(smp, sampleFile, false, true))
    {
        song.ClearExternalSamplePath(smp);
        song.LogMessage(LogLevel::Warning, u"Unable to load sample: " + path.ToWide());
        return false;
    }
    if (song.GetType() & MOD_TYPE_PITCH_AS_TRANSPOSE)
        sample.m_C5Rate = Sample::PitchOffsetToRate(sample.m_Transpose, sample.m_Finetune);
    if (sample.HasData())
        sample.m_Flags |= SampleFlag::External;
    else
        sample.m_Flags &= ~SampleFlag::External;
    return true;
}

// The region's name, else the sample file's stem; the root key from the sample when the region asks for it.
void NameRegionSample(CSoundFile &song, SAMPLEINDEX smp, SFZRegion &region)
{
    if (!region.name.empty())
        SampleFiles::SetSampleNameFromWide(song, smp, zik::ToWide(zik::Charset::UTF8, region.name));
    if (song.GetSampleName(smp).empty() && !region.filename.empty())
    {
        const zik::FilePath name = zik::FilePath(zik::ToWide(zik::Charset::UTF8, region.filename)).ToNativeSeparators();
        SampleFiles::SetSampleNameFromWide(song, smp, name.StemPart().ToWide());
    }
    if (region.useSampleKeyRoot)
    {
        const Sample &sample = song.m_Samples[smp];
        region.keyRoot = sample.m_RootNote != 0 ? static_cast<uint8_t>(sample.m_RootNote - 1) : 60;
    }
}

// One free sample slot per region, filled and mapped into the instrument.
void LoadRegions(CSoundFile &song, INSTRUMENTINDEX slot, Instrument &instrument, std::vector<SFZRegion> &regions,
                 const zik::FilePath &rootFolder)
{
    SAMPLEINDEX searchStart = 1;
    for (SFZRegion &region : regions)
    {
        if (region.keyLo > region.keyHi)
            continue;
        const SAMPLEINDEX smp = song.FindFreeSampleSlot(slot, searchStart);
        if (smp == kSampleIndexInvalid)
            break;
        song.FreeSampleLocked(smp);
        song.m_Samples[smp].ResetToDefaults(MOD_TYPE_NATIVE);
        song.SetSampleName(smp, {});
        song.ClearExternalSamplePath(smp);

        const std::string sampleName =
            region.filename.substr(std::min<std::size_t>(region.filenameOffset, region.filename.size()));
        if (!sampleName.empty() && sampleName[0] == '*')
        {
            if (!MakeBuiltinSample(song, smp, region, sampleName))
                continue;
        }
        else if (!region.filename.empty() && !LoadRegionSampleFile(song, smp, region, rootFolder))
        {
            continue;
        }
        NameRegionSample(song, smp, region);
        region.Apply(song, instrument, smp);
        searchStart = smp + 1;
    }
}
} // namespace

bool CSoundFile::ReadSFZInstrument(INSTRUMENTINDEX slot, zik::FileCursor &file)
{
    if (slot == 0 || slot >= kMaxInstruments)
        return false;
    file.SeekToStart();
    const zik::FileSource *rootSource = file.GetSourceFile();
    const zik::FilePath rootFolder = rootSource != nullptr ? rootSource->GetPath().FolderPart() : zik::FilePath();
    SFZTextReader reader(*this, file, rootFolder);
    if (!reader.Read() || reader.Regions().empty())
        return false;

    UpdateTickLength();
    Instrument *instrument = SampleFiles::ReplaceInstrument(*this, slot);
    if (instrument == nullptr)
        return false;
    LoadRegions(*this, slot, *instrument, reader.Regions(), rootFolder);
    instrument->ClampValues();
    instrument->ConvertForType(MOD_TYPE_NATIVE, GetType());
    return true;
}
