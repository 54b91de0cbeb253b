/*
 * Builds the painted labels from zero-based row and channel numbers and a one-based plug-in slot,
 * using nothing but the arguments.
 */
#include "zikdesk/pattern/PatternTexts.h"

#include <algorithm>
#include <cstdio>

std::string RowNumberText(std::uint32_t row, std::int32_t displayOffset, bool hex)
{
    // Widened to 64 bits so that neither a large row nor a negative offset wraps. The hex format
    // takes unsigned values, so the sign is written apart: row 2 with offset -18 gives "-10".
    const long long shown = static_cast<long long>(row) + displayOffset;
    char text[32];
    if (hex)
        std::snprintf(text, sizeof(text), "%s%02llX", shown < 0 ? "-" : "",
                      static_cast<unsigned long long>(shown < 0 ? -shown : shown));
    else
        std::snprintf(text, sizeof(text), "%lld", shown);
    return text;
}

std::string ChannelHeaderText(std::uint32_t channel, const std::string &name, std::int32_t detailLevel,
                              bool pendingToggle)
{
    const unsigned number = channel + 1;
    std::string label;
    // Brackets enclose the name alone here, "5: [Bass]", but the whole label of an unnamed
    // channel, "[Ch5]".
    if (!name.empty())
        return std::to_string(number) + (pendingToggle ? ": [" + name + "]" : ": " + name);
    if (detailLevel <= 1)
        label = "Ch" + std::to_string(number);
    else if (detailLevel == 2)
        label = "Chn " + std::to_string(number);
    else
        label = "Channel " + std::to_string(number);
    return pendingToggle ? "[" + label + "]" : label;
}

std::string PluginHeaderText(std::uint32_t slot, bool hasInstance, const char *name, std::size_t nameSize)
{
    if (slot == 0)
        return "---";
    if (!hasInstance || !name)
        return std::to_string(slot) + ": [empty]";
    // A name that fills all nameSize bytes needs no NUL.
    const std::size_t length = static_cast<std::size_t>(std::find(name, name + nameSize, '\0') - name);
    return std::to_string(slot) + ": " + std::string(name, length);
}
