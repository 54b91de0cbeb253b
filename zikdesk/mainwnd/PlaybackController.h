#pragma once

// The one owner of the open sound device and the one place where playback starts and stops, and the audio source
// the device pulls from. The main frame owns one and forwards to it; it holds no widget, so it is tested without
// a display. Documents ask it to play, pause or stop their song (PlayMod, PauseMod, StopMod); previews play the
// controller's own preview song; any other song plays through PlaySoundFile.
//
// Threads: every operation runs on the GUI thread, except the ISource operations, which the device calls on its
// audio thread. Starting, stopping, pausing or closing the device is never done while the calling thread holds the
// audio mutex (the audio thread takes it for every buffer); the play and stop operations report a caller that
// does. Lock order: the audio mutex, then the notification ring's mutex.
//
// While a song plays, each rendered buffer appends one PlaybackNotification to a 2001-slot ring; the notification
// timer takes the newest due one (OnTimerNotify) and hands it to the position handler (OnUpdatePosition), which
// forwards it to the playing document. A record that flags the end of the song makes the host post Stop.

#include "common/FilePath.h"
#include "common/TimerPeriod.h"
#include "sounddev/SoundDeviceBase.h"
#include "soundlib/engine/Dither.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "zikdesk/mainwnd/MasterMeter.h"
#include "zikdesk/mainwnd/NotificationRing.h"
#include "zikdesk/mainwnd/VUMeter.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

class AppSettings;
class CSoundFile;
class IPlaybackDocument;

// What the controller asks of the window that owns it.
class IPlaybackHost
{
public:
    virtual ~IPlaybackHost() = default;
    // A device object for the identifier, or null when there is none such.
    virtual std::unique_ptr<SoundDevice::IBase> CreateSoundDevice(const SoundDevice::Identifier &identifier) = 0;
    // An error box (device open failures).
    virtual void ShowError(const zik::ustring &text) = 0;
    // A message a device reports, at its level (1 error, 2 warning, 4 information).
    virtual void ShowDeviceMessage(std::int32_t level, const zik::ustring &text) = 0;
    // The notification timer; starting a running one changes nothing.
    virtual void StartNotificationTimer(std::uint32_t milliseconds) = 0;
    virtual void StopNotificationTimer() = 0;
    // Queues the Stop command (the end of a song that does not loop).
    virtual void PostStopCommand() = 0;
    // The song the toolbar shows tempo and speed of; null when nothing plays.
    virtual void SetCurrentSong(CSoundFile *) {}
    // A record reached the playing document (the module tree shows the play state from it); null: stopped.
    virtual void ShowPlaybackState(IPlaybackDocument *, const PlaybackNotification *) {}
    // The master meter's values changed; `full` asks for a full redraw.
    virtual void RedrawMasterMeter(const MasterMeter &, bool /*full*/) {}
    // The active document, whose mix levels previews take; null for none.
    virtual IPlaybackDocument *GetActiveDocument() { return nullptr; }
    // Milliseconds of a monotonic clock, for the meter's redraw interval.
    virtual std::uint32_t NowMilliseconds();
    // The devices listed after this one, in the device list's order (all others when it is not listed): where
    // the program's own choice falls back to when it does not open, and a chosen device that is not present.
    virtual std::vector<SoundDevice::Identifier> DevicesListedAfter(const SoundDevice::Identifier &) { return {}; }
    // The device's name as the device list shows it, also for a device not listed now.
    virtual zik::ustring DeviceDisplayName(const SoundDevice::Identifier &identifier) { return identifier; }
    // A line in the status bar.
    virtual void ShowStatusText(const zik::ustring &) {}
    // Lists the devices afresh (a chosen device that was not there may be back, one that was may be gone).
    virtual void ReListDevices() {}
};

class PlaybackController final : public SoundDevice::ISource, public SoundDevice::IMessageReceiver
{
public:
    // What stopping does to the device ([Sound Settings] "StopMode").
    enum StopMode : std::int32_t
    {
        StopCloseDevice = 0,
        StopPauseDevice = 1,
        StopPlaySilence = 2,
    };

    PlaybackController(IPlaybackHost &host, AppSettings &settings, GlobalMutex &mutex = GlobalMutex::Instance());
    ~PlaybackController() override;
    PlaybackController(const PlaybackController &) = delete;
    PlaybackController &operator=(const PlaybackController &) = delete;

    // ---- Device level.
    bool IsAudioDeviceOpen() const;
    // Makes the configured device exist and be open; reports why not as an error box.
    bool audioOpenDevice();
    bool PreparePlayback() { return audioOpenDevice(); }
    void audioCloseDevice();
    bool StartPlayback();
    void StopPlayback();
    bool PausePlayback();
    // Serves one request flag of the device, or gives it its idle call. Timer 1 and the idle loop call it.
    void IdleHandlerSounddevice();
    // Applies a device configuration from the options; reopens and restarts what played when anything changed.
    bool SetupSoundCard(SoundDevice::DeviceSettings deviceSettings, const SoundDevice::Identifier &identifier,
                        std::int32_t stopMode, bool forceReset = false);
    // Stops and deletes the device object (shut-down).
    void DeleteDevice();
    SoundDevice::IBase *GetSoundDevice() const { return m_Device.get(); }

    // ---- Song level.
    bool PlayMod(IPlaybackDocument *document);
    bool PauseMod(IPlaybackDocument *document = nullptr);
    bool StopMod(IPlaybackDocument *document = nullptr);
    bool PlaySoundFile(CSoundFile *song);
    bool StopSoundFile(CSoundFile *song);
    void UnsetPlaybackSoundFile();
    bool IsPlaying() const { return m_pSndFile != nullptr; }
    CSoundFile *GetSoundFilePlaying() const { return m_pSndFile; }
    // Makes, off the audio thread, the plan by which the playing song's end is found, unless it is current.
    void PrepareSongEnd();
    // The lock the audio thread renders under.
    GlobalMutex &AudioMutex() const { return m_Mutex; }
    IPlaybackDocument *GetModPlaying() const { return m_pSndFile ? m_PlayingDocument : nullptr; }

    // ---- Previews through the controller's own song.
    bool PreviewFile(const zik::FilePath &path, std::uint8_t note = 61, std::int32_t volume = -1);
    bool PreviewSongItem(const CSoundFile &song, std::uint16_t instrument, std::uint16_t sample,
                         std::uint8_t note = 61, std::int32_t volume = -1);
    // Plays the empty preview song: keeps the device busy (opening it at start-up).
    bool PlayPreviewSilence();
    CSoundFile &GetPreviewSong() { return *m_PreviewSong; }
    static void InitPreviewSong(CSoundFile &song);
    void PreparePreviewSong(CSoundFile &song, std::uint8_t note, std::int32_t volume);

    // ---- Settings.
    void ApplyAudioSettingsToSong(CSoundFile &song, bool reset);
    void ApplyAudioSettingsToPlayingSong();
    // Latency and update interval compare in whole nanoseconds; every other field exactly.
    static bool SettingsEqual(const SoundDevice::DeviceSettings &a, const SoundDevice::DeviceSettings &b);
    // The notification timer's period: the setting when not 0, else the device's update interval, at least 1 ms.
    static std::uint32_t NotificationInterval(std::int32_t guiUpdateInterval, double deviceUpdateInterval);

    // ---- Notifications.
    bool DoNotification(std::uint32_t frames, std::int64_t streamPosition);
    void ResetNotificationBuffer() { m_Ring.Reset(); }
    // Timer 2: delivers the newest due record.
    void OnTimerNotify();
    // The position handler (message 2997 to the frame).
    void OnUpdatePosition(const PlaybackNotification &record);
    NotificationRing &GetRing() { return m_Ring; }
    VUMeterState &GetInputVU() { return m_VUIn; }
    VUMeterState &GetOutputVU() { return m_VUOut; }
    const MasterMeter &GetMasterMeter() const { return m_Meter; }
    std::uint32_t GetMixedChannelsReported() const { return m_MixedChannelsReported; }
    std::uint32_t m_PlayTimeSeconds = 0;
    std::uint32_t m_MixedChannelsShown = 0;

    // ---- SoundDevice::ISource, on the audio thread.
    uint64_t SoundSourceGetReferenceClockNowNanoseconds() const override;
    void SoundSourcePreStartCallback() override;
    void SoundSourcePostStopCallback() override;
    bool SoundSourceIsLockedByCurrentThread() const override;
    void SoundSourceLock() override;
    uint64_t SoundSourceLockedGetReferenceClockNowNanoseconds() const override;
    void SoundSourceLockedReadPrepare(SoundDevice::TimeInfo timeInfo) override;
    void SoundSourceLockedRead(SoundDevice::BufferFormat format, std::size_t numFrames, void *buffer,
                               const void *inputBuffer) override;
    void SoundSourceLockedReadDone(SoundDevice::TimeInfo timeInfo) override;
    void SoundSourceUnlock() override;

    // ---- SoundDevice::IMessageReceiver.
    void SoundDeviceMessage(std::int32_t level, const zik::ustring &text) override;

private:
    // Creates (when there is none) and opens the device of this identifier; the error text when it fails, and
    // the reason alone (empty when there is none to give).
    bool OpenDevice(const SoundDevice::Identifier &identifier, zik::ustring &error, zik::ustring &reason);
    // The device stopped on its own (RequestFlagClose with a reason): playback stops and the user is told.
    void OnStreamLost(const zik::ustring &reason);
    void CheckNotLocked(const char *function, int line);
    void SendStopNotification();
    void KillNotificationTimer();
    void StopAndDeleteDevice();
    IPlaybackDocument *DocumentOf(CSoundFile *song) const;
    void FillPositions(PlaybackNotification &record) const;
    bool ImportPreview(CSoundFile &song, const zik::FilePath &path);
    // Puts `song` in place of the preview song under the audio mutex; the old one is freed after.
    void SwapPreviewSong(std::unique_ptr<CSoundFile> song);

    IPlaybackHost &m_Host;
    AppSettings &m_Settings;
    GlobalMutex &m_Mutex;

    std::unique_ptr<SoundDevice::IBase> m_Device;
    // A stream was lost: the next open lists the devices first, as at start.
    bool m_ReListBeforeOpen = false;
    // While a device opens on the GUI thread, its error messages are kept for the one message about it.
    std::atomic<std::thread::id> m_CapturingOpenErrors{};
    zik::ustring m_OpenErrors;
    bool m_NotifyTimerRunning = false;
    CSoundFile *m_pSndFile = nullptr;
    IPlaybackDocument *m_PlayingDocument = nullptr;
    std::unique_ptr<CSoundFile> m_PreviewSong;
    zik::FilePath m_LastPreviewPath;
    // The preview has been heard: when no voice sounds any more, it is over and stops.
    bool m_PreviewSounded = false;
    std::uint32_t m_MixedChannelsReported = 0;

    VUMeterState m_VUIn, m_VUOut;
    MasterMeter m_Meter;
    NotificationRing m_Ring;
    Dither m_Dither;
    zik::TimerPeriod m_TimerPeriod;

    // The audio thread's hold of the audio mutex, between SoundSourceLock and SoundSourceUnlock.
    std::optional<AudioCriticalSection> m_SourceLock;
    std::atomic<std::uint32_t> m_AudioThreadId{0};
    SoundDevice::TimeInfo m_TimeInfo;
    PlaybackNotification m_Scratch;
};
