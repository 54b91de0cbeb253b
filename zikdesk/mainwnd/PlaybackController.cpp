/*
 * Runs playback: it opens a sound device, ties one song at a time to it, renders that song on the
 * device's thread and reports progress to the GUI. PlayMod and PlaySoundFile halt the device,
 * exchange m_pSndFile and start again through StartPlayback, while a preview that already sounds
 * is exchanged under the audio mutex. On the device's side the SoundSource methods take that
 * mutex, render a buffer and queue a record through DoNotification; OnTimerNotify later takes the
 * due record to OnUpdatePosition. The device must be stopped without holding the mutex, as its
 * thread needs it to finish a buffer.
 */
#include "zikdesk/mainwnd/PlaybackController.h"

#include "common/FileStreams.h"
#include "common/StringUtils.h"
#include "common/ThreadIds.h"
#include "platform/FailedAssertion.h"
#include "soundlib/Sndfile.h"
#include "soundlib/engine/MixLevelProfile.h"
#include "soundlib/model/Instrument.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/mainwnd/IPlaybackDocument.h"
#include "zikdesk/export/HostAudioState.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{

// Replaces the first "%1" only and does not look at the result again, so a device name that itself
// contains "%1" is shown as it is.
zik::ustring WithName(const char16_t *text, const zik::ustring &name)
{
    zik::ustring result(text);
    const auto at = result.find(u"%1");
    if (at != zik::ustring::npos)
        result.replace(at, 2, name);
    return result;
}

std::int64_t Nanoseconds(double seconds)
{
    const double ns = std::round(seconds * 1e9);
    // Only NaN differs from itself.
    if (!(ns == ns))
        return 0;
    if (ns >= 9.2e18)
        return std::numeric_limits<std::int64_t>::max();
    if (ns <= -9.2e18)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(ns);
}

// Four outputs, two, or one, and the same choices or none for inputs; three channels are refused.
// audioOpenDevice asks this before it touches the device.
bool MixerSettingsUsable(const MixerSettings &mixer)
{
    const auto out = mixer.outputChannels, in = mixer.inputChannels;
    return mixer.mixRate != 0 && (out == 1 || out == 2 || out == 4) && (in == 0 || in == 1 || in == 2 || in == 4);
}

std::size_t FrameBytes(const SoundDevice::BufferFormat &format)
{
    return std::size_t(format.Channels) * GetBytesPerSample(format.sampleFormat);
}

// The ALSA "null" PCM takes every buffer and plays nothing, whichever back end opens it.
bool IsSilentDevice(const SoundDevice::DeviceInfo &info)
{
    const zik::ustring name = zik::Trim(info.name, u" \n\r\t");
    return name == u"null" || name == u"ALSA null";
}

// Which device the user (or the program) chose and which one plays instead; a silent one is said to be so, or a
// user would look for the fault in the song.
zik::ustring FallbackText(const zik::ustring &chosen, const SoundDevice::DeviceInfo &playing, bool absent,
                          const zik::ustring &reason = {})
{
    zik::ustring text = u"Sound device '" + chosen + (absent ? u"' is not present" : u"' could not be opened") +
                        (reason.empty() ? u"" : u": " + reason) + u"; playing through '" +
                        playing.GetDisplayName() + u"'";
    text += IsSilentDevice(playing) ? u" (silent)." : u".";
    return text;
}

} // namespace

// Cut to 32 bits, the value wraps after about 49.7 days; only unsigned differences of two readings
// mean anything, as MasterMeter::Update takes them.
std::uint32_t IPlaybackHost::NowMilliseconds()
{
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

PlaybackController::PlaybackController(IPlaybackHost &host, AppSettings &settings, GlobalMutex &mutex)
    : m_Host(host), m_Settings(settings), m_Mutex(mutex), m_PreviewSong(std::make_unique<CSoundFile>())
{
    m_Dither.SetMode(1);
    HostAudioState::SetMixerRate(m_Settings.GetMixerSettings().mixRate);
}

// The device goes first, because its thread calls back into this object until it has stopped.
PlaybackController::~PlaybackController()
{
    StopAndDeleteDevice();
    m_SourceLock.reset();
}

// ---- Device level --------------------------------------------------------------------------------------------

bool PlaybackController::IsAudioDeviceOpen() const
{
    return m_Device && m_Device->IsOpen();
}

// The ring is emptied because its timestamps belong to this device's stream: under the next
// device, whose positions need not continue from them, old records could come due at the wrong
// time. Unlike audioCloseDevice this drops the device object as well, so the next open has to
// create one.
void PlaybackController::StopAndDeleteDevice()
{
    if (!m_Device)
        return;
    m_Device->Stop();
    m_Device->Close();
    KillNotificationTimer();
    m_Ring.Reset();
    m_Device.reset();
}

void PlaybackController::DeleteDevice()
{
    StopAndDeleteDevice();
}

// Tries the configured device, then the same one after a fresh device list, then the devices
// listed after it. A device that is already open and still the configured one is left alone, so
// calling this before every start costs little. After a fallback that kept the user's choice the
// identifiers differ, and the next call closes the substitute and tries the chosen device again.
bool PlaybackController::audioOpenDevice()
{
    const SoundDevice::Identifier identifier = m_Settings.m_Device.Get();
    const MixerSettings mixer = m_Settings.GetMixerSettings();
    if (!MixerSettingsUsable(mixer))
    {
        m_Host.ShowError(WithName(u"Unable to open sound device '%1': Invalid mixer settings.", identifier));
        return false;
    }
    if (m_Device && m_Device->GetDeviceInfo().GetIdentifier() != identifier)
        StopAndDeleteDevice();
    if (IsAudioDeviceOpen())
        return true;
    // Set after a lost stream. The old device object is dropped before the list is made, and the
    // flag is cleared so that one loss causes one new list.
    if (m_ReListBeforeOpen)
    {
        StopAndDeleteDevice();
        m_Host.ReListDevices();
        m_ReListBeforeOpen = false;
    }
    zik::ustring error, reason;
    // On failure m_Device tells the two cases apart: null means that no such device is listed, an
    // object means that it is listed but did not open.
    if (OpenDevice(identifier, error, reason))
        return true;
    // No device object at all: the device is not listed. It may have come back since the list was made (a USB
    // card plugged in again, a sound server started): the list is made afresh before anything else is tried.
    if (!m_Device)
    {
        m_Host.ReListDevices();
        if (OpenDevice(identifier, error, reason))
            return true;
    }
    // Still not listed (a card unplugged, a sound server not running), or listed but failing to open: the
    // user's choice stays in the settings and is tried again at the next Play and the next start; this run
    // plays through the first device after it in the list that opens, and one message says so. The program's
    // own choice is a guess about this machine: the device that opens replaces it.
    const bool absent = !m_Device;
    const bool programs = m_Settings.m_DeviceChosenByProgram.Get();
    // Taken now, since the loop below deletes the device that failed and the message still needs
    // its name.
    const zik::ustring failed =
        m_Device ? m_Device->GetDeviceInfo().GetDisplayName() : m_Host.DeviceDisplayName(identifier);
    const std::vector<SoundDevice::Identifier> next = m_Host.DevicesListedAfter(identifier);
    for (const SoundDevice::Identifier &candidate : next)
    {
        // OpenDevice reuses an existing object, so without this the candidate's turn would go to
        // the device that has just failed.
        StopAndDeleteDevice();
        // The candidates' errors go into throwaway strings: if none opens, the message at the end
        // still speaks of the configured device.
        zik::ustring ignored, ignoredReason;
        if (!OpenDevice(candidate, ignored, ignoredReason))
            continue;
        if (programs)
            m_Settings.m_Device = candidate;
        // One sentence: which device failed and why, and which one plays.
        if (absent || programs)
            m_Host.ShowStatusText(FallbackText(failed, m_Device->GetDeviceInfo(), absent));
        else
            m_Host.ShowError(FallbackText(failed, m_Device->GetDeviceInfo(), false, reason));
        return true;
    }
    // With candidates tried, m_Device may hold the last one that failed; it is dropped so that no
    // object of a device nobody chose remains.
    if (!next.empty())
        StopAndDeleteDevice();
    m_Host.ShowError(error);
    return false;
}

// Opens the device, creating the object only when there is none. On failure `error` is a full
// sentence for a message of its own and `reason` a fragment to build into FallbackText; `reason`
// stays empty when nothing more is known.
bool PlaybackController::OpenDevice(const SoundDevice::Identifier &identifier, zik::ustring &error,
                                    zik::ustring &reason)
{
    reason.clear();
    if (!m_Device)
    {
        m_Device = m_Host.CreateSoundDevice(identifier);
        if (!m_Device)
        {
            error = WithName(u"Unable to open sound device '%1': Could not find sound device.",
                             m_Host.DeviceDisplayName(identifier));
            return false;
        }
    }
    // Connected before Open, because what the device reports while opening arrives through
    // SoundDeviceMessage.
    m_Device->SetMessageReceiver(this);
    m_Device->SetSource(this);
    SoundDevice::DeviceSettings deviceSettings = m_Settings.GetSoundDeviceSettings(identifier);
    const zik::ustring name = m_Device->GetDeviceInfo().GetDisplayName();
    // What the library says while opening is the reason of the one message about it, not a box of its own.
    m_OpenErrors.clear();
    // Marks this thread as the one whose error messages are collected. Errors that other threads
    // report meanwhile still reach the host, and the default id restored after Open equals no
    // running thread.
    m_CapturingOpenErrors = std::this_thread::get_id();
    const bool opened = m_Device->Open(deviceSettings);
    m_CapturingOpenErrors = std::thread::id();
    if (opened)
    {
        const SampleFormat actual = m_Device->GetActualSampleFormat();
        if (actual == SampleFormat::Invalid)
        {
            // Nothing can be rendered for it: closed, so that the next Play tries it afresh instead of finding
            // it open.
            m_Device->Close();
            error = WithName(u"Unable to open sound device '%1': Unknown sample format.", name);
            reason = u"unknown sample format";
            return false;
        }
        // The settings record what the device really uses: its own sample format and rate replace
        // the requested ones, so that the song is then mixed for them.
        deviceSettings.sampleFormat = actual;
        m_Settings.m_MixingRate = m_Device->GetSettings().Samplerate;
        m_Settings.SetSoundDeviceSettings(identifier, deviceSettings);
        return true;
    }
    if (!m_Device->IsAvailable())
    {
        error = WithName(u"Unable to open sound device '%1': Device not available.", name);
        reason = u"the device is not available";
    }
    else if (!m_OpenErrors.empty())
    {
        error = WithName(u"Unable to open sound device '%1': ", name) + m_OpenErrors;
        reason = m_OpenErrors;
    }
    else
        error = WithName(u"Unable to open sound device '%1'.", name);
    return false;
}

// The name is read first, since the device is gone by the time the message is shown. The song is
// stopped before the device is deleted, so that the views get their stop record and the play
// position returns to the start.
void PlaybackController::OnStreamLost(const zik::ustring &reason)
{
    const zik::ustring name = m_Device->GetDeviceInfo().GetDisplayName();
    StopMod();
    StopAndDeleteDevice();
    // The next Play finds the devices as they are now, and falls back as at start when this one is gone.
    m_ReListBeforeOpen = true;
    m_Host.ShowError(u"Sound device '" + name + u"' stopped: " + reason + u".");
}

// Keeps the device object, so that a later open can reuse it without searching the list.
void PlaybackController::audioCloseDevice()
{
    if (m_Device)
        m_Device->Close();
    KillNotificationTimer();
    m_Ring.Reset();
}

// A configured interval wins; 0 takes the device's, so 0.0153 s gives 15 ms. The negated
// comparison also catches NaN and negative values, which give 1, and the upper limit is 1000000
// ms.
std::uint32_t PlaybackController::NotificationInterval(std::int32_t guiUpdateInterval, double deviceUpdateInterval)
{
    double interval = guiUpdateInterval != 0 ? double(guiUpdateInterval) : std::round(deviceUpdateInterval * 1000.0);
    if (!(interval >= 2.0))
        return 1;
    return static_cast<std::uint32_t>(std::min(interval, 1.0e6));
}

// Needs a song and an open device. The plans the audio thread reads are made before Start, while
// nothing renders, and the timer starts only once the device runs, so a failed start leaves no
// timer behind.
bool PlaybackController::StartPlayback()
{
    if (!m_pSndFile || !IsAudioDeviceOpen())
        return false;
    PrepareSongEnd();
    // A song played without an edit since it was loaded has its record of played rows sized here, for every
    // sequence, so that the audio thread does not allocate when the user switches sequences.
    m_pSndFile->PrepareVisitedRows();
    if (!m_Device->Start())
        return false;
    // The timer may still run from an earlier start; a second one is not requested.
    if (!m_NotifyTimerRunning)
    {
        m_Host.StartNotificationTimer(NotificationInterval(m_Settings.m_GUIUpdateInterval.Get(),
                                                           m_Device->GetEffectiveBufferAttributes().UpdateInterval));
        m_NotifyTimerRunning = true;
    }
    return true;
}

void PlaybackController::PrepareSongEnd()
{
    // The audio thread decides where a looping song ends from this plan; an edit asks for a new one.
    // A seek into another sub-song needs the plan of that one.
    if (m_pSndFile && (!m_pSndFile->IsSongEndPlanCurrent() || !m_pSndFile->IsSongEndPlanForPlayPosition()))
        m_pSndFile->PrepareSongEndPlan();
}

// May be called at any time: the flag ensures that the host is asked to stop only a timer that was
// started.
void PlaybackController::KillNotificationTimer()
{
    if (m_NotifyTimerRunning)
        m_Host.StopNotificationTimer();
    m_NotifyTimerRunning = false;
}

// Stops the device and then closes it if it cannot be kept running or if the stop mode asks for
// closing. PausePlayback does the same without the closing, for callers that start again at once
// or that must detach the song first.
void PlaybackController::StopPlayback()
{
    if (!IsAudioDeviceOpen())
        return;
    m_Device->Stop();
    KillNotificationTimer();
    m_Ring.Reset();
    if (!m_Device->GetDeviceCaps().CanKeepDeviceRunning || m_Settings.m_StopMode.Get() == StopCloseDevice)
        audioCloseDevice();
}

bool PlaybackController::PausePlayback()
{
    if (!IsAudioDeviceOpen())
        return false;
    m_Device->Stop();
    KillNotificationTimer();
    m_Ring.Reset();
    return true;
}

// Acts on at most one request per call, in the order close, reset, restart; OnIdle runs only when
// none of them is pending.
void PlaybackController::IdleHandlerSounddevice()
{
    if (!m_Device)
        return;
    const std::uint32_t flags = m_Device->GetRequestFlags();
    if (flags & SoundDevice::RequestFlagClose)
    {
        // A stated reason means that the stream broke down by itself, and the user is told.
        // Without one the close is an ordinary request and happens silently.
        if (const zik::ustring reason = m_Device->GetStreamLossReason(); !reason.empty())
            return OnStreamLost(reason);
        StopPlayback();
        audioCloseDevice();
    } else if (flags & SoundDevice::RequestFlagReset)
    {
        const SoundDevice::Identifier identifier = m_Settings.m_Device.Get();
        // Forced, because the settings passed in are the stored ones and SetupSoundCard would
        // otherwise find nothing changed and leave the device alone.
        SetupSoundCard(m_Settings.GetSoundDeviceSettings(identifier), identifier, m_Settings.m_StopMode.Get(), true);
    } else if (flags & SoundDevice::RequestFlagRestart)
    {
        if (m_pSndFile && IsAudioDeviceOpen() && m_Device->IsPlaying())
        {
            // A restart touches the device only: the song stays attached and goes on from its
            // position. The ring is emptied before the stream starts again.
            m_Device->StopAndAvoidPlayingSilence();
            KillNotificationTimer();
            m_Ring.Reset();
            StartPlayback();
        }
    } else
    {
        m_Device->OnIdle();
    }
}

bool PlaybackController::SettingsEqual(const SoundDevice::DeviceSettings &a, const SoundDevice::DeviceSettings &b)
{
    // Times are compared in whole nanoseconds, so that rounding in stored values is not taken for
    // a change: 0.05 and 0.0500000001 s both give 50000000 and count as equal.
    return Nanoseconds(a.Latency) == Nanoseconds(b.Latency) &&
           Nanoseconds(a.UpdateInterval) == Nanoseconds(b.UpdateInterval) && a.Samplerate == b.Samplerate &&
           a.Channels == b.Channels && a.InputChannels == b.InputChannels && a.sampleFormat == b.sampleFormat &&
           a.ExclusiveMode == b.ExclusiveMode && a.BoostThreadPriority == b.BoostThreadPriority &&
           a.KeepDeviceRunning == b.KeepDeviceRunning && a.UseHardwareTiming == b.UseHardwareTiming &&
           a.DitherType == b.DitherType && a.InputSourceID == b.InputSourceID;
}

// Stores new device settings and restarts playback with them. When nothing about the device
// changes, only the mixer settings are applied to the playing song, without an interruption.
// Otherwise the device is closed and the settings are written; it opens again when playback
// resumes or at the next Play.
bool PlaybackController::SetupSoundCard(SoundDevice::DeviceSettings deviceSettings,
                                        const SoundDevice::Identifier &identifier, std::int32_t stopMode,
                                        bool forceReset)
{
    const bool reset = forceReset || identifier != m_Settings.m_Device.Get() ||
                       !SettingsEqual(m_Settings.GetSoundDeviceSettings(identifier), deviceSettings) ||
                       stopMode != m_Settings.m_StopMode.Get();
    if (!reset)
    {
        AudioCriticalSection lock(m_Mutex);
        if (m_pSndFile)
            ApplyAudioSettingsToSong(*m_pSndFile, false);
        return true;
    }
    // Remembered here because PauseMod clears m_PlayingDocument. A song that is paused or stepping
    // is not resumed, nor is a preview, which has no document.
    IPlaybackDocument *resume = nullptr;
    if (m_pSndFile && !(m_pSndFile->m_SongFlags & (SongFlag::Paused | SongFlag::Step)))
        resume = m_PlayingDocument;
    PauseMod(nullptr);
    if (m_Device)
        audioCloseDevice();
    m_Settings.m_StopMode = stopMode;
    // The stop mode overrides the flag the caller passed: closing and playing silence set it,
    // pausing clears it. This comes after the comparison above, which judges the settings as they
    // were given.
    if (stopMode == StopCloseDevice || stopMode == StopPlaySilence)
        deviceSettings.KeepDeviceRunning = true;
    else if (stopMode == StopPauseDevice)
        deviceSettings.KeepDeviceRunning = false;
    // Another device than the one in use is the user's choice from the settings.
    if (identifier != m_Settings.m_Device.Get())
        m_Settings.m_DeviceChosenByProgram = false;
    // Assigned only after the comparison above, which needs the device used so far.
    m_Settings.m_Device = identifier;
    m_Settings.SetSoundDeviceSettings(identifier, deviceSettings);
    m_Settings.m_ChannelMode = deviceSettings.Channels.GetNumHostChannels();
    m_Settings.m_NumInputChannels = deviceSettings.InputChannels;
    m_Settings.m_MixingRate = deviceSettings.Samplerate;
    if (resume)
        PlayMod(resume);
    return true;
}

// ---- Song level ----------------------------------------------------------------------------------------------

void PlaybackController::CheckNotLocked(const char *function, int line)
{
    // Stopping the device waits for the audio thread, which needs the audio mutex for every buffer.
    if (m_Mutex.IsLockedByCurrentThread())
        zik::ReportFailedAssertion(zik::AssertionSite{__FILE__, function, line},
                                   "!theApp.GetGlobalMutexRef().IsLockedByCurrentThread()");
}

IPlaybackDocument *PlaybackController::DocumentOf(CSoundFile *song) const
{
    // Null for the preview song, and also when the song's document does not implement
    // IPlaybackDocument. Callers then play the song without position reports.
    if (!song || song == m_PreviewSong.get())
        return nullptr;
    return dynamic_cast<IPlaybackDocument *>(song->m_Document);
}

// Goes straight to OnUpdatePosition instead of through the ring, so it is shown at once whatever
// the stream position. It must come before UnsetPlaybackSoundFile, while the playing document is
// still known and can receive it.
void PlaybackController::SendStopNotification()
{
    PlaybackNotification stop;
    stop.type = PlaybackNotification::Stop;
    OnUpdatePosition(stop);
}

// Detaches the song from the device, which must not be playing any more: the audio thread reads
// m_pSndFile and the song without a null check of its own owner, and the preview's data is cleared
// here. Calling it with no song attached only repeats the reset of the pointers, the host and the
// ring.
void PlaybackController::UnsetPlaybackSoundFile()
{
    if (m_Device && m_Device->IsPlaying())
        zik::ReportFailedAssertion(zik::AssertionSite{__FILE__, __func__, __LINE__},
                                   "!gpSoundDevice || !gpSoundDevice->IsPlaying()");
    if (m_pSndFile)
    {
        m_pSndFile->PausePlugins();
        if (m_PlayingDocument)
            m_Host.ShowPlaybackState(m_PlayingDocument, nullptr);
        m_pSndFile->m_SongFlags &= ~SongFlag::Paused;
        if (m_pSndFile == m_PreviewSong.get())
        {
            // The preview song object lives on and is reused, so its content is released now. This
            // is why PreviewFile trusts the remembered path only while the preview is still
            // attached.
            m_pSndFile->ClearSongData();
        } else
        {
            // Note previews ride on the voices above the pattern channels; they must not sound on when the song
            // plays again.
            for (std::uint32_t c = m_pSndFile->GetNumChannels(); c < kMaxPlaybackChannels; c++)
            {
                PlaybackChannel &channel = m_pSndFile->m_PlayState.channels[c];
                if (channel.previewNote)
                {
                    // With no length left the mixer has nothing to play for this voice. Voices the
                    // patterns put there, such as notes fading out, are not marked as previews and
                    // stay.
                    channel.length = 0;
                    channel.position = 0;
                }
            }
        }
    }
    m_pSndFile = nullptr;
    m_PlayingDocument = nullptr;
    m_Host.SetCurrentSong(nullptr);
    m_Ring.Reset();
}

// Makes a document's song the playing one. The old song is halted, told to stop and detached
// before the new one is prepared, so no step works on a song that is being rendered. When the
// start fails the new song is detached again, and nothing is left playing.
bool PlaybackController::PlayMod(IPlaybackDocument *document)
{
    CheckNotLocked(__func__, __LINE__);
    if (!document || document->GetSoundFile().GetType() == MOD_TYPE_NONE)
        return false;
    CSoundFile &song = document->GetSoundFile();
    PausePlayback();
    SendStopNotification();
    UnsetPlaybackSoundFile();
    if (!PreparePlayback())
        return false;
    ApplyAudioSettingsToSong(song, false);
    m_pSndFile = &song;
    m_PlayingDocument = document;
    song.m_SongFlags &= ~(SongFlag::Fading | SongFlag::EndReached);
    if (!(song.m_SongFlags & SongFlag::PatternLoop) && (song.m_SongFlags & (SongFlag::Step | SongFlag::Paused)))
        song.m_SongFlags |= SongFlag::Paused;
    // With looping on, -1 repeats without end; 0 plays the song once.
    song.m_RepeatCount = m_Settings.m_LoopSong.Get() ? -1 : 0;
    song.PreparePlayer(true);
    song.UnpausePlugins();
    m_Host.SetCurrentSong(&song);
    // The device is still stopped here, so the meters can be cleared of the last song's peaks
    // without meeting the audio thread.
    m_VUIn.Reset();
    m_VUOut.Reset();
    if (!StartPlayback())
    {
        UnsetPlaybackSoundFile();
        return false;
    }
    return true;
}

// Detaches the song but leaves its play position, so a later PlayMod goes on from there; StopMod
// rewinds. A document that is not the playing one is refused, while null means whatever plays and
// succeeds even when nothing does.
bool PlaybackController::PauseMod(IPlaybackDocument *document)
{
    CheckNotLocked(__func__, __LINE__);
    if (document && m_pSndFile != &document->GetSoundFile())
        return false;
    if (!document && !m_pSndFile)
        return true;
    PausePlayback();
    SendStopNotification();
    UnsetPlaybackSoundFile();
    // PausePlayback above has only halted the device, so that the song could be detached; this
    // call may also close it, according to the stop mode.
    StopPlayback();
    return true;
}

bool PlaybackController::StopMod(IPlaybackDocument *document)
{
    CheckNotLocked(__func__, __LINE__);
    if (document && m_pSndFile != &document->GetSoundFile())
        return false;
    if (!document && !m_pSndFile)
        return true;
    PausePlayback();
    m_PlayTimeSeconds = 0;
    // Cleared before the stop record is sent, because that record passes through OnUpdatePosition,
    // which also calls this method for a preview that has died away.
    m_PreviewSounded = false;
    SendStopNotification();
    if (m_pSndFile)
    {
        // Done after the device has stopped and while the song is still attached: position,
        // rendered frame count and voices all return to the start.
        m_pSndFile->ResetPlayState();
        m_pSndFile->m_PlayState.renderedFrameCount = 0;
        m_pSndFile->StopAllVoices();
    }
    UnsetPlaybackSoundFile();
    StopPlayback();
    return true;
}

// The counterpart of StopMod for songs known only by pointer. Like PauseMod it leaves the song's
// play state as it is.
bool PlaybackController::StopSoundFile(CSoundFile *song)
{
    CheckNotLocked(__func__, __LINE__);
    if (!song || song->GetType() == MOD_TYPE_NONE || song != m_pSndFile)
        return false;
    PausePlayback();
    SendStopNotification();
    UnsetPlaybackSoundFile();
    StopPlayback();
    return true;
}

// Plays a song with or without a document, the preview among them. Unlike PlayMod it leaves the
// repeat count and the song's flags to the caller.
bool PlaybackController::PlaySoundFile(CSoundFile *song)
{
    CheckNotLocked(__func__, __LINE__);
    if (!song || song->GetType() == MOD_TYPE_NONE)
        return false;
    PausePlayback();
    SendStopNotification();
    // When the same song starts again it stays attached: detaching the preview song would clear
    // the data that is about to be played.
    if (song != m_pSndFile)
        UnsetPlaybackSoundFile();
    if (PreparePlayback())
    {
        ApplyAudioSettingsToSong(*song, false);
        m_pSndFile = song;
        m_PlayingDocument = DocumentOf(song);
        song->PreparePlayer(true);
        m_Host.SetCurrentSong(song);
        if (StartPlayback())
            return true;
    }
    UnsetPlaybackSoundFile();
    return false;
}

// ---- Previews ------------------------------------------------------------------------------------------------

void PlaybackController::InitPreviewSong(CSoundFile &song)
{
    song.ClearSongData();
    song.InitializeForType(MOD_TYPE_NATIVE);
    // Tempos are stored in ten-thousandths, so this is a tempo of 125.
    song.m_DefaultTempo = 1250000;
    song.m_TempoMode = TempoMode::Classic;
    song.m_DefaultSpeed = 6;
    song.m_NumChannels = 2;
    song.m_NumInstruments = 1;
    song.m_Sequences.Initialize();
    // One pattern of two rows, played as the only entry of the order list; PreparePreviewSong
    // writes the note and the loop into it.
    song.m_Patterns.CreateAt(0, 2);
    song.m_Sequences().assign(1, PATTERNINDEX(0));
    song.m_SongFlags = SongFlag::LinearSlides;
}

void PlaybackController::PreparePreviewSong(CSoundFile &song, std::uint8_t note, std::int32_t volume)
{
    song.m_SongFlags &= ~SongFlag::Paused;
    song.m_RepeatCount = -1;
    song.ResetPlayState();
    IPlaybackDocument *active = m_Host.GetActiveDocument();
    // With this option set and a document open, the preview takes over that song's mix levels and
    // sample pre-amp. Otherwise it uses profile 3 with its normal pre-amp.
    if (active && (m_Settings.m_PatternSetup.Get() & 0x1000))
    {
        const CSoundFile &source = active->GetSoundFile();
        song.m_MixLevels = source.m_MixLevels;
        song.m_SamplePreAmp = source.m_SamplePreAmp;
    } else
    {
        MixLevelProfile profile;
        profile.Initialize(3);
        song.m_MixLevels = 3;
        song.m_SamplePreAmp = static_cast<std::uint32_t>(profile.normalSamplePreAmp);
    }
    song.UpdatePluginGains();
    // A volume of zero or less means that none was given and plays at 256.
    const std::int32_t global = volume > 0 ? volume : 256;
    song.m_DefaultGlobalVolume = static_cast<std::uint32_t>(global);
    song.m_PlayState.globalVolume = global;
    if (song.m_Patterns.IsValidPat(0) && song.m_Patterns[0].GetNumRows() >= 2 && song.GetNumChannels() >= 2)
    {
        Pattern &pattern = song.m_Patterns[0];
        if (song.GetNumSamples() >= 1)
        {
            pattern.GetCell(0, 0).note = note;
            pattern.GetCell(0, 0).instr = 1;
        }
        // Row 1 jumps back onto itself, so the note keeps sounding.
        pattern.GetCell(1, 0).command = EffectCommand::PositionJump;
        pattern.GetCell(1, 0).param = 0;
        // The jump alone would land on row 0 and strike the note again. The break beside it names
        // row 1 as the landing row, which is why the preview needs two rows and two channels.
        pattern.GetCell(1, 1).command = EffectCommand::PatternBreak;
        pattern.GetCell(1, 1).param = 1;
    }
    song.PreparePlayer(true);
}

// Tries the file as an instrument first and as a sample second; false when it is neither or cannot
// be read.
bool PlaybackController::ImportPreview(CSoundFile &song, const zik::FilePath &path)
{
    zik::FileSource source(path, m_Settings.m_CacheCompleteFileBeforeLoading.Get());
    if (!source.IsValid())
        return false;
    const bool normalize = m_Settings.m_MayNormalizeSamplesOnLoad.Get();
    zik::FileCursor file = zik::MakeFileCursor(source);
    if (song.ImportInstrumentFile(1, file, normalize))
        return true;
    // The cursor is made anew, as the failed instrument import may have moved it.
    file = zik::MakeFileCursor(source);
    if (!song.ImportSampleFile(1, file, normalize, false))
        return false;
    // The pattern plays instrument 1, so a bare sample gets an instrument slot that leads to it.
    song.CreateInstrumentSlot(1, 1);
    return true;
}

// Exchanges the preview in one step between two buffers: the device keeps running, and if it was
// rendering the old preview it finds the new one at its next lock. The old song is destroyed when
// `song` goes out of scope, after the inner block has released the mutex, so the audio thread does
// not wait for it.
void PlaybackController::SwapPreviewSong(std::unique_ptr<CSoundFile> song)
{
    {
        AudioCriticalSection lock(m_Mutex);
        if (m_pSndFile == m_PreviewSong.get())
            m_pSndFile = song.get();
        m_PreviewSong.swap(song);
    }
    // `song` now holds the old preview, which no voice reads any more.
}

// Plays a note with a sample or instrument file. A file whose preview still sounds is only struck
// again, without reading it; another file is loaded into a new song and swapped in; the device is
// started only if the preview is not attached already. A failed load ends the current playback and
// returns false.
bool PlaybackController::PreviewFile(const zik::FilePath &path, std::uint8_t note, std::int32_t volume)
{
    m_PreviewSounded = false;
    const bool playing = m_pSndFile != nullptr && m_pSndFile == m_PreviewSong.get();
    // The path alone is not enough: once the preview has been detached its data is cleared, and
    // the file must be read again.
    const bool loaded = playing && !m_LastPreviewPath.empty() && path == m_LastPreviewPath;
    bool ok = true;
    if (loaded)
    {
        // The audio thread may be rendering this very song, so the pattern and play state change
        // under the mutex. The new song in the other branch needs none until it is swapped in.
        AudioCriticalSection lock(m_Mutex);
        PreparePreviewSong(*m_PreviewSong, note, volume);
    } else if (path.empty())
    {
        ok = false;
    } else
    {
        // The file is read into a song of its own, away from the one the device may be rendering, and swapped
        // in whole.
        auto song = std::make_unique<CSoundFile>();
        InitPreviewSong(*song);
        ok = ImportPreview(*song, path);
        if (ok)
        {
            ApplyAudioSettingsToSong(*song, false);
            PreparePreviewSong(*song, note, volume);
            SwapPreviewSong(std::move(song));
            m_LastPreviewPath = path;
        }
    }
    if (!ok)
    {
        PausePlayback();
        UnsetPlaybackSoundFile();
        StopPlayback();
        return false;
    }
    if (m_pSndFile == m_PreviewSong.get())
        return true;
    return PlaySoundFile(m_PreviewSong.get());
}

// Previews an item copied from an open song, so that later edits or the closing of that song do
// not touch what sounds. A valid instrument number takes precedence over the sample; with neither
// valid the song stays without a sample and no note is written.
bool PlaybackController::PreviewSongItem(const CSoundFile &source, std::uint16_t instrument, std::uint16_t sample,
                                         std::uint8_t note, std::int32_t volume)
{
    m_PreviewSounded = false;
    auto song = std::make_unique<CSoundFile>();
    InitPreviewSong(*song);
    // The copy takes the source's type, so that the item plays under the same format as in its own
    // song.
    song->SetModuleType(source.GetType());
    if (instrument >= 1 && instrument <= source.GetNumInstruments())
    {
        song->m_NumSamples = 32;
        song->m_NumInstruments = 1;
        song->CopyInstrumentFromSong(1, source, instrument);
    } else
    {
        song->m_NumSamples = 1;
        song->m_NumInstruments = 0;
        if (sample >= 1 && sample <= source.GetNumSamples())
            song->CopySampleFromSong(1, source, sample);
    }
    ApplyAudioSettingsToSong(*song, false);
    PreparePreviewSong(*song, note, volume);
    // Forgets the file path, or a PreviewFile call for that file would take this song for it and
    // replay the wrong sound.
    m_LastPreviewPath.clear();
    SwapPreviewSong(std::move(song));
    if (m_pSndFile == m_PreviewSong.get())
        return true;
    return PlaySoundFile(m_PreviewSong.get());
}

// Starts the device on an empty preview song. The song is emptied under the mutex because it may
// be the one playing now.
bool PlaybackController::PlayPreviewSilence()
{
    {
        AudioCriticalSection lock(m_Mutex);
        InitPreviewSong(*m_PreviewSong);
        m_LastPreviewPath.clear();
    }
    return PlaySoundFile(m_PreviewSong.get());
}

// ---- Settings ------------------------------------------------------------------------------------------------

void PlaybackController::ApplyAudioSettingsToSong(CSoundFile &song, bool reset)
{
    // The mutex is recursive, so callers may hold it already, as SetupSoundCard does.
    AudioCriticalSection lock(m_Mutex);
    // Copies the state of one pattern option into one bit of the sound setup, set or cleared,
    // leaving the other bits alone.
    if (m_Settings.m_PatternSetup.Get() & 0x8000)
        m_Settings.m_SoundSetup = m_Settings.m_SoundSetup.Get() | 0x100000u;
    else
        m_Settings.m_SoundSetup = m_Settings.m_SoundSetup.Get() & ~0x100000u;
    const MixerSettings mixer = m_Settings.GetMixerSettings();
    song.ApplyMixerSettings(mixer);
    HostAudioState::SetMixerRate(mixer.mixRate);
    song.m_Resampler.m_Settings = m_Settings.GetResamplerSettings();
    song.m_Resampler.BuildTables(false);
    song.InitAmigaResamplers(song.m_Resampler.m_Settings.emulateAmiga);
    {
        AudioCriticalSection inner(m_Mutex);
        DSPSettings dsp;
        dsp.reverb = m_Settings.m_ReverbSettings;
        dsp.surround = m_Settings.m_SurroundSettings;
        dsp.bass = m_Settings.m_BassSettings;
        dsp.eq = m_Settings.m_EqSettings;
        dsp.bitCrush = m_Settings.m_BitCrushSettings;
        song.m_DSP.ApplySettings(song, dsp);
        song.PreparePlayer(false);
        song.PreparePlayer(false);
    }
    song.PreparePlayer(reset);
}

void PlaybackController::ApplyAudioSettingsToPlayingSong()
{
    AudioCriticalSection lock(m_Mutex);
    if (m_pSndFile)
        ApplyAudioSettingsToSong(*m_pSndFile, false);
}

// ---- Notifications -------------------------------------------------------------------------------------------

void PlaybackController::FillPositions(PlaybackNotification &record) const
{
    const CSoundFile &song = *m_pSndFile;
    const auto &channels = song.m_PlayState.channels;
    auto fadedOut = [](const PlaybackChannel &c) {
        return (c.flags & ChannelFlag::NoteFade) && c.fadeOutLevel == 0;
    };
    if (record.type & PlaybackNotification::Sample)
    {
        const std::uint32_t item = record.item;
        // Item numbers start at 1; 0 or a number beyond the song's samples, as after a deletion,
        // gives no sample. The type bit is then removed, so that receivers do not read positions
        // nobody filled in.
        const Sample *sample =
            (item >= 1 && item <= song.GetNumSamples() && item < kMaxSamples) ? &song.m_Samples[item] : nullptr;
        if (!sample || !sample->HasData())
        {
            record.type &= ~PlaybackNotification::Sample;
            return;
        }
        for (std::size_t c = 0; c < PlaybackNotification::MaxChannels; c++)
        {
            const PlaybackChannel &chn = channels[c];
            const bool plays = chn.sample == sample && chn.length > 0 && !fadedOut(chn);
            // The position is fixed point with the whole frames in the upper 32 bits:
            // 0x12C80000000 is frame 300 and a half, reported as 300. Channels not playing this
            // sample report -1.
            record.pos[c] = plays ? static_cast<std::int32_t>(chn.position >> 32) : -1;
        }
    } else if (record.type & (PlaybackNotification::VolEnv | PlaybackNotification::PanEnv |
                              PlaybackNotification::PitchEnv))
    {
        const std::uint32_t item = record.item;
        const Instrument *instrument =
            (item >= 1 && item <= song.GetNumInstruments() && item < kMaxInstruments) ? song.m_Instruments[item]
                                                                                     : nullptr;
        if (!instrument)
        {
            record.type &= ~(PlaybackNotification::VolEnv | PlaybackNotification::PanEnv |
                             PlaybackNotification::PitchEnv);
            return;
        }
        const bool compat31 = song.m_CompatFlags[31];
        for (std::size_t c = 0; c < PlaybackNotification::MaxChannels; c++)
        {
            const PlaybackChannel &chn = channels[c];
            record.pos[c] = -1;
            // An instrument with a MIDI channel may sound without a sample, so its envelope
            // positions count even when the channel has no length.
            const bool midi = instrument->m_MidiChannel >= 1 && instrument->m_MidiChannel <= 17;
            if (chn.instrument != instrument || !(chn.length > 0 || midi) || fadedOut(chn))
                continue;
            const EnvelopeState &env = (record.type & PlaybackNotification::PitchEnv) ? chn.pitchEnvelope
                                       : (record.type & PlaybackNotification::PanEnv) ? chn.panningEnvelope
                                                                                      : chn.volumeEnvelope;
            if (!(env.flags & EnvelopeFlag::On))
                continue;
            std::int64_t position = env.position;
            // Under this compatibility flag the stored position is one ahead of the one shown: 5
            // is reported as 4, and 0 as -1, the value for no position.
            if (compat31)
                position = position == 0 ? -1 : position - 1;
            record.pos[c] = static_cast<std::int32_t>(std::min<std::int64_t>(position, INT32_MAX));
        }
    } else if (record.type & PlaybackNotification::VUMeters)
    {
        const std::size_t count = std::min<std::size_t>(song.GetNumChannels(), PlaybackNotification::MaxChannels);
        // Both levels share one number, left above right: 64 and 32 give 64 * 256 + 32 = 16416.
        // Channels past the song's count are not written.
        for (std::size_t c = 0; c < count; c++)
            record.pos[c] = (std::int32_t(channels[c].leftVU) << 8) | channels[c].rightVU;
    }
}

// Runs on the audio thread after each buffer and describes the song as it stands at the end of it.
// The timestamp is the stream position of that end, so OnTimerNotify holds the record back until
// the device has got there. Returns false without a song or when the ring is full, in which case
// the record is dropped.
bool PlaybackController::DoNotification(std::uint32_t frames, std::int64_t streamPosition)
{
    if (!m_pSndFile)
        return false;
    CSoundFile &song = *m_pSndFile;
    // Built in a member: the record is 1 KB, and only the audio thread with the audio mutex comes here.
    PlaybackNotification &record = m_Scratch;
    record = PlaybackNotification{};
    if (m_PlayingDocument)
    {
        record.type = m_PlayingDocument->GetNotificationType();
        record.item = m_PlayingDocument->GetNotificationItem();
    }
    record.timestamp = streamPosition;
    const PlaybackState &state = song.m_PlayState;
    record.row = state.row;
    record.tick = state.tickCount;
    record.ticksOnRow = state.TicksPerRow();
    record.order = state.order;
    record.pattern = state.pattern;
    // The low 16 bits hold the count of mixed channels. It is cleared after reading, so that the
    // next record counts afresh.
    record.mixedChannels = song.m_Render.mixStat & 0xFFFF;
    song.m_Render.mixStat = 0;
    // Capped before the cast to a byte, which would turn 256 into 0.
    record.masterVUinChannels = static_cast<std::uint8_t>(std::min<std::uint32_t>(song.m_MixerSettings.inputChannels, 255));
    record.masterVUoutChannels =
        static_cast<std::uint8_t>(std::min<std::uint32_t>(song.m_MixerSettings.outputChannels, 255));
    if (song.m_SongFlags & SongFlag::EndReached)
        record.type |= PlaybackNotification::EOS;
    FillPositions(record);
    for (std::size_t c = 0; c < VUMeterState::Channels; c++)
    {
        // Encoded before the decay below, so the record holds the peaks this buffer reached. The
        // decay then covers the buffer's own duration, for instance 10 ms for 480 frames at 48000
        // Hz.
        record.masterVUin[c] = m_VUIn.Encode(c);
        record.masterVUout[c] = m_VUOut.Encode(c);
    }
    const std::uint32_t rate = song.m_MixerSettings.mixRate;
    m_VUIn.Decay(frames, rate);
    m_VUOut.Decay(frames, rate);
    return m_Ring.Push(record);
}

// The GUI timer's side of the ring: asks how far the device has played and shows the newest record
// up to there. Without a device the position is 0.
void PlaybackController::OnTimerNotify()
{
    const std::int64_t position = m_Device ? m_Device->GetStreamPosition().Frames : 0;
    PlaybackNotification record;
    if (m_Ring.TakeDue(position, record))
        OnUpdatePosition(record);
}

// Shows one record on the GUI thread, whether it comes from the ring or directly from
// SendStopNotification. The document and the master meter get it first; the check for a finished
// preview comes last, because StopMod detaches the song.
void PlaybackController::OnUpdatePosition(const PlaybackNotification &record)
{
    const float decay = m_Settings.m_VuMeterDecaySpeedDecibelPerSecond.Get();
    m_VUIn.SetDecaySpeedDecibelPerSecond(decay);
    m_VUOut.SetDecaySpeedDecibelPerSecond(decay);
    // Posted rather than called, so that the song is stopped after this record has been dealt
    // with.
    if (record.type & PlaybackNotification::EOS)
        m_Host.PostStopCommand();
    if (m_pSndFile && m_PlayingDocument)
    {
        m_Host.ShowPlaybackState(m_PlayingDocument, &record);
        m_PlayingDocument->OnPlaybackNotification(record);
    }
    m_MixedChannelsReported = record.mixedChannels;
    const MasterMeter::Redraw redraw =
        m_Meter.Update(record, m_Host.NowMilliseconds(), m_Settings.m_VuMeterUpdateInterval.Get());
    if (redraw.draw)
        m_Host.RedrawMasterMeter(m_Meter, redraw.full);
    m_Host.SetCurrentSong(m_pSndFile);
    // A preview never reaches an end of its own (it repeats its one row): once its sound has died away it stops,
    // and with it the clock and Stop.
    if (m_pSndFile != nullptr && m_pSndFile == m_PreviewSong.get() && !(record.type & PlaybackNotification::Stop))
    {
        // The first records may report no channels because the note has not begun, so silence ends
        // the preview only after some sound was seen. StopMod sends a stop record back through
        // this method; the test for Stop above keeps it from calling StopMod again.
        if (record.mixedChannels != 0)
            m_PreviewSounded = true;
        else if (m_PreviewSounded)
            StopMod(nullptr);
    }
}

// ---- The audio source ----------------------------------------------------------------------------------------

uint64_t PlaybackController::SoundSourceGetReferenceClockNowNanoseconds() const
{
    // The monotonic clock does not jump when the system time is set; 2 s and 5 ns become
    // 2000000005.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

uint64_t PlaybackController::SoundSourceLockedGetReferenceClockNowNanoseconds() const
{
    return SoundSourceGetReferenceClockNowNanoseconds();
}

void PlaybackController::SoundSourcePreStartCallback()
{
    // Polling sound back ends sleep in millisecond steps.
    m_TimerPeriod.Set(zik::TimerPeriod::MinimumPeriod);
}

// Gives back the timer period requested before the start.
void PlaybackController::SoundSourcePostStopCallback()
{
    m_TimerPeriod.Set(0);
}

bool PlaybackController::SoundSourceIsLockedByCurrentThread() const
{
    return m_Mutex.IsLockedByCurrentThread();
}

void PlaybackController::SoundSourceLock()
{
    // The held flag pairs lock and unlock per source even though the mutex itself is recursive.
    if (!m_SourceLock)
        m_SourceLock.emplace(m_Mutex);
    ZIK_ASSERT_REPORT(m_pSndFile != nullptr);
    const std::uint32_t id = zik::CurrentThreadId();
    // Published for as long as the audio thread holds the lock; SoundSourceUnlock sets it back to
    // 0.
    m_AudioThreadId.store(id, std::memory_order_relaxed);
    if (id != 0)
        zik::SetNamedThreadId(zik::NamedThread::Audio, id);
}

void PlaybackController::SoundSourceUnlock()
{
    ZIK_ASSERT_REPORT(m_pSndFile != nullptr);
    // Cleared while the mutex is still held, so that it cannot wipe the id stored by the next
    // holder.
    m_AudioThreadId.store(0, std::memory_order_relaxed);
    m_SourceLock.reset();
}

void PlaybackController::SoundSourceLockedReadPrepare(SoundDevice::TimeInfo timeInfo)
{
    m_TimeInfo = timeInfo;
    // Plug-ins that ask for the host's latency while this buffer renders are told this one's.
    HostAudioState::SetOutputLatency(timeInfo.Latency);
}

// Renders one buffer through wrappers that feed the input and output meters on the way, then fills
// with silence whatever the song did not supply. The caller holds the source lock. Without a song
// the whole buffer becomes silence.
void PlaybackController::SoundSourceLockedRead(SoundDevice::BufferFormat format, std::size_t numFrames, void *buffer,
                                               const void *inputBuffer)
{
    ZIK_ASSERT_REPORT(m_pSndFile != nullptr);
    // A negative dither type, which stands for no valid mode, is treated as mode 0.
    m_Dither.SetMode(static_cast<std::uint32_t>(std::max(format.DitherType, 0)));
    VUMeterReadContext context{inputBuffer, buffer, 0, 0, m_Dither, format, numFrames};
    StereoVuMeterTargetWrapper target(m_VUOut, context);
    StereoVuMeterSourceWrapper input(m_VUIn, context);
    std::size_t rendered = 0;
    if (m_pSndFile)
        rendered = m_pSndFile->Read(static_cast<std::uint32_t>(std::min<std::size_t>(numFrames, UINT32_MAX)), target,
                                    input);
    rendered = std::min(rendered, numFrames);
    if (rendered < numFrames)
    {
        // For 300 of 512 frames at 4 bytes each, the 848 bytes from offset 1200 are filled.
        // Unsigned 8-bit samples rest at 0x80, the other formats at zero.
        const std::size_t frameBytes = FrameBytes(format);
        std::memset(static_cast<char *>(buffer) + rendered * frameBytes,
                    format.sampleFormat == SampleFormat::Unsigned8 ? 0x80 : 0x00, (numFrames - rendered) * frameBytes);
    }
}

void PlaybackController::SoundSourceLockedReadDone(SoundDevice::TimeInfo timeInfo)
{
    // The difference of the two positions is the length of this buffer, by which the meters decay;
    // the later position becomes the record's timestamp.
    DoNotification(static_cast<std::uint32_t>(timeInfo.RenderPositionAfter.Frames -
                                               timeInfo.RenderPositionBefore.Frames),
                   timeInfo.RenderPositionAfter.Frames);
}

// Errors raised by the opening thread during Open are joined with spaces for the one message
// OpenDevice prepares. All else, including lesser messages at that time, goes to the host at once.
void PlaybackController::SoundDeviceMessage(std::int32_t level, const zik::ustring &text)
{
    if (level == SoundDevice::MessageLevelError && m_CapturingOpenErrors.load() == std::this_thread::get_id())
    {
        m_OpenErrors += (m_OpenErrors.empty() ? u"" : u" ") + text;
        return;
    }
    m_Host.ShowDeviceMessage(level, text);
}
