#pragma once

// The keyed serialisation stream ("zikm") that ends a native file: the song's own tunings and which instrument
// uses which, the order list with 16-bit pattern numbers, per-pattern extras and all order sequences. The
// stream itself is CSoundFile::WriteNativeChunks and CSoundFile::ReadNativeChunks (Sndfile.h).

#include "common/Charset.h"

#include <iosfwd>

class CSoundFile;
class TuningCollection;

// The name the map gives an instrument without a tuning (it plays with the IT pitch table).
inline constexpr char kNoTuningName[] = "->ZIK_ORIGINAL_IT<-";
// The name under which the song's tuning collection is stored.
inline constexpr char16_t kSongTuningsName[] = u"Tune specific tunings";

// The instrument tuning map: u16 count of names (u32 in the oldest files), each an 8-bit length (u32 in the
// oldest files), the name and a u16 index; then per instrument 1..count the index of its tuning. Names are
// written as UTF-8 and cut to 255 bytes on a character boundary.
void WriteInstrumentTuningMap(std::ostream &out, const CSoundFile &song);
// Assigns the tunings the map names: from the song's collection, else copied from the application's local
// collection or made for the built-in 12TET names; others are reported once and the instruments lose them.
void ReadInstrumentTuningMap(std::istream &in, CSoundFile &song, zik::Charset charset, bool oldCountForm);

// The application's local tuning collection, still searched for tunings a file names but does not hold; none
// until the application sets one. The collection must outlive every load.
void SetLocalTuningCollection(const TuningCollection *collection);
const TuningCollection *GetLocalTuningCollection();
