/*
 * Turns the mix plug-in slots and the channels' plug-in assignments into tagged chunks and reads
 * them back. SaveMixPlugins goes through the used slots and either writes or merely measures them,
 * so its size arithmetic has to match what WriteSlotChunk puts out. LoadTrailingChunks walks the
 * list in the other direction, handing each slot's chunk to ReadMixPluginChunk and stopping in
 * front of data that is not its own. A flag kept per thread decides whether running plug-ins are
 * asked for their current state before a save.
 */
#include "soundlib/formats/PluginChunks.h"

#include "common/BinaryIO.h"
#include "common/FileCursor.h"
#include "soundlib/Sndfile.h"
#include "soundlib/plugins/PluginSlot.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <ostream>

namespace
{

// The 24 bytes are the state length (4), the settings length (4) and the settings themselves (16),
// which makes 152 with the 128-byte record.
constexpr uint32_t kSlotBodySize = kMixPluginInfoSize + 24; // record, state length, settings area
// Two entries, each a four-letter tag and a four-byte value. A new entry in WriteSlotChunk must be
// counted here, since both the chunk length and the saved total build on it.
constexpr uint32_t kSettingsAreaSize = 16;

void PutU32At(MixPluginInfoRecord &record, size_t offset, uint32_t value)
{
    for (size_t i = 0; i < 4; i++)
        record[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetU32At(const MixPluginInfoRecord &record, size_t offset)
{
    uint32_t value = 0;
    // Goes from the highest byte down to the lowest; testing before decrementing lets the unsigned
    // index stop after 0 without wrapping into the loop.
    for (size_t i = 4; i-- > 0;)
        value = (value << 8) | record[offset + i];
    return value;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// "FX07" for slot 7, "F123" for slot 123.
std::array<char, 4> SlotChunkId(uint32_t slot)
{
    if (slot < 100)
        return {'F', 'X', static_cast<char>('0' + slot / 10), static_cast<char>('0' + slot % 10)};
    return {'F', static_cast<char>('0' + slot / 100), static_cast<char>('0' + slot / 10 % 10),
            static_cast<char>('0' + slot % 10)};
}

// The slot a chunk id names, or -1 when it names none.
int SlotFromChunkId(const std::array<char, 4> &id)
{
    if (id[0] != 'F' || !(id[1] == 'X' || IsDigit(id[1])) || !IsDigit(id[2]) || !IsDigit(id[3]))
        return -1;
    // A digit in second place adds hundreds, so "F123" gives 23 + 100 = 123. "F012" is accepted as
    // well and names the same slot as "FX12".
    return (id[2] - '0') * 10 + (id[3] - '0') + (IsDigit(id[1]) ? (id[1] - '0') * 100 : 0);
}

// The array type admits only four-character literals, and their terminating NUL is not compared.
bool IdIs(const std::array<char, 4> &id, const char (&text)[5])
{
    return std::memcmp(id.data(), text, 4) == 0;
}

bool EndsTrailingChunks(const std::array<char, 4> &id)
{
    return IdIs(id, "IMPI") || IdIs(id, "IMPS") || IdIs(id, "XKIZ") || IdIs(id, "SKIZ");
}

// The length field leaves out the 8 bytes of id and length: 10 bytes of state give a length of 162
// and 170 bytes in the stream. The caller must pass a stateSize no larger than the stored state,
// as that many bytes are read from it.
void WriteSlotChunk(std::ostream &out, uint32_t slotIndex, const MixPluginSlot &slot, uint32_t stateSize)
{
    using zik::BinaryIO::PutLE;
    const std::array<char, 4> id = SlotChunkId(slotIndex);
    out.write(id.data(), 4);
    PutLE(out, kSlotBodySize + stateSize);
    const MixPluginInfoRecord record = EncodeMixPluginInfo(slot.info);
    out.write(reinterpret_cast<const char *>(record.data()), kMixPluginInfoSize);
    PutLE(out, stateSize);
    out.write(reinterpret_cast<const char *>(slot.state.data()), stateSize);
    PutLE(out, kSettingsAreaSize);
    out.write("DWRT", 4);
    PutLE(out, std::bit_cast<uint32_t>(slot.dryWetRatio.load()));
    out.write("PROG", 4);
    PutLE(out, slot.defaultProgram);
}

// A ratio outside 0..1 (or not a number) would poison the plug-in's mix.
float SaneDryWet(float ratio)
{
    // NaN needs its own test because every comparison with it is false, so clamp would hand it
    // back unchanged.
    return std::isnan(ratio) ? 0.0f : std::clamp(ratio, 0.0f, 1.0f);
}

// The two known tags are followed directly by their value, while any other tag is taken to carry a
// length that says how much to skip. New entries therefore need a length field if older readers
// are to pass over them. A known tag cut off before its value leaves the slot's setting alone.
void ReadSettingsArea(zik::FileCursor area, MixPluginSlot &slot)
{
    while (area.HasBytes(5))
    {
        std::array<char, 4> id{};
        area.ReadBytes(id.data(), 4);
        if (IdIs(id, "DWRT"))
        {
            if (area.HasBytes(4))
                slot.dryWetRatio = SaneDryWet(area.ReadFloatLE());
        }
        else if (IdIs(id, "PROG"))
        {
            if (area.HasBytes(4))
                slot.defaultProgram = area.ReadInt32LE();
        }
        else
        {
            area.Advance(area.ReadUint32LE());
        }
    }
}

} // namespace

// Every offset here has its counterpart in DecodeMixPluginInfo, and the two must change together.
// The record starts out zeroed.
MixPluginInfoRecord EncodeMixPluginInfo(const MixPluginInfo &info)
{
    MixPluginInfoRecord record{};
    PutU32At(record, 0, info.pluginId1);
    PutU32At(record, 4, info.pluginId2);
    record[8] = info.routingFlags;
    record[9] = info.mixMode;
    record[10] = info.gain;
    record[11] = info.reservedByte;
    PutU32At(record, 12, info.outputRouting);
    std::copy(info.reserved.begin(), info.reserved.end(), record.begin() + 16);
    std::memcpy(record.data() + 32, info.name, sizeof(info.name));
    std::memcpy(record.data() + 64, info.libraryName, sizeof(info.libraryName));
    return record;
}

// Copies the names as they stand, without making sure that they end in a NUL; ReadMixPluginChunk
// sees to that beforehand.
MixPluginInfo DecodeMixPluginInfo(const MixPluginInfoRecord &record)
{
    MixPluginInfo info;
    info.pluginId1 = GetU32At(record, 0);
    info.pluginId2 = GetU32At(record, 4);
    info.routingFlags = record[8];
    info.mixMode = record[9];
    info.gain = record[10];
    info.reservedByte = record[11];
    info.outputRouting = GetU32At(record, 12);
    std::copy(record.begin() + 16, record.begin() + 32, info.reserved.begin());
    std::memcpy(info.name, record.data() + 32, sizeof(info.name));
    std::memcpy(info.libraryName, record.data() + 64, sizeof(info.libraryName));
    return info;
}

void ReadMixPluginChunk(zik::FileCursor &chunk, MixPluginSlot &slot)
{
    MixPluginInfoRecord record{};
    chunk.ReadBytes(record.data(), record.size());
    record[63] = 0;
    record[127] = 0;
    slot.info = DecodeMixPluginInfo(record);
    slot.editorX = slot.editorY = int32_t(0x80000000);

    const uint32_t stateSize = chunk.ReadUint32LE();
    // A state longer than the rest of the chunk is not taken in part: the slot keeps the info just
    // read, but its state, dry/wet ratio and default program stay as they were.
    if (!chunk.HasBytes(stateSize))
        return;
    const auto state = chunk.ReadDataView(stateSize);
    slot.state.assign(state.bytes(), state.bytes() + state.size());
    const uint32_t settingsSize = chunk.ReadUint32LE();
    ReadSettingsArea(chunk.ReadChunk(settingsSize), slot);
}

namespace
{
thread_local bool t_StoredPluginStates = false;
}

// Remembers the previous value so that scopes can nest: when an inner one ends, the flag stays on
// for the outer one. They must end in reverse order and on the thread that created them.
ScopedStoredPluginStates::ScopedStoredPluginStates() : m_Outer(t_StoredPluginStates)
{
    t_StoredPluginStates = true;
}

ScopedStoredPluginStates::~ScopedStoredPluginStates()
{
    t_StoredPluginStates = m_Outer;
}

bool ScopedStoredPluginStates::Active()
{
    return t_StoredPluginStates;
}

// With a null stream nothing is written and only the size is returned. Measuring first and writing
// later gives the same number only if no state changes in between.
uint32_t CSoundFile::SaveMixPlugins(std::ostream *out, bool refresh)
{
    refresh = refresh && !ScopedStoredPluginStates::Active();
    uint64_t total = 0;
    for (uint32_t i = 0; i < kMaxMixPlugins; i++)
    {
        MixPluginSlot &slot = m_MixPlugins[i];
        if (!slot.IsUsed())
            continue;
        // Has to come before the size is taken, since it may change the stored state.
        if (refresh && slot.instance != nullptr)
            slot.instance->SaveAllParameters();
        // Capped so that the chunk's length field, body included, still fits in 32 bits.
        const auto stateSize =
            static_cast<uint32_t>(std::min<size_t>(slot.state.size(), uint32_t(0xFFFFFFFF) - kSlotBodySize));
        if (out != nullptr)
            WriteSlotChunk(*out, i, slot, stateSize);
        total += 8 + kSlotBodySize + stateSize;
    }

    // One past the last channel with a plug-in. Channels before it are written even when they have
    // none: plug-ins on channels 0 and 3 give four numbers, 16 bytes of data and 24 with the
    // chunk's head.
    CHANNELINDEX withPlugin = 0;
    for (CHANNELINDEX chn = 0; chn < m_NumChannels && chn < kMaxPatternChannels; chn++)
    {
        if (m_ChannelSettings[chn].mixPlugin != 0)
            withPlugin = chn + 1;
    }
    if (withPlugin > 0)
    {
        if (out != nullptr)
        {
            out->write("CHFX", 4);
            zik::BinaryIO::PutLE(*out, uint32_t(4) * withPlugin);
            for (CHANNELINDEX chn = 0; chn < withPlugin; chn++)
                zik::BinaryIO::PutLE(*out, uint32_t(m_ChannelSettings[chn].mixPlugin));
        }
        total += 8 + 4 * withPlugin;
    }
    return static_cast<uint32_t>(std::min<uint64_t>(total, 0xFFFFFFFF));
}

// Returns whether a MODU chunk was among those walked. Chunks with unknown ids are skipped by
// their length.
bool CSoundFile::LoadTrailingChunks(zik::FileCursor &file)
{
    bool sawModu = false;
    while (file.HasBytes(9))
    {
        std::array<char, 4> id{};
        file.ReadBytes(id.data(), 4);
        const uint32_t length = file.ReadUint32LE();
        if (EndsTrailingChunks(id) || !file.HasBytes(length))
        {
            // A chunk of ours that promises more than the data holds was cut off; other bytes simply end the list.
            if (!EndsTrailingChunks(id) && (IdIs(id, "CHFX") || IdIs(id, "MODU") || SlotFromChunkId(id) >= 0))
                zik::FileCursor::NoteShortRead();
            // Steps back over id and length so that the caller finds the chunk that ended the walk
            // from its first byte.
            file.Seek(file.Tell() - 8);
            break;
        }
        // The file cursor is already past the chunk at this point, so a handler that reads only
        // part of it cannot throw the walk out of step.
        zik::FileCursor chunk = file.ReadChunk(length);
        if (IdIs(id, "CHFX"))
        {
            for (ChannelSettings &settings : m_ChannelSettings)
            {
                // A number beyond the last slot names no plug-in (and must not wrap onto one).
                const uint32_t plugin = chunk.ReadUint32LE();
                settings.mixPlugin = static_cast<uint8_t>(plugin <= kMaxMixPlugins ? plugin : 0);
            }
        }
        else if (IdIs(id, "MODU"))
        {
            sawModu = true;
            m_LastSavedWithVersion = 0;
        }
        else if (const int slot = SlotFromChunkId(id); slot >= 0 && slot < kMaxMixPlugins)
        {
            // When two chunks name the same slot, the later one's info replaces the earlier one's.
            ReadMixPluginChunk(chunk, m_MixPlugins[slot]);
        }
    }
    return sawModu;
}
