#include "zikdesk/doc/Document.h"

#include <algorithm>

void CDocument::SetPathName(const zik::FilePath &path)
{
    // Absolute from the start: a name relative to the folder the program ran in would name another file later.
    m_PathName = path.empty() ? path : path.FullPath();
    m_Title = m_PathName.NamePart().ToWide();
}

void CDocument::AddView(IDocumentView *view)
{
    if (view && std::find(m_Views.begin(), m_Views.end(), view) == m_Views.end())
        m_Views.push_back(view);
}

void CDocument::RemoveView(IDocumentView *view)
{
    std::erase(m_Views, view);
}

void CDocument::UpdateViews(const void *sender, UpdateHint hint, const void *hintObject)
{
    // A view may go away while it handles a hint (a rebuild closes it), so walk a copy and skip the departed.
    const std::vector<IDocumentView *> views = m_Views;
    for (IDocumentView *view : views)
    {
        if ((sender && dynamic_cast<const void *>(view) == sender) ||
            std::find(m_Views.begin(), m_Views.end(), view) == m_Views.end())
            continue;
        view->OnDocumentUpdate(hint, hintObject);
    }
}
