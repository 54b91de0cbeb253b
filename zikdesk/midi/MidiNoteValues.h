#pragma once

// What the MIDI settings do to one short message as it is recorded: the volume a note gets from its velocity, and
// the base octave's transposition. Shared by the main window's input device and the editors that record from it.

#include <cstdint>

// The volume 1..256 of a recorded note from its velocity, amplified by `ampPercent`, or from the channel volume
// (0..127) when [MIDI Settings] "MidiSetup" says so; -1 when neither is recorded.
int MidiVelocityToVolume(std::uint32_t message, std::uint8_t channelVolume, std::uint32_t midiSetup,
                         std::uint32_t ampPercent);

// Note-on and note-off messages moved by the base octave (4 leaves them, -1 is unset), except on MIDI channel 10.
std::uint32_t TransposeMidiNote(std::uint32_t message, int baseOctave, std::uint32_t midiSetup);
