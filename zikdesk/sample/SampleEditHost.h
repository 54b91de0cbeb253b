#pragma once

// What the sample pane's model needs of the document around the song: the sample histories, the modified flag,
// the broadcast of changes and new sample and instrument slots. The module document's form (ModDocSampleHost)
// forwards to CModDoc; a window over a bare song gets one that keeps no history.

#include "common/Types.h"
#include "soundlib/Sndfile.h"
#include "zikdesk/doc/SampleUndo.h"
#include "zikdesk/doc/UpdateHint.h"

#include <cstdint>
#include <string>

class CModDoc;

class ISampleEditHost
{
public:
    virtual ~ISampleEditHost() = default;
    // Saves an undo step of the slot and empties its redo list; false when no step could be kept.
    virtual bool PrepareUndo(SAMPLEINDEX slot, SampleUndoType type, const char *description, std::uint32_t first = 0,
                             std::uint32_t end = 0) = 0;
    // Drops the slot's newest undo step again (the change it was made for did not happen).
    virtual void RemoveLastUndoStep(SAMPLEINDEX slot) = 0;
    // Takes the slot back to its newest undo step (a change failed half-way).
    virtual bool Undo(SAMPLEINDEX slot) = 0;
    virtual bool Redo(SAMPLEINDEX slot) = 0;
    virtual bool CanUndo(SAMPLEINDEX slot, bool redo) const = 0;
    virtual void SetModified() = 0;
    // Broadcasts the hint; fromPane leaves out the pane that made the change.
    virtual void UpdateAllViews(UpdateHint hint, bool fromPane) = 0;
    // A new sample slot, 0xFFFF when none is free (the document said so).
    virtual SAMPLEINDEX AddSample() = 0;
    // A new instrument playing the sample, 0xFFFF when none could be made.
    virtual INSTRUMENTINDEX AddInstrument(SAMPLEINDEX sample) = 0;
    // The first instrument whose note map plays the sample, 0xFFFF when none does.
    virtual INSTRUMENTINDEX FindInstrumentUsingSample(SAMPLEINDEX sample) const = 0;
    // The document's file name without folder and extension; empty for a song never saved.
    virtual zik::ustring DocumentBaseName() const = 0;
};

// The module document's form. The pane is the sender of hints it makes itself.
class ModDocSampleHost final : public ISampleEditHost
{
public:
    ModDocSampleHost(CModDoc &document, const void *pane) : m_Doc(document), m_Pane(pane) {}
    bool PrepareUndo(SAMPLEINDEX slot, SampleUndoType type, const char *description, std::uint32_t first,
                     std::uint32_t end) override;
    void RemoveLastUndoStep(SAMPLEINDEX slot) override;
    bool Undo(SAMPLEINDEX slot) override;
    bool Redo(SAMPLEINDEX slot) override;
    bool CanUndo(SAMPLEINDEX slot, bool redo) const override;
    void SetModified() override;
    void UpdateAllViews(UpdateHint hint, bool fromPane) override;
    SAMPLEINDEX AddSample() override;
    INSTRUMENTINDEX AddInstrument(SAMPLEINDEX sample) override;
    INSTRUMENTINDEX FindInstrumentUsingSample(SAMPLEINDEX sample) const override;
    zik::ustring DocumentBaseName() const override;

private:
    CModDoc &m_Doc;
    const void *m_Pane;
};
