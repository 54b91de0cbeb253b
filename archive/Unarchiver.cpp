#include "archive/Unarchiver.h"

#include "archive/GzipArchive.h"
#include "archive/LhaArchive.h"
#include "archive/RarArchive.h"
#include "archive/ZipArchive.h"
#include "common/Charset.h"

#include <algorithm>

namespace zik
{

namespace
{

template <typename Reader>
bool TryReader(std::unique_ptr<IArchive> &chosen, const FileCursor &file)
{
    if (chosen)
        return true;
    auto reader = std::make_unique<Reader>(file);
    if (!reader->IsArchive())
        return false;
    chosen = std::move(reader);
    return true;
}

std::string ExtensionOf(const ustring &name)
{
    const std::string utf8 = FromWide(Charset::UTF8, name);
    const std::size_t dot = utf8.rfind('.');
    if (dot == std::string::npos)
        return {};
    return LowerAscii(std::string_view(utf8).substr(dot + 1));
}

} // namespace

CUnarchiver::CUnarchiver(const FileCursor &file) : m_File(file)
{
    TryReader<CZipArchive>(m_Chosen, m_File) || TryReader<CLhaArchive>(m_Chosen, m_File) ||
        TryReader<CGzipArchive>(m_Chosen, m_File) || TryReader<CRarArchive>(m_Chosen, m_File);
    if (!m_Chosen)
        m_Chosen = std::make_unique<ArchiveBase>(m_File);
}

CUnarchiver::~CUnarchiver() = default;

std::ptrdiff_t CUnarchiver::ChooseEntry(const std::vector<std::string> &extensions) const
{
    if (!IsArchive() || size() == 0)
        return -1;
    std::ptrdiff_t result = -1;
    uint64 bestSize = 0;
    for (std::size_t i = 0; i < size(); i++)
    {
        const ArchiveEntry &entry = at(i);
        if (entry.type != ArchiveEntry::File)
            continue;
        const std::string extension = ExtensionOf(entry.name);
        if (extension == "diz" || extension == "nfo" || extension == "txt")
            continue;
        if (std::find(extensions.begin(), extensions.end(), extension) != extensions.end())
            return static_cast<std::ptrdiff_t>(i);
        if (entry.size >= bestSize)
        {
            result = static_cast<std::ptrdiff_t>(i);
            bestSize = entry.size;
        }
    }
    return result;
}

} // namespace zik
