#pragma once

// The channel manager's window as the shell tells it of documents: the frame that is activated switches it to its
// song, and a song that closes in any way makes it let go. The window belongs to the General page; it sets itself
// here when it is made and clears itself as it goes.

#include "zikdesk/doc/DocumentHost.h"

class CModDoc;

class IChannelManagerWindow : public IChannelManagerView
{
public:
    // Switches to the document (or none).
    virtual void SetDocument(CModDoc *doc) = 0;
    // The document is going: the window shows none until another song's frame is activated.
    virtual void ForgetDocument(const CModDoc &doc) = 0;

    // The program's one channel manager once its window was made, else null.
    static IChannelManagerWindow *Existing();
    static void SetExisting(IChannelManagerWindow *manager);
};
