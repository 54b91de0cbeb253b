/*
 * Builds the encoder tag from the running program's own version number.
 */
#include "soundlib/model/MetadataTags.h"

#include "common/Version.h"

void MetadataTags::SetEncoder()
{
    encoder = u"Quaviro " + zik::VersionNumber::ToText(zik::VersionNumber::Current());
}
