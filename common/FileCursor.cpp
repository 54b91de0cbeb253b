/*
 * Reads binary data from a container through a moving position. Every constructor ends in
 * SetDirect, which decides between two paths: plain pointer access when the data is in memory with
 * a known length, or piecewise reads through the container otherwise. Both paths must give the
 * same results and leave the position alike. Chunks are new cursors over a window of the same
 * container, while data views expose bytes in place or from their own copy.
 */
#include "common/FileCursor.h"

#include <new>

namespace zik
{

FileCursor::FileCursor() : m_Data(FileDataContainerDummy::Shared())
{
    SetDirect();
}

FileCursor::FileCursor(const std::byte *begin, const std::byte *end, const FileSource *sourceFile)
    : m_Data(std::make_shared<const FileDataContainerMemory>(begin, static_cast<std::size_t>(end - begin))),
      m_SourceFile(sourceFile)
{
    SetDirect();
}

FileCursor::FileCursor(FileDataContainerPtr container, const FileSource *sourceFile)
    : m_Data(container ? std::move(container) : FileDataContainerDummy::Shared()), m_SourceFile(sourceFile)
{
    SetDirect();
}

void FileCursor::SetDirect()
{
    // Only data that is in memory and cannot grow is safe to keep a pointer to; a
    // container of unknown length would read its whole source here.
    if (m_Data->HasKnownLength() && m_Data->HasDirectData())
    {
        m_Direct = m_Data->GetDirectData();
        // A null pointer counts as empty data, so the length checks on the direct path keep it
        // from being read.
        m_DirectLength = m_Direct ? m_Data->GetLength() : 0;
        m_HasDirect = true;
    }
}

namespace
{
// One count per thread, never reset, so a caller learns about its own reads by comparing the
// values before and after them.
thread_local std::uint64_t t_ShortReads = 0;
}

std::uint64_t FileCursor::ShortReads() noexcept
{
    return t_ShortReads;
}

void FileCursor::NoteShortRead() noexcept
{
    t_ShortReads++;
}

bool FileCursor::ReadUint32Vector(std::vector<std::uint32_t> &values, std::size_t n)
{
    // The first test keeps n * 4 from overflowing. Both come before the resize, so a false count
    // in the data cannot cause a huge allocation.
    if (n > std::numeric_limits<std::size_t>::max() / 4 || !HasBytes(n * 4))
        return false;
    values.resize(n);
    for (std::uint32_t &value : values)
        value = ReadUint32LE();
    return true;
}

// Moves past the magic only on a full match; after a mismatch or at the end of the data the
// position is unchanged, so the caller can try another magic.
bool FileCursor::MatchMagic(const void *magic, std::size_t n)
{
    const auto *expected = static_cast<const std::byte *>(magic);
    if (m_HasDirect)
    {
        // Comparing with the remaining length avoids an overflow in m_Pos + n. The test of n keeps
        // memcmp away from a null pointer when the data is empty.
        if (n > m_DirectLength - m_Pos || (n && std::memcmp(m_Direct + m_Pos, expected, n) != 0))
            return false;
        m_Pos += n;
        return true;
    }
    // Without direct data the magic is compared in pieces of up to 16 bytes; a magic of 20 bytes
    // takes one of 16 and one of 4.
    std::byte piece[16];
    for (std::size_t offset = 0; offset < n; offset += sizeof(piece))
    {
        const std::size_t want = std::min(sizeof(piece), n - offset);
        if (m_Pos > std::numeric_limits<std::size_t>::max() - offset)
            return false;
        if (m_Data->ReadAt(piece, m_Pos + offset, want) != want || std::memcmp(piece, expected + offset, want) != 0)
            return false;
    }
    Advance(n);
    return true;
}

FileCursor::DataView::DataView(const FileCursor &cursor, std::size_t n)
{
    const IFileDataContainer &data = *cursor.m_Data;
    const std::size_t pos = cursor.m_Pos;
    // The length is asked for only when the range does not fit, since a container of unknown
    // length may have to read its whole source to tell it.
    if (!cursor.CanReadFrom(pos, n))
        n = cursor.GetLength() - pos;
    m_Size = n;
    if (cursor.m_HasDirect)
    {
        m_Direct = cursor.m_Direct ? cursor.m_Direct + pos : nullptr;
    }
    else if (data.HasDirectData())
    {
        // The cursor keeps no pointer for a container of unknown length, so the view asks for the
        // current one.
        const std::byte *direct = data.GetDirectData();
        m_Direct = direct ? direct + pos : nullptr;
    }
    if (!m_Direct && n > 0)
    {
        m_Copy.resize(n);
        // The container may deliver fewer bytes than requested; size and copy are cut to what
        // arrived.
        m_Size = data.ReadAt(m_Copy.data(), pos, n);
        m_Copy.resize(m_Size);
    }
}

FileCursor::DataView FileCursor::ReadDataView(std::size_t n)
{
    DataView view(*this, n);
    Advance(view.size());
    return view;
}

FileCursor::DataView FileCursor::RemainingDataView() const
{
    return DataView(*this, Remaining());
}

FileCursor FileCursor::GetChunkAt(std::size_t pos, std::size_t n) const
{
    std::size_t length;
    // Testing pos first keeps the subtraction from wrapping. With 12 bytes, position 10 and n = 8,
    // the chunk gets 2 bytes.
    if (m_HasDirect)
        length = (pos >= m_DirectLength) ? 0 : std::min(n, m_DirectLength - pos);
    else
        length = m_Data->ClampReadLength(pos, n);
    if (!length)
        return FileCursor();
    return FileCursor(std::make_shared<const FileDataContainerWindow>(m_Data, pos, length));
}

FileCursor FileCursor::ReadChunk(std::size_t n)
{
    // A chunk is read at the size its header declares, so less data than that is data lost.
    if (n > Remaining())
        NoteShortRead();
    // Saved because Advance moves m_Pos, while the chunk must begin at the old position.
    const std::size_t start = m_Pos;
    Advance(n);
    return GetChunkAt(start, n);
}

bool FileCursor::ReadFixedText(std::string &dest, std::size_t n, FixedTextMode mode)
{
    const DataView view(*this, n);
    const auto *text = reinterpret_cast<const char *>(view.data());
    // A field cut short by the end of the data keeps its convention: a terminated
    // field still never uses its own last byte.
    const bool terminated = mode == FixedTextMode::Terminated || mode == FixedTextMode::BlankTerminated;
    // The extra byte stands for the terminator that was cut off. With n = 8 and 5 bytes left, the
    // field is 6 long and all 5 bytes can be text; with all 8 present it stays 8.
    const std::size_t field = terminated ? std::min(view.size() + 1, n) : view.size();
    dest = DecodeFixedText(mode, text, field);
    Advance(view.size());
    return n == 0 || view.size() > 0;
}

// Takes text up to a zero byte, max characters or the end of the data. The zero is consumed only
// when it lies within max: with max = 4, "ABCD" and a zero leave the cursor on the zero. A lone
// zero is consumed but gives false, because the text is empty.
bool FileCursor::ReadNullString(std::string &dest, std::size_t max)
{
    dest.clear();
    if (!HasBytes(1))
        return false;
    char piece[64];
    try
    {
        for (;;)
        {
            const std::size_t fetched = PeekBytes(piece, sizeof(piece));
            const std::size_t take = std::min(max - dest.size(), fetched);
            if (!take)
                break;
            const void *nul = std::memchr(piece, 0, take);
            const std::size_t textLength = nul ? static_cast<const char *>(nul) - piece : take;
            dest.append(piece, textLength);
            // Moved only after the append succeeded, so when memory runs out the position matches
            // what dest holds.
            m_Pos += textLength;
            if (nul)
            {
                Advance(1);
                break;
            }
        }
    }
    catch (const std::bad_alloc &)
    {
        // Keep what fitted; a string that exhausts memory is not text we need.
    }
    return !dest.empty();
}

// Reads 7-bit groups, highest first, where a set top bit means another byte follows: 0x81 0x48
// gives 1 * 128 + 72 = 200. Returns false when the data ends before the last byte or the number
// does not fit T.
template <typename T>
bool FileCursor::ReadVarIntOf(T &value)
{
    constexpr unsigned maxBits = std::numeric_limits<T>::digits;
    value = 0;
    if (!HasBytes(1))
        return false;
    std::byte piece[16];
    unsigned bits = 0;
    bool first = true;
    bool overflow = false;
    for (;;)
    {
        const std::size_t fetched = PeekBytes(piece, sizeof(piece));
        if (!fetched)
            return false;
        for (std::size_t i = 0; i < fetched; i++)
        {
            const auto b = static_cast<unsigned>(piece[i]);
            const unsigned low = b & 0x7Fu;
            if (!overflow)
            {
                // Leading zero bits of the first byte do not count. For 16 bits, 0x83 0xFF 0x7F
                // needs 2 + 7 + 7 = 16 and gives 65535, while 0x84 0x80 0x00 needs 17 and
                // overflows.
                bits += first ? static_cast<unsigned>(std::bit_width(low)) : 7u;
                overflow = bits > maxBits;
            }
            first = false;
            // After an overflow the loop still runs to the last byte, so the cursor ends behind
            // the whole number and value stays at the maximum.
            value = overflow ? std::numeric_limits<T>::max() : static_cast<T>((value << 7) | low);
            if (!(b & 0x80u))
            {
                m_Pos += i + 1;
                return !overflow;
            }
        }
        m_Pos += fetched;
    }
}

// The template's body is in this source file, so each type used elsewhere needs an instantiation
// here to link.
template bool FileCursor::ReadVarIntOf(std::uint16_t &);
template bool FileCursor::ReadVarIntOf(std::uint32_t &);

} // namespace zik
