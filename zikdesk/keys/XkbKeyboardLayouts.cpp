/*
 * Compiles the xkb layouts into plain tables, one per layout, and answers key lookups from them.
 * Create does all the libxkbcommon work and releases the context and keymap before it returns, so
 * the lookups only read the tables. They go through the layouts in list order, and the first
 * layout with an answer wins. FromSystem only picks the names that it hands to Create. Table index
 * 0 is not filled, and a virtual key of 0 marks a scan code without a key.
 */
#include "zikdesk/keys/XkbKeyboardLayouts.h"

#include "common/FileStreams.h"
#include "zikdesk/keys/UsKeyboardLayout.h"

#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <string_view>

namespace
{
// X key codes are the kernel's key numbers plus 8; for the main block and the numeric pad those are the PC scan
// codes that key files store.
constexpr xkb_keycode_t KeycodeOfScanCode(std::uint16_t scan)
{
    return xkb_keycode_t(scan) + 8;
}

// The virtual key of a physical key: letters and digits by what the layout types there (so that a binding to "A"
// is the key labelled A), everything else by its position.
std::uint8_t VirtualKeyFor(std::uint16_t scan, char32_t unshifted)
{
    static const UsKeyboardLayout us;
    // On a German layout scan code 21 types "z" and so becomes 0x5A, although a US keyboard has Y
    // there.
    if (unshifted >= U'a' && unshifted <= U'z')
        return static_cast<std::uint8_t>(unshifted - U'a' + 'A');
    if (unshifted >= U'0' && unshifted <= U'9')
        return static_cast<std::uint8_t>(unshifted);
    // The numeric pad starts at scan code 71 and keeps its positions: its minus key at 74 also
    // types "-", but must not be looked up as the main block's minus.
    if (unshifted > U' ' && unshifted < 0x7F && scan < 71)
    {
        if (const auto vk = us.CharToVirtualKey(static_cast<char16_t>(unshifted)))
            return *vk;
    }
    // Keys that type no character, or one outside ASCII such as "é", end up here.
    return UsKeyboardLayout::UsVirtualKey(scan);
}

// "KEY=value" or KEY="value" from a shell-style configuration file; empty when absent.
std::string ConfigValue(const std::string &path, const std::string &key)
{
    // A file of the system's, but read as any other: regular files only, and only as far as it makes sense.
    zik::ifstream file(zik::FilePath::FromNative(path), std::ios::in);
    std::string line;
    int lines = 0;
    // At most 199 lines are read; a file that did not open gives none, and the result is empty.
    while (++lines < 200 && std::getline(file, line))
    {
        // The key must start the line and be followed directly by "=", so commented-out and
        // indented lines do not match. The first match wins.
        if (line.size() > 512 || line.compare(0, key.size() + 1, key + "=") != 0)
            continue;
        std::string value = line.substr(key.size() + 1);
        // The length test keeps a lone quote from counting as both the opening and the closing
        // one.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        return value;
    }
    return {};
}

struct ContextDeleter
{
    void operator()(xkb_context *c) const { xkb_context_unref(c); }
};
struct KeymapDeleter
{
    void operator()(xkb_keymap *k) const { xkb_keymap_unref(k); }
};
} // namespace

std::unique_ptr<XkbKeyboardLayouts> XkbKeyboardLayouts::Create(const std::string &layouts, const std::string &variants)
{
    std::unique_ptr<xkb_context, ContextDeleter> context(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
    if (!context)
        return nullptr;
    // Fields left null make libxkbcommon use its own defaults.
    xkb_rule_names names{};
    names.layout = layouts.empty() ? nullptr : layouts.c_str();
    names.variant = variants.empty() ? nullptr : variants.c_str();
    std::unique_ptr<xkb_keymap, KeymapDeleter> keymap(
        xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!keymap)
        return nullptr;

    auto result = std::unique_ptr<XkbKeyboardLayouts>(new XkbKeyboardLayouts);
    const xkb_layout_index_t numLayouts = xkb_keymap_num_layouts(keymap.get());
    for (xkb_layout_index_t group = 0; group < numLayouts && group < 8; ++group)
    {
        // A fresh table per group starts as all zeros, so keys the layout lacks need no handling.
        Layout layout;
        for (std::uint16_t scan = 1; scan < NumScanCodes; ++scan)
        {
            for (xkb_level_index_t level = 0; level < 2; ++level)
            {
                const xkb_keysym_t *syms = nullptr;
                // Only the first symbol of a level is kept; one that stands for no character is
                // stored as 0.
                if (xkb_keymap_key_get_syms_by_level(keymap.get(), KeycodeOfScanCode(scan), group, level, &syms) >= 1)
                    layout.chars[scan][level] = xkb_keysym_to_utf32(syms[0]);
            }
            // A character of 0 does not prove that a key is missing: Shift and F1 type nothing but
            // have a symbol, and get their virtual key by position.
            const xkb_keysym_t *syms = nullptr;
            if (xkb_keymap_key_get_syms_by_level(keymap.get(), KeycodeOfScanCode(scan), group, 0, &syms) >= 1 &&
                syms[0] != XKB_KEY_NoSymbol)
                layout.virtualKeys[scan] = VirtualKeyFor(scan, layout.chars[scan][0]);
        }
        result->m_Layouts.push_back(layout);
    }
    if (result->m_Layouts.empty())
        return nullptr;
    return result;
}

std::unique_ptr<XkbKeyboardLayouts> XkbKeyboardLayouts::FromSystem()
{
    if (const char *layout = std::getenv("XKB_DEFAULT_LAYOUT"); layout && *layout)
    {
        // Variants are matched to layouts by their place in the list, so a layout from the
        // environment is not combined with the file's variants.
        const char *variant = std::getenv("XKB_DEFAULT_VARIANT");
        return Create(layout, variant ? variant : "");
    }
    const std::string layout = ConfigValue("/etc/default/keyboard", "XKBLAYOUT");
    return Create(layout.empty() ? "us" : layout, ConfigValue("/etc/default/keyboard", "XKBVARIANT"));
}

std::optional<std::uint8_t> XkbKeyboardLayouts::ScanCodeToVirtualKey(std::uint16_t scanCode) const
{
    // The tables end at 88, so a larger code must not reach the index below.
    if (scanCode >= NumScanCodes)
        return std::nullopt;
    for (const Layout &layout : m_Layouts)
    {
        if (layout.virtualKeys[scanCode])
            return layout.virtualKeys[scanCode];
    }
    return std::nullopt;
}

std::uint16_t XkbKeyboardLayouts::VirtualKeyToScanCode(std::uint8_t virtualKey) const
{
    for (const Layout &layout : m_Layouts)
    {
        for (std::uint16_t scan = 1; scan < NumScanCodes; ++scan)
        {
            // With "de,us", "Z" gives 21 from the first layout, not the 44 of the second.
            if (layout.virtualKeys[scan] == virtualKey)
                return scan;
        }
    }
    return 0;
}

std::optional<std::uint8_t> XkbKeyboardLayouts::CharToVirtualKey(char16_t c) const
{
    for (const Layout &layout : m_Layouts)
    {
        for (std::uint16_t scan = 1; scan < NumScanCodes; ++scan)
        {
            // The result does not tell which level matched: on a US layout "a" and "A" both give
            // 0x41.
            if (layout.virtualKeys[scan] && (layout.chars[scan][0] == c || layout.chars[scan][1] == c))
                return layout.virtualKeys[scan];
        }
    }
    return std::nullopt;
}
