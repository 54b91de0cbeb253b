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
    struct stat info{};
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
    std::string carried;                    // the rest of the line that included this file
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
        return static_cast<int16_t>(std::clamp(std::round(32767.0 * std::sin(2.0 * std::numbers::pi * i / 256.0)),
                                               -32768.0, 32767.0));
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
        const auto step = [&] {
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

bool CSoundFile::ReadSFZInstrument(INSTRUMENTINDEX slot, zik::FileCursor &file)
{
    if (slot == 0 || slot >= kMaxInstruments)
        return false;
    file.SeekToStart();
    const zik::FileSource *rootSource = file.GetSourceFile();
    const zik::FilePath rootFolder = rootSource != nullptr ? rootSource->GetPath().FolderPart() : zik::FilePath();

    std::vector<InputFrame> stack;
    stack.push_back({file, nullptr, {}, rootSource != nullptr ? IdentityOf(rootSource->GetPath()) : FileIdentity()});
    std::map<std::string, std::string> macros;
    SFZControl control;
    SFZRegion globals, masters, group;
    std::vector<SFZRegion> regions;
    std::size_t regionBytes = 0;
    std::size_t includesOpened = 0;
    uint64_t includeBytes = 0;
    uint64_t macroWork = 0;
    Section section = Section::None;
    bool inBlockComment = false;

    while (!stack.empty())
    {
        std::string line;
        if (!ReadSFZLine(stack.back().file, line))
        {
            line = std::move(stack.back().carried);
            stack.pop_back();
        }
        if (inBlockComment)
        {
            const std::size_t close = line.find("*/");
            if (close == std::string::npos)
                continue;
            line.erase(0, close + 2);
            inBlockComment = false;
        }
        if (const std::size_t comment = line.find("//"); comment != std::string::npos)
            line.resize(comment);

        while (!line.empty())
        {
            line.erase(0, std::min(line.find_first_not_of(" \t"), line.size()));
            const bool isDefinition = StartsWith(line, "#define ") || StartsWith(line, "#define\t");
            if (!isDefinition && line.find('$') != std::string::npos)
            {
                // Every macro name starts with "$": lines without one have nothing to replace.
                for (const auto &[name, text] : macros)
                {
                    macroWork += line.size();
                    if (macroWork > MaxMacroWork)
                        return false;
                    if (line.find(name) == std::string::npos)
                        continue;
                    line = zik::ReplaceAll(std::move(line), std::string_view(name), std::string_view(text));
                    if (line.size() > MaxExpandedLineLength)
                        return false;
                }
            }
            if (line.empty())
                break;

            if (line[0] == '<')
            {
                if (const std::size_t close = line.find('>'); close != std::string::npos)
                {
                    const std::string_view name = std::string_view(line).substr(1, close - 1);
                    if (name == "global")
                    {
                        section = Section::Global;
                        globals = SFZRegion();
                    }
                    else if (name == "master")
                    {
                        section = Section::Master;
                        masters = globals;
                    }
                    else if (name == "group")
                    {
                        section = Section::Group;
                        group = masters;
                    }
                    else if (name == "region")
                    {
                        section = Section::Region;
                        regionBytes += RegionBytes(group);
                        if (regionBytes > MaxRegionBytes)
                            return false;
                        regions.push_back(group);
                    }
                    else if (name == "control")
                    {
                        section = Section::Control;
                    }
                    else
                    {
                        section = Section::Ignored;
                    }
                    line.erase(0, close + 1);
                    continue;
                }
            }

            if (isDefinition)
            {
                const std::size_t nameStart = line.find_first_not_of(" \t", 8);
                const std::size_t nameEnd = line.find_first_of(" \t", nameStart);
                const std::size_t textStart = line.find_first_not_of(" \t", nameEnd);
                if (nameStart == std::string::npos || nameEnd == std::string::npos || textStart == std::string::npos)
                    break;
                const std::size_t textEnd = std::min(line.find_first_of(" \t", textStart), line.size());
                const std::string name = line.substr(nameStart, nameEnd - nameStart);
                if (name.size() >= 2 && name[0] == '$')
                    macros[name] = line.substr(textStart, textEnd - textStart);
                line.erase(0, textEnd);
                continue;
            }

            if (StartsWith(line, "#include ") || StartsWith(line, "#include\t"))
            {
                const std::size_t open = line.find('"', 9);
                const std::size_t close = open != std::string::npos ? line.find('"', open + 1) : std::string::npos;
                if (close == std::string::npos)
                    break;
                const std::string pathText = line.substr(open + 1, close - open - 1);
                line.erase(0, close + 1);
                if (pathText.empty())
                    continue;
                const zik::FilePath path = ResolvePath(pathText, rootFolder).Normalize();
                const zik::ustring pathName = path.ToWide();
                const FileIdentity identity = IdentityOf(path);
                const bool recursive =
                    stack.size() > MaxIncludeDepth ||
                    std::any_of(stack.begin(), stack.end(), [&](const InputFrame &f) { return f.identity == identity; });
                if (recursive)
                {
                    LogMessage(LogLevel::Warning, u"Recursive include file ignored: " + pathName);
                    continue;
                }
                if (includesOpened >= MaxIncludeFiles || (identity.valid && identity.size > MaxIncludeBytes - includeBytes))
                {
                    LogMessage(LogLevel::Warning, u"Include files too many or too large, ignored: " + pathName);
                    continue;
                }
                auto source = std::make_unique<zik::FileSource>(path, false);
                zik::FileCursor cursor = source->IsValid() ? zik::MakeFileCursor(*source) : zik::FileCursor();
                if (!source->IsValid() || !identity.valid)
                {
                    LogMessage(LogLevel::Warning, u"Unable to load include file: " + pathName);
                    continue;
                }
                includesOpened++;
                includeBytes += identity.size;
                stack.push_back({cursor, std::move(source), std::move(line), identity});
                line.clear();
                break;
            }

            if (StartsWith(line, "/*"))
            {
                if (const std::size_t close = line.find("*/", 2); close != std::string::npos)
                {
                    line.erase(0, close + 2);
                    continue;
                }
                inBlockComment = true;
                break;
            }

            // An opcode: key=value.
            if (section == Section::None || line.find('=') == std::string::npos)
                return false;
            const std::size_t keyEnd = line.find_first_of(" \t=");
            const std::string key = zik::LowerAscii(std::string_view(line).substr(0, keyEnd));
            const std::size_t valueStart = line.find_first_not_of(" \t=", keyEnd);
            if (valueStart == std::string::npos)
                break;
            std::size_t valueEnd = line.size();
            if (key == "sample" || key == "default_path" || StartsWith(key, "label_cc") ||
                StartsWith(key, "region_label"))
            {
                // These values may hold spaces: up to the space before the next opcode's name.
                const std::size_t stop = line.find_first_of("=\t<", valueStart);
                if (stop != std::string::npos && line[stop] == '=')
                {
                    const std::size_t space = line.rfind(' ', stop);
                    valueEnd = space != std::string::npos && space > valueStart ? space : valueStart;
                }
                else if (stop != std::string::npos)
                {
                    valueEnd = stop;
                }
            }
            else
            {
                valueEnd = std::min(line.find_first_of(" \t<", valueStart), line.size());
            }
            const std::string value = line.substr(valueStart, valueEnd - valueStart);
            switch (section)
            {
            case Section::Global:
                globals.Parse(key, value, control);
                masters.Parse(key, value, control);
                group.Parse(key, value, control);
                break;
            case Section::Master:
                masters.Parse(key, value, control);
                group.Parse(key, value, control);
                break;
            case Section::Group:
                group.Parse(key, value, control);
                break;
            case Section::Region:
            {
                SFZRegion &region = regions.back();
                const std::size_t before = RegionBytes(region);
                region.Parse(key, value, control);
                regionBytes = regionBytes - before + RegionBytes(region);
                if (regionBytes > MaxRegionBytes)
                    return false;
                break;
            }
            case Section::Control:
                control.Parse(key, value);
                break;
            default:
                break;
            }
            line.erase(0, valueEnd);
        }
    }

    if (regions.empty())
        return false;

    UpdateTickLength();
    Instrument *instrument = SampleFiles::ReplaceInstrument(*this, slot);
    if (instrument == nullptr)
        return false;

    const bool cacheFiles = GetLoadEnvironment().cacheCompleteFileBeforeLoading;
    SAMPLEINDEX searchStart = 1;
    for (SFZRegion &region : regions)
    {
        if (region.keyLo > region.keyHi)
            continue;
        const SAMPLEINDEX smp = FindFreeSampleSlot(slot, searchStart);
        if (smp == kSampleIndexInvalid)
            break;
        FreeSampleLocked(smp);
        Sample &sample = m_Samples[smp];
        sample.ResetToDefaults(MOD_TYPE_NATIVE);
        SetSampleName(smp, {});
        ClearExternalSamplePath(smp);

        const std::string sampleName = region.filename.substr(std::min<std::size_t>(region.filenameOffset,
                                                                                    region.filename.size()));
        if (!sampleName.empty() && sampleName[0] == '*')
        {
            const uint32_t length = sampleName == "*noise" ? 66976 : 256;
            bool known = false;
            uint32_t probeSeed = 0;
            BuiltinValue(sampleName, 0, probeSeed, known);
            if (!known)
            {
                LogMessage(LogLevel::Warning, u"Unknown sample type: " + zik::ToWide(zik::Charset::UTF8, sampleName));
                continue;
            }
            sample.m_Length = length;
            sample.m_C5Rate = 66976;
            sample.m_Flags |= SampleFlag::SixteenBit;
            if (sample.AllocateData() != 0)
            {
                int16_t *data = sample.GetSample16();
                for (uint32_t i = 0; i < length; i++)
                    data[i] = BuiltinValue(sampleName, i, m_RandomSeed, known);
                if (smp > m_NumSamples)
                    m_NumSamples = smp;
                region.offset = 0;
                region.loopMode = SFZRegion::LoopMode::Continuous;
                region.loopStart = 0;
                region.loopEnd = length - 1;
                region.loopCrossfade = 0.0;
                region.keyRoot = 60;
                region.useSampleKeyRoot = false;
            }
            else
            {
                sample.m_Length = 0;
            }
        }
        else if (!region.filename.empty())
        {
            const zik::FilePath path = ResolvePath(region.filename, rootFolder);
            SetExternalSamplePath(smp, path.ToWide());
            // Sample files are held to the size of any external sample.
            const bool tooLarge = IdentityOf(path).size > GetLoadEnvironment().maxExternalSampleBytes;
            zik::FileSource source;
            const bool opened = !tooLarge && source.Open(path, cacheFiles) && source.IsValid();
            zik::FileCursor sampleFile = opened ? zik::MakeFileCursor(source) : zik::FileCursor();
            if (!opened || !ImportSampleFile(smp, sampleFile, false, true))
            {
                ClearExternalSamplePath(smp);
                LogMessage(LogLevel::Warning, u"Unable to load sample: " + path.ToWide());
                continue;
            }
            if (GetType() & MOD_TYPE_PITCH_AS_TRANSPOSE)
                sample.m_C5Rate = Sample::PitchOffsetToRate(sample.m_Transpose, sample.m_Finetune);
            if (sample.HasData())
                sample.m_Flags |= SampleFlag::External;
            else
                sample.m_Flags &= ~SampleFlag::External;
        }

        if (!region.name.empty())
            SampleFiles::SetSampleNameFromWide(*this, smp, zik::ToWide(zik::Charset::UTF8, region.name));
        if (GetSampleName(smp).empty() && !region.filename.empty())
        {
            const zik::FilePath name = zik::FilePath(zik::ToWide(zik::Charset::UTF8, region.filename)).ToNativeSeparators();
            SampleFiles::SetSampleNameFromWide(*this, smp, name.StemPart().ToWide());
        }
        if (region.useSampleKeyRoot)
            region.keyRoot = sample.m_RootNote != 0 ? static_cast<uint8_t>(sample.m_RootNote - 1) : 60;

        region.Apply(*this, *instrument, smp);
        searchStart = smp + 1;
    }

    instrument->ClampValues();
    instrument->ConvertForType(MOD_TYPE_NATIVE, GetType());
    return true;
}
