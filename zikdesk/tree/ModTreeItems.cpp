/*
 * Builds the captions and picks the images of a document's tree items from the song's current
 * data, and sizes the tables that hold those items. The text functions share Format for numbers
 * and LocaleText for names, and keep no state between calls.
 */
#include "zikdesk/tree/ModTreeItems.h"

#include "common/Charset.h"
#include "soundlib/Sndfile.h"
#include "zikdesk/doc/ModDoc.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// The tables match the song's counts at this moment; later changes in the number of patterns or
// sequences do not resize them here.
DocumentNodes::DocumentNodes(CModDoc &doc) : document(&doc)
{
    const CSoundFile &song = doc.GetSoundFile();
    patternItems.resize(song.m_Patterns.Size());
    orderItems.resize(song.m_Sequences.GetNumSequences());
    sequenceItems.resize(song.m_Sequences.GetNumSequences());
    builtForSeveral = song.m_Sequences.GetNumSequences() > 1;
}

namespace ModTreeText
{

namespace
{

zik::ustring LocaleText(std::string_view text)
{
    // Stops at the first null, or takes the whole view when there is none, so fixed-size name
    // arrays can be passed in full.
    return zik::ToWide(zik::Charset::Locale, text.substr(0, std::min(text.find('\0'), text.size())));
}

zik::ustring Ascii(const char *text)
{
    zik::ustring result;
    for (; *text != '\0'; text++)
        result.push_back(static_cast<char16_t>(static_cast<unsigned char>(*text)));
    return result;
}

} // namespace

// The format may use one or both numbers, as unsigned int; an unused one is ignored. Output is cut
// to 63 characters.
zik::ustring Format(const char *format, std::uint32_t a, std::uint32_t b)
{
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), format, a, b);
    return Ascii(buffer);
}

// Order 10 with pattern 3 reads "[10] Pattern 3", in hex "[0Ah] Pattern 3", and with a name "[10]
// 3: Verse".
zik::ustring OrderText(const CSoundFile &song, std::uint32_t order, std::uint16_t pattern, bool hexOrders)
{
    if (pattern < song.m_Patterns.Size())
    {
        const std::string &name = song.m_Patterns[pattern].GetName();
        if (name.empty())
            return Format(hexOrders ? "[%02Xh] Pattern %u" : "[%02u] Pattern %u", order, pattern);
        zik::ustring text = Format(hexOrders ? "[%02Xh] %u: " : "[%02u] %u: ", order, pattern) + LocaleText(name);
        if (text.size() > 256)
            text.resize(256);
        return text;
    }
    if (pattern == 0xFFFE)
        return Format("[%02u] Skip", order);
    return Format("[%02u] Stop", order);
}

// The pattern must be below the table's size; it is not checked here.
zik::ustring PatternText(const CSoundFile &song, std::uint16_t pattern)
{
    zik::ustring text = Format("%u", pattern);
    const std::string &name = song.m_Patterns[pattern].GetName();
    if (!name.empty())
        text += u": " + LocaleText(name);
    return text;
}

zik::ustring SampleText(const CSoundFile &song, std::uint32_t sample)
{
    const auto slot = static_cast<SAMPLEINDEX>(sample);
    const zik::ustring name = LocaleText(song.GetSampleName(slot));
    // Only the native format gets the marks for external files.
    if (song.GetType() != MOD_TYPE_NATIVE)
        return Format("%3u: ", sample) + name;
    const Sample &smp = song.m_Samples[slot];
    const bool external = (smp.m_Flags & SampleFlag::External) != 0;
    zik::ustring text = Format("%3u: ", sample);
    if (external && (smp.m_Flags & SampleFlag::Modified))
        text += u"* ";
    text += name;
    if (external)
        text += smp.HasData() ? u" [external]" : u" [MISSING]";
    return text;
}

int SampleImage(const CSoundFile &song, std::uint32_t sample, bool playing)
{
    // Four groups of three: no data, data, external, OPL; within each idle, playing, muted. A
    // playing external sample is 6 + 1, image 25.
    static constexpr int kImages[12] = {8, 8, 8, 2, 17, 15, 24, 25, 26, 1, 21, 22};
    const Sample &smp = song.m_Samples[static_cast<SAMPLEINDEX>(sample)];
    const bool hasData = smp.HasData();
    int state = hasData ? 3 : 0;
    if (smp.m_Flags & SampleFlag::External)
    {
        if (!hasData)
            return TreeImage::MissingExternalSample;
        state = 6;
    }
    if (smp.m_Flags & SampleFlag::OPL)
        state = 9;
    if (smp.m_Flags & SampleFlag::Muted)
        state += 2;
    else if (playing)
        state += 1;
    return kImages[state];
}

zik::ustring InstrumentText(const CSoundFile &song, std::uint32_t instrument)
{
    const Instrument *ins = song.m_Instruments[instrument];
    return Format("%3u: ", instrument) + (ins ? LocaleText(std::string_view(ins->m_Name, sizeof(ins->m_Name))) : u"");
}

int InstrumentImage(const CSoundFile &song, std::uint32_t instrument, bool playing)
{
    const Instrument *ins = song.m_Instruments[instrument];
    // A muted instrument looks like an empty slot, even while playing.
    if (ins == nullptr || (ins->m_Flags & CModDoc::InstrumentFlagMute))
        return TreeImage::EmptyInstrument;
    return playing ? TreeImage::PlayingInstrument : TreeImage::Instrument;
}

zik::ustring DocumentTitle(const zik::ustring &fileName, const zik::ustring &title)
{
    if (!fileName.empty())
        return fileName;
    zik::ustring text = title;
    for (char16_t &c : text)
    {
        // These characters are not allowed in Windows file names: "Part 1/2?" becomes "Part 1_2_".
        if (std::u16string_view(u"\"*/:<>?\\|").find(c) != std::u16string_view::npos)
            c = u'_';
    }
    return text;
}

} // namespace ModTreeText
