#pragma once

// Emptying a sample slot while the song may play it, without making the player wait for the free: the slot is
// detached under the audio lock and its buffer is freed by the caller once the lock is released.
//
//   void *old = nullptr;
//   {
//       AudioCriticalSection lock;
//       old = DetachSampleData(song, slot);
//       song.m_Samples[slot] = std::move(replacement);
//   }
//   Sample::FreeBuffer(old);

#include "soundlib/model/Sample.h"

#include <cstdint>

class CSoundFile;

// What freeing the sample does, but the freeing: the voices playing the slot or its buffer are silenced, the slot
// is left without data (length 0, 8-bit mono, no OPL patch, no external file), and its buffer is returned (null
// when it had none). Only with the audio mutex held; slots outside 1..kMaxSamples-1 are left alone.
void *DetachSampleData(CSoundFile &song, uint16_t slot);
