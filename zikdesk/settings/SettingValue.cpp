/*
 * Compares setting values, shows them as text and parses edited text back into them. The kind held
 * by the variant steers both directions: FormatAsString chooses the notation by it, and
 * SetFromString parses into the same kind, so editing never changes what a setting is.
 * SettingPath's ordering at the end decides the order of the container's map and therefore of a
 * flush.
 */
#include "zikdesk/settings/SettingValue.h"

#include "common/NumberText.h"

#include <tuple>

bool operator==(const SettingValue &a, const SettingValue &b)
{
    // The variant's own == compares the doubles with ==, as wanted; the tag decides the rest.
    return a.m_Value == b.m_Value && a.m_Tag == b.m_Tag;
}

zik::ustring FormatSettingFloat(double value)
{
    return zik::FormatFloat(value);
}

zik::ustring SettingValue::FormatTypeAsString() const
{
    // Indexed directly by the variant's index, so the names must stay in the order of Payload's
    // alternatives and of SettingType.
    static const char16_t *const names[] = {u"nil", u"bool", u"int", u"float", u"string", u"binary"};
    zik::ustring text = names[m_Value.index()];
    if (GetType() != SettingType::Nil && !m_Tag.empty())
    {
        text += u':';
        // Tags are widened byte by byte, and each byte outside ASCII becomes one '?'.
        for (const char c : m_Tag)
            text += static_cast<char16_t>(static_cast<unsigned char>(c) < 0x80 ? c : '?');
    }
    return text;
}

zik::ustring SettingValue::FormatAsString() const
{
    switch (GetType())
    {
    case SettingType::Nil:
        return {};
    case SettingType::Bool:
        return AsBool() ? u"1" : u"0";
    case SettingType::Integer:
        return zik::ToText(AsInteger());
    case SettingType::Float:
        return FormatSettingFloat(AsFloat());
    case SettingType::String:
        return AsString();
    case SettingType::Binary:
    {
        static constexpr char16_t digits[] = u"0123456789ABCDEF";
        zik::ustring text;
        text.reserve(AsBinary().size() * 2);
        for (const std::uint8_t b : AsBinary())
        {
            text += digits[b >> 4];
            text += digits[b & 0x0F];
        }
        return text;
    }
    }
    return {};
}

namespace
{

// Returns the value of a hex digit in either case, or -1, which SetFromString takes as the end of
// the data.
int HexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    return -1;
}

} // namespace

void SettingValue::SetFromString(zik::ustring_view text)
{
    switch (GetType())
    {
    case SettingType::Nil:
        break;
    case SettingType::Bool:
        // The comparison yields a bool, which keeps the variant in its Bool kind. Text is read as
        // a number, so "2" is true, while "true" has no readable number and gives false.
        m_Value = zik::ParseNumber<std::int32_t>(text) != 0;
        break;
    case SettingType::Integer:
        m_Value = zik::ParseNumber<std::int32_t>(text);
        break;
    case SettingType::Float:
        m_Value = zik::ParseNumber<double>(text);
        break;
    case SettingType::String:
        m_Value = zik::ustring(text);
        break;
    case SettingType::Binary:
    {
        Bytes bytes;
        bytes.reserve(text.size() / 2);
        // Requiring a full pair drops an odd last digit: "1FA" gives the single byte 1F.
        for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        {
            const int high = HexDigit(text[i]), low = HexDigit(text[i + 1]);
            if (high < 0 || low < 0)
                break;
            bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
        }
        // The old bytes are replaced even when parsing stopped early, so "12x4" leaves just 12.
        m_Value = std::move(bytes);
        break;
    }
    }
}

std::strong_ordering SettingPath::operator<=>(const SettingPath &other) const
{
    // char16_t is unsigned, so the string comparison already orders code units as unsigned 16-bit numbers.
    return std::tie(section, key) <=> std::tie(other.section, other.key);
}
