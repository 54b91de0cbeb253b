/*
 * Keeps the single services pointer that Install sets and Current returns, null at start.
 */
#include "zikdesk/doc/ExportServices.h"

namespace
{
// GUI thread only.
IExportServices *g_Services = nullptr;
} // namespace

IExportServices *IExportServices::Current()
{
    return g_Services;
}

void IExportServices::Install(IExportServices *services)
{
    g_Services = services;
}
