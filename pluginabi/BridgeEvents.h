#pragma once

// MIDI events between host and bridge: serialised in the layout of the side that receives them (its pointer
// size), and rebuilt there into a VstEvents block over an aligned copy. The reader trusts nothing: counts, sizes
// and SysEx lengths must fit the bytes it was given.

#include "pluginabi/VstDefinitions.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace BridgeEvents
{

inline constexpr uint32_t kMidiRecordSize = 32;
inline constexpr uint32_t kMaxEvents = 1u << 16;

inline uint32_t SysexHeaderSize(uint32_t pointerSize)
{
    return 20 + (pointerSize - 4) + 3 * pointerSize;
}

inline void Append(std::vector<uint8_t> &out, const void *data, std::size_t size)
{
    const auto *bytes = static_cast<const uint8_t *>(data);
    out.insert(out.end(), bytes, bytes + size);
}

inline void AppendWord(std::vector<uint8_t> &out, int32_t value)
{
    Append(out, &value, 4);
}

// The events of a local block for a receiver with this pointer size (4 or 8): count, then the records.
inline std::vector<uint8_t> Serialize(const Vst::VstEvents *events, uint32_t pointerSize)
{
    std::vector<uint8_t> out;
    const int32_t count = events != nullptr && events->numEvents > 0 ? events->numEvents : 0;
    AppendWord(out, 0);
    uint32_t written = 0;
    for (int32_t i = 0; i < count && written < kMaxEvents; i++)
    {
        const Vst::VstEvent *e = Vst::EventList(*events)[i];
        if (e == nullptr)
            continue;
        if (e->type == Vst::kVstMidiType)
        {
            Vst::VstMidiEvent m;
            std::memcpy(&m, e, sizeof(m));
            m.byteSize = kMidiRecordSize;
            Append(out, &m, sizeof(m));
        }
        else if (e->type == Vst::kVstSysExType)
        {
            const auto *s = reinterpret_cast<const Vst::VstMidiSysexEvent *>(e);
            const int32_t dump = s->dumpBytes > 0 && s->sysexDump != nullptr ? s->dumpBytes : 0;
            AppendWord(out, e->type);
            AppendWord(out, static_cast<int32_t>(16 + 4 * pointerSize));
            AppendWord(out, e->deltaFrames);
            AppendWord(out, e->flags);
            AppendWord(out, dump);
            out.resize(out.size() + (pointerSize - 4) + 3 * pointerSize, 0);
            Append(out, s->sysexDump, static_cast<std::size_t>(dump));
        }
        else
        {
            const int32_t size = e->byteSize;
            if (size < 16 || size > (1 << 20))
                continue;
            Append(out, e, static_cast<std::size_t>(size));
        }
        written++;
    }
    std::memcpy(out.data(), &written, 4);
    return out;
}

// A block rebuilt from serialised events in this process's own layout.
class EventBlock
{
public:
    // False for data that does not hold what it claims.
    bool Parse(const uint8_t *data, std::size_t size)
    {
        m_Storage.clear();
        m_Offsets.clear();
        if (size < 4)
            return false;
        uint32_t count = 0;
        std::memcpy(&count, data, 4);
        if (count > kMaxEvents || count > (size - 4) / 16)
            return false;
        constexpr uint32_t P = sizeof(void *);
        std::vector<uint8_t> records;
        std::vector<std::size_t> sysexAt; // record offsets whose sysexDump must point behind them
        std::size_t pos = 4;
        for (uint32_t i = 0; i < count; i++)
        {
            if (size - pos < 16)
                return false;
            int32_t type = 0, byteSize = 0;
            std::memcpy(&type, data + pos, 4);
            std::memcpy(&byteSize, data + pos + 4, 4);
            std::size_t length = 0, extra = 0;
            if (type == Vst::kVstMidiType)
            {
                length = kMidiRecordSize;
            }
            else if (type == Vst::kVstSysExType)
            {
                length = SysexHeaderSize(P);
                if (size - pos < length)
                    return false;
                int32_t dump = 0;
                std::memcpy(&dump, data + pos + 16, 4);
                if (dump < 0 || static_cast<std::size_t>(dump) > size - pos - length)
                    return false;
                extra = static_cast<std::size_t>(dump);
            }
            else
            {
                if (byteSize < 16)
                    return false;
                length = static_cast<std::size_t>(byteSize);
            }
            if (size - pos < length + extra)
                return false;
            const std::size_t at = (records.size() + 7) & ~std::size_t(7);
            records.resize(at + ((length + extra + 7) & ~std::size_t(7)), 0);
            std::memcpy(records.data() + at, data + pos, length + extra);
            // The peer may write the shared bytes while they are read, and its sizes are claims: the copy keeps the
            // kind and the sizes that were checked, for every kind (a MIDI record is always 32 bytes, whatever it
            // said).
            std::memcpy(records.data() + at, &type, 4);
            const int32_t checked = static_cast<int32_t>(length);
            std::memcpy(records.data() + at + 4, &checked, 4);
            if (type == Vst::kVstSysExType)
            {
                const int32_t dump = static_cast<int32_t>(extra);
                std::memcpy(records.data() + at + 16, &dump, 4);
                sysexAt.push_back(at);
            }
            m_Offsets.push_back(at);
            pos += length + extra;
        }
        // Header: count, reserved, one pointer per event; then the records, 8-aligned.
        const std::size_t header = (2 * sizeof(intptr_t) + count * sizeof(void *) + 7) & ~std::size_t(7);
        m_Storage.assign((header + records.size()) / 8 + 1, 0);
        auto *base = reinterpret_cast<uint8_t *>(m_Storage.data());
        if (!records.empty())
            std::memcpy(base + header, records.data(), records.size());
        auto *block = reinterpret_cast<Vst::VstEvents *>(base);
        block->numEvents = static_cast<int32_t>(count);
        block->reserved = 0;
        auto **pointers = reinterpret_cast<Vst::VstEvent **>(base + 2 * sizeof(intptr_t));
        for (uint32_t i = 0; i < count; i++)
            pointers[i] = reinterpret_cast<Vst::VstEvent *>(base + header + m_Offsets[i]);
        for (const std::size_t at : sysexAt)
        {
            auto *s = reinterpret_cast<Vst::VstMidiSysexEvent *>(base + header + at);
            s->byteSize = static_cast<int32_t>(16 + 4 * P);
            s->resvd1 = 0;
            s->resvd2 = 0;
            s->sysexDump = reinterpret_cast<char *>(base + header + at + SysexHeaderSize(P));
        }
        return true;
    }

    Vst::VstEvents *Events() { return m_Storage.empty() ? nullptr : reinterpret_cast<Vst::VstEvents *>(m_Storage.data()); }
    int32_t Count() const { return static_cast<int32_t>(m_Offsets.size()); }

private:
    std::vector<uint64_t> m_Storage;
    std::vector<std::size_t> m_Offsets;
};

} // namespace BridgeEvents
