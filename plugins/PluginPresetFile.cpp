/*
 * Reads and writes a plug-in's state as VST program and bank data. Loading goes through LoadAt,
 * which checks the header and the plug-in's id and hands over to the program or the bank reader; a
 * bank of plain programs calls LoadAt again for each one. Saving writes a provisional header and
 * the body, then goes back to fill in size and kind, so the stream must be seekable. Both
 * directions work on the live plug-in: loading changes it as the data is read, and saving a bank
 * of plain programs switches through them and back. Only import and export show messages.
 */
#include "plugins/PluginPresetFile.h"

#include "common/FileStreams.h"
#include "platform/AnsiCodePage.h"
#include "plugins/PluginHost.h"
#include "plugins/vst/VstPlugin.h"
#include "soundlib/formats/ModuleFileSave.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <ostream>
#include <vector>

namespace PluginPresetFile
{
namespace
{

constexpr std::size_t kHeaderBytes = 24;
constexpr std::size_t kNameBytes = 28;
// A bank's body starts at byte 156: 24 of header, two 4-byte numbers and these 124. A program's
// body starts at byte 56: 24 of header, a 4-byte count and the 28-byte name.
constexpr std::size_t kBankPadding = 124;

// Holds the file's bytes as they are, so the numbers stay big-endian until FromBE has turned them.
// LoadAt turns version and pluginId; byteSize is not consulted in reading, where the counts in the
// body decide how far it goes.
struct Header
{
    char magic[4];
    uint32_t byteSize;
    char kind[4];
    uint32_t version;
    uint32_t pluginId;
    uint32_t pluginVersion;
};
static_assert(sizeof(Header) == kHeaderBytes);

// Works on the bytes in memory, so the machine's own byte order does not matter: stored bytes 00
// 00 01 02 give 258.
uint32_t FromBE(uint32_t stored)
{
    const auto *b = reinterpret_cast<const uint8_t *>(&stored);
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
}

// The four letters have no terminator in the file, hence memcmp; the [5] in the parameter admits
// only four-letter literals.
bool KindIs(const Header &header, const char (&kind)[5])
{
    return std::memcmp(header.kind, kind, 4) == 0;
}

void PutBE(std::ostream &out, uint32_t value)
{
    const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    out.write(bytes, 4);
}

// Puts out 24 bytes whatever the values are, so a second call at the same position replaces the
// first header and leaves the body alone.
void PutHeader(std::ostream &out, uint32_t byteSize, const char *kind, uint32_t version, IMixPlugin &plugin)
{
    out.write("CcnK", 4);
    PutBE(out, byteSize);
    out.write(kind, 4);
    PutBE(out, version);
    PutBE(out, static_cast<uint32_t>(plugin.GetUID()));
    PutBE(out, static_cast<uint32_t>(plugin.GetVersion()));
}

Vst::VstPatchChunkInfo ChunkInfo(IMixPlugin &plugin, int32_t elements)
{
    Vst::VstPatchChunkInfo info;
    std::memset(&info, 0, sizeof(info));
    info.version = 1;
    info.pluginUniqueID = plugin.GetUID();
    info.pluginVersion = plugin.GetVersion();
    info.numElements = elements;
    return info;
}

// The stated chunk, read as far as the file goes and padded with zeros; null when it cannot be had.
Error ReadChunk(zik::FileCursor &file, std::vector<uint8_t> &chunk)
{
    const int32_t size = file.ReadInt32BE();
    // Checked before the cast below, which would turn -1 into 4294967295 and report a broken size
    // as a lack of memory.
    if (size < 0)
        return InvalidFile;
    if (static_cast<uint32_t>(size) > kMaxChunkBytes)
        return OutOfMemory;
    try
    {
        chunk.assign(static_cast<std::size_t>(size), 0);
    }
    catch (const std::bad_alloc &)
    {
        return OutOfMemory;
    }
    file.ReadBytes(chunk.data(), chunk.size());
    return NoError;
}

Error LoadAt(zik::FileCursor &file, IMixPlugin &plugin);

Error ReadProgram(zik::FileCursor &file, IMixPlugin &plugin, const Header &header)
{
    const int32_t count = file.ReadInt32BE();
    // A VST plug-in is told what is about to be loaded before any of the data reaches it.
    if (auto *vst = dynamic_cast<CVstPlugin *>(&plugin))
    {
        Vst::VstPatchChunkInfo info = ChunkInfo(plugin, count);
        vst->Dispatch(Vst::effBeginLoadProgram, 0, 0, &info, 0.0f);
    }
    plugin.BeginSetProgram(-1);
    char name[kNameBytes] = {};
    file.ReadBytes(name, sizeof(name));
    // The last of the 28 bytes is not taken as text, so a name that fills the field without a
    // terminator ends after 27 bytes.
    plugin.SetCurrentProgramName(zik::AnsiToWide(std::string_view(name, strnlen(name, kNameBytes - 1))));
    if (KindIs(header, "FxCk"))
    {
        // Values are stored by position alone, so only an equal count can be matched up: a file
        // with 10 values is refused by a plug-in with 12 parameters. The chunk form below does not
        // check the count.
        if (count < 0 || static_cast<uint32_t>(count) != plugin.GetNumParameters())
            return WrongParameterCount;
        for (int32_t i = 0; i < count; i++)
            plugin.SetParameter(static_cast<uint32_t>(i), std::bit_cast<float>(file.ReadUint32BE()));
    }
    else
    {
        std::vector<uint8_t> chunk;
        if (const Error error = ReadChunk(file, chunk); error != NoError)
            return error;
        plugin.SetChunk(chunk, false);
    }
    plugin.EndSetProgram();
    return NoError;
}

Error ReadBank(zik::FileCursor &file, IMixPlugin &plugin, const Header &header)
{
    const int32_t programs = file.ReadInt32BE();
    const int32_t current = file.ReadInt32BE();
    // Stops at the end of the data when a short file lacks the whole padding.
    file.Advance(std::min(kBankPadding, file.Remaining()));
    if (auto *vst = dynamic_cast<CVstPlugin *>(&plugin))
    {
        Vst::VstPatchChunkInfo info = ChunkInfo(plugin, programs);
        vst->Dispatch(Vst::effBeginLoadBank, 0, 0, &info, 0.0f);
    }
    if (KindIs(header, "FxBk"))
    {
        // Loading the programs one by one moves the plug-in's current program, so the one selected
        // before is put back after the loop. From version 2 on, the bank's own choice then
        // replaces it.
        const int32_t before = plugin.GetCurrentProgram();
        // Each program needs at least its header, so a stated count beyond the data ends at the first gap.
        for (int32_t i = 0; i < programs; i++)
        {
            plugin.BeginSetProgram(i);
            if (const Error error = LoadAt(file, plugin); error != NoError)
                return error;
            plugin.EndSetProgram();
        }
        plugin.SetCurrentProgram(before);
    }
    else
    {
        std::vector<uint8_t> chunk;
        if (const Error error = ReadChunk(file, chunk); error != NoError)
            return error;
        plugin.SetChunk(chunk, true);
    }
    if (header.version >= 2)
        plugin.SetCurrentProgram(current);
    return NoError;
}

Error LoadAt(zik::FileCursor &file, IMixPlugin &plugin)
{
    // Taken before the header is read: it tells a bank at the cursor's start from one met inside
    // another bank.
    const std::size_t start = file.Tell();
    Header header;
    if (!file.ReadStruct24(header) || std::memcmp(header.magic, "CcnK", 4) != 0)
        return InvalidFile;
    header.version = FromBE(header.version);
    header.pluginId = FromBE(header.pluginId);
    if (header.pluginId != static_cast<uint32_t>(plugin.GetUID()))
        return WrongPlugin;
    if (KindIs(header, "FxCk") || KindIs(header, "FPCh"))
        return ReadProgram(file, plugin, header);
    // A bank only at the very start: one met while reading a bank's programs is skipped.
    if ((KindIs(header, "FxBk") || KindIs(header, "FBCh")) && start == 0)
        return ReadBank(file, plugin, header);
    return NoError;
}

} // namespace

zik::ustring ErrorMessage(Error error)
{
    switch (error)
    {
    case InvalidFile: return u"This does not appear to be a valid preset file.";
    case WrongPlugin: return u"This file appears to be for a different plugin.";
    case WrongParameterCount:
        return u"The number of parameters in this file is incompatible with the current plugin.";
    case OutOfMemory: return u"Not enough memory to load preset data.";
    default: return {};
    }
}

Error Load(zik::FileCursor &file, IMixPlugin &plugin)
{
    return LoadAt(file, plugin);
}

bool WriteProgram(std::ostream &stream, IMixPlugin &plugin)
{
    // Only a wish at first: an empty or oversized chunk turns it to false, and the program is then
    // written as parameters. Nothing of the chunk has been put out by then, so the fallback
    // continues right behind the name.
    bool chunks = plugin.ProgramsAreChunks();
    const std::streampos start = stream.tellp();
    PutHeader(stream, 0, "FxCk", 1, plugin);
    PutBE(stream, plugin.GetNumParameters());
    char name[kNameBytes] = {};
    const std::string text = zik::WideToAnsi(plugin.GetCurrentProgramName());
    std::memcpy(name, text.data(), std::min(text.size(), kNameBytes));
    stream.write(name, kNameBytes);
    if (chunks)
    {
        const std::span<const uint8_t> chunk = plugin.GetChunk(false);
        if (chunk.empty() || chunk.size() > INT32_MAX)
        {
            chunks = false;
        }
        else
        {
            PutBE(stream, static_cast<uint32_t>(chunk.size()));
            stream.write(reinterpret_cast<const char *>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
        }
    }
    if (!chunks)
    {
        plugin.BeginGetProgram(-1);
        for (uint32_t i = 0; i < plugin.GetNumParameters(); i++)
            PutBE(stream, std::bit_cast<uint32_t>(plugin.GetParameter(i)));
        plugin.EndGetProgram();
    }
    // The size leaves out the magic and the size field itself. Ten plain parameters make 56 + 40 =
    // 96 bytes, so 88 is stated. The kind is also settled only now, after the possible fallback.
    const std::streampos end = stream.tellp();
    stream.seekp(start);
    PutHeader(stream, static_cast<uint32_t>(end - start - 8), chunks ? "FPCh" : "FxCk", 1, plugin);
    stream.seekp(end);
    return stream.good();
}

bool Save(std::ostream &stream, IMixPlugin &plugin, bool bank)
{
    if (!bank)
        return WriteProgram(stream, plugin);
    bool chunks = plugin.ProgramsAreChunks();
    PutHeader(stream, 0, "FxBk", 2, plugin);
    // A plug-in that reports no programs still gets a bank with one.
    const int32_t programs = std::max(plugin.GetNumPrograms(), 1);
    const int32_t current = plugin.GetCurrentProgram();
    PutBE(stream, static_cast<uint32_t>(programs));
    PutBE(stream, static_cast<uint32_t>(current));
    const char padding[kBankPadding] = {};
    stream.write(padding, kBankPadding);
    if (chunks)
    {
        const std::span<const uint8_t> chunk = plugin.GetChunk(true);
        if (chunk.empty() || chunk.size() > INT32_MAX)
        {
            chunks = false;
        }
        else
        {
            PutBE(stream, static_cast<uint32_t>(chunk.size()));
            stream.write(reinterpret_cast<const char *>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
        }
    }
    if (!chunks)
    {
        for (int32_t i = 0; i < programs; i++)
        {
            // WriteProgram takes the current program, so each one has to be selected first; the
            // selection is restored after the loop.
            plugin.SetCurrentProgram(i);
            WriteProgram(stream, plugin);
        }
        plugin.SetCurrentProgram(current);
    }
    const std::streampos end = stream.tellp();
    // Position 0 is why a bank must start the stream. Errors stick to the stream, so the last
    // check also covers a nested program whose own result was not looked at.
    stream.seekp(0);
    PutHeader(stream, static_cast<uint32_t>(end - std::streampos(8)), chunks ? "FBCh" : "FxBk", 2, plugin);
    return stream.good();
}

bool ImportPreset(const zik::FilePath &path, IMixPlugin &plugin)
{
    zik::FileSource source(path);
    if (!source.IsValid())
    {
        PluginHost().ShowError(ErrorMessage(InvalidFile), plugin.m_EditorWindow);
        return false;
    }
    zik::FileCursor file = zik::MakeFileCursor(source);
    const Error error = Load(file, plugin);
    if (error != NoError)
    {
        PluginHost().ShowError(ErrorMessage(error), plugin.m_EditorWindow);
        return false;
    }
    return true;
}

bool SavePreset(const zik::FilePath &path, IMixPlugin &plugin, bool bank)
{
    // The bytes go through a callback, so a false from Save counts as a failed write just as a
    // file error does.
    if (WriteFileReplacing(path, [&](std::ostream &stream) { return Save(stream, plugin, bank); }))
        return true;
    PluginHost().ShowError(u"Error saving preset.", plugin.m_EditorWindow);
    return false;
}

} // namespace PluginPresetFile
