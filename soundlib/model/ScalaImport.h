#pragma once

// Reading Scala scales (".scl"): a plain-text scale format of a description line, a note count and one ratio
// per line, given in cents ("701.955"), as a fraction ("3/2") or as a whole number, each optionally followed by
// a note name. A scale becomes a group-geometric tuning whose group is the scale and whose group ratio is its
// last line (the period). Scale files come from anywhere: the reader stops at the first bad line, never keeps
// more ratio lines than the count declares and accepts at most 256 notes.

#include "soundlib/model/Tuning.h"

#include "common/Types.h"

#include <array>
#include <istream>
#include <memory>

enum class ScalaImportResult
{
    Success = 0,
    ValueTooLarge = 1,   // a numerator or denominator above 2147483647
    ZeroDenominator = 2, // a fraction with denominator 0
    BadRatio = 3,        // a negative ratio, or one too large to be a number
    OpenFailed = 4,      // the caller could not open the file
    CountMismatch = 5,   // the number of ratio lines is not the declared count
    CreationFailed = 6,  // no tuning can be made of the ratios
    TooManyNotes = 8,    // the declared count is above 256
};

// Reads one scale from the stream (opened in binary mode, so carriage returns stay). The base name (the file's
// name without folder and extension) names the tuning when the file names none; twelve-note scales without a
// name on every line get `noteNames`. On success the tuning is in `tuning`; otherwise `tuning` is empty.
ScalaImportResult ImportScalaScale(std::istream &stream, const zik::ustring &baseName, std::unique_ptr<Tuning> &tuning,
                                   const std::array<zik::ustring, 12> &noteNames);
