#pragma once

// S3M and IT store a cell's effect as a letter number: 1 for A up to 26 for Z, then 27, 28, 29 for the characters
// after Z ('[', '\', ']'); 0 is the character before A. The song keeps EffectCommand values; these are the two
// table conversions between them. The export is a member of CSoundFile (Sndfile.h) because it depends on the
// song's type: ExportS3MEffect(command, param, toIT, compatibilityExport).
//
//   cell.command = static_cast<EffectCommand>(fileByte);
//   ImportS3MEffect(cell, true);

struct PatternCell;

// Turns the raw letter number in the cell's effect byte into an EffectCommand. Bytes 0x40..0x5D (the letters as
// ASCII) count as 0..29; anything else gives no command. From S3M (fromIT false) a pattern break's parameter is
// read as two decimal digits.
void ImportS3MEffect(PatternCell &cell, bool fromIT);
