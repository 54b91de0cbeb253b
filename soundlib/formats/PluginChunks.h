#pragma once

// The mix plug-in chunks of IT, native and XM files: one chunk per used slot ("FX00".."FX99", "F100".."F249")
// holding the slot's 128-byte info record, its stored state and a small settings area, and "CHFX" with the
// channels' plug-in assignments. CSoundFile::SaveMixPlugins writes them and CSoundFile::LoadTrailingChunks walks
// them (Sndfile.h).

#include <array>
#include <cstddef>
#include <cstdint>

struct MixPluginInfo;
struct MixPluginSlot;
namespace zik
{
class FileCursor;
}

inline constexpr size_t kMixPluginInfoSize = 128;
using MixPluginInfoRecord = std::array<uint8_t, kMixPluginInfoSize>;

// The slot's info as the files store it (little-endian numbers; name at 32, library name at 64), and back.
MixPluginInfoRecord EncodeMixPluginInfo(const MixPluginInfo &info);
MixPluginInfo DecodeMixPluginInfo(const MixPluginInfoRecord &record);

// One slot chunk's body into the slot: info record (zero-filled when short; the ends of both names forced to
// NUL), stored state, dry/wet ratio and default program. The editor position becomes unset.
void ReadMixPluginChunk(zik::FileCursor &chunk, MixPluginSlot &slot);

// While one lives, saves on this thread write each plug-in slot as it last stored its state, without asking the
// running plug-in for it first (CSoundFile::SaveMixPlugins' refresh): a crash rescue's, since the plug-in may
// never answer (its lock held by the thread that crashed, its bridge gone) and the rescue must not wait on it.
class ScopedStoredPluginStates
{
public:
    ScopedStoredPluginStates();
    ~ScopedStoredPluginStates();
    ScopedStoredPluginStates(const ScopedStoredPluginStates &) = delete;
    ScopedStoredPluginStates &operator=(const ScopedStoredPluginStates &) = delete;
    static bool Active();

private:
    bool m_Outer;
};
