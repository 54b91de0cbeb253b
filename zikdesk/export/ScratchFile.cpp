/*
 * Spools float samples through one memory buffer into an unlinked temporary file and reads them
 * back. The order is fixed: all writing first, then Rewind, then Next or Read. The buffer serves
 * both directions, so its two indexes change meaning at Rewind. An error sets m_Failed, which is
 * never cleared, and later reads then return nothing.
 */
#include "zikdesk/export/ScratchFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

// A few large writes rather than many small ones.
constexpr std::size_t kBufferSamples = (1 << 20) / sizeof(float);

} // namespace

ScratchFile::ScratchFile()
{
    const char *folder = std::getenv("TMPDIR");
    std::string name = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/Quaviro-XXXXXX";
    // mkstemp replaces the X characters in place, hence the writable string, and the unlink below
    // needs the resulting name.
    m_Fd = ::mkstemp(name.data()); // mode 0600
    if (m_Fd < 0)
        return;
    ::unlink(name.c_str());
    m_Buffer.resize(kBufferSamples);
}

ScratchFile::~ScratchFile()
{
    if (m_Fd >= 0)
        ::close(m_Fd);
}

void ScratchFile::Flush()
{
    const char *data = reinterpret_cast<const char *>(m_Buffer.data());
    std::size_t left = m_End * sizeof(float);
    while (IsGood() && left > 0)
    {
        // A write may take only part of the data, so the loop goes on from where it stopped; an
        // interrupted call is simply repeated.
        const ssize_t written = ::write(m_Fd, data, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
        {
            m_Failed = true;
            break;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    // Reset after a failure too, so that Reserve still has room to hand out while the caller
    // carries on.
    m_End = 0;
}

float *ScratchFile::Reserve(std::size_t count)
{
    // A request larger than the whole buffer empties it and then grows it. One that merely exceeds
    // the free tail only empties it: with 262000 of 262144 samples used, 500 more do not fit the
    // remaining 144. Either way, pointers from earlier calls no longer hold.
    if (m_Buffer.size() < count)
    {
        Flush();
        m_Buffer.resize(count);
    }
    else if (m_Buffer.size() - m_End < count)
    {
        Flush();
    }
    return m_Buffer.data() + m_End;
}

void ScratchFile::Commit(std::size_t done)
{
    m_End = std::min(m_End + done, m_Buffer.size());
}

void ScratchFile::Write(const float *samples, std::size_t count)
{
    if (!IsGood())
        return;
    std::copy_n(samples, count, Reserve(count));
    Commit(count);
}

void ScratchFile::Rewind()
{
    if (!IsGood())
        return;
    // Samples still in the buffer must reach the file before the position moves back.
    Flush();
    if (IsGood() && ::lseek(m_Fd, 0, SEEK_SET) != 0)
        m_Failed = true;
    m_Begin = m_End = 0;
}

float *ScratchFile::Next(std::size_t count)
{
    if (!IsGood())
        return nullptr;
    if (m_End - m_Begin < count)
    {
        // What is left of the buffer goes to its start, and the file fills the rest.
        std::copy(m_Buffer.begin() + static_cast<std::ptrdiff_t>(m_Begin),
                  m_Buffer.begin() + static_cast<std::ptrdiff_t>(m_End), m_Buffer.begin());
        m_End -= m_Begin;
        m_Begin = 0;
        if (m_Buffer.size() < count)
            m_Buffer.resize(count);
        // Bytes, since a read may end within a sample.
        char *bytes = reinterpret_cast<char *>(m_Buffer.data());
        std::size_t have = m_End * sizeof(float);
        const std::size_t room = m_Buffer.size() * sizeof(float);
        // Reads at least count samples and takes more if the file gives them, which serves later
        // calls from memory. With 40 samples kept and 100 wanted, have starts at 160 bytes and
        // must reach 400. The second condition carries on until the last sample is whole.
        while (have < count * sizeof(float) || have % sizeof(float) != 0)
        {
            const ssize_t got = ::read(m_Fd, bytes + have, room - have);
            if (got < 0 && errno == EINTR)
                continue;
            // End of file and read errors both stop here; the check below decides whether enough
            // arrived.
            if (got <= 0)
                break;
            have += static_cast<std::size_t>(got);
        }
        m_End = have / sizeof(float);
        if (have % sizeof(float) != 0 || m_End < count)
        {
            m_Failed = true;
            return nullptr;
        }
    }
    float *samples = m_Buffer.data() + m_Begin;
    m_Begin += count;
    return samples;
}

bool ScratchFile::Read(float *samples, std::size_t count)
{
    const float *from = Next(count);
    if (from == nullptr)
        return false;
    std::copy_n(from, count, samples);
    return true;
}
