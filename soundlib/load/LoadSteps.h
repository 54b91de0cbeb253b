#pragma once

// The stages of CSoundFile::LoadFromFile after the readers, one function each, so that each can be read (and
// tested) on its own. Every loaded song goes through all of them, in this order, also when no reader accepted
// the file: the empty song is then consistent as well.

#include "common/FilePath.h"

class CSoundFile;

namespace LoadSteps
{

// Initial channel volumes and pannings into their ranges; the pattern channels' voices reset.
void ClampChannels(CSoundFile &song);
// External samples reloaded (paths resolved against the loaded file's folder), loops clamped and padded,
// headers of samples without data cleared, global volumes clamped.
void PrepareSamples(CSoundFile &song, const zik::FilePath &loadedFile);
// Instrument values into their ranges; the instrument count lowered to the highest used slot.
void ClampInstruments(CSoundFile &song);
// A tempo below 1 BPM, speed 0 and a measure shorter than a beat replaced by usable values.
void FixDefaults(CSoundFile &song);
// The play state at the start of the song.
void ResetPlayState(CSoundFile &song);
// Trailing end items removed from every sequence; restart positions beyond the end become 0.
void TrimSequences(CSoundFile &song);
// Instances for the used plug-in slots; the user is told about the ones that cannot be created.
void CreatePlugins(CSoundFile &song);

} // namespace LoadSteps
