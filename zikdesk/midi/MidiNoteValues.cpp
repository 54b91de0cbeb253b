/*
 * Two stateless functions that unpack a short message, with the status in the low byte, then the
 * note, then the velocity, and let bits of the setup word choose what is applied.
 */
#include "zikdesk/midi/MidiNoteValues.h"

#include <algorithm>

namespace
{

constexpr std::uint32_t RecordVelocity = 0x1;
constexpr std::uint32_t TransposeOctave = 0x2;
constexpr std::uint32_t CombineChannelVolume = 0x8;

} // namespace

int MidiVelocityToVolume(std::uint32_t message, std::uint8_t channelVolume, std::uint32_t midiSetup,
                         std::uint32_t ampPercent)
{
    if (!(midiSetup & RecordVelocity))
        return (midiSetup & CombineChannelVolume) ? ((channelVolume + 1) / 2) * 4 : -1;
    const std::uint32_t velocity = (message >> 16) & 0x7F;
    // A squared curve, rounded up: velocity 127 gives 256 and 64 gives 66. The largest product,
    // 16129 * 65536, still fits in 32 bits.
    const std::uint32_t base = ((velocity * velocity * 65536u / 16129u) + 255u) / 256u;
    // The amplification scales the volume by its percentage; 50 halves it, 150 makes it one and a half times.
    const std::uint64_t amplified = static_cast<std::uint64_t>(ampPercent) * base / 100u;
    const int volume = static_cast<int>(std::clamp<std::uint64_t>(amplified, 1, 256));
    if (midiSetup & CombineChannelVolume)
        return static_cast<int>(channelVolume / 127.0 * volume);
    return volume;
}

std::uint32_t TransposeMidiNote(std::uint32_t message, int baseOctave, std::uint32_t midiSetup)
{
    const std::uint32_t status = message & 0xFF;
    const std::uint32_t kind = status & 0xF0;
    const std::uint32_t note = (message >> 8) & 0xFF;
    if ((kind != 0x80 && kind != 0x90) || (status & 0x0F) == 9 || !(midiSetup & TransposeOctave) || baseOctave < 0 ||
        baseOctave == 4 || note >= 128)
        return message;
    // Octave 5 moves note 60 to 72. Results outside 0..119 stick to the nearest end, so several
    // high notes can end up on 119.
    const int moved = std::clamp(static_cast<int>(note) + 12 * baseOctave - 48, 0, 119);
    return (message & ~0xFF00u) | (static_cast<std::uint32_t>(moved) << 8);
}
