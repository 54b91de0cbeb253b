/*
 * Holds the one installed dialogs pointer without owning it; installing again replaces it.
 */
#include "zikdesk/doc/DocumentDialogs.h"

namespace
{
// GUI thread only.
IDocumentDialogs *g_Dialogs = nullptr;
} // namespace

IDocumentDialogs *IDocumentDialogs::Current()
{
    return g_Dialogs;
}

void IDocumentDialogs::Install(IDocumentDialogs *dialogs)
{
    g_Dialogs = dialogs;
}
