#pragma once

// Where a module file goes that the user gave to a sample import: the module tree opens it as the instrument
// library's song, so that its samples and instruments can be browsed and dragged out. The tree installs its
// loader; until it does, nothing takes module files this way.

#include "common/FilePath.h"

class ILibrarySongLoader
{
public:
    virtual ~ILibrarySongLoader() = default;
    // Opens the file as the library's song; false when it is no module (or nothing browses libraries).
    virtual bool LoadLibrarySong(const zik::FilePath &path) = 0;

    // The installed loader, null when there is none.
    static ILibrarySongLoader *Current();
    // Null removes it; the loader must outlive its use.
    static void Install(ILibrarySongLoader *loader);
};
