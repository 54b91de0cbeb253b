#pragma once

// The load entry's view of a possibly archived file: asks the readers in the order
// zip, LHA, gzip, RAR, keeps the first that recognises the file (or a bare "no
// archive"), and picks the entry most likely to be the module.

#include "archive/ArchiveBase.h"

#include <memory>
#include <string>
#include <vector>

namespace zik
{

class CUnarchiver final : public IArchive
{
public:
    explicit CUnarchiver(const FileCursor &file);
    ~CUnarchiver() override;
    CUnarchiver(const CUnarchiver &) = delete;
    CUnarchiver &operator=(const CUnarchiver &) = delete;

    // extensions: lower-case, without the dot. The first file entry whose extension
    // is listed wins; failing that, the largest entry that is no description or text
    // file (the later one on equal sizes). -1 when there is none.
    std::ptrdiff_t ChooseEntry(const std::vector<std::string> &extensions) const;
    std::ptrdiff_t FindBestFile(const std::vector<std::string> &extensions) const { return ChooseEntry(extensions); }

    bool IsArchive() const override { return m_Chosen->IsArchive(); }
    ustring GetComment() const override { return m_Chosen->GetComment(); }
    bool ExtractFile(std::size_t index) override { return m_Chosen->ExtractFile(index); }
    FileCursor GetOutputFile() const override { return m_Chosen->GetOutputFile(); }
    std::size_t size() const override { return m_Chosen->size(); }
    const_iterator begin() const override { return m_Chosen->begin(); }
    const_iterator end() const override { return m_Chosen->end(); }
    const ArchiveEntry &at(std::size_t index) const override { return m_Chosen->at(index); }
    const ArchiveEntry &operator[](std::size_t index) const override { return (*m_Chosen)[index]; }

private:
    FileCursor m_File;
    // Readers are built one after another and only until one recognises the file, so
    // an ordinary module is not parsed as every archive kind first.
    std::unique_ptr<IArchive> m_Chosen;
};

} // namespace zik
