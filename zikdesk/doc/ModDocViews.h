#pragma once

// The module document as its windows (child frames, pane hosts, editor views) see it.

#include "zikdesk/views/ViewDocument.h"

class CModDoc;

class ModDocViewDocument final : public IViewDocument
{
public:
    explicit ModDocViewDocument(CModDoc &document) : m_Document(document) {}

    CSoundFile &GetSoundFile() override;
    zik::ustring GetTitle() const override;
    bool IsModified() const override;
    INSTRUMENTINDEX FindInstrumentUsingSample(SAMPLEINDEX sample) const override;
    CModDoc *GetModDoc() override { return &m_Document; }
    void OnViewDestroyed(QWidget *view) override;
    // Closing the last frame asks whether to save.
    bool CanCloseFrame(CChildFrame &frame) override;
    // With the last frame gone the document closes (after the frame's own tear-down has finished).
    void OnFrameDestroyed(CChildFrame &frame) override;

private:
    CModDoc &m_Document;
};
