// A bridge of the right version that ends at once, as a bridge that crashes while starting does.

#include "pluginbridge/VersionNote.h"

QUAVIRO_VERSION_NOTE

int main()
{
    return 3;
}
