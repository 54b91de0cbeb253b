#pragma once

// A song of its own for what is read from a file or a bank before it goes into a song that may be playing: the
// reading happens there, beside the player, and only the copy into the song takes the audio lock.

#include "soundlib/Sndfile.h"

#include <memory>

// An empty song of the target's type, timing and playback rules, with one instrument slot.
std::unique_ptr<CSoundFile> MakeStagingSong(const CSoundFile &target);
