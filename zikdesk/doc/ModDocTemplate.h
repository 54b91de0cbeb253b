#pragma once

// The document template and the document manager. Every module document is made by the one template, which
// owns it, makes its window and keeps the set of open documents, so that a document pointer carried in a queued
// message can be checked before use. Every request to open a file (the open dialog, the command line, the
// hand-over of a second instance, dropped files and folders, the recent-file list) goes through the manager,
// which tells folders, plug-in libraries and modules apart and reports failures in the program's words.

#include "common/FilePath.h"
#include "zikdesk/doc/DocumentHost.h"

#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

class CModDoc;

class CModDocTemplate
{
public:
    // Makes the window of a new document (its child frame, pane host and view); the frame removes itself from
    // the document when it goes.
    using FrameFactory = std::function<void(CModDoc &)>;
    // Closes a document's windows before the document goes.
    using FrameCloser = std::function<void(CModDoc &)>;

    explicit CModDocTemplate(IDocumentHost &host = IDocumentHost::Current());
    ~CModDocTemplate();
    CModDocTemplate(const CModDocTemplate &) = delete;
    CModDocTemplate &operator=(const CModDocTemplate &) = delete;

    void SetFrameFactory(FrameFactory factory, FrameCloser closer = {});

    // No path: a new untitled document ("Module" + number). Null when the document could not be opened.
    CModDoc *OpenDocumentFile(const zik::FilePath &path, bool addToRecent = true, bool makeVisible = true);
    // An example or template module as a document without a file name.
    CModDoc *OpenFromTemplate(const zik::FilePath &path, bool isExample);

    bool DocumentExists(const CModDoc *document) const { return m_OpenDocuments.contains(document); }
    // The open document with this serial number, or null.
    CModDoc *DocumentBySerial(std::uint32_t serial) const;
    bool DocumentExists(std::uint32_t serial) const { return DocumentBySerial(serial) != nullptr; }
    std::size_t DocumentCount() const { return m_OpenDocuments.size(); }
    // In the order they were opened.
    std::vector<CModDoc *> Documents() const;

    // Closes one document without asking (its windows first). False when it is not one of ours.
    bool CloseDocument(CModDoc *document);
    // Asks each modified document in turn; false when one was cancelled (the rest stay open).
    bool CloseAllDocuments(bool ask);

    // The next numbered default title, counting it as used.
    zik::ustring NextUntitledTitle();

    // Expires with the template: work queued for later checks it before it touches the template.
    std::weak_ptr<CModDocTemplate *> LifeToken() const { return m_Self; }

private:
    CModDoc *AddNewDocument();
    void RemoveDocument(CModDoc *document);

    IDocumentHost &m_Host;
    std::vector<std::unique_ptr<CModDoc>> m_Documents;
    std::unordered_set<const CModDoc *> m_OpenDocuments;
    FrameFactory m_FrameFactory;
    FrameCloser m_FrameCloser;
    unsigned m_UntitledCount = 0;
    std::shared_ptr<CModDocTemplate *> m_Self = std::make_shared<CModDocTemplate *>(this);
};

// A shell request split into its verb and argument: "[open(\"x\")]" gives verb "open" and argument "x".
struct DDECommand
{
    zik::ustring verb;
    zik::ustring argument;
};
DDECommand ParseDDECommand(const zik::ustring &command);

class CModDocManager
{
public:
    explicit CModDocManager(CModDocTemplate &docTemplate, IDocumentHost &host = IDocumentHost::Current());

    // The one entry for opening files. A folder opens every file in it and its subfolders (the result is the
    // last one's); a plug-in library is registered; anything else opens as a module or is reported.
    CModDoc *OpenDocumentFile(const zik::FilePath &path, bool addToRecent = true);
    // "Open" and "Edit" with a path, and "New"; true when the command was understood.
    bool OnDDECommand(const zik::ustring &command);

    CModDocTemplate &GetTemplate() const { return m_Template; }

private:
    CModDoc *OpenFolder(const zik::FilePath &folder, bool addToRecent);

    CModDocTemplate &m_Template;
    IDocumentHost &m_Host;
};
