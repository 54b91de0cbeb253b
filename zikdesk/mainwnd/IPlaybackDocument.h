#pragma once

// What the playback controller needs of a document whose song it plays. The module document implements it;
// tests implement it over a song of their own.

#include "zikdesk/mainwnd/PlaybackNotification.h"

#include <cstdint>

class CSoundFile;

class IPlaybackDocument
{
public:
    virtual ~IPlaybackDocument() = default;

    virtual CSoundFile &GetSoundFile() = 0;
    // The process-unique number messages name the document by, so that one for a closed document finds nothing.
    virtual std::uint32_t GetSerial() const = 0;
    // What the document's views want in each notification (type bits and the sample or instrument number).
    // Read on the audio thread with the audio mutex held: an implementation keeps them in atomics.
    virtual std::uint16_t GetNotificationType() const = 0;
    virtual std::uint16_t GetNotificationItem() const = 0;
    // The newest due notification, on the GUI thread; the document forwards it to its follow window.
    virtual void OnPlaybackNotification(const PlaybackNotification &record) = 0;
    // Silences every voice of the song and tells its plug-ins that all notes are off.
    virtual void Panic() {}
};
