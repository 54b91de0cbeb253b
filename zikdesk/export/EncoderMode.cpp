/*
 * Converts an encoding mode to its settings text and back through one table, so both directions
 * agree.
 */
#include "zikdesk/export/EncoderMode.h"

namespace Encoder
{

namespace
{
constexpr struct
{
    Mode mode;
    const char16_t *text;
} kModeTexts[] = {
    {ModeCBR, u"CBR"}, {ModeABR, u"ABR"}, {ModeVBR, u"VBR"}, {ModeQuality, u"Quality"}, {ModeEnumerated, u"Enumerated"},
};
} // namespace

// Matches single modes only: a combination such as ModeCBR | ModeVBR (5) equals no entry and gives
// "Invalid".
zik::ustring ModeToText(Mode mode)
{
    for (const auto &entry : kModeTexts)
        if (entry.mode == mode)
            return entry.text;
    return u"Invalid";
}

Mode ModeFromText(const zik::ustring &text)
{
    for (const auto &entry : kModeTexts)
        if (text == entry.text)
            return entry.mode;
    return Mode(0);
}

} // namespace Encoder
