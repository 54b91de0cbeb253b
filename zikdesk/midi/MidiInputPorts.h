#pragma once

// The list of MIDI input ports the settings match the remembered device against. The MIDI input back end (the
// ALSA sequencer) installs its list; until then, and in tests without one, there are no ports.

#include "common/Types.h"

#include <cstdint>
#include <optional>

class IMidiInputPorts
{
public:
    virtual std::uint32_t GetNumDevs() const = 0;
    // The port's name, nullopt when its capabilities cannot be read.
    virtual std::optional<zik::ustring> GetDevName(std::uint32_t device) const = 0;
    virtual ~IMidiInputPorts() = default;
};

// The installed list (never null: an empty list when none is installed). The list must outlive its use.
const IMidiInputPorts &MidiInputPorts();
void SetMidiInputPorts(const IMidiInputPorts *ports);
