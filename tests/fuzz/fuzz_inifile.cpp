// Settings files are edited by hand and may be truncated or hostile: any bytes must parse, read back every kind of
// value without reading out of bounds, and keep their own bytes through a save that changed nothing.
#include "platform/PrivateProfile.h"
#include "platform/ProfileDocument.h"
#include "zikdesk/settings/IniFileSettingsBackend.h"
#include "zikdesk/settings/SettingConverters.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace
{

const std::filesystem::path &FuzzFile()
{
    static const std::filesystem::path path = []
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "fuzz_inifile.XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        return std::filesystem::path(pattern) / "fuzz.ini";
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    zik::ProfileDocument document = zik::ProfileDocument::Parse(bytes);
    const bool utf16 = document.GetEncoding() == zik::ProfileDocument::Encoding::UTF16LE;
    if ((!utf16 || size % 2 == 0) && document.Serialize() != bytes)
        std::abort();

    // Names taken from the data, so that the reads hit what the file holds.
    const std::u16string wide = zik::ToWide(zik::Charset::ISO8859_1, bytes.substr(0, 64));
    const std::u16string section = u"Misc", key = wide.substr(0, wide.find_first_of(u"=\r\n"));
    bool ascii = true;
    for (const char16_t c : key)
        ascii = ascii && c < 0x80;
    if (ascii && zik::ProfileDocument::IsValidKeyName(key))
    {
        (void)document.Get(section, key);
        if (document.Set(section, key, u"value") &&
            zik::ProfileDocument::Parse(document.Serialize()).Get(section, key) != u"value")
            std::abort();
    }

    std::ofstream(FuzzFile(), std::ios::binary | std::ios::trunc) << bytes;
    IniFileSettingsContainer conf(zik::FilePath::FromStdPath(FuzzFile()));
    // The program reads each setting as one kind; two reads below share a section and differ by a suffix ("b", "l",
    // "f"), so a key from the input that ends in one would name a setting read as two kinds.
    zik::ustring third = key.empty() ? u"K" : zik::ustring(key);
    if (third.back() == u'b' || third.back() == u'f' || third.back() == u'l')
        third += u'x';
    const zik::ustring keys[] = {u"A", u"Version", third};
    for (const zik::ustring &k : keys)
    {
        if (!zik::ProfileDocument::IsValidKeyName(k))
            continue;
        (void)conf.Read<bool>(u"Misc", k + u"b", true);
        (void)conf.Read<std::int32_t>(u"Misc", k, 5);
        (void)conf.Read<double>(u"Display", k, 0.5);
        (void)conf.Read<zik::ustring>(u"Version", k, u"");
        (void)conf.Read<FontSetting>(u"Display", k + u"f", FontSetting{});
        (void)conf.Read<EQPreset>(u"Effects", k, EQPreset::Flat());
        (void)conf.Read<std::bitset<128>>(u"MIDI Settings", k, {});
        (void)conf.Read<UTCTime>(u"Update", k, {});
        (void)conf.Read<std::vector<std::uint32_t>>(u"Misc", k + u"l", {});
    }
    return 0;
}
