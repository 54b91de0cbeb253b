#pragma once

// Display names of resampling modes and MIDI ports.

#include "zikdesk/settings/SettingsContainer.h"

#include <cstdint>

// "None"/"No Interpolation", "Linear", "Cubic", "Sinc", "Sinc + LP"/"Sinc + Low-Pass" for modes 0..4 (empty for
// others), the short forms at detail level 1 or less; with taps " (n taps)" (" (1 tap)" for mode 0).
zik::ustring ResamplingModeDisplayName(std::uint32_t mode, int detailLevel, bool withTaps);

// The user's name for a port ([MIDI Input Ports] or [MIDI Output Ports], key = the device name), else the device
// name; with the device name the user's name is followed by " (device name)" unless both are the same.
zik::ustring MidiPortDisplayName(SettingsContainer &conf, const zik::ustring &deviceName, bool isInput,
                                 bool withDeviceName = true);
