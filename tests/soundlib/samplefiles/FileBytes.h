#pragma once

// A small byte builder for sample and instrument files: numbers in either byte order, texts, fixed fields and
// chunks (RIFF: little-endian length and a pad byte after odd bodies; IFF: big-endian length), and a cursor over
// the result.

#include "common/FileCursor.h"

#include <cstdint>
#include <cstring>
#include <string>

class FileBytes
{
public:
    FileBytes &Text(const std::string &text)
    {
        m_Bytes += text;
        return *this;
    }
    // The text NUL-padded (or cut) to n bytes.
    FileBytes &Field(const std::string &text, std::size_t n)
    {
        std::string field = text.substr(0, n);
        field.resize(n, '\0');
        return Text(field);
    }
    FileBytes &Zeros(std::size_t n) { return Text(std::string(n, '\0')); }
    FileBytes &Bytes(const FileBytes &other) { return Text(other.m_Bytes); }
    FileBytes &U8(uint32_t value)
    {
        m_Bytes += static_cast<char>(value & 0xFF);
        return *this;
    }
    FileBytes &U16(uint32_t value) { return U8(value).U8(value >> 8); }
    FileBytes &U32(uint32_t value) { return U16(value & 0xFFFF).U16(value >> 16); }
    FileBytes &U64(uint64_t value) { return U32(uint32_t(value)).U32(uint32_t(value >> 32)); }
    FileBytes &U16BE(uint32_t value) { return U8(value >> 8).U8(value); }
    FileBytes &U32BE(uint32_t value) { return U16BE(value >> 16).U16BE(value & 0xFFFF); }
    FileBytes &U64BE(uint64_t value) { return U32BE(uint32_t(value >> 32)).U32BE(uint32_t(value)); }
    FileBytes &F64BE(double value)
    {
        uint64_t bits;
        std::memcpy(&bits, &value, 8);
        return U64BE(bits);
    }
    FileBytes &RiffChunk(const std::string &id, const FileBytes &body)
    {
        Text(id).U32(uint32_t(body.Size())).Bytes(body);
        if (body.Size() & 1)
            U8(0);
        return *this;
    }
    FileBytes &IffChunk(const std::string &id, const FileBytes &body)
    {
        Text(id).U32BE(uint32_t(body.Size())).Bytes(body);
        if (body.Size() & 1)
            U8(0);
        return *this;
    }
    // Overwrites bytes at an offset (the builder must already be that long).
    FileBytes &PutU32At(std::size_t offset, uint32_t value)
    {
        for (int i = 0; i < 4; i++)
            m_Bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
        return *this;
    }

    const std::string &Str() const { return m_Bytes; }
    std::size_t Size() const { return m_Bytes.size(); }
    uint8_t At(std::size_t i) const { return static_cast<uint8_t>(m_Bytes.at(i)); }
    // The cursor points into this object, which must outlive it.
    zik::FileCursor Cursor() const { return zik::FileCursor(m_Bytes.data(), m_Bytes.data() + m_Bytes.size()); }

private:
    std::string m_Bytes;
};

// A RIFF WAVE file around the given chunks.
inline FileBytes RiffWave(const FileBytes &chunks, const std::string &id = "RIFF", const std::string &form = "WAVE")
{
    FileBytes file;
    file.Text(id).U32(uint32_t(chunks.Size() + 4)).Text(form).Bytes(chunks);
    return file;
}

// The 16 bytes of a "fmt " chunk body.
inline FileBytes WavFormat16(uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits, uint16_t blockAlign)
{
    FileBytes fmt;
    fmt.U16(format).U16(channels).U32(rate).U32(rate * blockAlign).U16(blockAlign).U16(bits);
    return fmt;
}
