/*
 * Builds display text for levels, pan positions, names and song lengths. Numbers are printed into
 * fixed char buffers and then widened by one local helper. The song length text handles sub-songs
 * in order, sending each through the duration formatter or, when its search gave up, through a
 * separate wording for an unknown end.
 */
#include "zikdesk/doc/DocumentText.h"

#include "soundlib/engine/LengthSearch.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace
{

zik::ustring Widen(const char *text)
{
    zik::ustring wide;
    // Going through unsigned char keeps bytes above 0x7F from sign-extending where char is signed:
    // 0xE9 becomes 0x00E9, not 0xFFE9.
    for (; *text; text++)
        wide += static_cast<char16_t>(static_cast<unsigned char>(*text));
    return wide;
}

} // namespace

zik::ustring FormatDecibels(double value, double reference)
{
    if (value == 0.0)
        return u"-inf";
    const double decibels = 20.0 * std::log10(value / reference);
    char text[64];
    // Negative numbers bring their own minus, so only the plus is added: half the reference gives
    // "-6.02 dB".
    std::snprintf(text, sizeof(text), "%s%.2f dB", decibels >= 0.0 ? "+" : "", decibels);
    return Widen(text);
}

zik::ustring SingleLineName(const zik::ustring &text)
{
    zik::ustring line;
    line.reserve(text.size());
    bool inBreak = false;
    for (const char16_t c : text)
    {
        if (c == u'\r' || c == u'\n')
        {
            inBreak = true;
            continue;
        }
        // The space waits for the next kept character, so "\r\nA\r\n\nB\n" becomes "A B" with
        // nothing at either end.
        if (inBreak && !line.empty())
            line += u' ';
        inBreak = false;
        line += c;
    }
    return line;
}

zik::ustring FormatPanning(int pan)
{
    if (pan == 128)
        return u"Center";
    char text[32];
    // Integer division drops the fraction: 64 gives "50% Left", while 127 gives "0% Left" rather
    // than "Center".
    std::snprintf(text, sizeof(text), "%u%% %s", static_cast<unsigned>(std::abs(pan - 128) * 100 / 128),
                  pan > 127 ? "Right" : "Left");
    return Widen(text);
}

zik::ustring FormatSongDuration(double seconds)
{
    if (!std::isfinite(seconds))
        return u"Song too long!";
    // Rounded before the split, so 119.6 becomes "2mn00s"; splitting first would print "1mn60s".
    const double whole = std::round(seconds);
    char text[64];
    std::snprintf(text, sizeof(text), "%.0fmn%02.0fs", std::floor(whole / 60.0), std::fmod(whole, 60.0));
    return Widen(text);
}

namespace
{
// A length search that gave up knows only how far it got: the song plays on for longer than it looked (nested
// loops), or it was never searched because parts before it took the search's whole budget.
zik::ustring EndNotFoundText(const ScanLengthResult &subSong)
{
    if (subSong.endOrder == 0xFFFF)
        return u"unknown, not searched";
    char where[96];
    std::snprintf(where, sizeof(where), ", at order %u, row %u)", static_cast<unsigned>(subSong.endOrder),
                  static_cast<unsigned>(subSong.endRow));
    return u"unknown, the end could not be found (still playing after " + FormatSongDuration(subSong.duration) +
           Widen(where);
}
} // namespace

zik::ustring SongLengthText(const std::vector<ScanLengthResult> &subSongs)
{
    zik::ustring text = u"Approximate song length: ";
    double total = 0.0;
    bool allKnown = true;
    for (std::size_t i = 0; i < subSongs.size(); i++)
    {
        if (subSongs.size() > 1)
        {
            char intro[64];
            std::snprintf(intro, sizeof(intro), "\nSong %u, starting at order %u:\t", static_cast<unsigned>(i + 1),
                          static_cast<unsigned>(subSongs[i].startOrder));
            text += Widen(intro);
        }
        if (subSongs[i].gaveUp)
        {
            text += EndNotFoundText(subSongs[i]);
            allKnown = false;
            continue;
        }
        text += FormatSongDuration(subSongs[i].duration);
        // One infinite duration makes the sum infinite, which leaves out the total line.
        total += subSongs[i].duration;
    }
    // A total of parts whose ends are unknown would pass for the song's length.
    if (subSongs.size() > 1 && allKnown && std::isfinite(total))
        text += u"\n\nTotal length:\t" + FormatSongDuration(total);
    return text;
}
