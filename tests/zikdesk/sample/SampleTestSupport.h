#pragma once

// A module document of a chosen type with samples made in the test, and the sample histories of its pane's
// model, for the sample editor's tests.

#include "soundlib/model/Instrument.h"
#include "tests/zikdesk/doc/DocTestSupport.h"
#include "zikdesk/sample/SamplePaneModel.h"

#include <cmath>
#include <memory>

namespace zik::test
{

struct SampleDocument
{
    explicit SampleDocument(MODTYPE type) : doc(host)
    {
        host.settings.defaultDocType = type;
        doc.OnNewDocument();
    }
    CSoundFile &Song() { return doc.GetSoundFile(); }
    // A 16-bit mono sine of `frames` frames (period `period` frames) in the slot.
    Sample &AddSine(SAMPLEINDEX slot, std::uint32_t frames, double period = 100.0)
    {
        CSoundFile &song = Song();
        Sample &sample = song.m_Samples[slot];
        sample.ResetToDefaults(song.GetType());
        sample.m_Flags |= SampleFlag::SixteenBit;
        sample.m_Length = frames;
        sample.m_C5Rate = 8363;
        sample.AllocateData();
        for (std::uint32_t i = 0; i < frames; i++)
            sample.GetSample16()[i] = static_cast<std::int16_t>(16000 * std::sin(6.283185307179586 * i / period));
        sample.PrepareLoops(song.m_CompatFlags);
        song.m_NumSamples = std::max(song.m_NumSamples, slot);
        song.SetSampleName(slot, "sine");
        return sample;
    }
    std::size_t UndoSteps(SAMPLEINDEX slot)
    {
        const auto *steps = doc.GetSampleUndo().Slot(UndoList::Undo, slot);
        return steps ? steps->size() : 0;
    }

    FakeDocumentHost host;
    CModDoc doc;
};

// The model over a document, as the pane holds it.
struct ModelFixture : SampleDocument
{
    explicit ModelFixture(MODTYPE type) : SampleDocument(type), sampleHost(doc, nullptr), model(Song(), sampleHost) {}
    ModDocSampleHost sampleHost;
    SamplePaneModel model;
};

} // namespace zik::test
