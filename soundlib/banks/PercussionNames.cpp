/*
 * Looks up percussion names by MIDI key in a constant table. Get checks the key range, then
 * subtracts FirstKey to find the entry, so key 38 reads entry 14, "Acoustic Snare". The views
 * point at string literals and stay valid for the whole run.
 */
#include "soundlib/banks/PercussionNames.h"

#include <array>

namespace
{

// The order is the key order, so an entry added or removed shifts the names of all later keys.
// With too few entries the array still compiles and ends in empty names.
constexpr std::array<std::string_view, PercussionNames::LastKey - PercussionNames::FirstKey + 1> kNames = {
    "Seq Click",
    "Brush Tap",
    "Brush Swirl",
    "Brush Slap",
    "Brush Swirl W/Attack",
    "Snare Roll",
    "Castanet",
    "Snare Lo",
    "Sticks",
    "Bass Drum Lo",
    "Open Rim Shot",
    "Acoustic Bass Drum",
    "Bass Drum 1",
    "Side Stick",
    "Acoustic Snare",
    "Hand Clap",
    "Electric Snare",
    "Low Floor Tom",
    "Closed Hi-Hat",
    "High Floor Tom",
    "Pedal Hi-Hat",
    "Low Tom",
    "Open Hi-Hat",
    "Low-Mid Tom",
    "Hi Mid Tom",
    "Crash Cymbal 1",
    "High Tom",
    "Ride Cymbal 1",
    "Chinese Cymbal",
    "Ride Bell",
    "Tambourine",
    "Splash Cymbal",
    "Cowbell",
    "Crash Cymbal 2",
    "Vibraslap",
    "Ride Cymbal 2",
    "Hi Bongo",
    "Low Bongo",
    "Mute Hi Conga",
    "Open Hi Conga",
    "Low Conga",
    "High Timbale",
    "Low Timbale",
    "High Agogo",
    "Low Agogo",
    "Cabasa",
    "Maracas",
    "Short Whistle",
    "Long Whistle",
    "Short Guiro",
    "Long Guiro",
    "Claves",
    "Hi Wood Block",
    "Low Wood Block",
    "Mute Cuica",
    "Open Cuica",
    "Mute Triangle",
    "Open Triangle",
    "Shaker",
    "Jingle Bell",
    "Bell Tree",
};

} // namespace

namespace PercussionNames
{

std::string_view Get(uint32_t key)
{
    // This check also keeps the unsigned subtraction below from wrapping for keys under 24.
    if (key < FirstKey || key > LastKey)
        return {};
    return kNames[key - FirstKey];
}

} // namespace PercussionNames
