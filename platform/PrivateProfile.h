#pragma once

// Private-profile (ini) files: the calls the settings code makes of them, with the semantics it relies on.
//
// - Sections and keys are found without regard to ASCII case; the file's layout and rules are those of
//   platform/ProfileDocument.h (comments and hand-made lines kept, values read trimmed and unquoted).
// - A file starting with FF FE is UTF-16 little-endian, any other is in the ANSI code page.
// - Reads never fail: a missing, unreadable, oversized or non-regular file reads as empty. A parsed file is
//   cached and used again while the file on disk is unchanged (same inode, size and time stamps).
// - Every write replaces the whole file: the new contents go to a temporary file in the same folder, which is
//   synced and renamed over the old one, so a crash at any point leaves either the old or the new file whole.
//   Writers hold a per-path lock in the process and an advisory lock (flock) on the file across processes. A write
//   that changes nothing leaves the file alone. A symbolic link is followed; the file it names is replaced.
// - Writes report failure as an error code (empty on success). Names and values that the file cannot hold
//   faithfully (line breaks, NULs, "]" in a section, "=" in a key, ...) are refused with invalid_argument rather
//   than written in a way that would read back as something else.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace zik
{

// Files above this size are not read (reads give the defaults) and not rewritten.
inline constexpr std::uintmax_t MaxProfileFileSize = 64u << 20;

// Copies the value, or the default when the key is absent, into the buffer, cut to size - 1 characters and
// NUL-terminated. Returns the number of characters copied; size - 1 when the text was cut (or fills the buffer
// exactly), 0 for a zero size.
std::uint32_t GetPrivateProfileString(const std::filesystem::path &file, std::u16string_view section,
                                      std::u16string_view key, std::u16string_view defaultValue, char16_t *buffer,
                                      std::uint32_t size);

// The value read as an optional sign and decimal digits, up to the first other character (none: 0), taken modulo
// 2^32 so that unsigned values written as their signed bit pattern and hand-written ones read alike. The default
// when the key is absent.
std::int32_t GetPrivateProfileInt(const std::filesystem::path &file, std::u16string_view section,
                                  std::u16string_view key, std::int32_t defaultValue);

// Binary records are stored as two upper-case hexadecimal digits per byte followed by a checksum byte (the sum of
// the bytes modulo 256). True when the key holds exactly `size` bytes with a matching checksum; otherwise false, and
// the buffer is left as it was.
bool GetPrivateProfileStruct(const std::filesystem::path &file, std::u16string_view section, std::u16string_view key,
                             void *buffer, std::size_t size);

// No value (nullopt) deletes the key.
std::error_code WritePrivateProfileString(const std::filesystem::path &file, std::u16string_view section,
                                          std::u16string_view key, std::optional<std::u16string_view> value);
std::error_code WritePrivateProfileStruct(const std::filesystem::path &file, std::u16string_view section,
                                          std::u16string_view key, const void *data, std::size_t size);
// Replaces the keys of the section with the given "key=value" lines; no lines leaves the section without keys.
std::error_code WritePrivateProfileSection(const std::filesystem::path &file, std::u16string_view section,
                                           const std::vector<std::u16string> &lines);

// One change of a batch: a value, or no value to delete the key.
struct ProfileEdit
{
    std::u16string section;
    std::u16string key;
    std::optional<std::u16string> value;
};

// Several changes of one file as one rewrite: all of them land, or (on any failure) none. Refused as a whole with
// invalid_argument when one of them could not be stored faithfully.
std::error_code WritePrivateProfileBatch(const std::filesystem::path &file, const std::vector<ProfileEdit> &edits);

// The text a binary record is stored as (hex digits and a checksum byte).
std::u16string ProfileStructText(const void *data, std::size_t size);

// Whether the file is stored as UTF-16 (starts with FF FE). A missing file is not.
bool IsProfileFileUnicode(const std::filesystem::path &file);

// Turns an ANSI file into a UTF-16 one with the same text: the old file is first copied to `backup` (itself
// through a temporary file), then replaced by FF FE and the text in UTF-16. A missing or empty file becomes one
// holding only the byte-order mark; a file that already is UTF-16 is left alone. Lines the ANSI code page cannot
// decode are converted as well as it can; the backup keeps their bytes.
std::error_code ConvertProfileToUnicode(const std::filesystem::path &file, const std::filesystem::path &backup);

// Tests only: called in a write after the temporary file is complete and synced, just before the rename.
void SetProfileBeforeReplaceHookForTesting(void (*hook)());

} // namespace zik
