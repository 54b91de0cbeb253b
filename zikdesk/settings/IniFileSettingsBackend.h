#pragma once

// Settings kept in a private-profile ini file (platform/PrivateProfile.h).
//
// Each kind has its text form: Bool "1"/"0", Integer decimal with "-", Float 6 significant digits, String the
// text, Binary hex digits with a checksum. The type tag is never written: a value read takes the tag of its
// default. The file is in the ANSI code page until a string that code page cannot hold is written; then, before
// that write, it is copied to "<file>.ansi.bak" and turned into UTF-16 once, and stays so. A write makes the
// file's folder again when it has gone; when it cannot, the error names the folder.

#include "common/FilePath.h"
#include "zikdesk/settings/SettingsContainer.h"

#include <cstdint>
#include <filesystem>
#include <functional>

class IniFileSettingsBackend : public ISettingsBackend
{
public:
    // Only stores the path; the file is not touched before the first access.
    explicit IniFileSettingsBackend(zik::FilePath filename);

    SettingValue ReadSetting(const SettingPath &path, const SettingValue &def) const override;
    void WriteSetting(const SettingPath &path, const SettingValue &value) override;
    void RemoveSetting(const SettingPath &path) override;
    void RemoveSection(const zik::ustring &section) override;
    // One rewrite of the file for the whole flush.
    std::vector<std::string> WriteSettings(const std::vector<std::pair<SettingPath, SettingValue>> &batch) override;
    bool StoreIsGone() const override;

    const zik::FilePath &GetFilename() const { return m_Filename; }

    // The string read's way of finding out how long a value is: buffers of 128 characters, then half as much
    // again each time the read fills the buffer (128, 192, 288, ...). `read` gets a buffer and its size and
    // returns what the profile call returns.
    static zik::ustring ReadGrowing(const std::function<std::uint32_t(char16_t *, std::uint32_t)> &read,
                                    const zik::ustring &def);

private:
    zik::ustring ReadString(const SettingPath &path, const zik::ustring &def) const;
    void WriteString(const SettingPath &path, const zik::ustring &text);
    // Makes the file Unicode before `text` is written into it, when the ANSI code page cannot hold the text.
    std::error_code PrepareForText(const zik::ustring &text);
    // Makes the file's folder when it is missing; empty when it is there, else why it cannot be made (naming it).
    std::string MakeFolder() const;
    std::string Describe(const SettingPath &path, const std::error_code &error) const;
    [[noreturn]] void Fail(const SettingPath &path, const std::error_code &error) const;

    zik::FilePath m_Filename;
    std::filesystem::path m_Path;
};

// A container over its own ini backend, for the files that have no other user (plug-in cache, colour schemes,
// MIDI library files, the crash report's copy of the settings).
class IniFileSettingsContainer : private IniFileSettingsBackend, public SettingsContainer
{
public:
    explicit IniFileSettingsContainer(zik::FilePath filename)
        : IniFileSettingsBackend(std::move(filename)), SettingsContainer(static_cast<IniFileSettingsBackend *>(this))
    {
    }
    using IniFileSettingsBackend::GetFilename;
};
