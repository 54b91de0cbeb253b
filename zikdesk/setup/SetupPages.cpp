#include "zikdesk/setup/SetupPages.h"

#include "zikdesk/app/AppSettings.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/setup/OptionsMixer.h"
#include "zikdesk/setup/OptionsPlayer.h"
#include "zikdesk/setup/OptionsSoundcard.h"
#include "zikdesk/setup/OptionsWine.h"

#include <QPointer>

void RegisterSetupPages(CMainFrame &frame)
{
    QPointer<CMainFrame> owner(&frame);
    SetupPage::SetFactory(SetupPage::SoundCard,
                          [owner](QWidget *parent) -> QWidget *
                          {
                              if (!owner)
                                  return nullptr;
                              AppSettings &settings = owner->GetSettings();
                              return new COptionsSoundcard(settings, owner->GetSoundDeviceManager(),
                                                           &owner->GetPlayback(), settings.m_Device.Get(), parent);
                          });
    SetupPage::SetFactory(SetupPage::Mixer,
                          [owner](QWidget *parent) -> QWidget * {
                              return owner ? new COptionsMixer(owner->GetSettings(), &owner->GetPlayback(), parent)
                                           : nullptr;
                          });
    SetupPage::SetFactory(SetupPage::DSP,
                          [owner](QWidget *parent) -> QWidget * {
                              return owner ? new COptionsPlayer(owner->GetSettings(), &owner->GetPlayback(), parent)
                                           : nullptr;
                          });
    SetupPage::SetFactory(SetupPage::Wine, [owner](QWidget *parent) -> QWidget *
                          { return owner ? new COptionsWine(owner->GetSettings(), parent) : nullptr; });
}
