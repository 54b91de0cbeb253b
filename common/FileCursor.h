#pragma once

// FileCursor: the read position every reader of the program reads through. It
// shares an immutable container (FileDataContainer.h) and never throws or reads
// past the data. On short data, record, integer and magic reads fail and leave
// the position alone (so a probe can try the next format from the same place);
// views, fixed strings, chunks and Advance take what is there and move to the end.
//
// Cursors over data that is in memory and of known length (memory blocks,
// windows onto them, fully cached files) keep a pointer to it, so the common
// reads are inline copies without a virtual call.

#include "common/FileCursorText.h"
#include "common/FileDataContainer.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

namespace zik
{

class FileSource;

class FileCursor
{
public:
    class DataView;

    // An empty cursor: length 0, not valid, every read fails.
    FileCursor();
    FileCursor(const std::byte *begin, const std::byte *end, const FileSource *sourceFile = nullptr);
    FileCursor(const std::uint8_t *begin, const std::uint8_t *end, const FileSource *sourceFile = nullptr)
        : FileCursor(reinterpret_cast<const std::byte *>(begin), reinterpret_cast<const std::byte *>(end), sourceFile)
    {
    }
    FileCursor(const char *begin, const char *end, const FileSource *sourceFile = nullptr)
        : FileCursor(reinterpret_cast<const std::byte *>(begin), reinterpret_cast<const std::byte *>(end), sourceFile)
    {
    }
    explicit FileCursor(std::span<const std::byte> data) : FileCursor(data.data(), data.data() + data.size()) {}
    explicit FileCursor(FileDataContainerPtr container, const FileSource *sourceFile = nullptr);

    FileCursor(const FileCursor &) = default;
    FileCursor(FileCursor &&) noexcept = default;
    FileCursor &operator=(const FileCursor &) = default;
    FileCursor &operator=(FileCursor &&) noexcept = default;

    bool IsValid() const { return m_Data->IsValid(); }
    const IFileDataContainer &GetContainer() const { return *m_Data; }
    const FileDataContainerPtr &GetContainerPtr() const { return m_Data; }
    // The opened file this data came from, or null (always null in chunks).
    const FileSource *GetSourceFile() const { return m_SourceFile; }

    // How many reads on this thread asked for data that stopped short of what they wanted: a record the data ends
    // inside, a chunk or block (sample data) shorter than declared, a seek past the end, a skip that runs past it.
    // Reads and skips that start at the very end are not counted, since readers look for optional data there. A
    // loader compares the count before and after a read to tell the user that the file is truncated.
    static std::uint64_t ShortReads() noexcept;
    [[gnu::cold]] static void NoteShortRead() noexcept;

    // Position and size

    std::size_t Tell() const { return m_Pos; }
    std::size_t GetLength() const { return m_HasDirect ? m_DirectLength : m_Data->GetLength(); }
    std::size_t Remaining() const { return GetLength() - m_Pos; }
    void SeekToStart() { m_Pos = 0; }
    // Backwards (or in place) always works; forwards only up to the end.
    bool Seek(std::size_t pos)
    {
        if (pos <= m_Pos || CanReadFrom(0, pos))
        {
            m_Pos = pos;
            return true;
        }
        NoteShortRead();
        return false;
    }
    bool HasBytes(std::size_t n) const { return CanReadFrom(m_Pos, n); }
    // Moves on by n when n bytes are there; otherwise to the end and false.
    bool Advance(std::size_t n)
    {
        if (CanReadFrom(m_Pos, n))
        {
            m_Pos += n;
            return true;
        }
        if (m_Pos < GetLength())
            NoteShortRead();
        m_Pos = GetLength();
        return false;
    }
    // Copies up to n bytes at the position without moving; returns the count.
    std::size_t PeekBytes(void *dst, std::size_t n) const
    {
        if (m_HasDirect)
        {
            const std::size_t count = std::min(n, m_DirectLength - m_Pos);
            if (count)
                std::memcpy(dst, m_Direct + m_Pos, count);
            return count;
        }
        return m_Data->ReadAt(static_cast<std::byte *>(dst), m_Pos, n);
    }

    // Records and numbers

    // Raw copy of a plain record. On short data: false, the position stays, and the
    // record holds the bytes that were there followed by its previous contents.
    template <typename T>
    bool ReadStruct(T &target)
    {
        static_assert(std::is_trivially_copyable_v<T>, "ReadStruct copies raw bytes");
        if (!ReadFixed(&target, sizeof(T)))
        {
            PeekBytes(&target, sizeof(T));
            return false;
        }
        return true;
    }
    // As ReadStruct, but the record is zero-filled on short data.
    template <typename T>
    bool ReadStructOrZero(T &target)
    {
        if (ReadStruct(target))
            return true;
        std::memset(static_cast<void *>(&target), 0, sizeof(T));
        return false;
    }
    // Reads of a record whose size the reader names; they check it at compile time.
    template <std::size_t N, typename T>
    bool ReadStructSized(T &target)
    {
        static_assert(sizeof(T) == N, "record has the wrong size");
        return ReadStruct(target);
    }
    template <typename T>
    bool ReadStruct1(T &t)
    {
        return ReadStructSized<1>(t);
    }
    template <typename T>
    bool ReadStruct2(T &t)
    {
        return ReadStructSized<2>(t);
    }
    template <typename T>
    bool ReadStruct4(T &t)
    {
        return ReadStructSized<4>(t);
    }
    template <typename T>
    bool ReadStruct8(T &t)
    {
        return ReadStructSized<8>(t);
    }
    template <typename T>
    bool ReadStruct10(T &t)
    {
        return ReadStructSized<10>(t);
    }
    template <typename T>
    bool ReadStruct12(T &t)
    {
        return ReadStructSized<12>(t);
    }
    template <typename T>
    bool ReadStruct14(T &t)
    {
        return ReadStructSized<14>(t);
    }
    template <typename T>
    bool ReadStruct16(T &t)
    {
        return ReadStructSized<16>(t);
    }
    template <typename T>
    bool ReadStruct20(T &t)
    {
        return ReadStructSized<20>(t);
    }
    template <typename T>
    bool ReadStruct22(T &t)
    {
        return ReadStructSized<22>(t);
    }
    template <typename T>
    bool ReadStruct24(T &t)
    {
        return ReadStructSized<24>(t);
    }
    template <typename T>
    bool ReadStruct36(T &t)
    {
        return ReadStructSized<36>(t);
    }
    template <typename T>
    bool ReadStruct40(T &t)
    {
        return ReadStructSized<40>(t);
    }
    template <typename T>
    bool ReadStruct48(T &t)
    {
        return ReadStructSized<48>(t);
    }
    template <typename T>
    bool ReadStruct64(T &t)
    {
        return ReadStructSized<64>(t);
    }
    template <typename T>
    bool ReadStruct66(T &t)
    {
        return ReadStructSized<66>(t);
    }
    template <typename T>
    bool ReadStruct80(T &t)
    {
        return ReadStructSized<80>(t);
    }
    template <typename T>
    bool ReadStruct128(T &t)
    {
        return ReadStructSized<128>(t);
    }
    template <typename T>
    bool ReadStruct192(T &t)
    {
        return ReadStructSized<192>(t);
    }
    template <typename T>
    bool ReadStruct204(T &t)
    {
        return ReadStructSized<204>(t);
    }
    template <typename T>
    bool ReadStruct554(T &t)
    {
        return ReadStructSized<554>(t);
    }
    template <typename T>
    bool ReadStruct4896(T &t)
    {
        return ReadStructSized<4896>(t);
    }
    template <typename T>
    bool ReadStruct8OrZero(T &t)
    {
        static_assert(sizeof(T) == 8, "record has the wrong size");
        return ReadStructOrZero(t);
    }
    template <typename T>
    bool ReadStruct12OrZero(T &t)
    {
        static_assert(sizeof(T) == 12, "record has the wrong size");
        return ReadStructOrZero(t);
    }

    // Integers give 0 and leave the position on short data. The big-endian forms
    // read the same bytes and swap them; signed forms reinterpret them.
    std::uint8_t ReadUint8() { return ReadIntLE<std::uint8_t>(); }
    std::int8_t ReadInt8() { return static_cast<std::int8_t>(ReadUint8()); }
    std::uint16_t ReadUint16LE() { return ReadIntLE<std::uint16_t>(); }
    std::uint32_t ReadUint32LE() { return ReadIntLE<std::uint32_t>(); }
    std::uint64_t ReadUint64LE() { return ReadIntLE<std::uint64_t>(); }
    std::uint16_t ReadUint16BE() { return ReadIntBE<std::uint16_t>(); }
    std::uint32_t ReadUint32BE() { return ReadIntBE<std::uint32_t>(); }
    std::uint64_t ReadUint64BE() { return ReadIntBE<std::uint64_t>(); }
    std::int16_t ReadInt16LE() { return static_cast<std::int16_t>(ReadUint16LE()); }
    std::int32_t ReadInt32LE() { return static_cast<std::int32_t>(ReadUint32LE()); }
    std::int16_t ReadInt16BE() { return static_cast<std::int16_t>(ReadUint16BE()); }
    std::int32_t ReadInt32BE() { return static_cast<std::int32_t>(ReadUint32BE()); }
    // IEEE values from little-endian bytes; 0.0 on short data.
    float ReadFloatLE() { return std::bit_cast<float>(ReadUint32LE()); }
    double ReadDoubleLE() { return std::bit_cast<double>(ReadUint64LE()); }

    // Resizes to n entries and reads n little-endian 32-bit values; false (and the
    // vector left alone) when the 4n bytes are not there, so a hostile count cannot
    // make us allocate for data that does not exist.
    bool ReadUint32Vector(std::vector<std::uint32_t> &values, std::size_t n);

    // Copies up to n bytes and moves past them; returns the count.
    std::size_t ReadBytes(void *dst, std::size_t n)
    {
        const std::size_t count = PeekBytes(dst, n);
        m_Pos += count;
        return count;
    }

    // The next n bytes equal the given ones: true and past them; else false and stay.
    bool MatchMagic(const void *magic, std::size_t n);
    template <std::size_t N>
    bool MatchMagic(const char (&magic)[N])
    {
        return MatchMagic(magic, N - 1);
    }

    // Views and chunks

    DataView ReadDataView(std::size_t n);
    // All bytes from the position to the end; the cursor does not move.
    DataView RemainingDataView() const;
    // A cursor over the next min(n, remaining) bytes; moves past n (or to the end).
    FileCursor ReadChunk(std::size_t n);
    // A cursor over [pos, pos + n) cut at the end of the data, or an empty cursor
    // when nothing is readable there. This cursor does not move.
    FileCursor GetChunkAt(std::size_t pos, std::size_t n) const;

    // Text

    // The next n bytes up to their first NUL; moves past n (or to the end). True
    // when at least one byte was there or n is 0.
    bool ReadFixedString(std::string &dest, std::size_t n)
    {
        return ReadFixedText(dest, n, FixedTextMode::TerminatedOrFull);
    }
    // As ReadFixedString, with NULs read as spaces and trailing spaces removed.
    bool ReadSpacePaddedString(std::string &dest, std::size_t n)
    {
        return ReadFixedText(dest, n, FixedTextMode::Blank);
    }
    // n bytes into a NUL-terminated field (at most N - 1 characters, rest zero).
    template <std::size_t N>
    bool ReadFixedStringToBuffer(char (&dest)[N], std::size_t n, FixedTextMode mode = FixedTextMode::TerminatedOrFull)
    {
        std::string text;
        const bool result = ReadFixedText(text, n, mode);
        CharBufRef(dest).Assign(text);
        return result;
    }
    bool ReadFixedStringToBuffer20(char (&dest)[20], std::size_t n) { return ReadFixedStringToBuffer(dest, n); }
    bool ReadFixedStringToBuffer22(char (&dest)[22], std::size_t n)
    {
        return ReadFixedStringToBuffer(dest, n, FixedTextMode::Terminated);
    }
    // Text up to a NUL (which is consumed) or max bytes; true when not empty.
    bool ReadNullString(std::string &dest, std::size_t max = std::numeric_limits<std::size_t>::max());

    // Variable-length numbers, 7 bits a byte, most significant group first, bit 7
    // set on every byte but the last. False with 0 when no byte is left, with the
    // value so far when the data ends inside the number, and with all ones when it
    // needs more bits than the type has; every byte of the number is consumed.
    bool ReadVarInt(std::uint32_t &value) { return ReadVarIntOf(value); }
    bool ReadVarInt16(std::uint16_t &value) { return ReadVarIntOf(value); }

private:
    bool CanReadFrom(std::size_t pos, std::size_t n) const
    {
        if (m_HasDirect)
            return pos <= m_DirectLength && m_DirectLength - pos >= n;
        return m_Data->CanReadAt(pos, n);
    }
    // All n bytes at the position and past them, or false and nothing moved. With
    // a constant n the in-memory path is a single load.
    bool ReadFixed(void *dst, std::size_t n)
    {
        if (m_HasDirect)
        {
            if (n > m_DirectLength - m_Pos)
            {
                if (m_Pos < m_DirectLength)
                    NoteShortRead();
                return false;
            }
            std::memcpy(dst, m_Direct + m_Pos, n);
            m_Pos += n;
            return true;
        }
        if (const std::size_t got = m_Data->ReadAt(static_cast<std::byte *>(dst), m_Pos, n); got < n)
        {
            if (got > 0)
                NoteShortRead();
            return false;
        }
        AdvanceAfterRead(n);
        return true;
    }
    void AdvanceAfterRead(std::size_t n)
    {
        // A read that got n bytes leaves them readable; the check keeps the
        // position within the data even for a container that says otherwise.
        if (m_HasDirect || m_Data->CanReadAt(m_Pos, n))
            m_Pos += n;
        else
            m_Pos = GetLength();
    }
    template <typename T>
    T ReadIntLE()
    {
        T value;
        if (!ReadFixed(&value, sizeof(T)))
            return 0;
        if constexpr (std::endian::native == std::endian::big && sizeof(T) > 1)
            value = ByteSwap(value);
        return value;
    }
    template <typename T>
    T ReadIntBE()
    {
        T value;
        if (!ReadFixed(&value, sizeof(T)))
            return 0;
        if constexpr (std::endian::native == std::endian::little)
            value = ByteSwap(value);
        return value;
    }
    template <typename T>
    static T ByteSwap(T value)
    {
        if constexpr (sizeof(T) == 2)
            return static_cast<T>(__builtin_bswap16(value));
        else if constexpr (sizeof(T) == 4)
            return static_cast<T>(__builtin_bswap32(value));
        else
            return static_cast<T>(__builtin_bswap64(value));
    }
    bool ReadFixedText(std::string &dest, std::size_t n, FixedTextMode mode);
    template <typename T>
    bool ReadVarIntOf(T &value);
    void SetDirect();

    FileDataContainerPtr m_Data; // never null: an empty cursor holds the shared dummy
    std::size_t m_Pos = 0;       // always within [0, GetLength()]
    const FileSource *m_SourceFile = nullptr;
    const std::byte *m_Direct = nullptr; // the container's data when m_HasDirect
    std::size_t m_DirectLength = 0;
    bool m_HasDirect = false;
};

// n bytes of a cursor's data that avoid a copy when the data is in memory.
class FileCursor::DataView
{
public:
    DataView() = default;
    // Up to n bytes at the cursor's position; the cursor does not move.
    DataView(const FileCursor &cursor, std::size_t n);
    DataView(DataView &&) noexcept = default;
    DataView &operator=(DataView &&) noexcept = default;
    DataView(const DataView &) = delete;
    DataView &operator=(const DataView &) = delete;

    const std::byte *data() const { return m_Direct ? m_Direct : (m_Copy.empty() ? nullptr : m_Copy.data()); }
    const std::uint8_t *bytes() const { return reinterpret_cast<const std::uint8_t *>(data()); }
    std::size_t size() const { return m_Size; }
    bool empty() const { return m_Size == 0; }
    const std::byte *begin() const { return data(); }
    const std::byte *end() const { return data() + m_Size; }
    std::byte operator[](std::size_t i) const { return data()[i]; }
    std::span<const std::byte> span() const { return {data(), m_Size}; }

private:
    std::size_t m_Size = 0;
    const std::byte *m_Direct = nullptr;
    std::vector<std::byte> m_Copy;
};

// Readers clamp header values to what the format allows.
template <typename T>
void CapAt(T &value, T maximum)
{
    if (value > maximum)
        value = maximum;
}

} // namespace zik
