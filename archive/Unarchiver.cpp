/*
 * Tries the readers on the file in turn, keeps the first that lists an entry and forwards the
 * archive calls to it. ChooseEntryIn goes through a listing to pick the index that a caller can
 * hand to ExtractFile. The readers stay owned by m_Readers until destruction, and m_Chosen points
 * at the last one added.
 */
#include "archive/Unarchiver.h"

#include "archive/GzipArchive.h"
#include "archive/LhaArchive.h"
#include "archive/RarArchive.h"
#include "archive/ZipArchive.h"
#include "common/Charset.h"

#include <algorithm>
#include <climits>

using namespace zik;

namespace
{

// "Song.XM" gives "xm"; a name without a dot, or ending in one, gives an empty string.
std::string ExtensionOf(const ustring &name)
{
    const std::string utf8 = FromWide(Charset::UTF8, name);
    const std::size_t dot = utf8.rfind('.');
    if (dot == std::string::npos)
        return {};
    return LowerAscii(std::string_view(utf8).substr(dot + 1));
}

} // namespace

CUnarchiver::CUnarchiver(const FileCursor &file)
{
    // Readers are built only until one recognises the file, so that an ordinary
    // module is not parsed as every kind of archive first.
    using Factory = std::unique_ptr<IArchive> (*)(const FileCursor &);
    const Factory factories[] = {
        [](const FileCursor &f) -> std::unique_ptr<IArchive> { return std::make_unique<CZipArchive>(f); },
        [](const FileCursor &f) -> std::unique_ptr<IArchive> { return std::make_unique<CLhaArchive>(f); },
        [](const FileCursor &f) -> std::unique_ptr<IArchive> { return std::make_unique<CGzipArchive>(f); },
        [](const FileCursor &f) -> std::unique_ptr<IArchive> { return std::make_unique<CRarArchive>(f); },
    };
    for (const Factory factory : factories)
    {
        // Each reader copies the cursor, so one that gives up leaves no moved position to the
        // next.
        m_Readers.push_back(factory(file));
        if (m_Readers.back()->IsArchive())
        {
            // Stays valid if the vector grows, as that moves the owning pointers and not the
            // readers.
            m_Chosen = m_Readers.back().get();
            return;
        }
    }
    // A bare ArchiveBase lists nothing, so the forwarding calls work without a null check.
    m_Readers.push_back(std::make_unique<ArchiveBase>(file));
    m_Chosen = m_Readers.back().get();
}

CUnarchiver::~CUnarchiver()
{
    // Released in the reverse order of construction.
    while (!m_Readers.empty())
        m_Readers.pop_back();
}

bool CUnarchiver::IsArchive() const
{
    return m_Chosen->IsArchive();
}
ustring CUnarchiver::GetComment() const
{
    return m_Chosen->GetComment();
}
bool CUnarchiver::ExtractFile(std::size_t index)
{
    return m_Chosen->ExtractFile(index);
}
FileCursor CUnarchiver::GetOutputFile() const
{
    return m_Chosen->GetOutputFile();
}
std::size_t CUnarchiver::size() const
{
    return m_Chosen->size();
}
IArchive::const_iterator CUnarchiver::begin() const
{
    return m_Chosen->begin();
}
IArchive::const_iterator CUnarchiver::end() const
{
    return m_Chosen->end();
}
const ArchiveEntry &CUnarchiver::at(std::size_t index) const
{
    return m_Chosen->at(index);
}
const ArchiveEntry &CUnarchiver::operator[](std::size_t index) const
{
    return (*m_Chosen)[index];
}

int CUnarchiver::ChooseEntry(const std::vector<std::string> &extensions) const
{
    return ChooseEntryIn(*this, extensions);
}

int CUnarchiver::ChooseEntryIn(const IArchive &archive, const std::vector<std::string> &extensions)
{
    if (!archive.IsArchive() || archive.size() == 0)
        return -1;
    int result = -1;
    uint64 bestSize = 0;
    // The index is returned as int, so entries past INT_MAX are not looked at.
    const std::size_t count = std::min<std::size_t>(archive.size(), INT_MAX);
    for (std::size_t i = 0; i < count; i++)
    {
        const ArchiveEntry &entry = archive.at(i);
        if (entry.type != ArchiveEntry::TypeFile)
            continue;
        const std::string extension = ExtensionOf(entry.name);
        // Tested before the wanted list, so these are passed over even if the list names them.
        if (extension == "diz" || extension == "nfo" || extension == "txt")
            continue;
        if (std::find(extensions.begin(), extensions.end(), extension) != extensions.end())
            return static_cast<int>(i);
        // With bestSize starting at 0, >= also admits an entry of size 0, which the gzip reader's
        // one entry needs. Sizes 10, 40, 40 give index 2.
        if (entry.size >= bestSize)
        {
            result = static_cast<int>(i);
            bestSize = entry.size;
        }
    }
    return result;
}

std::unique_ptr<IArchive> CUnarchiver::Open(const FileCursor &file)
{
    return std::make_unique<CUnarchiver>(file);
}
