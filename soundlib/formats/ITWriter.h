#pragma once

// What CSoundFile::SaveIT takes from the program around it: the application's compression and mute settings,
// and from the song's document the moment it was opened (the edit history's entry for this session).

#include <cstdint>
#include <ctime>

// Settings of section "Misc". Bit 0x1 of a compression value compresses samples in IT files, 0x2 in
// compatibility exports, 0x4 in native files; stereo samples follow the stereo value, the others the mono one.
struct ITWriterSettings
{
    uint32_t compressionStereo = 4;    // "ITCompressionStereo"
    uint32_t compressionMono = 4;      // "ITCompressionMono"
    bool saveChannelMuteStatus = true; // "SaveChannelMuteStatus"
};

// A copy taken under the settings' lock.
ITWriterSettings GetITWriterSettings();
void SetITWriterSettings(const ITWriterSettings &settings);

// Implemented by a document that can tell when the user opened it. Without it no entry for the current
// session is added to the edit history.
class IDocumentOpenTime
{
public:
    virtual ~IDocumentOpenTime() = default;
    virtual std::time_t GetOpenedTime() const = 0;
};
