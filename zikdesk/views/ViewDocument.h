#pragma once

// What the document windows need of the document they show. The module document implements it; tests use a song
// of their own.

#include "common/Types.h"
#include "soundlib/Sndfile.h"
#include "zikdesk/doc/Document.h"

class CChildFrame;
class CModDoc;
class QWidget;

class IViewDocument
{
public:
    virtual CSoundFile &GetSoundFile() = 0;
    // The title shown in the frame: the file's name, or the name a new song got.
    virtual zik::ustring GetTitle() const = 0;
    virtual bool IsModified() const = 0;
    // The first instrument whose note map plays the sample; 0 when none.
    virtual INSTRUMENTINDEX FindInstrumentUsingSample(SAMPLEINDEX sample) const = 0;
    // The module document itself, for editors that need more than this; null in tests.
    virtual CModDoc *GetModDoc() { return nullptr; }
    // The views and pane hosts that take the document's update hints.
    virtual void AddView(IDocumentView * /*view*/) {}
    virtual void RemoveView(IDocumentView * /*view*/) {}
    // A view of this document is going away: whatever points at it (the follow window of playback) must forget it.
    virtual void OnViewDestroyed(QWidget * /*view*/) {}
    // The user closes one of the document's frames: false keeps it open (the document asks to save when it is the
    // last one).
    virtual bool CanCloseFrame(CChildFrame & /*frame*/) { return true; }
    // One of the document's frames is gone; the document closes when it was the last.
    virtual void OnFrameDestroyed(CChildFrame & /*frame*/) {}

protected:
    ~IViewDocument() = default;
};
