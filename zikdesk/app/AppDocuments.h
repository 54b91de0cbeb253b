#pragma once

// The application's commands over the program's real documents: new, open, templates, close and the active
// document's type all go through the one document template and manager that the main frame's documents live in.
// Valid while the document system runs (between the main frame's creation and the exit); before and after it,
// nothing opens.

#include "zikdesk/app/DocumentCommands.h"

class ModDocAppDocuments final : public IAppDocuments
{
public:
    bool OpenDocumentFile(const zik::FilePath &path) override;
    bool NewDocument(MODTYPE type) override;
    bool OpenFromTemplate(const zik::FilePath &path) override;
    std::optional<MODTYPE> ActiveDocumentSaveType() const override;
    std::vector<std::uint32_t> OpenDocuments() const override;
    void CloseDocument(std::uint32_t serial) override;
};
