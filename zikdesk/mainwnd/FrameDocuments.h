#pragma once

// What the main frame needs of the open documents and of the windows that take key commands, as seams: the
// document side installs its list in the frame (CMainFrame::SetDocumentList), the editors register their key
// targets. Documents are looked up by serial number, so that a message for a closed document finds nothing.

#include "common/Types.h"

#include <cstdint>
#include <vector>

class IPlaybackDocument;

class IFrameDocument
{
public:
    virtual ~IFrameDocument() = default;
    virtual std::uint32_t GetSerial() const = 0;
    virtual bool IsModified() const = 0;
    // An edit made from outside the document's windows (the main toolbar's tempo).
    virtual void SetModified() {}
    virtual zik::ustring GetTitle() const = 0;
    // Broadcasts an update hint to the document's views (message 3014).
    virtual void UpdateAllViews(std::uint32_t hint) = 0;
    // Refreshes the titles of the document's windows (message 3015).
    virtual void UpdateFrameCounts() = 0;
    // The document's key command handler; the command when handled, else 0.
    virtual std::intptr_t OnKeyCommand(std::uint32_t /*command*/, std::uintptr_t /*event*/) { return 0; }
    // The playback side of the document; null when it cannot play.
    virtual IPlaybackDocument *GetPlaybackDocument() = 0;
};

class IDocumentList
{
public:
    virtual ~IDocumentList() = default;
    virtual std::vector<IFrameDocument *> GetDocuments() const = 0;
    // The document of the active child window; null when none.
    virtual IFrameDocument *GetActiveDocument() const = 0;
    // The close dialog for modified documents; false cancels closing the program.
    virtual bool QueryCloseAll() { return true; }
    // Closes every document, asking about each modified one in turn; false when the user kept one open.
    virtual bool CloseAllAskingEach() { return true; }
    virtual void CloseAllDocuments() {}
    // The active child's view (for a control view, its active pane) as a key command target; null when none.
    virtual class IKeyCommandTarget *GetActiveViewKeyTarget() const { return nullptr; }

    IFrameDocument *FindDocument(std::uint32_t serial) const
    {
        for (IFrameDocument *document : GetDocuments())
        {
            if (document && document->GetSerial() == serial)
                return document;
        }
        return nullptr;
    }
};

// A window that takes routed key commands (module tree, note map, order list, views).
class IKeyCommandTarget
{
public:
    virtual ~IKeyCommandTarget() = default;
    virtual bool HasKeyboardFocus() const = 0;
    // The command when handled, else 0.
    virtual std::intptr_t OnKeyCommand(std::uint32_t command, std::uintptr_t event) = 0;
};
