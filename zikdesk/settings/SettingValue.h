#pragma once

// What a persistent option is carried as (SettingValue, one of six kinds with an optional type tag) and where it
// lives (SettingPath, a section and a key). The settings cache and its storage exchange nothing else; the typed
// accessors of SettingConverters.h turn the program's own types into these and back.

#include "common/Types.h"

#include <compare>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

// The index of each kind inside the value; never stored in a file.
enum class SettingType : std::uint8_t
{
    Nil = 0,
    Bool = 1,
    Integer = 2,
    Float = 3,
    String = 4,
    Binary = 5,
};

class SettingValue
{
public:
    using Bytes = std::vector<std::uint8_t>;
    using Payload = std::variant<std::monostate, bool, std::int32_t, double, zik::ustring, Bytes>;

    SettingValue() = default;
    // One constructor per kind, so that no payload silently turns into another kind.
    SettingValue(bool value, std::string tag = {}) : m_Value(value), m_Tag(std::move(tag)) {}
    SettingValue(std::int32_t value, std::string tag = {}) : m_Value(value), m_Tag(std::move(tag)) {}
    SettingValue(double value, std::string tag = {}) : m_Value(value), m_Tag(std::move(tag)) {}
    SettingValue(zik::ustring value, std::string tag = {}) : m_Value(std::move(value)), m_Tag(std::move(tag)) {}
    SettingValue(const char16_t *value, std::string tag = {}) : m_Value(zik::ustring(value)), m_Tag(std::move(tag)) {}
    SettingValue(Bytes value, std::string tag = {}) : m_Value(std::move(value)), m_Tag(std::move(tag)) {}
    // A Nil value that still names its program type.
    static SettingValue NilTagged(std::string tag)
    {
        SettingValue v;
        v.m_Tag = std::move(tag);
        return v;
    }

    SettingType GetType() const { return static_cast<SettingType>(m_Value.index()); }
    const std::string &GetTypeTag() const { return m_Tag; }
    void SetTypeTag(std::string tag) { m_Tag = std::move(tag); }

    // The payload of a kind; another kind throws std::bad_variant_access, since every path is read as one kind.
    bool AsBool() const { return std::get<bool>(m_Value); }
    std::int32_t AsInteger() const { return std::get<std::int32_t>(m_Value); }
    double AsFloat() const { return std::get<double>(m_Value); }
    const zik::ustring &AsString() const { return std::get<zik::ustring>(m_Value); }
    const Bytes &AsBinary() const { return std::get<Bytes>(m_Value); }
    const Payload &GetPayload() const { return m_Value; }

    // Same kind, equal payloads and equal tags. Floats compare with ==, so a NaN equals nothing, itself included.
    friend bool operator==(const SettingValue &a, const SettingValue &b);

    // "bool", "int", "float", "string", "binary", with ":" and the tag when there is one; "nil" alone for Nil.
    zik::ustring FormatTypeAsString() const;
    // The text shown when a value is listed or edited: "1"/"0", decimal, the double's default stream form (6
    // significant digits), the text, upper-case hex digits; empty for Nil.
    zik::ustring FormatAsString() const;
    // Replaces the payload with the parsed text, keeping kind and tag. Numbers read like a classic-locale stream
    // (leading blanks skipped, the rest after the number ignored, nothing readable gives 0); Binary reads hex pairs
    // up to the first pair that is not one; Nil stays Nil.
    void SetFromString(zik::ustring_view text);

private:
    Payload m_Value;
    std::string m_Tag;
};

// The text form of a Float, shared by the display and the ini file: general notation, 6 significant digits.
zik::ustring FormatSettingFloat(double value);

struct SettingPath
{
    zik::ustring section;
    zik::ustring key;

    SettingPath() = default;
    SettingPath(zik::ustring section, zik::ustring key) : section(std::move(section)), key(std::move(key)) {}

    // Sections first, then keys; code units compared as unsigned 16-bit numbers, a prefix before the longer text.
    // Case-sensitive, although the ini file itself is not: this is only the order of the cache and of flushing.
    std::strong_ordering operator<=>(const SettingPath &other) const;
    bool operator==(const SettingPath &other) const = default;

    // "section.key", for display and filtering, never a storage key.
    zik::ustring ToDottedString() const { return section + u"." + key; }
};
