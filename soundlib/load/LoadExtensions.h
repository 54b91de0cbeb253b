#pragma once

// The file formats the load entry recognises, with the names the open dialog's filter and the format details
// show. CSoundFile::ListModuleExtensions turns them into the extension list of the archive member choice and
// the application's file filters.

#include "soundlib/model/ModType.h"

#include <cstdint>
#include <span>

struct ModuleFormatInfo
{
    MODTYPE type; // 0 for formats that take the type of the module they hold
    const char *name;
    const char *extension; // lower case, without the dot
};

struct ContainerFormatInfo
{
    uint32_t containerType;
    const char *name;
    const char *extension;
};

inline constexpr std::size_t kNumModuleFormats = 50;

std::span<const ModuleFormatInfo> ModuleFormatTable();
std::span<const ModuleFormatInfo> MidiFormatTable();
std::span<const ContainerFormatInfo> ContainerFormatTable();
