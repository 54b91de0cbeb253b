// The export commands: the song rendered to audio files (whole, per channel, per instrument or sample, and per
// sequence) or into a sample slot, written as a MIDI file, and saved as plain IT or XM for other trackers. Every
// file is written to a temporary file beside it and renamed over it only when complete, so a failed export leaves
// an existing file as it was. Stop ends the whole export and keeps what was rendered: the encoders close the file
// properly, so it is a complete, shorter file.

#include "zikdesk/doc/ModDoc.h"

#include "common/Charset.h"
#include "common/FileStreams.h"
#include "common/Format.h"
#include "common/PathUtils.h"
#include "soundlib/engine/LengthSearch.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "soundlib/model/FormatSpecification.h"
#include "soundlib/model/Instrument.h"
#include "zikdesk/MessageReport.h"
#include "zikdesk/doc/ExportServices.h"
#include "zikdesk/doc/SafeFileWrite.h"
#include "zikdesk/doc/SampleFileCommands.h"
#include "zikdesk/doc/StatusNotices.h"

#include <cstdio>
#include <filesystem>
#include <thread>

namespace
{

const zik::ustring kOpenFailed = u"Could not open file for writing. Is it open in another application?";
const zik::ustring kWriteFailed = u"Error while writing file!";
const zik::ustring kStopped = u"The export was stopped. The file holds what was rendered until then.";
const zik::ustring kStoppedIntoSlot = u"The export was stopped. The sample slot was left as it was.";
const zik::ustring kImportFailed = u"The rendered audio could not be loaded into the sample slot.";

// Pads with zeros to at least `digits` places and never cuts: Number(7, 3) gives "007",
// Number(1234, 3) gives "1234". The fixed width keeps the exported files in number order when a
// folder is sorted by name.
zik::ustring Number(unsigned value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%0*u", digits, value);
    // snprintf leaves plain ASCII digits here, so widening them one by one is a correct conversion
    // and needs no charset.
    return zik::ustring(text, text + std::char_traits<char>::length(text));
}

// The length comes from strnlen because these names sit in fixed arrays: a name that fills its
// array has no terminator, and the read must stop at `size`.
zik::ustring LocaleName(const char *text, std::size_t size)
{
    return zik::ToWide(zik::Charset::Locale, std::string(text, strnlen(text, size)));
}

// "-003_Bass" or "-003", and the progress caption "003:Bass" or "<what> 003" (the samples' caption has a blank).
void NameThePass(const zik::ustring &number, const zik::ustring &name, const char16_t *what, bool blankAfterColon,
                 zik::ustring &suffix, zik::ustring &caption)
{
    // The suffix is appended to, since it may already carry the sequence part, while the caption
    // is replaced. With "-02" on entry, number "003" and name "Bass", the suffix ends as
    // "-02-003_Bass".
    if (name.empty())
    {
        suffix += u"-" + number;
        caption = zik::ustring(what) + u" " + number;
    }
    else
    {
        suffix += u"-" + number + u"_" + name;
        caption = number + (blankAfterColon ? u": " : u":") + name;
    }
}

// Gives up silently after ten attempts with 10 ms between them, about a tenth of a second in all.
// The callers go on either way, so a file that stays busy is left in the temporary folder.
void DeleteTemporaryFile(const zik::FilePath &path)
{
    // A just-closed file can stay busy for a moment on some file systems; try a few times before giving up.
    for (int attempt = 0; attempt < 10; attempt++)
    {
        std::error_code error;
        // Both calls take an error_code and so report failure without throwing. remove() also
        // returns false for a file that was not there, so exists() tells that case, which is done,
        // from a busy file, which is worth another try.
        if (std::filesystem::remove(path.ToStdPath(), error) || !std::filesystem::exists(path.ToStdPath(), error))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace

bool CModDoc::MidiExportAvailable()
{
    const IExportServices *services = IExportServices::Current();
    return services != nullptr && services->HasMidiExport();
}

void CModDoc::OnFileWaveConvert(ORDERINDEX first, ORDERINDEX last)
{
    // Offers the encoders of the installed services; without services the command does nothing.
    if (IExportServices *services = IExportServices::Current())
        OnFileWaveConvert(first, last, services->Encoders());
}

// Asks for the settings and the file name first, then changes the song: it mutes, pauses, renders
// pass by pass and puts everything back. Returns before the save of the old state need nothing
// undone; a new early return further down would leave the song muted or in another sequence.
void CModDoc::OnFileWaveConvert(ORDERINDEX first, ORDERINDEX last, const std::vector<const IEncoderFactory *> &encoders)
{
    IExportServices *services = IExportServices::Current();
    CSoundFile &song = *m_SndFile;
    if (services == nullptr || !m_Host.HasMainFrame() || song.GetType() == MOD_TYPE_NONE || encoders.empty())
        return;
    const DocumentSettings options = m_Host.Settings();

    const ORDERINDEX orderCount = song.m_Sequences().GetLengthTailTrimmed();
    m_Host.BeginInputBypass();
    const std::optional<WaveExportSettings> chosen =
        services->ShowExportDialog(m_Host.MainWindow(), song, first, last, static_cast<ORDERINDEX>(orderCount - 1), encoders);
    // Ended before the answer is looked at, so a cancelled dialog does not leave the bypass on.
    m_Host.EndInputBypass();
    if (!chosen || chosen->encoder == nullptr)
        return;
    const WaveExportSettings &settings = *chosen;

    // The chosen file, split into its base (folder and name) and extension.
    zik::FilePath base, extension;
    // For a sample slot no file is asked for: base and extension stay empty, and RenderExportPass
    // does not read them in that case.
    if (!settings.toSampleSlot)
    {
        const zik::ustring encoderExtension = settings.encoder->Extension();
        SaveDialogRequest request;
        request.defaultExtension = u"." + encoderExtension;
        request.defaultFileName = zik::FilePath(GetPathName().StemPart().ToWide() + u"." + encoderExtension);
        request.filter = settings.encoder->Description() + u" (*." + encoderExtension + u")|*." + encoderExtension + u"||";
        request.startFolder = options.exportDirectory;
        const std::optional<zik::FilePath> file = m_Host.AskSaveFileName(request);
        if (!file)
            return;
        m_Host.SetExportDirectory(file->FolderPart());
        // Kept apart from the extension so that each pass can put its suffix between them: "song"
        // and ".wav" become "song-003_Bass.wav".
        base = file->FolderPart() + file->StemPart();
        extension = file->ExtPart();
    }

    // Where playback is, to go back there after the export: the player moves it until the pause below.
    std::int32_t oldRepeatCount = 0;
    ORDERINDEX oldOrder = 0;
    std::uint32_t oldRow = 0;
    SEQUENCEINDEX oldSequence = 0;
    {
        // The player is still running here, so the values are read under one lock; read
        // separately, the order could come from one moment and the row from the next.
        AudioCriticalSection lock;
        oldRepeatCount = song.m_RepeatCount;
        oldOrder = song.m_PlayState.order;
        oldRow = song.m_PlayState.row;
        oldSequence = song.m_Sequences.GetCurrentIndex();
    }

    // Channel mode: the channels with something to play and not muted, each alone in one pass.
    const CHANNELINDEX channels = song.GetNumChannels();
    std::vector<bool> selectedChannels(channels, true);
    std::vector<std::uint32_t> channelFlags(channels);
    if (settings.channelMode)
    {
        // Clears entries in the list that starts all true; the loop below then also clears the
        // channels the user has muted.
        SuggestChannelsToRemove(selectedChannels, 127);
        for (CHANNELINDEX c = 0; c < channels; c++)
        {
            if (IsChannelMuted(c))
                selectedChannels[c] = false;
            // The whole flag word is saved, not just the mute bit, and it must be read before the
            // next loop mutes the channel.
            channelFlags[c] = song.m_ChannelSettings[c].flags;
        }
        for (CHANNELINDEX c = 0; c < channels; c++)
        {
            // With everything muted up front, a pass needs only to open its own channel and close
            // the one before it.
            SetChannelFlag(c, ChannelSettings::FlagMute, true);
            UpdateChannelMuteStatus(c);
        }
    }

    // Instrument mode: each instrument (or sample, in songs without instruments) alone in one pass.
    const bool byInstrument = settings.instrumentMode && song.GetNumInstruments() > 0;
    const bool bySample = settings.instrumentMode && !byInstrument;
    std::vector<bool> wasMuted;
    if (byInstrument)
    {
        // wasMuted starts at 0 while instruments start at 1, so instrument i is at wasMuted[i -
        // 1]. An empty slot stores false instead of being skipped, or the entries after it would
        // shift.
        for (INSTRUMENTINDEX i = 1; i <= song.GetNumInstruments(); i++)
        {
            const Instrument *instrument = song.m_Instruments[i];
            wasMuted.push_back(instrument != nullptr && (instrument->m_Flags & InstrumentFlagMute));
            MuteInstrument(i, true);
        }
    }
    else if (bySample)
    {
        for (SAMPLEINDEX s = 1; s <= song.GetNumSamples(); s++)
        {
            wasMuted.push_back((song.m_Samples[s].m_Flags & SampleFlag::Muted) != 0);
            MuteSample(s, true);
        }
    }

    // Playback has to stop before the first pass, because the export plays this same song object
    // on the current thread.
    m_Host.PauseMod(this);

    // Fixed before the first pass on purpose: rendering into a sample slot can add a sample or an
    // instrument to the song, and these new ones must not become passes of their own.
    const std::size_t passCount = settings.channelMode ? channels
                                  : byInstrument       ? song.GetNumInstruments()
                                  : bySample           ? song.GetNumSamples()
                                                       : 1;
    const bool severalSequences = settings.lastSequence > settings.firstSequence;
    bool stopped = false;
    for (int sequenceNumber = settings.firstSequence; sequenceNumber <= settings.lastSequence && !stopped;
         sequenceNumber++)
    {
        const auto sequence = static_cast<SEQUENCEINDEX>(sequenceNumber);
        if (sequence < song.m_Sequences.GetNumSequences())
            song.m_Sequences.SetCurrentSequence(sequence);
        zik::ustring sequenceSuffix;
        if (severalSequences)
        {
            // Sequences are numbered from 1 in file names: the second one, named "Verse", gives
            // "-02-Verse". With a single sequence the suffix stays empty, so a whole-song export
            // keeps the exact name that was chosen.
            sequenceSuffix = u"-" + Number(sequence + 1u, 2);
            if (sequence < song.m_Sequences.GetNumSequences() && !song.m_Sequences(sequence).GetName().empty())
                sequenceSuffix += u"-" + song.m_Sequences(sequence).GetName();
        }

        for (std::size_t pass = 0; pass < passCount; pass++)
        {
            zik::ustring suffix = sequenceSuffix;
            zik::ustring caption = u"file";
            if (settings.channelMode)
            {
                const auto c = static_cast<CHANNELINDEX>(pass);
                // The channel of the pass before is muted ahead of the selection test, so it is
                // closed even when the current channel is skipped.
                if (c > 0)
                {
                    SetChannelFlag(c - 1, ChannelSettings::FlagMute, true);
                    UpdateChannelMuteStatus(c - 1);
                }
                if (!selectedChannels[c])
                    continue;
                NameThePass(Number(c + 1u, 3), LocaleName(song.m_ChannelSettings[c].name, sizeof(song.m_ChannelSettings[c].name)),
                            u"channel", false, suffix, caption);
                SetChannelFlag(c, ChannelSettings::FlagMute, false);
                UpdateChannelMuteStatus(c);
            }
            else if (byInstrument)
            {
                // The pass counts from 0 and instruments from 1, so `i` is also the number of the
                // instrument before. Pass 4 mutes instrument 4 again, opens instrument 5 and looks
                // up wasMuted[4], which belongs to instrument 5.
                const auto i = static_cast<INSTRUMENTINDEX>(pass);
                if (i > 0)
                    MuteInstrument(i, true);
                const INSTRUMENTINDEX instrument = i + 1;
                // The null test comes first, since the code below dereferences the slot.
                // Instruments that no pattern uses, or that the user had muted, get no file.
                if (song.m_Instruments[instrument] == nullptr || !IsInstrumentUsedInPatterns(instrument, false) ||
                    wasMuted[pass])
                    continue;
                const Instrument &ins = *song.m_Instruments[instrument];
                NameThePass(Number(instrument, 3), LocaleName(ins.m_Name, sizeof(ins.m_Name)), u"instrument", false,
                            suffix, caption);
                MuteInstrument(instrument, false);
            }
            else if (bySample)
            {
                // Same numbering as for instruments: `s` is the sample of the pass before, s + 1
                // the one to render.
                const auto s = static_cast<SAMPLEINDEX>(pass);
                if (s > 0)
                    MuteSample(s, true);
                const SAMPLEINDEX sample = s + 1;
                const Sample &smp = song.m_Samples[sample];
                // Empty slots, unused samples and samples the user had muted are passed over
                // without a file or a message.
                if (!smp.HasData() || smp.m_Length == 0 || !IsSampleUsed(sample, false) || wasMuted[pass])
                    continue;
                NameThePass(Number(sample, 3), LocaleName(song.m_SampleNames[sample].data(), song.m_SampleNames[sample].size()),
                            u"sample", true, suffix, caption);
                MuteSample(sample, false);
            }

            // False ends the passes of this sequence. The outer loop ends only when `stopped` is
            // set, so after a failed write the next sequence is still tried.
            if (!RenderExportPass(settings, base, extension, suffix, caption, stopped))
                break;
        }
    }

    // Put the song back as it was.
    if (settings.channelMode)
    {
        for (CHANNELINDEX c = 0; c < channels; c++)
        {
            // Writes back the complete saved flags, then lets the channel's mute status follow
            // them.
            song.m_ChannelSettings[c].flags = channelFlags[c];
            UpdateChannelMuteStatus(c);
        }
    }
    if (byInstrument)
    {
        // Bounded by the saved list as well, because a pass that rendered into a sample slot may
        // have added an instrument, which has no entry in wasMuted.
        for (INSTRUMENTINDEX i = 1; i <= song.GetNumInstruments() && i <= wasMuted.size(); i++)
            MuteInstrument(i, wasMuted[i - 1]);
    }
    else if (bySample)
    {
        // The same bound for samples: a song of 8 samples rendered into new slot 9 has 8 saved
        // entries, and sample 9 is left alone.
        for (SAMPLEINDEX s = 1; s <= song.GetNumSamples() && s <= wasMuted.size(); s++)
            MuteSample(s, wasMuted[s - 1]);
    }
    {
        AudioCriticalSection lock;
        // The sequence goes back before the seek below, because oldOrder is a position in that
        // sequence and would mean another place in the one exported last.
        song.m_Sequences.SetCurrentSequence(oldSequence);
        song.m_RepeatCount = oldRepeatCount;
    }
    // The walk back to where playback was grows with the song: it is made beside it, and only where it arrived goes
    // in under the lock (the walk's records go after it, with `seek`). The song has been off the sound device since
    // the pause above (the export played it on this thread), so the walk takes no lock at all.
    SongSeek seek = song.PrepareSeek(oldOrder, oldRow, false, true);
    {
        AudioCriticalSection lock;
        seek.Apply();
        // Set outright after Apply, so the song stands at the saved order and row even when the
        // walk gave up before it got there.
        song.m_PlayState.order = song.m_PlayState.nextOrder = oldOrder;
        song.m_PlayState.row = song.m_PlayState.nextRow = oldRow;
    }
    m_Host.ApplyAudioSettingsToSong(song, false);
    if (IStatusNotices *notices = IStatusNotices::Of(m_Host); notices && seek.GaveUp())
        notices->ShowStatusNotice(StatusNoticeText::ExportSeekGaveUp);
}

// Renders one file, or one sample slot, from the song as the caller has muted it and set its
// sequence. Returns whether the caller should go on with the next pass; `stopped` is set only when
// the user cancelled, so the caller can tell that from a failure, which has already been reported
// here where a message is due.
bool CModDoc::RenderExportPass(const WaveExportSettings &settings, const zik::FilePath &base,
                               const zik::FilePath &extension, const zik::ustring &suffix, const zik::ustring &caption,
                               bool &stopped)
{
    // Dereferenced without a test: OnFileWaveConvert has checked that the services exist before it
    // starts a pass.
    IExportServices &services = *IExportServices::Current();
    CSoundFile &song = *m_SndFile;
    const DocumentSettings options = m_Host.Settings();
    const zik::FlushMode flush = options.flushFileBuffersOnSave ? zik::FlushMode::FlushToDisk : zik::FlushMode::None;
    // Shared by both targets. It returns true even after a stop, since the encoder has closed the
    // file properly; the stop travels through `stopped` instead.
    const auto render = [&](std::ostream &out) {
        m_Host.BeginInputBypass();
        // Ends the bypass from a destructor, because Render can leave by an exception: the stream
        // used for a sample slot is set to throw on a failed write.
        struct Resume
        {
            IDocumentHost &host;
            ~Resume() { host.EndInputBypass(); }
        } resume{m_Host};
        // A stopped render still finished its file: it is kept, and the export goes no further.
        if (services.Render(song, out, caption, settings) == RenderResult::Cancelled)
            stopped = true;
        return true;
    };

    if (!settings.toSampleSlot)
    {
        // Only the suffix is cleaned: it can hold names from the song, such as "Lead/Pad", with
        // characters that a file name cannot have. The base is already a path the user chose.
        const zik::FilePath file = base + zik::FilePath(zik::ReplaceInvalidFilenameChars(suffix)) + extension;
        switch (WriteFileReplacingDetailed(file, flush, render))
        {
        case ReplaceResult::Written:
            if (stopped)
                MessageReport::Information(kStopped, m_Host.MainWindow());
            // A stopped file counts as written and is kept, but no further pass follows it.
            return !stopped;
        case ReplaceResult::OpenFailed: MessageReport::Error(kOpenFailed, m_Host.MainWindow()); return false;
        case ReplaceResult::WriteFailed: MessageReport::Error(kWriteFailed, m_Host.MainWindow()); return false;
        // Ends the passes without a message, unlike the two failures above.
        case ReplaceResult::Declined: return false;
        }
        return false;
    }

    // Into a sample slot, through a temporary file that the sample import reads back.
    const zik::FilePath temporary = zik::MakeUniqueTempPath(u"Quaviro", u"tmp");
    bool rendered = false;
    {
        // The stream lives in its own block so that it is closed before the file is read back
        // below.
        zik::ofstream out(temporary, std::ios::out | std::ios::binary | std::ios::trunc, flush);
        if (!out.good())
        {
            MessageReport::Error(kOpenFailed, m_Host.MainWindow());
            DeleteTemporaryFile(temporary);
            return false;
        }
        try
        {
            // Switched on only after the open has been tested. From here a failed write jumps to
            // the handler, where otherwise a file cut short could go on to the import.
            out.exceptions(std::ios::failbit | std::ios::badbit);
            rendered = render(out);
            // Closed by hand inside the try, because closing writes out the last buffered bytes
            // and can fail; the destructor would swallow that error.
            out.close();
        }
        catch (const std::exception &)
        {
            MessageReport::Error(kWriteFailed, m_Host.MainWindow());
            DeleteTemporaryFile(temporary);
            return false;
        }
    }
    // Unlike a file on disk, a partial render is not kept here: the slot has not been touched yet
    // and stays as it was.
    if (!rendered || stopped)
    {
        DeleteTemporaryFile(temporary);
        if (stopped)
            MessageReport::Information(kStoppedIntoSlot, m_Host.MainWindow());
        return false;
    }

    // Turns false only when there is no slot to render into. A failed import is reported but lets
    // the next pass run.
    bool keepGoing = true;
    {
        zik::FileSource input(temporary, options.cacheCompleteFileBeforeLoading);
        SAMPLEINDEX slot = settings.sampleSlot;
        // Samples count from 1. In a song of 12 samples a setting of 5 is used as it is, while 0
        // or 13 asks for a free slot.
        if (slot < 1 || slot > song.GetNumSamples())
            slot = song.FindFreeSampleSlot();
        if (slot == 0 || slot >= kMaxSamples)
        {
            MessageReport::Error(u"Too many samples!", m_Host.MainWindow());
            keepGoing = false;
        }
        else if (!input.IsValid())
        {
            MessageReport::Error(kImportFailed, m_Host.MainWindow());
        }
        else
        {
            // The file is read beside the playing song; the sample goes into its slot in one swap (which raises the
            // sample count when the slot is new).
            zik::FileCursor cursor = zik::MakeFileCursor(input);
            SamplePaneFiles::DecodedSample decoded;
            // Decoded into a separate object first, so a file that cannot be read leaves the slot,
            // its name and the undo list unchanged.
            const bool imported = SamplePaneFiles::DecodeSampleFile(song, cursor, false, true, decoded);
            if (imported)
            {
                const SAMPLEINDEX oldCount = song.GetNumSamples();
                if (slot > oldCount)
                {
                    AudioCriticalSection lock;
                    // Raised first, so that the slot already lies within the song's sample count
                    // when the steps below address it.
                    song.m_NumSamples = slot;
                }
                // Has to come before InstallSample, as the undo step must keep the old content of
                // the slot.
                m_SampleUndo.PrepareUndo(slot, SampleUndoType::Replace, "Render To Sample", 0, 0);
                SamplePaneFiles::InstallSample(song, slot, std::move(decoded));
                // The suffix tells the passes apart: "Render To Sample-003_Bass". A whole-song
                // render of one sequence has no suffix and gives just "Render To Sample".
                const std::string name = "Render To Sample" + zik::FromWide(zik::Charset::Locale, suffix);
                auto &field = song.m_SampleNames[slot];
                // Clearing the field first removes the rest of a longer old name. The copy takes
                // at most size() - 1 characters, so the last byte stays a terminator.
                field.fill('\0');
                std::copy_n(name.begin(), std::min(name.size(), field.size() - 1), field.begin());
                UpdateAllViews(nullptr, UpdateHint::ForSample(slot).With(UpdateHint::SampleInfo | UpdateHint::SampleData |
                                                                         UpdateHint::SampleNames));
                // In a song with instruments, a sample that none of them uses gets a new
                // instrument of its own. If none can be added, the sample stays in its slot
                // without one.
                if (song.GetNumInstruments() > 0 && !IsSampleUsed(slot, true))
                {
                    const INSTRUMENTINDEX instrument = AddInstrument(slot, kInstrumentIndexInvalid, true);
                    if (instrument != kInstrumentIndexInvalid)
                        UpdateAllViews(nullptr, UpdateHint::ForInstrument(instrument).With(
                                                    UpdateHint::InstrumentInfo | UpdateHint::InstrumentNames));
                }
                SetModified();
            }
            else
            {
                MessageReport::Error(kImportFailed, m_Host.MainWindow());
            }
        }
    }
    // Runs after the block above has closed its FileSource, because an open file may refuse to be
    // deleted.
    DeleteTemporaryFile(temporary);
    return keepGoing;
}

// Asks for the file name first and the MIDI options second; nothing is written until both are
// accepted.
void CModDoc::OnFileMidiConvert()
{
    IExportServices *services = IExportServices::Current();
    CSoundFile &song = *m_SndFile;
    if (services == nullptr || !services->HasMidiExport() || !m_Host.HasMainFrame() || song.GetType() == MOD_TYPE_NONE)
        return;
    SaveDialogRequest request;
    request.defaultExtension = u".mid";
    request.defaultFileName = GetPathName().WithExtension(zik::FilePath(u".mid"));
    request.filter = u"MIDI Files (*.mid)|*.mid||";
    const std::optional<zik::FilePath> file = m_Host.AskSaveFileName(request);
    if (!file)
        return;
    m_Host.BeginInputBypass();
    const bool accepted = services->ShowMidiExportDialog(m_Host.MainWindow(), song);
    m_Host.EndInputBypass();
    if (!accepted)
        return;
    const zik::FlushMode flush =
        m_Host.Settings().flushFileBuffersOnSave ? zik::FlushMode::FlushToDisk : zik::FlushMode::None;
    // A stopped export writes what it reached as a complete file, which is kept.
    bool stopped = false;
    // The writer reports success even after a stop, so that the shorter file still replaces the
    // target; `stopped` carries the difference out to the message below.
    const ReplaceResult result = WriteFileReplacingDetailed(*file, flush, [&](std::ostream &out) {
        stopped = services->WriteMidi(song, out) == RenderResult::Cancelled;
        return true;
    });
    if (result == ReplaceResult::Written && stopped)
        MessageReport::Information(kStopped, m_Host.MainWindow());
    else if (result == ReplaceResult::OpenFailed)
        MessageReport::Error(kOpenFailed, m_Host.MainWindow());
    else if (result == ReplaceResult::WriteFailed)
        MessageReport::Error(kWriteFailed, m_Host.MainWindow());
}

// Suggests "tune.compat.it" for "tune.it", so that the plain copy does not land on the song's own
// file. A stem that already contains "compat" is not marked twice: "tune.compat.it" stays the
// same.
zik::FilePath CModDoc::CompatibilityExportName() const
{
    const zik::FilePath path = GetPathName();
    const zik::ustring stem = path.StemPart().ToWide();
    const bool marked = zik::EncodeUTF8(stem).find("compat") != std::string::npos;
    const zik::ustring extension = m_SndFile->GetType() == MOD_TYPE_XM ? u"xm" : u"it";
    return path.FolderPart() + zik::FilePath(stem + (marked ? u"." : u".compat.") + extension);
}

// Saves a plain copy in the song's own type, so the command is limited to IT and XM songs. It
// neither marks the document as saved nor changes its path.
void CModDoc::OnFileCompatibilitySave()
{
    CSoundFile &song = *m_SndFile;
    const MODTYPE type = song.GetType();
    if (!m_Host.HasMainFrame() || (type != MOD_TYPE_IT && type != MOD_TYPE_XM))
        return;
    m_Host.ShowHidableMessage(4);

    SaveDialogRequest request;
    request.defaultExtension = type == MOD_TYPE_XM ? u".xm" : u".it";
    request.defaultFileName = CompatibilityExportName();
    request.filter = type == MOD_TYPE_XM ? u"FastTracker Modules (*.xm)|*.xm||" : u"Impulse Tracker Modules (*.it)|*.it||";
    request.startFolder = m_Host.Settings().songsDirectory;
    const std::optional<zik::FilePath> file = m_Host.AskSaveFileName(request);
    if (!file)
        return;

    const zik::FlushMode flush =
        m_Host.Settings().flushFileBuffersOnSave ? zik::FlushMode::FlushToDisk : zik::FlushMode::None;
    // Created before the writers run and alive until the function ends, so it covers what they
    // log.
    ScopedLogCapture capture(*this, {}, m_Host.MainWindow());
    song.m_MidiCfg.TerminateStrings();
    const ReplaceResult result = WriteFileReplacingDetailed(*file, flush, [&](std::ostream &out) {
        return type == MOD_TYPE_XM ? song.SaveXM(out, true) : song.SaveIT(out, *file, true);
    });
    // The user must learn that the file they chose is not there (or is still the old one).
    if (result == ReplaceResult::OpenFailed)
        MessageReport::Error(kOpenFailed, m_Host.MainWindow());
    else if (result != ReplaceResult::Written)
        MessageReport::Error(kWriteFailed, m_Host.MainWindow());
}
