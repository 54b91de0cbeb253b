/*
 * Builds display texts in steps, a base name first and then optional suffixes, from a mode number
 * or from the user's port names in the settings.
 */
#include "zikdesk/DisplayNames.h"

#include "common/Format.h"
#include "zikdesk/settings/SettingConverters.h"

zik::ustring ResamplingModeDisplayName(std::uint32_t mode, int detailLevel, bool withTaps)
{
    const bool brief = detailLevel <= 1;
    zik::ustring name;
    switch (mode)
    {
    case 0:
        name = brief ? u"None" : u"No Interpolation";
        break;
    case 1:
        name = u"Linear";
        break;
    case 2:
        name = u"Cubic";
        break;
    case 3:
    case 4:
        name = u"Sinc";
        break;
    default:
        break;
    }
    // Modes 3 and 4 share the base name and differ only here: mode 3 at detail level 1 with taps
    // becomes "Sinc + LP (8 taps)".
    if (mode == 3)
        name += brief ? u" + LP" : u" + Low-Pass";
    if (withTaps)
    {
        static constexpr int taps[] = {1, 2, 4, 8, 8};
        // The range check keeps the index inside the five entries.
        const int count = mode < 5 ? taps[mode] : 0;
        name += zik::FormatPlaceholders(u" (%1 tap%2)", count, mode == 0 ? u"" : u"s");
    }
    return name;
}

zik::ustring MidiPortDisplayName(SettingsContainer &conf, const zik::ustring &deviceName, bool isInput,
                                 bool withDeviceName)
{
    // The empty default makes a port without an entry fall back to its device name.
    const zik::ustring userName =
        conf.Read<zik::ustring>(isInput ? u"MIDI Input Ports" : u"MIDI Output Ports", deviceName, zik::ustring());
    if (userName.empty())
        return deviceName;
    if (!withDeviceName || userName == deviceName)
        return userName;
    return userName + u" (" + deviceName + u")";
}
