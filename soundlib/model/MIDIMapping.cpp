// Matching incoming MIDI messages against the song's mapping directives.

#include "soundlib/model/MIDIMapping.h"

#include "common/FileCursor.h"
#include "soundlib/Sndfile.h"

#include <algorithm>
#include <ostream>

namespace
{

// Bits of a record's first byte.
constexpr uint8_t kRecActive = 0x01, kRecCapture = 0x02, kRecUnknownKinds = 0x1C, kRecPatternRecord = 0x20;

// Parameter field width code (bits 6-7) and the bytes that follow the first one for each code.
uint8_t WidthCode(uint32_t parameter)
{
    // The result becomes bits 6-7 of the record's first byte and the index into kFollowing. Code 3
    // is never produced here, but Deserialize accepts it.
    return parameter < 0x100 ? 0 : (parameter < 0x10000 ? 1 : 2);
}
// Each count is 3 fixed bytes (the 16-bit word and the plug-in slot) plus 1, 2, 4 or 8 parameter
// bytes.
constexpr size_t kFollowing[4] = {4, 5, 7, 11};

} // namespace

void MidiMapping::Sort()
{
    // Must be stable: among directives on one controller the list order decides which is applied
    // first and which can capture the message before the others.
    std::stable_sort(m_Directives.begin(), m_Directives.end(),
                     [](const MidiMappingDirective &a, const MidiMappingDirective &b)
                     { return a.controller < b.controller; });
}

size_t MidiMapping::AddDirective(const MidiMappingDirective &directive)
{
    m_Directives.push_back(directive);
    Sort();
    // The sort may have moved the new entry, so it is looked up by value. If an equal directive
    // was already in the list, the index is that of the older one.
    return static_cast<size_t>(std::find(m_Directives.begin(), m_Directives.end(), directive) - m_Directives.begin());
}

size_t MidiMapping::SetDirective(size_t index, const MidiMappingDirective &directive)
{
    if (index >= m_Directives.size())
        return AddDirective(directive);
    // A changed controller number can move the entry, so the caller has to go on with the returned
    // index, not the one it passed.
    m_Directives[index] = directive;
    Sort();
    return static_cast<size_t>(std::find(m_Directives.begin(), m_Directives.end(), directive) - m_Directives.begin());
}

void MidiMapping::RemoveDirective(size_t index)
{
    if (index < m_Directives.size())
        m_Directives.erase(m_Directives.begin() + static_cast<std::ptrdiff_t>(index));
}

size_t MidiMapping::Serialize(std::ostream *out) const
{
    size_t size = 0;
    for (const MidiMappingDirective &d : m_Directives)
    {
        const uint8_t width = WidthCode(d.parameter);
        // Counted before the stream test, so a call without a stream returns the same size that a
        // writing call produces.
        size += 1 + kFollowing[width];
        if (out == nullptr)
            continue;
        uint8_t first = static_cast<uint8_t>(width << 6);
        if (d.flags & MidiMappingDirective::Active)
            first |= kRecActive;
        if (d.flags & MidiMappingDirective::Capture)
            first |= kRecCapture;
        if (d.flags & MidiMappingDirective::Record)
            first |= kRecPatternRecord;
        // Bit 0 is the any-channel flag, bits 1-4 the channel, bits 5-8 the event and bits 9-15
        // the controller. Controller 7 on channel nibble 2 has eventAndChannel 0xB2, which gives
        // 0x164 + 0xE00 = 0xF64.
        const uint16_t word = static_cast<uint16_t>(((d.flags & MidiMappingDirective::AnyChannel) ? 1 : 0) |
                                                    (d.eventAndChannel << 1) | ((d.controller & 0x7F) << 9));
        // The parameter goes last and low byte first, so cutting the array short drops only its
        // zero high bytes. Parameter 300 is 0x012C, has width code 1 and is written as 2C 01 in a
        // record of 6 bytes.
        const char bytes[] = {static_cast<char>(first),
                              static_cast<char>(word & 0xFF),
                              static_cast<char>(word >> 8),
                              static_cast<char>(d.pluginSlot),
                              static_cast<char>(d.parameter),
                              static_cast<char>(d.parameter >> 8),
                              static_cast<char>(d.parameter >> 16),
                              static_cast<char>(d.parameter >> 24)};
        out->write(bytes, static_cast<std::streamsize>(1 + kFollowing[width]));
    }
    return size;
}

bool MidiMapping::Deserialize(zik::FileCursor &reader)
{
    m_Directives.clear();
    bool complete = true;
    while (reader.HasBytes(1))
    {
        const uint8_t first = reader.ReadUint8();
        const size_t following = kFollowing[first >> 6];
        // Tested for the whole record before any of it is read, so a cut-off record never becomes
        // a half-filled directive.
        if (!reader.HasBytes(following))
        {
            complete = false;
            break;
        }
        // A record with any of these bits set is skipped by its full length, which keeps the
        // reader at the start of the next one. It does not make the result false.
        if (first & kRecUnknownKinds)
        {
            reader.Advance(following);
            continue;
        }
        const uint16_t word = reader.ReadUint16LE();
        MidiMappingDirective d;
        d.pluginSlot = reader.ReadUint8();
        const size_t paramBytes = following - 3;
        uint32_t parameter = 0;
        for (size_t i = 0; i < paramBytes; i++)
        {
            const uint8_t byte = reader.ReadUint8();
            // Width code 3 brings 8 parameter bytes. All are consumed to stay aligned, but the
            // upper four are dropped, because shifting a 32-bit value by 32 or more is undefined.
            if (i < 4)
                parameter |= static_cast<uint32_t>(byte) << (8 * i);
        }
        d.parameter = parameter;
        d.flags = 0;
        if (first & kRecActive)
            d.flags |= MidiMappingDirective::Active;
        if (first & kRecCapture)
            d.flags |= MidiMappingDirective::Capture;
        if (first & kRecPatternRecord)
            d.flags |= MidiMappingDirective::Record;
        const bool anyChannel = (word & 1) != 0;
        if (anyChannel)
            d.flags |= MidiMappingDirective::AnyChannel;
        d.controller = static_cast<uint8_t>(word >> 9);
        // With any channel set, the stored channel is replaced by 0, so such directives do not
        // differ in operator== by a channel that has no effect.
        d.SetEvent(static_cast<uint8_t>((word >> 5) & 0x0F), anyChannel ? 0 : static_cast<uint8_t>((word >> 1) & 0x0F));
        m_Directives.push_back(d);
    }
    // One stable sort of the whole list orders it as adding the records one by one would, without a sort each.
    Sort();
    return complete;
}

bool MidiMapping::ApplyMidiMessage(uint32_t message, uint8_t &pluginSlot, uint32_t &parameter, uint16_t &value)
{
    // For the message 0x4007B2 this gives event 0xB, channel 2, controller 7 and value 0x40.
    const uint8_t event = (message >> 4) & 0x0F;
    const uint8_t channel = message & 0x0F;
    const uint8_t data1 = (message >> 8) & 0xFF;
    const uint8_t data2 = (message >> 16) & 0xFF;
    for (const MidiMappingDirective &d : m_Directives)
    {
        if (!(d.flags & MidiMappingDirective::Active) || d.Event() != event)
            continue;
        // Only controller messages are matched on their first data byte. For polyphonic aftertouch
        // that byte is the key and is not compared, so a directive reacts to every key.
        const bool controller = event == MidiMappingDirective::kController;
        // A coarse controller below 32 also listens to its fine partner 32 above it.
        if (controller && data1 != d.controller && !(d.controller < 32 && data1 == d.controller + 32))
            continue;
        if (!(d.flags & MidiMappingDirective::AnyChannel) && d.Channel() != channel)
            continue;

        // Channel aftertouch has a single data byte, which holds the pressure; the other two
        // events carry their value in the second.
        const uint8_t value7 = event == MidiMappingDirective::kChannelAftertouch ? data1 & 0x7F : data2 & 0x7F;
        // The 7-bit value fills the upper half of a 14-bit one: 0x40 becomes 8192, and 127 alone
        // reaches 16256.
        uint16_t value14 = static_cast<uint16_t>(value7 << 7);
        if (controller)
        {
            // Coarse then fine form one 14-bit value.
            if (m_LastController < 32 && data1 == m_LastController + 32)
                value14 = static_cast<uint16_t>(m_LastValue | value7);
            // Remembered across calls because coarse and fine arrive as separate messages.
            // Controller 7 with 0x40 stores 8192; if controller 39 with 5 follows, the combined
            // value is 8192 | 5 = 8197.
            m_LastController = data1;
            m_LastValue = value14;
        }
        // Done before the plug-in is looked up, so recording does not depend on one being loaded.
        // When several recording directives match, the last one reached sets the out values.
        if (d.flags & MidiMappingDirective::Record)
        {
            pluginSlot = d.pluginSlot;
            parameter = d.parameter;
            value = value14;
        }
        if (d.pluginSlot >= 1 && d.pluginSlot <= kMaxMixPlugins)
        {
            IMixPlugin *plugin = m_Song.m_MixPlugins[d.pluginSlot - 1].instance;
            // An empty slot ends this directive before its capture test, so the message goes on to
            // the directives behind it.
            if (plugin == nullptr)
                continue;
            // 16383 is the largest 14-bit value, so the parameter lands in 0..1; 8192 gives just
            // over 0.5.
            plugin->SetParameter(d.parameter, static_cast<float>(value14) / 16383.0f);
            if (m_OnModified)
                m_OnModified();
        }
        if (d.flags & MidiMappingDirective::Capture)
            return true;
    }
    // Also reached when directives changed parameters but none captured, so false does not mean
    // that nothing matched.
    return false;
}
