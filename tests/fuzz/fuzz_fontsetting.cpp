// A font setting is text from a settings file that anyone may have edited: any text must read as a name, a size and
// flags without failing, and what it reads must store and read back the same.
#include "zikdesk/settings/SettingConverters.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    zik::ustring text;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    if (size % 2)
        text.push_back(static_cast<char16_t>(data[size - 1]));
    const FontSetting font = SettingConverter<FontSetting>::From(SettingValue(text));
    const FontSetting again = SettingConverter<FontSetting>::From(SettingConverter<FontSetting>::To(font));
    // A name that holds "," reads back whole only because the last comma splits; the numbers always survive.
    if (again.size != font.size || again.flags != font.flags || again.name != font.name)
        std::abort();
    return 0;
}
