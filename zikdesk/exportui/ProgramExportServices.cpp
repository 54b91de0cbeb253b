/*
 * Keeps one instance of each encoder and hands the document's commands pointers to them, so an
 * audio export runs as Encoders, then the dialog, then Render. Encoders replaces the instances,
 * which ends the life of the pointers given out earlier; a list or a settings object that holds
 * one must be used up before the next call. Render and WriteMidi both work through a modal
 * progress dialog and pass on its failure once it has closed. The MIDI path has its own state, the
 * mapping from ShowMidiExportDialog, which WriteMidi uses up.
 */
#include "zikdesk/exportui/ProgramExportServices.h"

#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/export/AudioExportSettings.h"
#include "zikdesk/exportui/DoMidiConvert.h"
#include "zikdesk/exportui/DoWaveConvert.h"
#include "zikdesk/exportui/ModToMidi.h"
#include "zikdesk/exportui/WaveConvert.h"
#include "zikdesk/mainwnd/MainFrm.h"

ProgramExportServices::ProgramExportServices(AppSettings &settings) : m_Settings(settings)
{
    BuildEncoders();
}

void ProgramExportServices::BuildEncoders()
{
    AppSettings &settings = m_Settings;
    const std::vector<std::uint32_t> rates = settings.m_SampleRates.Get();
    m_Wave = std::make_unique<WAVEncoder>(rates);
    m_FLAC = std::make_unique<FLACEncoder>(rates, settings.m_EncoderSettings);
    m_AU = std::make_unique<AUEncoder>(rates, settings.m_EncoderSettings);
    m_Raw = std::make_unique<RAWEncoder>(rates);
    m_Opus = std::make_unique<OggOpusEncoder>(settings.m_EncoderSettings);
    m_Vorbis = std::make_unique<VorbisEncoder>();
    m_MP3 = std::make_unique<MP3Encoder>(0, settings.m_EncoderSettings);
    m_CompatibleMP3 = std::make_unique<MP3Encoder>(1, settings.m_EncoderSettings);
}

ProgramExportServices::~ProgramExportServices()
{
    // Unregisters only itself: if another instance has been installed meanwhile, that one stays.
    if (Current() == this)
        Install(nullptr);
}

std::vector<const EncoderFactoryBase *> ProgramExportServices::Factories() const
{
    // The position in this list is the index by which the export dialog selects an encoder. Wave
    // has to stay first, because the dialog switches to entry 0 for a sample slot.
    std::vector<const EncoderFactoryBase *> factories{m_Wave.get(), m_FLAC.get(), m_AU.get(),
                                                      m_Raw.get(),  m_Opus.get(), m_Vorbis.get()};
    // Without the LAME library there is no MP3 entry at all.
    for (const MP3Encoder *mp3 : {m_MP3.get(), m_CompatibleMP3.get()})
        if (mp3->IsAvailable())
            factories.push_back(mp3);
    return factories;
}

std::vector<const IEncoderFactory *> ProgramExportServices::Encoders()
{
    // Each export command starts here: the lists follow the settings as they are now ([Sound Settings]
    // "SampleRates", the encoders' own settings), not as they were at start-up.
    BuildEncoders();
    const auto factories = Factories();
    return {factories.begin(), factories.end()};
}

std::optional<WaveExportSettings> ProgramExportServices::StoredChoices(ORDERINDEX firstOrder, ORDERINDEX lastOrder)
{
    AudioExportSettings record(m_Settings.GetContainer(), Factories());
    // The range is replaced only when both bounds are given; 0xFFFF in either one leaves what the
    // record holds.
    if (firstOrder != 0xFFFF && lastOrder != 0xFFFF)
    {
        record.firstOrder = firstOrder;
        record.lastOrder = lastOrder;
    }
    const EncoderFormat format = ChosenFormat(record.Factory().GetDescription(), record.FormatSettings());
    record.sampleFormat = IsValid(format.sampleFormat) ? format.sampleFormat : SampleFormat::Float32;
    return static_cast<const WaveExportSettings &>(record);
}

std::optional<WaveExportSettings>
ProgramExportServices::ShowExportDialog(QWidget *parent, CSoundFile &song, ORDERINDEX firstOrder, ORDERINDEX lastOrder,
                                        ORDERINDEX lastSongOrder, const std::vector<const IEncoderFactory *> &encoders)
{
    // A replacement dialog gets the caller's list, while CWaveConvert takes Factories(), which
    // holds the same objects under their base class type.
    if (m_Dialog)
        return m_Dialog(parent, song, firstOrder, lastOrder, lastSongOrder, encoders);
    CMainFrame *frame = CMainFrame::GetMainFrame();
    CWaveConvert dialog(parent, firstOrder, lastOrder, lastSongOrder, song, Factories(), m_Settings,
                        frame ? &frame->GetPlayback() : nullptr);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.Result();
}

ExportEnvironment ProgramExportServices::Environment() const
{
    ExportEnvironment environment;
    environment.mixer = m_Settings.GetMixerSettings();
    environment.resampler = m_Settings.GetResamplerSettings();
    if (CMainFrame *frame = CMainFrame::GetMainFrame())
    {
        // Both callbacks keep the bare frame pointer, so the environment must not outlive the main
        // window. Without a main window they stay empty.
        environment.stopPlayback = [frame] { frame->GetPlayback().PauseMod(nullptr); };
        environment.restoreSong = [frame](CSoundFile &song) { frame->GetPlayback().ApplyAudioSettingsToSong(song, true); };
    }
    return environment;
}

RenderResult ProgramExportServices::Render(CSoundFile &song, std::ostream &out, const zik::ustring &caption,
                                           const WaveExportSettings &settings)
{
    AudioExportSettings record(m_Settings.GetContainer(), Factories());
    record.Assign(settings);
    QWidget *parent = CMainFrame::GetMainFrame();
    CDoWaveConvert dialog(song, out, caption, record, Environment(), parent);
    // These two go to the render object itself and have to be set before exec runs the dialog.
    dialog.GetRender().lengthLimitSeconds = settings.lengthLimitSeconds;
    dialog.GetRender().slowRender = settings.slowRender;
    dialog.exec();
    dialog.RethrowFailure();
    return dialog.GetResult();
}

bool ProgramExportServices::ShowMidiExportDialog(QWidget *parent, CSoundFile &song)
{
    CModToMidi dialog(song, parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    m_MidiMapping = dialog.GetMapping();
    return true;
}

RenderResult ProgramExportServices::WriteMidi(CSoundFile &song, std::ostream &out)
{
    // The mapping is empty when no dialog was accepted before this call; the song's initial
    // mapping then takes its place.
    if (m_MidiMapping.empty())
        m_MidiMapping = MidiExport::InitialMapping(song);
    CDoMidiConvert dialog(song, out, m_MidiMapping, CModToMidi::AllowOverlap(), Environment(),
                          CMainFrame::GetMainFrame());
    dialog.exec();
    // Cleared before RethrowFailure, which can leave the function, so that a failed export does
    // not pass its mapping on to the next song.
    m_MidiMapping.clear();
    dialog.RethrowFailure();
    return dialog.GetResult();
}
