/*
 * Compares text with one exact, case-sensitive name and formats an index using HEX0.
 */
#include "zikdesk/settings/Setting.h"

#include "common/NumberText.h"

bool IsProductName(std::string_view text)
{
    return text == "Quaviro";
}

zik::ustring FormatHexIndex(std::uint32_t index, std::uint32_t width)
{
    return zik::FormatInteger(index, zik::NumberFormat::HEX0(width));
}
