#pragma once

// What the document's export commands need of the export machinery: the encoders, the export settings dialog, the
// render that writes one file, and the MIDI writer. The machinery belongs to another part of the program, which
// installs one object for all of it; while none is installed the export commands do nothing. Tests install a
// double.

#include "common/Types.h"
#include "soundlib/engine/SampleFormat.h"
#include "soundlib/model/MetadataTags.h"
#include "soundlib/model/ModType.h"
#include "soundlib/model/Sequence.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <vector>

class CSoundFile;
class QWidget;

// One output format of the audio export (WAV, FLAC, ...).
class IEncoderFactory
{
public:
    virtual ~IEncoderFactory() = default;
    virtual zik::ustring Description() const = 0;
    // Without the dot.
    virtual zik::ustring Extension() const = 0;
};

// What the export dialog was left with; the export machinery extends it with the encoders' own settings
// (AudioExportSettings).
struct WaveExportSettings
{
    const IEncoderFactory *encoder = nullptr;
    // The part of the current sequence to render; 0xFFFF in either: the whole song.
    ORDERINDEX firstOrder = 0xFFFF, lastOrder = 0xFFFF;
    SampleFormat sampleFormat = SampleFormat::Int16; // of the output
    MetadataTags tags;
    SEQUENCEINDEX firstSequence = 0, lastSequence = 0;
    std::uint32_t loopCount = 1;
    bool normalize = false;
    bool clearPluginBuffers = false;
    bool slowRender = false;
    bool channelMode = false;    // one file per channel
    bool instrumentMode = false; // one file per instrument (or sample)
    bool toSampleSlot = false;   // the destination is a sample slot of the song instead of a file
    std::uint16_t sampleSlot = 0; // 0 or beyond the sample count: a free one
    std::uint32_t lengthLimitSeconds = 0; // 0: none
};

enum class RenderResult
{
    OK,
    Cancelled,
};

class IExportServices
{
public:
    virtual ~IExportServices() = default;

    // The encoders the program offers, in the order the dialog lists them.
    virtual std::vector<const IEncoderFactory *> Encoders() = 0;
    // Modal; nothing on Cancel. lastOrder is the index of the current sequence's last order.
    virtual std::optional<WaveExportSettings> ShowExportDialog(QWidget *parent, CSoundFile &song, ORDERINDEX firstOrder,
                                                               ORDERINDEX lastOrder, ORDERINDEX lastSongOrder,
                                                               const std::vector<const IEncoderFactory *> &encoders) = 0;
    // Renders the song into the stream with the progress dialog, captioned with what is rendered. Write failures
    // of the stream are thrown through.
    virtual RenderResult Render(CSoundFile &song, std::ostream &out, const zik::ustring &caption,
                                const WaveExportSettings &settings) = 0;

    // The Standard MIDI file export; not offered while false.
    virtual bool HasMidiExport() const { return false; }
    // The MIDI export settings dialog; false on Cancel.
    virtual bool ShowMidiExportDialog(QWidget * /*parent*/, CSoundFile & /*song*/) { return false; }
    // Writes the song with the dialog's settings; write failures are thrown through.
    virtual RenderResult WriteMidi(CSoundFile & /*song*/, std::ostream & /*out*/) { return RenderResult::Cancelled; }

    // Null while none are installed.
    static IExportServices *Current();
    // Null withdraws them; the object must outlive its use.
    static void Install(IExportServices *services);
};
