#pragma once

// MIDI mapping: directives that let incoming controller and aftertouch messages set plug-in parameters
// directly, checked in order by the MIDI input handling of the document and the pattern view.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <vector>

class CSoundFile;
namespace zik
{
class FileCursor;
}

struct MidiMappingDirective
{
    enum Flags : uint8_t
    {
        Active = 0x1,     // The MIDI mapping is enabled and can be processed.
        Capture = 0x2,    // The event is not passed to any further MIDI mappings or recording facilities.
        Record = 0x4,     // Parameter changes are recorded into patterns as Parameter Control events.
        AnyChannel = 0x8, // any MIDI channel matches
    };
    // MIDI event types a directive can listen to (high nibble of eventAndChannel).
    static constexpr uint8_t kPolyAftertouch = 0xA, kController = 0xB, kChannelAftertouch = 0xD;

    uint32_t parameter = 0;
    uint8_t pluginSlot = 0; // 1..250; 0 = none
    uint8_t controller = 0;
    uint8_t eventAndChannel = kController << 4;
    uint8_t flags = Active;

    uint8_t Event() const { return eventAndChannel >> 4; }
    uint8_t Channel() const { return eventAndChannel & 0x0F; }
    void SetEvent(uint8_t event, uint8_t channel)
    {
        eventAndChannel = static_cast<uint8_t>(((event & 0x0F) << 4) | (channel & 0x0F));
    }
    bool operator==(const MidiMappingDirective &) const = default;
};

class MidiMapping
{
public:
    explicit MidiMapping(CSoundFile &song) : m_Song(song) {}
    MidiMapping(const MidiMapping &) = delete;
    MidiMapping &operator=(const MidiMapping &) = delete;

    // A short message: status in bits 0-7, first data byte in bits 8-15, second in bits 16-23. True when a
    // directive captured it; then the caller passes it nowhere else. The out values are set by recording
    // directives only.
    bool ApplyMidiMessage(uint32_t message, uint8_t &pluginSlot, uint32_t &parameter, uint16_t &value);

    // The list stays stably sorted by controller: directives on one controller keep the order in which they are
    // processed. Both return the index of the first directive equal to the one given.
    void Sort();
    size_t AddDirective(const MidiMappingDirective &directive);
    size_t SetDirective(size_t index, const MidiMappingDirective &directive);
    void RemoveDirective(size_t index);
    size_t Count() const { return m_Directives.size(); }

    // The stored form, one record of 5, 6 or 8 bytes per directive (flag byte first, the parameter in the fewest
    // bytes that hold it). Without a stream only the size is computed.
    size_t Serialize(std::ostream *out) const;
    // Replaces the list with the records read. False when the last record is cut off; the ones before it stay.
    bool Deserialize(zik::FileCursor &reader);

    std::vector<MidiMappingDirective> m_Directives;
    // Called when a directive changed a plug-in parameter; the owning document marks itself modified.
    std::function<void()> m_OnModified;

private:
    CSoundFile &m_Song;
    uint16_t m_LastValue = 0;
    uint8_t m_LastController = 0;
};
