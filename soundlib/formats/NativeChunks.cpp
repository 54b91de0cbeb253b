/*
 * Writes and reads the block of keyed entries that closes a native song. WriteNativeChunks decides
 * which entries the song needs, hands each to its own writer and ends with the position where the
 * block began. ReadNativeChunks takes the same keys back, with a separate path for old files that
 * reads just the tuning collection and the instrument map. The collection has to be loaded before
 * the map, because the map names tunings and ResolveTuning looks in the song first. Tunings
 * fetched from elsewhere become the song's own, which marks the document as changed.
 */
#include "soundlib/formats/NativeChunks.h"

#include "common/BinaryIO.h"
#include "common/FileCursor.h"
#include "common/Serializer.h"
#include "soundlib/model/ExtensionStreams.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/Sndfile.h"
#include "soundlib/model/Tuning.h"
#include "soundlib/model/TuningCollection.h"

#include <algorithm>
#include <istream>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <vector>

namespace
{

// Not owned. While it is null, ResolveTuning goes straight from the song's collection to the
// built-in names.
const TuningCollection *g_LocalTunings = nullptr;

// Map indices larger than this make the map too big to be one.
constexpr uint32_t kMaxMapEntries = 500;

// At most 255 bytes of UTF-8, never cutting a character in two.
std::string MapName(const Tuning *tuning)
{
    if (tuning == nullptr)
        return kNoTuningName;
    std::string name = zik::EncodeUTF8(tuning->GetName());
    if (name.size() > 255)
    {
        // The byte at the cut tells whether a character would be split, since UTF-8 continuation
        // bytes start with the bits 10. When a three-byte character occupies bytes 254 to 256, the
        // cut moves back from 255 to 254 and the whole character goes.
        size_t end = 255;
        while (end > 0 && (static_cast<uint8_t>(name[end]) & 0xC0) == 0x80)
            end--;
        name.resize(end);
    }
    return name;
}

bool SongUsesTunings(const CSoundFile &song)
{
    for (INSTRUMENTINDEX i = 1; i <= song.GetNumInstruments() && i < kMaxInstruments; i++)
    {
        if (song.m_Instruments[i] != nullptr && song.m_Instruments[i]->m_Tuning != nullptr)
            return true;
    }
    return false;
}

// True at the first pattern with its own signature or the first PC note, the two things that make
// WriteNativeChunks add the "zikPc" entry. A song with neither has every cell of its valid
// patterns visited.
bool PatternsNeedExtras(const CSoundFile &song)
{
    for (const Pattern &pattern : song.m_Patterns)
    {
        if (!pattern.IsValid())
            continue;
        if (pattern.HasOwnSignature())
            return true;
        for (uint32_t row = 0; row < pattern.GetNumRows(); row++)
        {
            for (CHANNELINDEX chn = 0; chn < pattern.GetNumChannels(); chn++)
            {
                if (pattern.GetCell(row, chn).IsPcNote())
                    return true;
            }
        }
    }
    return false;
}

bool ReadU8OrU32(std::istream &in, uint32_t &value, bool wide)
{
    if (wide)
        return zik::BinaryIO::GetLE(in, value);
    uint8_t narrow = 0;
    if (!zik::BinaryIO::GetLE(in, narrow))
        return false;
    value = narrow;
    return true;
}

// Finds or makes the tuning a map name stands for; null when there is none. Reports what it does.
Tuning *ResolveTuning(CSoundFile &song, const zik::ustring &name, std::set<zik::ustring> &reported, bool &modified)
{
    // The song must already have a collection, as the pointer is not checked here.
    TuningCollection &tunings = *song.m_TuneSpecificTunings;
    if (Tuning *own = tunings.FindByName(name))
        return own;
    // From here on the song differs from its file: either a tuning is added or the instrument
    // loses the one it named. The flag is therefore set even when nothing is found.
    modified = true;
    if (const TuningCollection *local = GetLocalTuningCollection(); local != nullptr)
    {
        if (const Tuning *found = local->FindByName(name))
        {
            // The song gets its own copy, because the local collection is const and belongs to the
            // application. When AddTuning returns null, the instrument ends up without a tuning.
            Tuning *copy = tunings.AddTuning(std::make_unique<Tuning>(*found));
            song.LogMessage(LogLevel::Information,
                            copy != nullptr
                                ? u"Local tunings are deprecated and no longer supported. Tuning '" + name +
                                      u"' found in Local tunings has been copied to Tune-specific tunings and will "
                                      u"be saved in the module file."
                                : u"Copying Local tuning '" + name + u"' to Tune-specific tunings failed.");
            return copy;
        }
    }
    // The tuning is created under the very name the file used, so that a later instrument with
    // that name can be matched by the first lookup.
    if (name == u"12TET [[fs15 1.17.02.49]]" || name == u"12TET")
    {
        Tuning *made = tunings.AddTuning(Tuning::Create12TET(name));
        song.LogMessage(LogLevel::Information,
                        made != nullptr ? u"Built-in tunings will no longer be used. Tuning '" + name +
                                              u"' has been copied to Tune-specific tunings and will be saved in the "
                                              u"module file."
                                        : u"Copying Built-in tuning '" + name + u"' to Tune-specific tunings failed.");
        return made;
    }
    if (reported.insert(name).second)
        song.LogMessage(LogLevel::Information, u"Tuning '" + name + u"' used by the module was not found.");
    return nullptr;
}

} // namespace

void SetLocalTuningCollection(const TuningCollection *collection)
{
    g_LocalTunings = collection;
}

const TuningCollection *GetLocalTuningCollection()
{
    return g_LocalTunings;
}

// Numbers the distinct tunings in the order the instruments first use them. Instruments with
// tunings A, none and A give two names, A as 0 and the no-tuning name as 1, followed by the
// indices 0, 1, 0. Tunings are told apart by pointer, not by name.
void WriteInstrumentTuningMap(std::ostream &out, const CSoundFile &song)
{
    const INSTRUMENTINDEX count = std::min<INSTRUMENTINDEX>(song.GetNumInstruments(), kMaxInstruments - 1);
    std::vector<const Tuning *> order;
    std::vector<uint16_t> indices;
    for (INSTRUMENTINDEX i = 1; i <= count; i++)
    {
        // An empty slot still gets an index, that of the no-tuning name, because the reader takes
        // one index per slot.
        const Tuning *tuning = song.m_Instruments[i] != nullptr ? song.m_Instruments[i]->m_Tuning : nullptr;
        auto found = std::find(order.begin(), order.end(), tuning);
        if (found == order.end())
            found = order.insert(order.end(), tuning);
        indices.push_back(static_cast<uint16_t>(found - order.begin()));
    }
    zik::BinaryIO::PutLE(out, static_cast<uint16_t>(order.size()));
    for (size_t index = 0; index < order.size(); index++)
    {
        const std::string name = MapName(order[index]);
        zik::BinaryIO::PutLE(out, static_cast<uint8_t>(name.size()));
        out.write(name.data(), static_cast<std::streamsize>(name.size()));
        zik::BinaryIO::PutLE(out, static_cast<uint16_t>(index));
    }
    for (uint16_t index : indices)
        zik::BinaryIO::PutLE(out, index);
}

// Takes the names by index first, then one index per instrument slot. Short input is not reported
// to the caller: an instrument whose index is absent or unknown is left without a tuning.
void ReadInstrumentTuningMap(std::istream &in, CSoundFile &song, zik::Charset charset, bool oldCountForm)
{
    uint32_t entries = 0;
    if (oldCountForm)
        zik::BinaryIO::GetLE(in, entries);
    else if (uint16_t narrow = 0; zik::BinaryIO::GetLE(in, narrow))
        entries = narrow;

    std::map<uint16_t, zik::ustring> names;
    // A count over the limit leaves the names empty, so no index can match and the instruments all
    // lose their tunings.
    if (entries <= kMaxMapEntries)
    {
        for (uint32_t i = 0; i < entries; i++)
        {
            uint32_t length = 0;
            if (!ReadU8OrU32(in, length, oldCountForm))
                break;
            const std::string name = ReadEntryBytes(in, length);
            uint16_t index = 0;
            // A name that came back shorter than its declared length ends the list before it can
            // be stored.
            if (name.size() < length || !zik::BinaryIO::GetLE(in, index))
                break;
            names[index] = zik::ToWide(charset, name);
        }
    }

    std::set<zik::ustring> reported;
    bool modified = false;
    const zik::ustring noTuning = zik::ToWide(zik::Charset::UTF8, kNoTuningName);
    for (INSTRUMENTINDEX i = 1; i <= song.GetNumInstruments() && i < kMaxInstruments; i++)
    {
        uint16_t index = 0xFFFF;
        // The index is read before the slot is checked, so that an empty slot uses up its two
        // bytes and the instruments after it stay in step.
        const bool haveIndex = zik::BinaryIO::GetLE(in, index);
        Instrument *instrument = song.m_Instruments[i];
        if (instrument == nullptr)
            continue;
        const auto found = haveIndex ? names.find(index) : names.end();
        if (found == names.end() || found->second == noTuning)
            instrument->m_Tuning = nullptr;
        else
            instrument->m_Tuning = ResolveTuning(song, found->second, reported, modified);
    }
    if (modified && song.m_Document != nullptr)
        song.m_Document->SetModified();
}

void CSoundFile::WriteNativeChunks(std::ostream &out) const
{
    const uint64_t start = zik::BinaryIO::WritePos(out);
    const bool usesTunings = SongUsesTunings(*this);
    const bool hasTunings = m_TuneSpecificTunings != nullptr && m_TuneSpecificTunings->GetNumTunings() > 0;

    zik::Serializer ser(out);
    ser.BeginWrite("zikm", kExtensionStreamVersion);
    // Tells the reader that tuning names are UTF-8; without it ReadNativeChunks decodes them in
    // the locale's charset. It concerns only the entries "0" and "1", so it is left out when
    // neither is written.
    if (hasTunings || usesTunings)
        ser.WriteItem(uint8_t(1), "UTF8Tuning");
    if (hasTunings)
        ser.WriteItemWith(*m_TuneSpecificTunings, "0",
                          [](std::ostream &stream, const TuningCollection &tunings)
                          { tunings.Serialize(stream, kSongTuningsName); });
    if (usesTunings)
        ser.WriteItemWith(*this, "1",
                          [](std::ostream &stream, const CSoundFile &song) { WriteInstrumentTuningMap(stream, song); });
    if (m_Sequences().NeedsWideOrders())
        ser.WriteItemWith(m_Sequences(), "2",
                          [](std::ostream &stream, const Sequence &order) { order.WriteWideOrders(stream); });
    if (PatternsNeedExtras(*this))
        ser.WriteItemWith(m_Patterns, "zikPc",
                          [](std::ostream &stream, const PatternList &patterns) { patterns.WriteExtension(stream); });
    ser.WriteItemWith(m_Sequences, "zikSeqC",
                      [](std::ostream &stream, const SequenceSet &sequences) { sequences.WriteExtension(stream); });
    ser.FinishWrite();
    if (ser.HasFailed())
        LogMessage(LogLevel::Error, u"Error occurred in writing ZIKM extensions.");
    // The position is stored in 32 bits; a larger one becomes 0xFFFFFFFF instead of wrapping round
    // to a small, plausible offset.
    zik::BinaryIO::PutLE(out, static_cast<uint32_t>(std::min<uint64_t>(start, 0xFFFFFFFF)));
}

namespace
{

// The collection and the map follow each other in one stream without keys, so the map can be found
// only after the collection was read successfully. Versions below 0x88C have 32-bit counts and
// name lengths in the map.
void ReadOldTuningLayout(CSoundFile &song, std::istream &in, uint16_t cwtv)
{
    zik::ustring name;
    if (song.m_TuneSpecificTunings->Deserialize(in, name, zik::Charset::Locale) == 1)
        ReadInstrumentTuningMap(in, song, zik::Charset::Locale, cwtv < 0x88C);
    else
        song.LogMessage(LogLevel::Error, u"Loading tune specific tunings failed.");
}

// The reader for one entry gets the entry's own bytes, so that it can never run into the next one.
template <typename Read>
void ReadEntry(zik::Deserializer &ser, CSoundFile &song, std::string_view id, Read read)
{
    ser.ReadItem(song, id,
                 [&read](std::istream &stream, CSoundFile &target, size_t size)
                 {
                     std::istringstream entry(ReadEntryBytes(stream, size));
                     read(entry, target);
                 });
}

} // namespace

void CSoundFile::ReadNativeChunks(zik::FileCursor &file, uint16_t cwtv)
{
    const auto view = file.ReadDataView(file.Remaining());
    std::istringstream in(std::string(reinterpret_cast<const char *>(view.bytes()), view.size()));
    // Version 0x88C still takes the old layout, though with the narrow counts; 0x88D is the first
    // with keyed entries.
    if (cwtv < 0x88D)
    {
        ReadOldTuningLayout(*this, in, cwtv);
        return;
    }

    zik::Deserializer ser(in);
    ser.BeginRead("zikm", kExtensionStreamVersion);
    bool utf8 = false;
    ser.ReadItem(utf8, "UTF8Tuning");
    const zik::Charset charset = utf8 ? zik::Charset::UTF8 : zik::Charset::Locale;
    const zik::Charset textCharset = m_FormatDetails.charset;
    ReadEntry(ser, *this, "0",
              [charset](std::istream &entry, CSoundFile &song)
              {
                  zik::ustring name;
                  song.m_TuneSpecificTunings->Deserialize(entry, name, charset);
              });
    ReadEntry(ser, *this, "1",
              [charset](std::istream &entry, CSoundFile &song)
              { ReadInstrumentTuningMap(entry, song, charset, false); });
    ReadEntry(ser, *this, "2", [](std::istream &entry, CSoundFile &song) { song.m_Sequences().ReadWideOrders(entry); });
    ReadEntry(ser, *this, "zikPc", [](std::istream &entry, CSoundFile &song) { song.m_Patterns.ReadExtension(entry); });
    ReadEntry(ser, *this, "zikSeqC",
              [textCharset](std::istream &entry, CSoundFile &song)
              { song.m_Sequences.ReadExtension(entry, textCharset); });
    // Checked once after all entries; what was read up to then stays in the song.
    if (ser.HasFailed())
        LogMessage(LogLevel::Error, u"Unknown error occurred while deserializing file.");
}
