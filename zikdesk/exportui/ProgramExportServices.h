#pragma once

// The export machinery as the running program offers it to the document's commands: the encoders (WAV, FLAC, AU
// and raw PCM over the configured sample rates, Ogg Opus, Ogg Vorbis, and the two MP3 variants when LAME is there), the export dialog, and the render behind its progress window.
//
// The choices come from the export dialog (CWaveConvert); tests may put a dialog of their own in its place, and
// StoredChoices gives what the settings hold without asking.

#include "zikdesk/doc/ExportServices.h"
#include "zikdesk/export/ExportRender.h"
#include "zikdesk/export/FLACEncoder.h"
#include "zikdesk/export/MidiExport.h"
#include "zikdesk/export/MP3Encoder.h"
#include "zikdesk/export/OggEncoders.h"
#include "zikdesk/export/UncompressedEncoders.h"

#include <functional>
#include <memory>

class AppSettings;

class ProgramExportServices final : public IExportServices
{
public:
    using Dialog = std::function<std::optional<WaveExportSettings>(
        QWidget *parent, CSoundFile &song, ORDERINDEX firstOrder, ORDERINDEX lastOrder, ORDERINDEX lastSongOrder,
        const std::vector<const IEncoderFactory *> &encoders)>;

    explicit ProgramExportServices(AppSettings &settings);
    ~ProgramExportServices() override;

    // Builds the encoders anew from the settings: the factories returned before are gone.
    std::vector<const IEncoderFactory *> Encoders() override;
    std::optional<WaveExportSettings> ShowExportDialog(QWidget *parent, CSoundFile &song, ORDERINDEX firstOrder,
                                                       ORDERINDEX lastOrder, ORDERINDEX lastSongOrder,
                                                       const std::vector<const IEncoderFactory *> &encoders) override;
    RenderResult Render(CSoundFile &song, std::ostream &out, const zik::ustring &caption,
                        const WaveExportSettings &settings) override;

    // The Standard MIDI file export: the dialog's mapping is kept for the WriteMidi that follows it.
    bool HasMidiExport() const override { return true; }
    bool ShowMidiExportDialog(QWidget *parent, CSoundFile &song) override;
    RenderResult WriteMidi(CSoundFile &song, std::ostream &out) override;

    void SetDialog(Dialog dialog) { m_Dialog = std::move(dialog); }
    // The choices as the settings hold them, for the range given.
    std::optional<WaveExportSettings> StoredChoices(ORDERINDEX firstOrder, ORDERINDEX lastOrder);
    std::vector<const EncoderFactoryBase *> Factories() const;

private:
    ExportEnvironment Environment() const;
    void BuildEncoders();

    AppSettings &m_Settings;
    std::unique_ptr<WAVEncoder> m_Wave;
    std::unique_ptr<FLACEncoder> m_FLAC;
    std::unique_ptr<AUEncoder> m_AU;
    std::unique_ptr<RAWEncoder> m_Raw;
    std::unique_ptr<OggOpusEncoder> m_Opus;
    std::unique_ptr<VorbisEncoder> m_Vorbis;
    std::unique_ptr<MP3Encoder> m_MP3, m_CompatibleMP3;
    Dialog m_Dialog;
    MidiInstrumentMapping m_MidiMapping;
};
