#pragma once

// The small document framework the module document stands on (Qt has none): a document has a title, a path, a
// modified flag and the views that show it. Views register themselves and are told of changes through
// OnDocumentUpdate; the document never owns them (their child frame does).

#include "common/FilePath.h"
#include "common/Types.h"
#include "zikdesk/doc/UpdateHint.h"

#include <vector>

class CDocument;
class CModDocTemplate;

// Anything that shows a document and wants its update hints: views, and the pane host of a child frame.
class IDocumentView
{
public:
    virtual ~IDocumentView() = default;
    // hintObject is the window that caused the change, or null.
    virtual void OnDocumentUpdate(UpdateHint hint, const void *hintObject) = 0;
};

class CDocument
{
public:
    CDocument() = default;
    virtual ~CDocument() = default;
    CDocument(const CDocument &) = delete;
    CDocument &operator=(const CDocument &) = delete;

    const zik::ustring &GetTitle() const { return m_Title; }
    virtual void SetTitle(const zik::ustring &title) { m_Title = title; }
    const zik::FilePath &GetPathName() const { return m_PathName; }
    // Sets the path, made absolute, and makes the title its file name.
    virtual void SetPathName(const zik::FilePath &path);
    // Forgets the path (the next save asks for a name); the title stays.
    void ClearPathName() { m_PathName.clear(); }

    bool IsModified() const { return m_Modified; }
    // Stores the flag only; documents that tell others about the change do that in a function of their own.
    virtual void SetModifiedFlag(bool modified) { m_Modified = modified; }

    void AddView(IDocumentView *view);
    void RemoveView(IDocumentView *view);
    const std::vector<IDocumentView *> &Views() const { return m_Views; }
    // Every view except the sender gets the hint; the sender is named by its most-derived address, so a window
    // is recognised whichever of its bases the caller has at hand.
    void UpdateViews(const void *sender, UpdateHint hint, const void *hintObject);

    CModDocTemplate *GetDocTemplate() const { return m_Template; }
    void SetDocTemplate(CModDocTemplate *docTemplate) { m_Template = docTemplate; }

private:
    zik::ustring m_Title;
    zik::FilePath m_PathName;
    bool m_Modified = false;
    std::vector<IDocumentView *> m_Views;
    CModDocTemplate *m_Template = nullptr;
};
