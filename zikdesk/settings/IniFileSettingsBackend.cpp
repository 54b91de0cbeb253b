/*
 * Turns typed settings into ini text and back through the profile calls, reopening the file by its
 * path on every access and caching nothing here. Reads take the kind and tag from the caller's
 * default. Writes first make sure the folder exists, then convert the file if a string needs it,
 * and only then store the value. A single write or a removal reports failure by throwing, while
 * the batch write returns one message per entry, built by the same helper.
 */
#include "zikdesk/settings/IniFileSettingsBackend.h"

#include "common/Charset.h"
#include "common/NumberText.h"
#include "platform/PrivateProfile.h"
#include "platform/ProfileDocument.h"

#include <limits>
#include <optional>
#include <vector>

// m_Path is built from m_Filename, not from the parameter, which has already been moved from. This
// relies on m_Filename being declared before m_Path in the class.
IniFileSettingsBackend::IniFileSettingsBackend(zik::FilePath filename)
    : m_Filename(std::move(filename)), m_Path(m_Filename.ToStdPath())
{
}

std::string IniFileSettingsBackend::Describe(const SettingPath &path, const std::error_code &error) const
{
    return "cannot write " + zik::EncodeUTF8(path.ToDottedString()) + " to " + m_Filename.ToNative() + ": " +
           error.message();
}

// Never returns, so callers need no return statement after it.
void IniFileSettingsBackend::Fail(const SettingPath &path, const std::error_code &error) const
{
    throw SettingsBackendError(Describe(path, error));
}

// A result of size - 1 is ambiguous: the value either just fits or was cut. A value of exactly 127
// characters is therefore read twice, with 128 and then 192, where 127 differs from 191 and ends
// the loop. One of 300 characters takes four reads, up to a buffer of 432.
zik::ustring IniFileSettingsBackend::ReadGrowing(const std::function<std::uint32_t(char16_t *, std::uint32_t)> &read,
                                                 const zik::ustring &def)
{
    std::vector<char16_t> buffer(128, u'\0');
    for (;;)
    {
        const auto size = static_cast<std::uint32_t>(buffer.size());
        if (read(buffer.data(), size) != size - 1)
            return zik::ustring(buffer.data());
        // The value filled the buffer and may have been cut: read again with more room.
        if (size == std::numeric_limits<std::uint32_t>::max())
            return def;
        // The sum is done in 64 bits so that it cannot wrap before the cap below. Size 1 needs its
        // own step, as 1 + 1 / 2 is still 1 and the loop would not advance.
        std::uint64_t next = size == 1 ? 2 : std::uint64_t(size) + size / 2;
        if (next > std::numeric_limits<std::uint32_t>::max())
            next = std::numeric_limits<std::uint32_t>::max();
        buffer.assign(static_cast<std::size_t>(next), u'\0');
    }
}

zik::ustring IniFileSettingsBackend::ReadString(const SettingPath &path, const zik::ustring &def) const
{
    // The default serves twice: the profile call uses it for a missing key, and ReadGrowing
    // returns it if even the largest buffer is filled.
    return ReadGrowing([&](char16_t *buffer, std::uint32_t size)
                       { return zik::GetPrivateProfileString(m_Path, path.section, path.key, def, buffer, size); },
                       def);
}

SettingValue IniFileSettingsBackend::ReadSetting(const SettingPath &path, const SettingValue &def) const
{
    const std::string &tag = def.GetTypeTag();
    switch (def.GetType())
    {
    case SettingType::Nil:
        return SettingValue();
    // Any non-zero number reads as true, not only the "1" that the writes produce.
    case SettingType::Bool:
        return SettingValue(zik::GetPrivateProfileInt(m_Path, path.section, path.key, def.AsBool() ? 1 : 0) != 0, tag);
    case SettingType::Integer:
        return SettingValue(zik::GetPrivateProfileInt(m_Path, path.section, path.key, def.AsInteger()), tag);
    // The default passes through text like a stored value, so with six significant digits a
    // default of 0.12345678 comes back as 0.123457.
    case SettingType::Float:
        return SettingValue(zik::ParseNumber<double>(ReadString(path, FormatSettingFloat(def.AsFloat()))), tag);
    case SettingType::String:
        return SettingValue(ReadString(path, def.AsString()), tag);
    case SettingType::Binary:
    {
        // The default's length says how many bytes are stored; a record of another length keeps the default.
        SettingValue::Bytes bytes = def.AsBinary();
        zik::GetPrivateProfileStruct(m_Path, path.section, path.key, bytes.data(), bytes.size());
        return SettingValue(std::move(bytes), tag);
    }
    }
    return def;
}

std::string IniFileSettingsBackend::MakeFolder() const
{
    // The folder may have gone since the file was read (removed by hand or from another program): a write makes it
    // again rather than lose every setting.
    const std::filesystem::path folder = m_Path.parent_path();
    std::error_code error;
    // An empty parent means a bare file name, which has no folder to make.
    if (folder.empty() || std::filesystem::is_directory(folder, error))
        return {};
    std::filesystem::create_directories(folder, error);
    if (!error && std::filesystem::is_directory(folder, error))
        return {};
    // The path can fail the directory check without an error being set, so a cause is supplied to
    // keep the message from reporting success.
    if (!error)
        error = std::make_error_code(std::errc::not_a_directory);
    return "cannot create the settings folder \"" + zik::FilePath::FromStdPath(folder).ToNative() +
           "\": " + error.message();
}

bool IniFileSettingsBackend::StoreIsGone() const
{
    std::error_code error;
    // exists() also gives false when the check itself fails. Only a clean "not there" counts as
    // gone, and the call must come first because it sets the error tested after it.
    return !std::filesystem::exists(m_Path, error) && !error;
}

// The test is a round trip: text that comes back unchanged from the ANSI code page needs no
// conversion.
std::error_code IniFileSettingsBackend::PrepareForText(const zik::ustring &text)
{
    // Text the ANSI code page lacks makes the file Unicode, once. Converting before the write keeps the backup a
    // copy of the file as it was, without a mangled form of the new value in it.
    if (zik::ToWide(zik::FromWideLocale(text)) == text || zik::IsProfileFileUnicode(m_Path))
        return {};
    const zik::FilePath backup = m_Filename.ToWide() + u".ansi.bak";
    return zik::ConvertProfileToUnicode(m_Path, backup.ToStdPath());
}

void IniFileSettingsBackend::WriteString(const SettingPath &path, const zik::ustring &text)
{
    // A failed conversion stops here, before the value reaches the file.
    if (auto error = PrepareForText(text))
        Fail(path, error);
    if (auto error = zik::WritePrivateProfileString(m_Path, path.section, path.key, zik::ustring_view(text)))
        Fail(path, error);
}

std::vector<std::string>
IniFileSettingsBackend::WriteSettings(const std::vector<std::pair<SettingPath, SettingValue>> &batch)
{
    // Runs parallel to the batch; an empty string means the entry was written or was Nil and
    // skipped.
    std::vector<std::string> errors(batch.size());
    std::vector<zik::ProfileEdit> edits;
    // Maps each edit back to its batch index, since skipped entries leave gaps: if the second of
    // three is Nil, this holds 0 and 2.
    std::vector<std::size_t> editOf;
    // One such string is enough, because the conversion applies to the whole file.
    std::optional<zik::ustring> needsUnicode;
    for (std::size_t i = 0; i < batch.size(); ++i)
    {
        const auto &[path, value] = batch[i];
        zik::ustring text;
        switch (value.GetType())
        {
        case SettingType::Nil:
            continue;
        case SettingType::Bool:
            text = value.AsBool() ? u"1" : u"0";
            break;
        case SettingType::Integer:
            text = zik::ToText(value.AsInteger());
            break;
        case SettingType::Float:
            text = FormatSettingFloat(value.AsFloat());
            break;
        case SettingType::String:
            text = value.AsString();
            if (!needsUnicode && zik::ToWide(zik::FromWideLocale(text)) != text)
                needsUnicode = text;
            break;
        case SettingType::Binary:
            text = zik::ProfileStructText(value.AsBinary().data(), value.AsBinary().size());
            break;
        }
        // A bad name or value costs only its own entry; the others are still written.
        if (!zik::ProfileDocument::IsValidSectionName(path.section) ||
            !zik::ProfileDocument::IsValidKeyName(path.key) || !zik::ProfileDocument::IsValidValue(text))
        {
            errors[i] = Describe(path, std::make_error_code(std::errc::invalid_argument));
            continue;
        }
        edits.push_back({path.section, path.key, std::move(text)});
        editOf.push_back(i);
    }
    // With nothing to write, neither the folder nor the file is touched.
    if (edits.empty())
        return errors;
    if (const std::string folder = MakeFolder(); !folder.empty())
    {
        // Only entries that became edits get this message, so those rejected above keep their own.
        for (const std::size_t i : editOf)
            errors[i] = folder;
        return errors;
    }
    std::error_code error;
    if (needsUnicode)
        error = PrepareForText(*needsUnicode);
    if (!error && !edits.empty())
        error = zik::WritePrivateProfileBatch(m_Path, edits);
    // The edits share one write and one result, so a failure is reported for each of them.
    if (error)
    {
        for (const std::size_t i : editOf)
            errors[i] = Describe(batch[i].first, error);
    }
    return errors;
}

void IniFileSettingsBackend::WriteSetting(const SettingPath &path, const SettingValue &value)
{
    // Nil has no text form, and leaving here keeps it from creating the folder.
    if (value.GetType() == SettingType::Nil)
        return;
    if (const std::string folder = MakeFolder(); !folder.empty())
        throw SettingsBackendError(folder);
    std::error_code error;
    switch (value.GetType())
    {
    case SettingType::Nil:
        return;
    case SettingType::Bool:
        error = zik::WritePrivateProfileString(m_Path, path.section, path.key, value.AsBool() ? u"1" : u"0");
        break;
    case SettingType::Integer:
        error = zik::WritePrivateProfileString(m_Path, path.section, path.key, zik::ToText(value.AsInteger()));
        break;
    case SettingType::Float:
        error = zik::WritePrivateProfileString(m_Path, path.section, path.key, FormatSettingFloat(value.AsFloat()));
        break;
    case SettingType::String:
        // WriteString throws by itself, so no error is left to check below.
        WriteString(path, value.AsString());
        return;
    case SettingType::Binary:
        error = zik::WritePrivateProfileStruct(m_Path, path.section, path.key, value.AsBinary().data(),
                                               value.AsBinary().size());
        break;
    }
    if (error)
        Fail(path, error);
}

void IniFileSettingsBackend::RemoveSetting(const SettingPath &path)
{
    // Passing no text, rather than an empty one, asks for the key to be removed.
    if (auto error = zik::WritePrivateProfileString(m_Path, path.section, path.key, std::nullopt))
        Fail(path, error);
}

// The section is replaced with an empty list of entries. The path given to Fail has an empty key,
// as no single key is concerned.
void IniFileSettingsBackend::RemoveSection(const zik::ustring &section)
{
    if (auto error = zik::WritePrivateProfileSection(m_Path, section, {}))
        Fail(SettingPath(section, {}), error);
}
