/*
 * Keeps one factory for the whole program: SetFactory replaces it, and Create calls it or returns
 * null while it is empty.
 */
#include "zikdesk/instrument/SampleMapDialog.h"

namespace SampleMapDialog
{
namespace
{
Factory &Installed()
{
    static Factory factory;
    return factory;
}
} // namespace

void SetFactory(Factory factory)
{
    Installed() = std::move(factory);
}

std::unique_ptr<ISampleMapDialog> Create(QWidget *parent, CSoundFile &song, INSTRUMENTINDEX instrument)
{
    return Installed() ? Installed()(parent, song, instrument) : nullptr;
}
} // namespace SampleMapDialog
