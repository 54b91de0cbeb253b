/*
 * Turns effect and volume commands into readable text and parameter ranges that suit the song's
 * format. Two constant tables drive this, their rows holding a name and a mask of the formats that
 * have the command. FindEffect maps a raw command and parameter to a row index, which EffectEntry
 * and DescribeEffect then take as input. The song supplies the format, its flags and, for macros,
 * the state of the playing channel, so the same command can read differently from song to song.
 */
#include "zikdesk/patternpane/CommandCatalog.h"

#include "soundlib/Sndfile.h"
#include "soundlib/model/Instrument.h"

#include <QString>

#include <algorithm>
#include <cstdio>

namespace
{

constexpr std::uint32_t MOD = MOD_TYPE_MOD, S3M = MOD_TYPE_S3M, XM = MOD_TYPE_XM, IT = MOD_TYPE_IT;
constexpr std::uint32_t PTM = MOD_TYPE_PTM, DBM = MOD_TYPE_DBM, NAT = MOD_TYPE_NATIVE, IMF = MOD_TYPE_IMF;
constexpr std::uint32_t PLM = MOD_TYPE_PLM;
constexpr std::uint32_t ALL = 0xFFFFFFFFu;
constexpr std::uint32_t ITS3MNAT = IT | S3M | NAT;
constexpr std::uint32_t S3MXMITNAT = S3M | XM | IT | NAT;

// The compatibility switch that limits S3M-style waveform numbers to 0..3.
constexpr std::size_t kCompatWaveformLimit = 21;

using Info = CommandCatalog::EffectInfo;
// A row matches when the parameter, masked with the second value, equals the third. Mask 0
// therefore accepts any parameter, and mask 0xF0 picks a sub-command by its high nibble. Row
// positions are the indexes that callers pass around, so moving a row changes what an index means.
// The last row has no format bit and serves as the fallback of Effect().
constexpr Info kEffects[CommandCatalog::kNumEffects] = {
    {1, 0, 0, 0, ALL, u"Arpeggio"},
    {2, 0, 0, 0, ALL, u"Portamento Up"},
    {3, 0, 0, 0, ALL, u"Portamento Down"},
    {4, 0, 0, 0, ALL, u"Tone Portamento"},
    {5, 0, 0, 0, ALL, u"Vibrato"},
    {6, 0, 0, 0, ALL, u"Volslide+Toneporta"},
    {7, 0, 0, 0, ALL, u"VolSlide+Vibrato"},
    {8, 0, 0, 0, ALL, u"Tremolo"},
    {9, 0, 0, 0, ALL, u"Set Panning"},
    {10, 0, 0, 0, ALL, u"Set Offset"},
    {11, 0, 0, 0, ALL, u"Volume Slide"},
    {12, 0, 0, 0, ALL, u"Position Jump"},
    {13, 0, 0, 0, MOD | XM, u"Set Volume"},
    {14, 0, 0, 0, ALL, u"Pattern Break"},
    {15, 0, 0, 0, S3MXMITNAT, u"Retrigger Note"},
    {16, 0, 0, 0, ALL, u"Set Speed"},
    {17, 0, 0, 0, ALL, u"Set Tempo"},
    {18, 0, 0, 0, S3MXMITNAT, u"Tremor"},
    {21, 0, 0, 0, ITS3MNAT, u"Set Channel Volume"},
    {22, 0, 0, 0, ITS3MNAT, u"Channel Volume Slide"},
    {23, 0, 0, 0, S3MXMITNAT, u"Set Global Volume"},
    {24, 0, 0, 0, S3MXMITNAT, u"Global Volume Slide"},
    {25, 0, 0, 0, XM, u"Key Off"},
    {26, 0, 0, 0, ITS3MNAT, u"Fine Vibrato"},
    {27, 0, 0, 0, S3MXMITNAT, u"Panbrello"},
    {29, 0, 0, 0, S3MXMITNAT, u"Panning Slide"},
    {30, 0, 0, 0, XM, u"Envelope position"},
    {31, 0, 0, 0x7F, S3MXMITNAT, u"MIDI Macro"},
    {32, 0, 0, 0x7F, XM | IT | NAT, u"Smooth MIDI Macro"},
    {19, 0xF0, 0x00, 0, MOD, u"Set Filter"},
    {19, 0xF0, 0x10, 0, MOD | XM, u"Fine Porta Up"},
    {19, 0xF0, 0x20, 0, MOD | XM, u"Fine Porta Down"},
    {19, 0xF0, 0x30, 0, MOD | XM, u"Glissando Control"},
    {19, 0xF0, 0x40, 0, MOD | XM, u"Vibrato Waveform"},
    {19, 0xF0, 0x50, 0, MOD | XM, u"Set Finetune"},
    {19, 0xF0, 0x60, 0, MOD | XM, u"Pattern Loop"},
    {19, 0xF0, 0x70, 0, MOD | XM, u"Tremolo Waveform"},
    {19, 0xF0, 0x80, 0, MOD | XM, u"Set Panning"},
    {19, 0xF0, 0x90, 0, MOD | XM, u"Retrigger Note"},
    {19, 0xF0, 0xA0, 0, MOD | XM, u"Fine Volslide Up"},
    {19, 0xF0, 0xB0, 0, MOD | XM, u"Fine Volslide Down"},
    {19, 0xF0, 0xC0, 0, MOD | XM, u"Note Cut"},
    {19, 0xF0, 0xD0, 0, MOD | XM, u"Note Delay"},
    {19, 0xF0, 0xE0, 0, MOD | XM, u"Pattern Delay"},
    {19, 0xF0, 0xF0, 0, XM, u"Set Active Macro"},
    {19, 0xF0, 0xF0, 0, MOD, u"Invert Loop"},
    {20, 0xF0, 0x10, 0, ITS3MNAT, u"Glissando Control"},
    {20, 0xF0, 0x20, 0, S3M, u"Set Finetune"},
    {20, 0xF0, 0x30, 0, ITS3MNAT, u"Vibrato Waveform"},
    {20, 0xF0, 0x40, 0, ITS3MNAT, u"Tremolo Waveform"},
    {20, 0xF0, 0x50, 0, ITS3MNAT, u"Panbrello Waveform"},
    {20, 0xF0, 0x60, 0, ITS3MNAT, u"Fine Pattern Delay"},
    {20, 0xF0, 0x80, 0, ITS3MNAT, u"Set Panning"},
    {20, 0xF0, 0xA0, 0, IT | NAT, u"Set High Offset"},
    {20, 0xF0, 0xB0, 0, ITS3MNAT, u"Pattern Loop"},
    {20, 0xF0, 0xC0, 0, ITS3MNAT, u"Note Cut"},
    {20, 0xF0, 0xD0, 0, ITS3MNAT, u"Note Delay"},
    {20, 0xF0, 0xE0, 0, ITS3MNAT, u"Pattern Delay"},
    {20, 0xF0, 0xF0, 0, IT | NAT, u"Set Active Macro"},
    {28, 0xF0, 0x10, 0, XM, u"Extra Fine Porta Up"},
    {28, 0xF0, 0x20, 0, XM, u"Extra Fine Porta Down"},
    {28, 0xF0, 0x50, 0, XM, u"Panbrello Waveform"},
    {28, 0xF0, 0x60, 0, XM, u"Fine Pattern Delay"},
    {28, 0xF0, 0x90, 0, XM, u"Sound Control"},
    {28, 0xF0, 0xA0, 0, XM, u"Set High Offset"},
    {20, 0xF0, 0x90, 0, ITS3MNAT, u"Sound Control"},
    {20, 0xF0, 0x70, 0, IT | NAT, u"Instr. Control"},
    {33, 0, 0, 0, NAT, u"Note Delay and Cut"},
    {34, 0, 0, 0, XM | IT | NAT, u"Parameter Extension"},
    {35, 0, 0, 0, PTM | IMF, u"Note Slide Up"},
    {36, 0, 0, 0, PTM | IMF, u"Note Slide Down"},
    {37, 0, 0, 0, PTM, u"Note Slide Up + Retrigger Note"},
    {38, 0, 0, 0, PTM, u"Note Slide Down + Retrigger Note"},
    {39, 0, 0, 0, PTM, u"Revert Sample + Offset"},
    {40, 0, 0, 0, DBM, u"Echo Enable"},
    {41, 0, 0, 0, PLM, u"Offset (Percentage)"},
    {42, 0, 0, 0, 0, u"Empty"},
};

struct VolumeInfo
{
    std::uint32_t supportedTypes;
    const char16_t *name;
};

// Indexed by volume command minus one. The row with an empty name must stay, because it keeps
// "Sample Cue" at command 15.
constexpr VolumeInfo kVolumeCommands[CommandCatalog::kNumVolumeCommands] = {
    {ALL, u"Set Volume"},
    {S3MXMITNAT, u"Set Panning"},
    {XM | IT | NAT, u"Volume slide up"},
    {XM | IT | NAT, u"Volume slide down"},
    {XM | IT | NAT, u"Fine volume up"},
    {XM | IT | NAT, u"Fine volume down"},
    {XM, u"Vibrato speed"},
    {XM | IT | NAT, u"Vibrato depth"},
    {XM, u"Pan slide left"},
    {XM, u"Pan slide right"},
    {XM | IT | NAT, u"Tone portamento"},
    {IT | NAT, u"Portamento up"},
    {IT | NAT, u"Portamento down"},
    {0, u""},
    {NAT, u"Sample Cue"},
};

// Indexed by the low nibble of the finetune sub-command: 8 gives 8363 Hz.
constexpr std::uint16_t kS3MFinetune[16] = {7895, 7941, 7985, 8046, 8107, 8169, 8232, 8280,
                                            8363, 8413, 8463, 8529, 8581, 8651, 8723, 8757};
// Converts the volume-column digit to the speed of the matching effect, which does not grow
// evenly: 4 gives 16 and 5 gives 32. The repeated 255 entries fill the table to 16, so a digit
// masked with 0xF stays inside it.
constexpr std::uint8_t kITVolumeTonePorta[16] = {0, 1, 4, 8, 16, 32, 64, 96, 128, 255, 255, 255, 255, 255, 255, 255};

// Output is cut at 199 characters, and the arguments must match the format exactly as with printf.
// The result is read as Latin-1, so wide text such as macro descriptions is appended separately by
// the callers.
template <typename... Args>
zik::ustring Fmt(const char *format, Args... args)
{
    char buffer[200];
    std::snprintf(buffer, sizeof(buffer), format, args...);
    return QString::fromLatin1(buffer).toStdU16String();
}

// Commas go in from the right, so earlier insertions do not shift the later positions: 1234567
// becomes 1234,567 and then 1,234,567. The index is signed because numbers of one or two digits
// start below zero, and stopping at 0 avoids a leading comma.
zik::ustring Grouped(std::uint32_t value)
{
    std::string digits = std::to_string(value);
    for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3)
        digits.insert(static_cast<std::size_t>(i), 1, ',');
    return QString::fromLatin1(digits.c_str()).toStdU16String();
}

const char16_t *WaveformName(std::uint32_t v)
{
    static constexpr const char16_t *names[8] = {u"sine wave",         u"ramp down",         u"square wave",
                                                 u"random",            u"sine wave (cont.)", u"ramp down (cont.)",
                                                 u"square wave (cont.)", u"random (cont.)"};
    // The mask keeps the index in range for larger values, so 9 reads as 1.
    return names[v & 7];
}

// Bit 3 has no influence, and 4 to 7 are the continuing forms of 0 to 3. Unlike WaveformName there
// is no random wave: 3 reads as a square wave, and so does 2 through the default branch.
const char16_t *ModWaveformName(std::uint32_t v)
{
    switch (v)
    {
    case 0:
    case 8:
        return u"sine wave";
    case 1:
    case 9:
        return u"ramp down";
    case 4:
    case 12:
        return u"sine wave (cont.)";
    case 5:
    case 13:
        return u"ramp down (cont.)";
    case 6:
    case 7:
    case 14:
    case 15:
        return u"square wave (cont.)";
    default:
        return u"square wave";
    }
}

} // namespace

// An index past the end gives the last row, "Empty", so the returned reference is valid for any
// input.
const CommandCatalog::EffectInfo &CommandCatalog::Effect(std::uint32_t index)
{
    return kEffects[std::min(index, kNumEffects - 1)];
}

bool CommandCatalog::Supports(const EffectInfo &info) const
{
    return (info.supportedTypes & m_Song.GetType()) != 0;
}

// A row that the song's format supports wins over an earlier one that it does not. Command 19 with
// 0xF2 is "Invert Loop" in a MOD song but "Set Active Macro" in an XM song, although both rows
// match. The result is kNumEffects when no row matches.
std::uint32_t CommandCatalog::FindEffect(std::uint8_t command, std::uint8_t param) const
{
    std::uint32_t lastMatch = kNumEffects;
    for (std::uint32_t i = 0; i < kNumEffects; i++)
    {
        const EffectInfo &info = kEffects[i];
        if (info.command != command || (param & info.paramMask) != info.paramValue)
            continue;
        if (Supports(info))
            return i;
        // Remembered so that a command foreign to this format still gets a name. Command 20 with
        // 0x25 in an IT song ends up at the S3M-only "Set Finetune" row.
        lastMatch = i;
    }
    return lastMatch;
}

// False has two meanings: with empty text the command is unknown, and with a name in text the
// command exists but this format lacks it. The letter prefix is left out in the second case, as
// the format has no letter to show for it.
bool CommandCatalog::EffectName(zik::ustring &text, std::uint8_t command, std::uint8_t param, bool withLetters) const
{
    text.clear();
    const std::uint32_t index = FindEffect(command, param);
    if (index >= kNumEffects)
        return false;
    const EffectInfo &info = kEffects[index];
    const bool supported = Supports(info);
    if (withLetters && supported)
    {
        static constexpr char hex[] = "0123456789ABCDEF";
        const char letter = m_Song.GetModSpecifications().GetEffectLetter(static_cast<EffectCommand>(command));
        // Digits fixed by the mask are printed and free ones become x. A row with mask 0xF0 and
        // value 0xD0 gives the letter followed by "Dx", and mask 0 gives "xx".
        const char high = info.paramMask >= 0xF0 ? hex[info.paramValue >> 4] : 'x';
        const char low = (info.paramMask & 0xF) == 0xF ? hex[info.paramValue & 0xF] : 'x';
        text = Fmt("%c%c%c: ", letter, high, low);
    }
    text += info.name;
    return supported;
}

// Minimum and maximum are written only on success, so a caller that ignores the result must set
// them beforehand, as DescribeEffect does. The text pointer may be null when just the range is
// wanted.
bool CommandCatalog::EffectEntry(std::uint32_t index, zik::ustring *text, bool withLetters, std::uint32_t &minimum,
                                 std::uint32_t &maximum) const
{
    if (index >= kNumEffects || !Supports(kEffects[index]))
        return false;
    const EffectInfo &info = kEffects[index];
    // The row's own value serves as the parameter, so the lookup inside EffectName lands on a
    // supported row of the same sub-command.
    if (text)
        EffectName(*text, info.command, info.paramValue, withLetters);
    const MODTYPE type = m_Song.GetType();
    const bool itLike = (type & ITS3MNAT) != 0;
    const bool modXM = (type & (MOD | XM)) != 0;
    minimum = 0;
    maximum = 255;
    // For sub-commands the range covers the whole parameter byte, not just the low nibble: value
    // 0xD0 gives 0xD0 to 0xDF.
    if (info.paramMask == 0xF0)
    {
        minimum = info.paramValue;
        maximum = info.paramValue | 0xF;
    }
    switch (info.command)
    {
    case 1:
        if (modXM)
            minimum = 1;
        break;
    case 6:
    case 7:
    case 11:
    case 22:
    case 24:
    case 29:
        maximum = itLike ? 59 : 30;
        break;
    case 9:
        if (type == MOD_TYPE_S3M)
            maximum = 129;
        break;
    case 13:
    case 21:
        maximum = 64;
        break;
    case 14:
        if (type & (MOD | S3M | XM))
            maximum = 63;
        break;
    case 16:
        minimum = 1;
        maximum = modXM ? 31 : 255;
        break;
    case 17:
        minimum = modXM ? 32 : 0;
        break;
    case 19:
        // The limits keep the high nibble, so waveforms run from 0x40 to 0x47 or from 0x70 to
        // 0x77. The filter switch allows only 0 and 1.
        if (info.paramValue == 0x40 || info.paramValue == 0x70)
            maximum = info.paramValue | 7;
        else if (info.paramValue == 0x00)
            maximum = 1;
        break;
    case 20:
        // With the compatibility switch on, or in S3M, the vibrato row ends at 0x33 instead of
        // 0x37.
        if (info.paramValue >= 0x30 && info.paramValue <= 0x50)
            maximum = info.paramValue | ((m_Song.m_CompatFlags[kCompatWaveformLimit] || type == MOD_TYPE_S3M) ? 3 : 7);
        break;
    case 23:
        maximum = (type & (IT | NAT)) ? 128 : 64;
        break;
    default:
        break;
    }
    return true;
}

// Takes the row index from the caller and does not check whether the format supports it. The text
// starts as the name and a colon; cases that add to s keep this prefix, while those that assign to
// s replace it. On false the text is left untouched.
bool CommandCatalog::DescribeEffect(zik::ustring &text, std::uint32_t index, std::uint32_t param, int channel) const
{
    if (index >= kNumEffects || !kEffects[index].name[0])
        return false;
    const EffectInfo &info = kEffects[index];
    const MODTYPE type = m_Song.GetType();
    const bool itLike = (type & ITS3MNAT) != 0;
    // A zero parameter repeats the previous value in most formats, but MOD has no such memory for
    // portamento.
    const zik::ustring ignoreOrContinue = type == MOD_TYPE_MOD ? u"ignore" : u"continue";
    const std::uint32_t d = param & 0xF, e = (param >> 4) & 0xF;
    text = zik::ustring(info.name) + u": ";
    zik::ustring &s = text;

    // The order of tests matters. In IT-like formats 0x3F is fine up 3 and 0xF3 is fine down 3,
    // and both must be caught before the test for two filled nibbles calls them undefined. 0xFF
    // counts as fine up 15, while 0x0F and 0xF0 are ordinary slides by 15.
    const auto slide = [&](const char *up, const char *down) {
        if (param == 0)
            s += u"continue";
        else if (itLike && d == 0xF && e != 0)
            s += Fmt("fine %s%u", up, e);
        else if (itLike && param > 0xF0)
            s += Fmt("fine %s%u", down, d);
        else if (e && d)
            s += u"undefined";
        else if (d)
            s += Fmt("%s%u", down, d);
        else
            s += Fmt("%s%u", up, e);
    };

    switch (info.command)
    {
    // The high nibble comes first: 0x47 gives "note+4 note+7".
    case 1:
        if (param)
            s += Fmt("note+%u note+%u", e, d);
        else
            s += (type & (MOD | XM)) ? u"ignore" : u"continue";
        return true;
    case 2:
    case 3:
    {
        const char sign = info.command == 2 ? '+' : '-';
        if (param == 0)
            s += ignoreOrContinue;
        else if (itLike && e == 0xF)
            s += Fmt("fine %c%u", sign, d);
        else if (itLike && e == 0xE)
            s += Fmt("extra fine %c%u", sign, d);
        else
            s += Fmt("%c%u", sign, param);
        return true;
    }
    case 4:
        s += param ? Fmt("speed %u", param) : zik::ustring(u"continue");
        return true;
    case 5:
    case 8:
    case 26:
    case 27:
        s += param ? Fmt("speed=%u depth=%u", e, d) : zik::ustring(u"continue");
        return true;
    case 9:
        s += (param == 0xA4 && type == MOD_TYPE_S3M) ? zik::ustring(u"Surround") : Fmt("%u", param);
        return true;
    case 10:
        // The value is printed as received, without scaling: 4096 gives "Set Offset to 4,096".
        if (param == 0)
            s += u"continue";
        else
            s = u"Set Offset to " + Grouped(param);
        return true;
    case 11:
        // Must come before slide(), which would call a zero parameter "continue".
        if (param == 0 && type == MOD_TYPE_MOD)
        {
            s += u"ignore";
            return true;
        }
        slide("+", "-");
        return true;
    case 6:
    case 7:
    case 22:
    case 24:
        slide("+", "-");
        return true;
    case 29:
        // The high nibble moves right in XM but left in the other formats, so the arrows are
        // swapped: 0x40 is "-> 4" in XM and "<- 4" elsewhere.
        if (type == MOD_TYPE_XM)
            slide("-> ", "<- ");
        else
            slide("<- ", "-> ");
        return true;
    case 12:
        s = Fmt("Jump to position %u", param);
        return true;
    case 14:
        s = Fmt("Break to row %u", param);
        return true;
    case 15:
    {
        static constexpr const char *volumes[16] = {"",       "vol -1", "vol -2", "vol -4",   "vol -8",  "vol -16",
                                                    "vol *0.66", "vol *0.5", "vol *1", "vol +1", "vol +2", "vol +4",
                                                    "vol +8", "vol +16", "vol *1.5", "vol *2"};
        // The high nibble selects a volume change and the low one the speed: 0x93 reads "vol +1
        // speed 3". A parameter of 256 or more shows just the speed.
        if (param < 256)
            s += e == 0 ? (type == MOD_TYPE_XM ? u"continue" : u"vol *1") : Fmt("%s", volumes[e]);
        s += Fmt(" speed %u", d);
        return true;
    }
    case 16:
        s += Fmt("%u ticks/row", param);
        return true;
    case 17:
        // Values below 32 change the tempo instead of setting it: 0x05 is -5 bpm, 0x13 is +3 bpm
        // and 0x20 is a tempo of 32.
        if (param == 0)
            s += u"continue";
        else if (param <= 15)
            s += Fmt("-%u bpm (slower)", d);
        else if (param <= 31)
            s += Fmt("+%u bpm (faster)", d);
        else
            s += Fmt("%u bpm", param);
        return true;
    case 18:
        if (param == 0)
            s += u"continue";
        else if (type == MOD_TYPE_XM || (m_Song.m_SongFlags & SongFlag::ITOldEffects))
            s += Fmt("ontime %u, offtime %u", e + 1, d + 1);
        else
            s += Fmt("ontime %u, offtime %u", e ? e : 1, d ? d : 1);
        return true;
    case 21:
    case 23:
    {
        std::uint32_t minimum = 0, maximum = 255;
        // If the format lacks the command, the call leaves the starting range of 0 to 255 in
        // place. For global volume 80, S3M reports "undefined" because its limit is 64, XM shows
        // the value clamped to 64, and IT shows 80.
        EffectEntry(index, nullptr, false, minimum, maximum);
        if (itLike && param > maximum)
            s += u"undefined";
        else
            s += Fmt("%u", std::min(param, maximum));
        return true;
    }
    case 30:
        s += Fmt("Tick %u", param);
        return true;
    case 31:
    case 32:
        // Values above 127 select a fixed macro and need no channel. Below that the meaning
        // depends on the macro active in the channel, so without a valid channel only the value is
        // shown.
        if (param > 127)
        {
            s = Fmt("Fixed Macro Z%02X", param);
        } else if (channel < 0 || channel >= static_cast<int>(m_Song.m_PlayState.channels.size()))
        {
            s = Fmt("SFx MIDI Macro z=%02X (%u)", param, param);
        } else
        {
            const auto &chn = m_Song.m_PlayState.channels[static_cast<std::size_t>(channel)];
            const std::uint32_t macro = chn.activeMacro & 0xF;
            std::uint32_t plugin = m_Song.ChannelPluginIndex(static_cast<CHANNELINDEX>(channel), false);
            // The channel's own plug-in comes first and the instrument's is the fallback. The
            // number is one-based and is checked again below, because the instrument may have none
            // either; the macro is then described with a null plug-in.
            if ((plugin == 0 || plugin > 250) && chn.instrument)
                plugin = chn.instrument->m_MixPlugin;
            IMixPlugin *instance = (plugin >= 1 && plugin <= 250) ? m_Song.m_MixPlugins[plugin - 1].instance : nullptr;
            s = Fmt("SFx MIDI Macro z=%u (SF%X: ", param, macro) + m_Song.m_MidiCfg.DescribeSFxMacro(macro, instance) +
                u")";
        }
        return true;
    case 33:
        s = Fmt("Note delay: %u, cut after %u ticks", e, d);
        return true;
    default:
        break;
    }

    // Commands without a case of their own and without sub-commands end here as a plain number.
    // Rows with mask 0xF0 continue below.
    if (info.paramMask == 0)
    {
        s += Fmt("%u", param);
        return true;
    }

    // Sub-commands in the high nibble.
    const std::uint32_t v = param & 0xF, w = param & 0xF0;
    // Row index and parameter arrive separately and may disagree, so both must name the
    // sub-command before its table is used.
    if ((info.command == 20 || info.command == 28) && info.paramValue == 0x90 && w == 0x90)
    {
        static constexpr const char *sound[16] = {"90: Surround Off", nullptr, nullptr, nullptr, nullptr, nullptr,
                                                  nullptr, nullptr, "98: Reverb Off", "99: Reverb On",
                                                  "9A: Center surround", "9B: Quad surround", "9C: Global filters",
                                                  "9D: Local filters", "9E: Play Forward", "9F: Play Backward"};
        // Entry 1 is null in the table and handled here. The other null entries, 2 to 7, read as
        // undefined.
        const char *name = v == 1 ? "91: Surround On" : sound[v];
        s += name ? Fmt("%s", name) : Fmt("%02X: undefined", param & 0xFF);
        return true;
    }
    if ((info.command == 20 || info.command == 28) && info.paramValue == 0x70 && w == 0x70)
    {
        static constexpr const char *control[15] = {
            "70: Past note cut",  "71: Past note off", "72: Past note fade", "73: NNA note cut",   "74: NNA continue",
            "75: NNA note off",   "76: NNA note fade", "77: Volume Env Off", "78: Volume Env On",  "79: Pan Env Off",
            "7A: Pan Env On",     "7B: Pitch Env Off", "7C: Pitch Env On",   "7D: Force Pitch Env", "7E: Force Filter Env"};
        // The table has 15 entries, so 15 must never count as known. Entries 13 and 14 are known
        // only in the native format.
        const bool known = v < 13 || (v < 15 && type == MOD_TYPE_NATIVE);
        s += known ? Fmt("%s", control[v]) : Fmt("%02X: undefined", param & 0xFF);
        return true;
    }

    // From here s holds the prefix plus the low nibble as a number. Cases that only need a unit
    // append to s, and those that replace the number start again from head. Command 28 has no
    // branch below and keeps the plain number.
    const zik::ustring head = s;
    s += Fmt("%u", v);
    if (info.command == 20 && w != 0)
    {
        switch (w)
        {
        case 0x10:
            s = head + (v ? u"semitones" : u"smooth");
            break;
        case 0x20:
            s = head + Fmt("%uHz", unsigned(kS3MFinetune[v]));
            break;
        case 0x30:
        case 0x40:
        case 0x50:
            // With the compatibility switch on, 5 is ignored; without it, 5 reads "ramp down
            // (cont.)". From 8 upwards the value is ignored either way.
            if ((v > 3 && m_Song.m_CompatFlags[kCompatWaveformLimit]) || v >= 8)
                s = head + u"ignore";
            else
                s = head + WaveformName(v);
            break;
        case 0xA0:
            // Each step is 65536 samples, so 2 reads "+ 131072 samples".
            s = head + Fmt("+ %u samples", v << 16);
            break;
        case 0xB0:
            // Zero marks the start of the loop, and any other value is the repeat count at its
            // end.
            s = v ? s + u" times" : head + u"loop start";
            break;
        case 0xC0:
        case 0xD0:
            // IT and the native format treat 0 as 1 tick, while S3M shows "0 ticks".
            if (v == 1 || (v == 0 && (type & (IT | NAT))))
                s = head + u"1 tick";
            else
                s += u" ticks";
            break;
        case 0x60:
            s += u" ticks";
            break;
        case 0xE0:
            s += u" rows";
            break;
        case 0xF0:
            s = head + m_Song.m_MidiCfg.DescribeSFxMacro(v, nullptr);
            break;
        default:
            break;
        }
    } else if (info.command == 19)
    {
        switch (w)
        {
        case 0x00:
            // Only the lowest bit counts, and it is inverted: set means the filter is off.
            s = head + ((param & 1) ? u"LED Filter Off" : u"LED Filter On");
            break;
        case 0x30:
            s = head + (v ? u"semitones" : u"smooth");
            break;
        case 0x40:
        case 0x70:
            s = head + ModWaveformName(v);
            break;
        case 0x50:
            // XM spreads the nibble evenly around 8, so 0 is -128, 8 is 0 and 15 is 112. The other
            // formats read it as a signed nibble: 7 stays 7, 8 is -8 and 15 is -1.
            s = head + (type == MOD_TYPE_XM ? Fmt("%d", int(v) * 16 - 128) : Fmt("%d", v >= 8 ? int(v) - 16 : int(v)));
            break;
        case 0x60:
            s = v ? s + u" times" : head + u"loop start";
            break;
        case 0x90:
            s = head + Fmt("speed %u", v);
            break;
        case 0xC0:
        case 0xD0:
            s += u" ticks";
            break;
        case 0xE0:
            s += u" rows";
            break;
        case 0xF0:
            // The same sub-command sets the invert-loop speed in MOD but selects a macro in XM, so
            // the format decides the text.
            if (type == MOD_TYPE_MOD)
                s = head + (v ? Fmt("Speed %u", v) : zik::ustring(u"Stop"));
            else
                s = head + m_Song.m_MidiCfg.DescribeSFxMacro(v, nullptr);
            break;
        default:
            break;
        }
    }
    return true;
}

// Command 0 means no command, so numbering starts at 1. Unknown commands and those the format
// lacks both give empty text.
zik::ustring CommandCatalog::VolumeName(std::uint8_t command) const
{
    if (command == 0 || command > kNumVolumeCommands)
        return {};
    const VolumeInfo &info = kVolumeCommands[command - 1];
    return (info.supportedTypes & m_Song.GetType()) ? zik::ustring(info.name) : zik::ustring();
}

// The numbers tested here follow the order of kVolumeCommands, counted from 1, so a change to that
// order must be carried over. Commands without a special form print their bare value, and the
// result is true on every path.
bool CommandCatalog::DescribeVolume(const PatternCell &cell, zik::ustring &text) const
{
    const auto c = static_cast<unsigned>(cell.volcmd);
    const unsigned x = cell.vol;
    const MODTYPE type = m_Song.GetType();
    const FormatSpecification &specs = m_Song.GetModSpecifications();
    if (c >= 3 && c <= 6)
    {
        // Zero repeats the last slide except in XM, where it prints as "+0" or "-0".
        if (x == 0 && type != MOD_TYPE_XM)
            text = u"continue";
        else
            text = Fmt("%c%u", (c == 3 || c == 5) ? '+' : '-', x);
        return true;
    }
    if (c >= 11 && c <= 13)
    {
        if (x == 0)
        {
            text = u"continue";
            return true;
        }
        const EffectCommand effect =
            c == 11 ? EffectCommand::TonePortamento : c == 12 ? EffectCommand::PortamentoUp : EffectCommand::PortamentoDown;
        unsigned param = 0;
        // Shows the equivalent effect parameter next to the digit. Tone portamento 4 becomes 0x40
        // in XM but 0x10 elsewhere through the table; portamento up 3 becomes 0x0C.
        if (c == 11)
            param = type == MOD_TYPE_XM ? (x * 16) & 0xFF : kITVolumeTonePorta[x & 0xF];
        else
            param = (x * 4) & 0xFF;
        text = Fmt("%u (%c%02X)", x, specs.GetEffectLetter(effect), param);
        return true;
    }
    if (c == 15)
    {
        if (x == 0)
        {
            text = u"continue";
            return true;
        }
        std::uint32_t sample = cell.instr;
        // The instrument column holds a sample number unless the song uses instruments. The sample
        // then depends on the note, so the cell must hold a real note before note - 1 can index
        // the map; otherwise the number is kept as it is.
        if (m_Song.GetNumInstruments() && cell.instr <= m_Song.GetNumInstruments() && cell.IsNote() &&
            m_Song.m_Instruments[cell.instr])
            sample = m_Song.m_Instruments[cell.instr]->m_SampleMap[cell.note - 1];
        // Cue points are numbered 1 to 9 and stored from 0. When no sample can be found, or the
        // number is higher, the text falls back to steps of 2048, so cue 3 shows 6144.
        if (sample != 0 && sample <= m_Song.GetNumSamples() && sample < kMaxSamples && x >= 1 && x <= 9)
            text = Fmt("Cue %u: %llu", x, static_cast<unsigned long long>(m_Song.m_Samples[sample].m_CuePoints[x - 1]));
        else
            text = Fmt("Cue %u: %llu", x, static_cast<unsigned long long>(x) * 2048);
        return true;
    }
    text = Fmt("%u", x);
    return true;
}
