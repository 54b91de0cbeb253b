#pragma once

// Whether this build suits the machine: a processor without a feature the build needs ends the start-up after
// telling the user which variants would run; the system version is described by no variant here, so the version
// tests never apply. Boxes go through MessageReport, the builds page opens through ShellOpenPath.

#include "common/SystemInfo.h"
#include "common/Types.h"

#include <functional>
#include <vector>

class QWidget;

// What the check looks at; Current() reads the running build and machine.
struct SystemCheckFacts
{
    zik::BuildVariant current;
    std::uint32_t availableFeatures = 0; // detected, whatever "noAssembly" says
    std::vector<zik::ustring> recommended;
    bool systemSupported = false;
    bool canRunCurrent = true;
    bool hostCanRunCurrent = true;
    bool anyVariantRunsHere = false;
    bool nativeWindows = false;
    static SystemCheckFacts Current();
};

// True to go on with the start-up.
bool CheckSystem(const SystemCheckFacts &facts, bool suggestDifferentVariant, QWidget *parent,
                 const std::function<bool(const zik::ustring &)> &openUrl);
bool CheckSystem(bool suggestDifferentVariant, QWidget *parent);

// The update dialog's notice for users of a build for older systems; empty in this build.
zik::ustring LegacyBuildNotice(const SystemCheckFacts &facts = SystemCheckFacts::Current());
