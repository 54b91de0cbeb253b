#include "zikdesk/export/ScratchFile.h"

#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

ScratchFile::ScratchFile()
{
    const char *folder = std::getenv("TMPDIR");
    std::string name = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/Quaviro-XXXXXX";
    const int fd = ::mkstemp(name.data()); // mode 0600
    if (fd < 0)
        return;
    ::unlink(name.c_str());
    m_File = ::fdopen(fd, "w+b");
    if (m_File == nullptr)
        ::close(fd);
    else
        std::setvbuf(m_File, nullptr, _IOFBF, 1 << 20); // a few large writes rather than many small ones
}

ScratchFile::~ScratchFile()
{
    if (m_File != nullptr)
        std::fclose(m_File);
}

void ScratchFile::Write(const float *samples, std::size_t count)
{
    if (IsGood() && std::fwrite(samples, sizeof(float), count, m_File) != count)
        m_Failed = true;
}

void ScratchFile::Rewind()
{
    if (IsGood() && (std::fflush(m_File) != 0 || std::fseek(m_File, 0, SEEK_SET) != 0))
        m_Failed = true;
}

bool ScratchFile::Read(float *samples, std::size_t count)
{
    if (!IsGood() || std::fread(samples, sizeof(float), count, m_File) != count)
    {
        m_Failed = true;
        return false;
    }
    return true;
}
