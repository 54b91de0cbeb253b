/*
 * Turns window placement records into binary settings and back, and adds two helpers, one masking
 * a flags setting and one widening locale text.
 */
#include "zikdesk/controls/SettingConversions.h"

#include "common/Charset.h"

#include <algorithm>

SettingValue SettingConverter<WindowPlacement>::To(const WindowPlacement &v)
{
    return SettingValue(SettingValue::Bytes(v.bytes.begin(), v.bytes.end()), "WINDOWPLACEMENT");
}

WindowPlacement SettingConverter<WindowPlacement>::From(const SettingValue &v)
{
    WindowPlacement placement;
    if (v.GetType() != SettingType::Binary)
        return placement;
    const auto &bytes = v.AsBinary();
    // The copy is all or nothing: 43 stored bytes leave the placement zero, 60 give the first 44.
    if (bytes.size() >= WindowPlacement::Size)
        std::copy_n(bytes.begin(), WindowPlacement::Size, placement.bytes.begin());
    return placement;
}

void AndAssign(Setting<std::uint32_t> &setting, std::uint32_t mask)
{
    setting = setting.Get() & mask;
}

zik::ustring LocaleToWide(const char *text)
{
    return text ? zik::ToWide(zik::Charset::Locale, text) : zik::ustring();
}
