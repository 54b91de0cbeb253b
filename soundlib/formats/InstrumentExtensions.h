#pragma once

// The instrument extension block "XKIZ": instrument settings that IT and XM instrument headers cannot hold,
// stored as tagged fields after the format's own data. The song form follows the instruments of an IT, native
// or XM module and gives every field once, with one value per instrument 1..n. The single form follows a single
// instrument file (ITI, XI) and gives each field with the value of that one instrument.

#include "soundlib/formats/ExtensionCodes.h"

#include <cstdint>
#include <iosfwd>

class CSoundFile;
struct Instrument;
namespace zik
{
class FileCursor;
}

namespace InstrumentExtensions
{

// WriteField with this code writes the whole single form (every field with its code and size).
inline constexpr uint32_t kAllFields = 0xFFFFFFFF;

// The song form for instruments 1..numInstruments; with none it is the magic alone.
void WriteSongBlock(const CSoundFile &song, uint16_t numInstruments, std::ostream &out);

// One song-form field: code, size, then for each slot 1..numInstruments the value of its instrument (of a
// default instrument for an empty slot), each in `size` bytes.
void WriteFieldForAll(const CSoundFile &song, uint32_t code, uint16_t size, uint16_t numInstruments, std::ostream &out);

// WriteFieldForAll with the field's own width, but only when some instrument of the song (any slot) differs
// from a default instrument in that setting.
void WriteFieldIfUsed(const CSoundFile &song, uint32_t code, uint16_t numInstruments, std::ostream &out);

// With a field code: that field's value alone in `size` bytes (no code or size), padded with zeros. With
// kAllFields: the single form's fields, each with its code and size (the magic is the caller's).
void WriteField(const Instrument &instrument, std::ostream &out, uint32_t code, uint16_t size);

// Takes one value of the field into the instrument and consumes the field's `size` bytes (to the end of the
// data when fewer remain). False, with nothing consumed, for an unknown code or a size the field cannot take.
// "dF.." is taken raw; ConvertOldFlags makes it the envelope flags.
bool ReadField(Instrument &instrument, uint32_t code, uint16_t size, zik::FileCursor &file);

// The song form at the cursor. False (the cursor unmoved) when the magic is missing. A code that cannot be a
// field ends the block with the cursor left on it.
bool ReadSongBlock(CSoundFile &song, zik::FileCursor &file);

// The single form after an instrument file's data, when its magic is there.
void ReadBlock(Instrument &instrument, zik::FileCursor &file);

// The size that follows a code and the field's value for one instrument. False when the data ends inside the
// field (nothing more can be read then).
bool ReadSingleField(Instrument &instrument, uint32_t code, zik::FileCursor &file);

// The old instrument flags byte ("dF..") as envelope flags; the instrument's own flags are cleared.
void ConvertOldFlags(Instrument &instrument);

} // namespace InstrumentExtensions
