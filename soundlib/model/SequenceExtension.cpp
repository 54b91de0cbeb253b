// The native files' storage of order lists: the "zikSeqC" stream with one "zikSeq" stream
// per sequence, and entry "2" with 16-bit orders for songs with more than 253 patterns.

#include "common/BinaryIO.h"
#include "common/Charset.h"
#include "common/Format.h"
#include "common/Serializer.h"
#include "soundlib/model/ExtensionStreams.h"
#include "soundlib/model/Sequence.h"
#include "soundlib/Sndfile.h"

#include <sstream>

namespace
{
// The parameter type fixes each stored value at 16 bits, whatever integer the caller passes.
void PutU16(std::ostream &out, uint16_t value)
{
    zik::BinaryIO::PutLE(out, value);
}

bool GetU16(std::istream &in, uint16_t &value)
{
    return zik::BinaryIO::GetLE(in, value);
}

void WriteSequence(std::ostream &out, const Sequence &order)
{
    zik::Serializer ser(out);
    ser.BeginWrite("zikSeq", kExtensionStreamVersion);
    // Tells ReadSequence that the name is UTF-8; with 0 it uses the default charset instead.
    ser.WriteItem(uint8_t(1), "u");
    const std::string name = zik::FromWide(zik::Charset::UTF8, order.GetName());
    ser.WriteItemWith(
        name, "n", [](std::ostream &stream, const std::string &text) { zik::BinaryIO::PutSizedString(stream, text); });
    // Both "l" and "a" use this one count and have to agree, because the reader sizes its list
    // from "l". Trailing stop items are not stored: [0, 1, stop, stop] is written as two orders.
    const ORDERINDEX length = order.GetLengthTailTrimmed();
    ser.WriteItem(length, "l");
    ser.WriteItemWith(order, "a",
                      [length](std::ostream &stream, const Sequence &seq)
                      {
                          for (ORDERINDEX i = 0; i < length; i++)
                              PutU16(stream, seq[i]);
                      });
    if (order.GetRestartPos() != 0)
        ser.WriteItem(order.GetRestartPos(), "r");
    ser.FinishWrite();
}

void ReadSequence(std::istream &in, Sequence &order, zik::Charset defaultCharset)
{
    zik::Deserializer ser(in);
    ser.BeginRead("zikSeq", kExtensionStreamVersion);
    // A stream that cannot be opened leaves the sequence as it was.
    if (ser.HasFailed())
        return;
    uint8_t utf8 = 0;
    ser.ReadItem(utf8, "u");
    std::string name;
    if (ser.ReadItem(name, "n",
                     [](std::istream &stream, std::string &text, size_t)
                     { zik::BinaryIO::GetSizedString(stream, text); }) == 0)
        order.SetName(zik::ToWide(utf8 ? zik::Charset::UTF8 : defaultCharset, name));
    ORDERINDEX length = 0;
    ser.ReadItem(length, "l");
    // Clamped before the lambda captures it, which bounds both the allocation and the loop there.
    length = std::min(length, kMaxOrdersStored);
    ser.ReadItem(order, "a",
                 [length](std::istream &stream, Sequence &seq, size_t size)
                 {
                     std::istringstream entry(ReadEntryBytes(stream, size));
                     // Filled with stop items first, so that an entry that runs short leaves a
                     // usable list: three values for a length of 5 give three orders and two stop
                     // items.
                     seq.assign(length, kOrderStop);
                     for (ORDERINDEX i = 0; i < length; i++)
                     {
                         uint16_t value = 0;
                         if (!GetU16(entry, value))
                             break;
                         seq[i] = value;
                     }
                 });
    ORDERINDEX restart = 0;
    // Read after the orders because it is checked against their number; in a list of four, 3 is
    // accepted and 4 is ignored.
    if (ser.ReadItem(restart, "r") == 0 && restart < order.size())
        order.SetRestartPos(restart);
}
} // namespace

void Sequence::WriteWideOrders(std::ostream &out) const
{
    // Unlike the "zikSeq" stream, this keeps trailing stop items. GetLength stops at 65535, so the
    // count fits its 16 bits.
    const ORDERINDEX count = GetLength();
    PutU16(out, count);
    for (ORDERINDEX i = 0; i < count; i++)
        PutU16(out, (*this)[i]);
}

void Sequence::ReadWideOrders(std::istream &in)
{
    uint16_t count = 0;
    // Without a count the existing orders stay untouched.
    if (!GetU16(in, count))
        return;
    if (count > kMaxOrdersStored)
    {
        m_Song->LogMessage(4,
                           zik::FormatPlaceholders(u"Module has sequence of length %1; it will be truncated to maximum "
                                                   u"supported length, %2.",
                                                   count, kMaxOrdersStored));
        // The values beyond the limit are left unread in the stream: a count of 5000 leaves 1000
        // of them, or 2000 bytes.
        count = kMaxOrdersStored;
    }
    // The orders go into the song's sequence 0, whichever sequence this is called on.
    Sequence &first = m_Song->m_Sequences(0);
    first.assign(count, kOrderStop);
    for (uint16_t i = 0; i < count; i++)
    {
        uint16_t value = 0;
        if (!GetU16(in, value))
            break;
        first[i] = value;
    }
}

void SequenceSet::WriteExtension(std::ostream &out) const
{
    zik::Serializer ser(out);
    ser.BeginWrite("zikSeqC", kExtensionStreamVersion);
    ser.WriteItem(static_cast<uint8_t>(m_Sequences.size()), "n");
    ser.WriteItem(m_Current, "c");
    for (size_t i = 0; i < m_Sequences.size(); i++)
    {
        // The id is a single byte holding the index. It is built with an explicit length because
        // the id of sequence 0 is a zero byte, which would end a C string. Ids 0 to 49 cannot
        // collide with "c" (99) or "n" (110).
        ser.WriteItemWith(m_Sequences[i], std::string(1, static_cast<char>(i)),
                          [](std::ostream &stream, const Sequence &order) { WriteSequence(stream, order); });
    }
    ser.FinishWrite();
}

void SequenceSet::ReadExtension(std::istream &in, zik::Charset defaultCharset)
{
    zik::Deserializer ser(in);
    ser.BeginRead("zikSeqC", kExtensionStreamVersion);
    if (ser.HasFailed())
        return;
    uint8_t count = 0;
    if (ser.ReadItem(count, "n") != 0 || count == 0)
        return;
    // Clamped before any sequence is created, so a larger stored count adds none beyond
    // kMaxSequences.
    count = std::min(count, kMaxSequences);
    uint8_t current = 0;
    ser.ReadItem(current, "c");
    // Only adds sequences; when the set already holds more than count, the rest stay as they are.
    while (m_Sequences.size() < count)
        m_Sequences.emplace_back(m_Song);
    // Taken before the loop, since reading sequence 0 may replace its restart position. Each
    // sequence starts from this value and keeps it unless its own stream supplies a valid "r".
    const ORDERINDEX inheritedRestart = m_Sequences[0].GetRestartPos();
    for (uint8_t i = 0; i < count; i++)
    {
        m_Sequences[i].SetRestartPos(inheritedRestart);
        ser.ReadItem(m_Sequences[i], std::string(1, static_cast<char>(i)),
                     [defaultCharset](std::istream &stream, Sequence &order, size_t size)
                     {
                         std::istringstream entry(ReadEntryBytes(stream, size));
                         ReadSequence(entry, order, defaultCharset);
                     });
    }
    // An index outside the list falls back to the first sequence, as GetCurrent does not check it.
    m_Current = current < m_Sequences.size() ? current : 0;
}
