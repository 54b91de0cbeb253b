/*
 * Takes a MIDI file held in a string apart and answers questions about its events. Walk does the
 * parsing and stops at the first deviation, leaving ok false and the reason in error, so a test
 * should look at ok before it uses the tracks. The functions after it work on one parsed track or
 * on one event's bytes. WithStatus and UnpairedNote index status and data bytes without checking,
 * relying on Walk having accepted only complete events.
 */
#pragma once

// A strict reader of the Standard MIDI files the export writes, for the tests.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace miditest
{

using Bytes = std::vector<uint8_t>;

// ---- A strict reader of what the export writes: every chunk and event must fit exactly, every event has its
// own status byte and every track ends with end of track.

struct SmfEvent
{
    // Absolute time from the start of the track, the sum of the deltas so far.
    uint64_t tick = 0;
    // For meta and system exclusive events the length field stays between these parts: a tempo
    // event is FF 51 03 and three bytes, so comparisons must include the 03.
    Bytes bytes; // status and data (meta: FF, type, data; system exclusive: F0 or F7 and the data)
};

struct Smf
{
    bool ok = false;
    std::string error;
    uint16_t format = 0, trackCount = 0, division = 0;
    std::vector<std::vector<SmfEvent>> tracks;
};

inline uint32_t BE(const std::string &b, std::size_t at, int n)
{
    uint32_t v = 0;
    for (int i = 0; i < n; i++)
        v = (v << 8) | static_cast<uint8_t>(b.at(at + i));
    return v;
}

// Reads seven bits per byte, highest first, with the top bit set while more follow: 81 48 gives 1
// * 128 + 72 = 200. It fails at end or when a fifth byte still asks for more; at may have moved on
// even then.
inline bool ReadVar(const std::string &b, std::size_t &at, std::size_t end, uint32_t &value)
{
    value = 0;
    for (int i = 0; i < 5; i++)
    {
        if (at >= end)
            return false;
        const auto byte = static_cast<uint8_t>(b[at++]);
        value = (value << 7) | (byte & 0x7F);
        if (!(byte & 0x80))
            return true;
    }
    return false;
}

inline Smf Walk(const std::string &b)
{
    Smf smf;
    auto fail = [&](const std::string &why) {
        smf.error = why;
        return smf;
    };
    if (b.size() < 14 || b.compare(0, 4, "MThd") != 0 || BE(b, 4, 4) != 6)
        return fail("header");
    smf.format = static_cast<uint16_t>(BE(b, 8, 2));
    smf.trackCount = static_cast<uint16_t>(BE(b, 10, 2));
    smf.division = static_cast<uint16_t>(BE(b, 12, 2));
    std::size_t at = 14;
    while (at < b.size())
    {
        if (at + 8 > b.size() || b.compare(at, 4, "MTrk") != 0)
            return fail("chunk header at " + std::to_string(at));
        const std::size_t end = at + 8 + BE(b, at + 4, 4);
        if (end > b.size())
            return fail("chunk past the end");
        at += 8;
        std::vector<SmfEvent> events;
        uint64_t tick = 0;
        bool ended = false;
        while (at < end)
        {
            // Checked before the next delta is read, so even one stray byte behind the end of
            // track is an error.
            if (ended)
                return fail("events after end of track");
            uint32_t delta;
            // A delta with nothing after it is refused as well, which keeps the read of b[at]
            // below inside the chunk.
            if (!ReadVar(b, at, end, delta) || at >= end)
                return fail("delta");
            tick += delta;
            SmfEvent event{tick, {}};
            const auto status = static_cast<uint8_t>(b[at]);
            if (status < 0x80)
                return fail("running status");
            std::size_t length = 0;
            std::size_t start = at;
            if (status == 0xFF)
            {
                if (at + 2 > end)
                    return fail("meta");
                at += 2;
                uint32_t n;
                if (!ReadVar(b, at, end, n))
                    return fail("meta length");
                // Counted from the status byte: at now stands behind the length field, so FF 2F 00
                // gives 3 + 0 = 3.
                length = at - start + n;
                ended = static_cast<uint8_t>(b[start + 1]) == 0x2F;
            }
            else if (status == 0xF0 || status == 0xF7)
            {
                at++;
                uint32_t n;
                if (!ReadVar(b, at, end, n))
                    return fail("sysex length");
                length = at - start + n;
            }
            else
            {
                // Program change and channel pressure carry one data byte, the other channel
                // messages two.
                length = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 2 : 3;
                // Stops at the chunk's end so that a cut event is not read beyond it; the length
                // check below then reports it.
                for (std::size_t i = 1; i < length && start + i < end; i++)
                    if (static_cast<uint8_t>(b[start + i]) >= 0x80)
                        return fail("data byte with the high bit");
            }
            if (start + length > end)
                return fail("event past the chunk");
            event.bytes.assign(b.begin() + start, b.begin() + start + length);
            at = start + length;
            events.push_back(std::move(event));
        }
        // An empty track chunk ends up here too.
        if (!ended)
            return fail("no end of track");
        smf.tracks.push_back(std::move(events));
    }
    if (smf.tracks.size() != smf.trackCount)
        return fail("track count");
    smf.ok = true;
    return smf;
}

// Expects the status with a zero channel, such as 0x90, and returns that kind on all channels;
// 0xF0 finds nothing.
inline std::vector<SmfEvent> WithStatus(const std::vector<SmfEvent> &events, uint8_t statusHigh)
{
    std::vector<SmfEvent> found;
    for (const SmfEvent &e : events)
        if ((e.bytes[0] & 0xF0) == statusHigh && e.bytes[0] < 0xF0)
            found.push_back(e);
    return found;
}

inline bool HasEvent(const std::vector<SmfEvent> &events, const Bytes &bytes)
{
    return std::any_of(events.begin(), events.end(), [&](const SmfEvent &e) { return e.bytes == bytes; });
}

// Whether the bytes end with the given ones.
inline bool EndsWith(const Bytes &data, const Bytes &tail)
{
    return data.size() >= tail.size() && std::equal(tail.begin(), tail.end(), data.end() - tail.size());
}

// Every note-on of a track is released by its own note-off on the same channel before the next note-on of that
// channel, and nothing is left held at the end; the first fault found, or nothing.
inline std::string UnpairedNote(const std::vector<SmfEvent> &events)
{
    int held[16] = {};
    int heldNote[16] = {};
    for (const SmfEvent &e : events)
    {
        const uint8_t type = e.bytes[0] & 0xF0, channel = e.bytes[0] & 0x0F;
        if (e.bytes[0] >= 0xF0 || (type != 0x80 && type != 0x90))
            continue;
        // A note-on with velocity 0 is a note-off by the MIDI standard and releases the note here
        // too.
        const bool on = type == 0x90 && e.bytes[2] != 0;
        const std::string where = " at tick " + std::to_string(e.tick) + " on channel " + std::to_string(channel + 1);
        if (on)
        {
            if (held[channel] != 0)
                return "note-on while note " + std::to_string(heldNote[channel]) + " still sounds" + where;
            held[channel] = 1;
            heldNote[channel] = e.bytes[1];
        }
        else
        {
            // The release has to name the held note: with 60 sounding, an off for 62 is reported.
            if (held[channel] == 0 || heldNote[channel] != e.bytes[1])
                return "note-off of note " + std::to_string(e.bytes[1]) + " that does not sound" + where;
            held[channel] = 0;
        }
    }
    for (int channel = 0; channel < 16; channel++)
        if (held[channel] != 0)
            return "note " + std::to_string(heldNote[channel]) + " held at the end on channel " +
                   std::to_string(channel + 1);
    return {};
}

} // namespace miditest
