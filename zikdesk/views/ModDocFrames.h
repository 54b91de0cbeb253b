#pragma once

// Joins the document template to the document windows: every new document gets a child frame in the MDI area;
// closing a document's last frame closes the document (after it agreed to, asking to save), and closing the
// document closes its frames.

#include <QPointer>

#include <map>
#include <memory>

class CModDoc;
class CModDocTemplate;
class CChildFrame;
class IViewDocument;
class QMdiArea;

class ModDocFrames
{
public:
    ModDocFrames(CModDocTemplate &docTemplate, QMdiArea &area);
    ~ModDocFrames();
    ModDocFrames(const ModDocFrames &) = delete;
    ModDocFrames &operator=(const ModDocFrames &) = delete;

    // A further frame for an open document (Window > New Window); null when it cannot be made.
    CChildFrame *NewFrame(CModDoc &doc);
    // What the windows see of the document; null for a document without windows.
    IViewDocument *ViewDocumentFor(const CModDoc &doc) const;

private:
    class Adapter;
    void CloseFrames(CModDoc &doc);

    CModDocTemplate &m_Template;
    QPointer<QMdiArea> m_Area;
    std::map<const CModDoc *, std::unique_ptr<Adapter>> m_Adapters;
};
