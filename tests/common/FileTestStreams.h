#pragma once

// Stream buffers for the file tests: one over memory that counts how often its
// data is actually read, and one that never ends.

#include <algorithm>
#include <cstring>
#include <streambuf>
#include <vector>

namespace zik::test
{

// Serves a byte vector, seekable or not, and counts the reads that reach it.
class CountingStreamBuf : public std::streambuf
{
public:
    explicit CountingStreamBuf(std::vector<char> data, bool seekable = true)
        : m_Data(std::move(data)), m_Seekable(seekable)
    {
    }

    int Reads() const { return m_Reads; }
    void ResetReads() { m_Reads = 0; }

protected:
    std::streamsize xsgetn(char *dst, std::streamsize n) override
    {
        m_Reads++;
        DropGetArea();
        const auto count = std::min<std::streamsize>(n, static_cast<std::streamsize>(m_Data.size() - m_Pos));
        if (count > 0)
            std::memcpy(dst, m_Data.data() + m_Pos, static_cast<std::size_t>(count));
        m_Pos += static_cast<std::size_t>(std::max<std::streamsize>(count, 0));
        return std::max<std::streamsize>(count, 0);
    }
    int_type underflow() override
    {
        m_Reads++;
        if (m_Pos >= m_Data.size())
            return traits_type::eof();
        m_Char = m_Data[m_Pos];
        setg(&m_Char, &m_Char, &m_Char + 1);
        m_Pos++;
        return traits_type::to_int_type(m_Char);
    }
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override
    {
        if (!m_Seekable)
            return pos_type(off_type(-1));
        DropGetArea();
        off_type base = dir == std::ios_base::beg   ? 0
                        : dir == std::ios_base::cur ? off_type(m_Pos)
                                                    : off_type(m_Data.size());
        const off_type target = base + off;
        if (target < 0 || target > off_type(m_Data.size()))
            return pos_type(off_type(-1));
        m_Pos = static_cast<std::size_t>(target);
        return pos_type(target);
    }
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override
    {
        return seekoff(off_type(pos), std::ios_base::beg, which);
    }

private:
    // A character handed out by underflow but not consumed goes back to unread.
    void DropGetArea()
    {
        m_Pos -= static_cast<std::size_t>(egptr() - gptr());
        setg(nullptr, nullptr, nullptr);
    }

    std::vector<char> m_Data;
    bool m_Seekable;
    std::size_t m_Pos = 0;
    char m_Char = 0;
    int m_Reads = 0;
};

// An unseekable source of endless 'x' bytes, like a character device.
class EndlessStreamBuf : public std::streambuf
{
protected:
    int_type underflow() override
    {
        std::fill(std::begin(m_Buf), std::end(m_Buf), 'x');
        setg(m_Buf, m_Buf, m_Buf + sizeof(m_Buf));
        return 'x';
    }

private:
    char m_Buf[4096];
};

} // namespace zik::test
