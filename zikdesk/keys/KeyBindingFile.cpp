// Key binding files: "context:identifier:modifiers:key:events" lines, "//" comments, and a version line.

#include "common/Charset.h"
#include "common/FileStreams.h"
#include "common/Format.h"
#include "common/Resources.h"
#include "soundlib/formats/ModuleFileSave.h"
#include "zikdesk/keys/KeyCommandSet.h"
#include "zikdesk/keys/KeyEnvironment.h"

#include <array>
#include <charconv>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string_view>
#include <vector>

namespace
{
// A line longer than this is not one that we wrote: it counts as one bad line.
constexpr std::size_t MaxLineLength = 1024;
// Far more than any real file holds (every command with several keys); it keeps a hostile file from making the
// conflict checks run for hours.
constexpr int MaxBindingLines = 8192;
constexpr int MaxReportedErrors = 9;

// Reads one line without ever holding more than the limit; false at the end of the stream.
bool ReadLine(std::streambuf &buf, std::string &line, bool &tooLong)
{
    line.clear();
    tooLong = false;
    bool any = false;
    for (;;)
    {
        const auto c = buf.sbumpc();
        if (c == std::char_traits<char>::eof())
            return any;
        any = true;
        if (c == '\n')
            return true;
        if (line.size() < MaxLineLength)
            line.push_back(static_cast<char>(c));
        else
            tooLong = true;
    }
}

std::string_view Trim(std::string_view text)
{
    constexpr std::string_view blanks = " \t\r\n";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

std::vector<std::string_view> SplitFields(std::string_view text)
{
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;)
    {
        const auto colon = text.find(':', start);
        fields.push_back(Trim(text.substr(start, colon == std::string_view::npos ? colon : colon - start)));
        if (colon == std::string_view::npos)
            return fields;
        start = colon + 1;
    }
}

// A decimal integer; anything that does not parse counts as 0.
int ParseNumber(std::string_view text)
{
    text = Trim(text);
    int value = 0;
    if (std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc{})
        return 0;
    return value;
}

// A field that must be a whole decimal number: a key, modifier or event field that is not one would silently bind
// key 0 or no modifier.
std::optional<int> ParseField(std::string_view text)
{
    text = Trim(text);
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

bool IsVersionTag(std::string_view field)
{
    constexpr std::string_view tag = "version";
    if (field.size() != tag.size())
        return false;
    for (std::size_t i = 0; i < tag.size(); ++i)
    {
        char c = field[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != tag[i])
            return false;
    }
    return true;
}

zik::ustring Number(int value)
{
    const std::string text = std::to_string(value);
    return zik::ustring(text.begin(), text.end());
}

// The note keys are stored with the scan code beside the key, so that they stay on the same physical keys
// whatever the layout.
bool StoresScanCode(int cmd)
{
    return cmd >= kcVPStartNotes && cmd <= kcVPEndNotes;
}
} // namespace

bool KeyCommandSet::LoadFromText(std::istream &stream, const zik::ustring &sourceName, KeyCommandSet *target,
                                 zik::ustring *problemsOut)
{
    std::unique_ptr<KeyCommandSet> fresh;
    KeyCommandSet *into = target;
    if (!target)
    {
        fresh = std::make_unique<KeyCommandSet>();
        into = fresh.get();
    }
    // Merging fills only what had no binding before the merge: a command's first default key must not keep out
    // its second one.
    std::array<bool, kcNumCommands> wasEmpty{};
    if (target)
    {
        for (int cmd = 0; cmd < kcNumCommands; ++cmd)
            wasEmpty[cmd] = target->m_Commands[cmd].kcList.empty();
    }

    const IKeyboardLayouts &layouts = KeyEnvironment::Layouts();
    zik::ustring problems;
    int errors = 0;
    int bindingLines = 0, acceptedLines = 0;
    enum class Fault
    {
        NotUnderstood,
        UnknownCommand,
        UnknownContext,
    };
    const auto error = [&](int lineNumber, Fault fault)
    {
        ++errors;
        if (errors <= MaxReportedErrors)
            problems += u"Line " + Number(lineNumber) +
                        (fault == Fault::UnknownCommand   ? u" contained an unknown command.\n"
                         : fault == Fault::UnknownContext ? u" named an unknown context.\n"
                                                          : u" was not understood.\n");
        else if (errors == MaxReportedErrors + 1)
            problems += u"Too many errors detected, not reporting any more.\n";
    };

    std::streambuf *buf = stream.rdbuf();
    std::string rawLine;
    bool tooLong = false;
    int lineNumber = 0;
    while (buf && ReadLine(*buf, rawLine, tooLong))
    {
        ++lineNumber;
        if (tooLong)
        {
            error(lineNumber, Fault::NotUnderstood);
            continue;
        }
        std::string_view line = rawLine;
        if (const auto comment = line.find("//"); comment != std::string_view::npos)
            line = line.substr(0, comment);
        line = Trim(line);
        if (line.empty())
            continue;

        const auto fields = SplitFields(line);
        if (fields.size() == 2 && IsVersionTag(fields[0]))
        {
            const int version = ParseNumber(fields[1]);
            if (version > KeyFileVersion)
                problems += u"File version is " + Number(version) +
                            u", but your version of Quaviro only supports loading files up to version " +
                            Number(KeyFileVersion) + u".\n";
            continue;
        }
        if (fields.size() < 5)
        {
            error(lineNumber, fields.size() >= 4 ? Fault::UnknownCommand : Fault::NotUnderstood);
            continue;
        }
        if (++bindingLines > MaxBindingLines)
        {
            problems += u"The file holds too many key bindings; the ones from line " + Number(lineNumber) +
                        u" on were not read.\n";
            break;
        }

        const std::optional<int> context = ParseField(fields[0]);
        if (!context)
        {
            error(lineNumber, Fault::NotUnderstood);
            continue;
        }
        if (*context < 0 || *context >= kCtxMaxInputContexts)
        {
            error(lineNumber, Fault::UnknownContext);
            continue;
        }
        const CommandID cmd = FindCommandByStoredID(static_cast<std::uint32_t>(ParseNumber(fields[1])));
        if (cmd == kcNull)
        {
            error(lineNumber, Fault::UnknownCommand);
            continue;
        }
        std::optional<int> key;
        if (const auto slash = fields[3].find('/'); slash != std::string_view::npos)
        {
            key = ParseField(fields[3].substr(0, slash));
            const std::optional<int> scanCode = ParseField(fields[3].substr(slash + 1));
            const auto mapped = (key && scanCode && *scanCode > 0 && *scanCode <= 0xFFFF)
                                    ? layouts.ScanCodeToVirtualKey(static_cast<std::uint16_t>(*scanCode))
                                    : std::nullopt;
            if (!scanCode)
                key.reset();
            else if (mapped)
                key = *mapped;
        }
        else
        {
            key = ParseField(fields[3]);
        }
        // Cut down to a byte, a stray number would bind some other key, or every modifier at once.
        const std::optional<int> modifiers = ParseField(fields[2]), events = ParseField(fields[4]);
        constexpr int AllEvents = kKeyEventDown | kKeyEventUp | kKeyEventRepeat;
        if (!modifiers || !key || !events || *modifiers < 0 || *modifiers > 0xFF || *key < 0 || *key > 0xFF ||
            *events < 0 || *events > AllEvents)
        {
            error(lineNumber, Fault::NotUnderstood);
            continue;
        }
        const KeyCombo kc(static_cast<std::uint8_t>(*context), static_cast<std::uint8_t>(*modifiers),
                          static_cast<std::uint8_t>(*key), static_cast<std::uint8_t>(*events));
        ++acceptedLines;
        if (!target)
            into->AddKeyCombination(kc, cmd, true, -1, true);
        else if (wasEmpty[cmd])
            into->AddKeyCombination(kc, cmd, false, -1, false);
    }

    // A file without one usable binding (the wrong file chosen, a damaged one) would leave nothing but the
    // defaults: the bindings the user has stay.
    if (!target && acceptedLines == 0)
    {
        if (problemsOut)
        {
            *problemsOut += problems + u"No key binding could be read from it.\n";
            return false;
        }
        problems += u"No key binding could be read from it; the current key bindings are kept.\n";
        KeyEnvironment::Report(
            KeyEnvironment::MessageKind::Warning,
            zik::FormatPlaceholders(
                u"The following problems have been encountered while trying to load the key binding file %1:\n%2",
                sourceName, problems));
        return false;
    }

    if (!target)
    {
        // Commands the file leaves without keys (newer than the file, say) get their defaults.
        std::istringstream defaults{std::string(DefaultKeymapText())};
        LoadFromText(defaults, u"", fresh.get());

        // Commands that were replaced by newer ones hand their keys on.
        static constexpr std::pair<CommandID, CommandID> superseded[] = {
            {kcFileStreamExportOld, kcFileStreamExport},
            {kcNoteCutOld, kcNoteCut},
            {kcNoteOffOld, kcNoteOff},
            {kcNoteFadeOld, kcNoteFade},
        };
        for (const auto &[from, to] : superseded)
        {
            while (!fresh->m_Commands[from].kcList.empty())
            {
                const KeyCombo kc = fresh->m_Commands[from].kcList.front();
                fresh->EraseCombo(from, 0);
                fresh->InsertCombo(to, fresh->m_Commands[to].kcList.size(), kc);
            }
        }

        if (problemsOut)
            *problemsOut += problems;
        else if (!problems.empty())
            KeyEnvironment::Report(
                KeyEnvironment::MessageKind::Warning,
                zik::FormatPlaceholders(
                    u"The following problems have been encountered while trying to load the key binding file %1:\n%2",
                    sourceName, problems));
        *this = *fresh;
    }
    return true;
}

bool KeyCommandSet::LoadFile(const zik::FilePath &path, zik::ustring *problems)
{
    zik::ifstream file(path);
    if (!file.is_open() || !file.good())
    {
        if (problems)
        {
            *problems += u"It can't be opened for reading.\n";
            return false;
        }
        KeyEnvironment::Report(
            KeyEnvironment::MessageKind::Warning,
            zik::FormatPlaceholders(u"Can't open key bindings file %1 for reading. Default key bindings will be used.",
                                    path.ToWide()));
        return false;
    }
    return LoadFromText(file, path.ToWide(), nullptr, problems);
}

bool KeyCommandSet::LoadDefaultKeymap()
{
    const auto resource = zik::LoadModuleResource(std::uint16_t{519}, "KEYBINDINGS");
    std::string text;
    if (resource.empty())
        text = std::string(DefaultKeymapText());
    else
        text.assign(reinterpret_cast<const char *>(resource.data()), resource.size());
    std::istringstream stream(text);
    return LoadFromText(stream, u"\"executable resource\"");
}

std::string KeyCommandSet::SaveToText() const
{
    const IKeyboardLayouts &layouts = KeyEnvironment::Layouts();
    std::string text = "//----------------- Quaviro key binding definition file  ---------------\r\n"
                       "//- Format is:                                                         -\r\n"
                       "//- Context:Command ID:Modifiers:Key:KeypressEventType     //Comments  -\r\n"
                       "//----------------------------------------------------------------------\r\n"
                       "version:" +
                       std::to_string(KeyFileVersion) + "\r\n";
    for (int context = 0; context < kCtxMaxInputContexts; ++context)
    {
        text +=
            "\r\n//----( " + zik::EncodeUTF8(ContextName(static_cast<std::uint8_t>(context))) + " )------------\r\n";
        for (int cmd = 0; cmd < kcNumCommands; ++cmd)
        {
            const CommandStruct &command = m_Commands[cmd];
            if (command.IsHidden())
                continue;
            for (const KeyCombo &kc : command.kcList)
            {
                if (kc.ctx != context)
                    continue;
                std::string key = std::to_string(kc.code);
                if (StoresScanCode(cmd))
                    key += "/" + std::to_string(layouts.VirtualKeyToScanCode(kc.code));
                text += std::to_string(kc.ctx) + ":" + std::to_string(command.ID()) + ":" + std::to_string(kc.mods) +
                        ":" + key + ":" + std::to_string(kc.event) + "\t\t//" + zik::EncodeUTF8(command.Name()) + ": " +
                        zik::EncodeUTF8(kc.GetKeyText()) + " (" + zik::EncodeUTF8(KeyCombo::EventText(kc.event)) +
                        ")\r\n";
            }
        }
    }
    return text;
}

bool KeyCommandSet::SaveFile(const zik::FilePath &path) const
{
    // The user's old file stays whole until the new one is complete; the new one is made beside it under a name
    // of its own (a fixed one could be a link someone left there), and a link at the path stays a link.
    const auto flush =
        KeyEnvironment::Options().flushFileBuffersOnSave ? zik::FlushMode::FlushToDisk : zik::FlushMode::Flush;
    const std::string text = SaveToText();
    // The settings folder may have gone meanwhile; it is made again rather than lose the bindings.
    const zik::FilePath folder = path.FolderPart();
    std::error_code folderError;
    if (!folder.empty() && !folder.IsDirectory())
        std::filesystem::create_directories(folder.ToStdPath(), folderError);
    if (!folder.empty() && !folder.IsDirectory())
    {
        KeyEnvironment::Report(KeyEnvironment::MessageKind::Error,
                               zik::FormatPlaceholders(u"Can't create the folder \"%1\" for the keybindings file.",
                                                       folder.WithoutTrailingSlash().ToWide()));
        return false;
    }
    const bool ok = WriteFileReplacingDetailed(path, flush,
                                               [&](std::ostream &file)
                                               {
                                                   file.write(text.data(), static_cast<std::streamsize>(text.size()));
                                                   return file.good();
                                               }) == ReplaceResult::Written;
    if (!ok)
        KeyEnvironment::Report(KeyEnvironment::MessageKind::Error, u"Can't open keybindings file for writing.");
    return ok;
}
