/*
 * Hands the options one factory function per page, so a page is built only when its factory is
 * called, not at registration. Each factory holds its own QPointer to the main frame and tests it
 * before use, giving null instead of a page once the frame is gone. Callbacks passed into the
 * pages repeat that test, since they can run long after the page was made. RegisterSetupPages sets
 * up four pages itself and passes the same pointer to three helpers for the rest.
 */
#include "zikdesk/setup/SetupPages.h"

#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/doc/DocumentHost.h"
#include "zikdesk/doc/DocumentSystem.h"
#include "zikdesk/doc/ModDocTemplate.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/setup/MidiSetupDlg.h"
#include "zikdesk/keys/InputHandler.h"
#include "zikdesk/setup/OptionsAdvanced.h"
#include "zikdesk/setup/OptionsGeneral.h"
#include "zikdesk/setup/OptionsKeyboard.h"
#include "zikdesk/setup/OptionsColors.h"
#include "zikdesk/setup/OptionsMixer.h"
#include "zikdesk/setup/OptionsPlayer.h"
#include "zikdesk/setup/OptionsSampleEditor.h"
#include "zikdesk/setup/OptionsSoundcard.h"
#include "zikdesk/setup/OptionsWine.h"
#include "zikdesk/setup/PathConfigDlg.h"

#include <QMenuBar>
#include <QPointer>

// The MIDI, Paths / Auto Save, Samples and Advanced pages.
static void RegisterEditorAndFolderPages(const QPointer<CMainFrame> &owner);
// The General and Keyboard pages.
static void RegisterGeneralAndKeyboardPages(const QPointer<CMainFrame> &owner);
// The Display page.
static void RegisterDisplayPage(const QPointer<CMainFrame> &owner);

void RegisterSetupPages(CMainFrame &frame)
{
    // A QPointer turns null by itself when the frame is destroyed. A plain pointer or the
    // reference captured in the factories would be left dangling.
    QPointer<CMainFrame> owner(&frame);
    // The return type is spelled out because the lambda returns nullptr in one place and a page
    // type in another, from which the compiler cannot deduce a common type.
    SetupPage::SetFactory(SetupPage::SoundCard,
                          [owner](QWidget *parent) -> QWidget *
                          {
                              if (!owner)
                                  return nullptr;
                              AppSettings &settings = owner->GetSettings();
                              // The device is read when the factory runs, not at registration, so
                              // the page starts from the setting as it is at that moment.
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
    // The helpers take the pointer by reference, but their lambdas capture it by value, so nothing
    // refers to the local variable after this function returns.
    RegisterEditorAndFolderPages(owner);
    RegisterGeneralAndKeyboardPages(owner);
    RegisterDisplayPage(owner);
}

static void RegisterGeneralAndKeyboardPages(const QPointer<CMainFrame> &owner)
{
    SetupPage::SetFactory(SetupPage::General,
                          [owner](QWidget *parent) -> QWidget *
                          {
                              if (!owner)
                                  return nullptr;
                              // The callback tests the frame again: the check above only covers
                              // the moment the page is made, not the later moment when the page
                              // applies its settings.
                              return new COptionsGeneral(owner->GetSettings(), owner->GetConfigFolder(),
                                                         owner->GetProgramFolder(),
                                                         [owner]
                                                         {
                                                             if (owner)
                                                                 owner->ApplyGeneralSettings();
                                                         },
                                                         parent);
                          });
    SetupPage::SetFactory(SetupPage::Keyboard,
                          [owner](QWidget *parent) -> QWidget *
                          {
                              // The handler is looked up here, not at registration, so it may be
                              // created after the pages are registered. Without one there are no
                              // key commands to edit and no page is made.
                              InputHandler *handler = InputHandler::Instance();
                              if (!owner || !handler)
                                  return nullptr;
                              // Receives the edited command set from the page. It looks the
                              // handler up again instead of capturing the one above, which might
                              // be gone by then; with no handler the set is dropped and nothing is
                              // saved.
                              auto publish = [owner](const KeyCommandSet &set)
                              {
                                  InputHandler *active = InputHandler::Instance();
                                  if (!active)
                                      return;
                                  // The new set must go in first: the saving and the menu update
                                  // below are given no set of their own and work from the handler.
                                  active->SetNewCommandSet(set);
                                  // Kept at once: bindings the user confirmed survive a program that ends badly.
                                  active->SaveKeyBindings();
                                  // Only the menu needs the frame, so the bindings are taken over
                                  // and saved even if it is gone.
                                  if (owner)
                                      active->UpdateMainMenuShortcuts(owner->menuBar());
                              };
                              return new COptionsKeyboard(owner->GetSettings(), handler->GetKeyCommands(),
                                                          std::move(publish), owner->GetProgramFolder(), parent);
                          });
}

static void RegisterEditorAndFolderPages(const QPointer<CMainFrame> &owner)
{
    SetupPage::SetFactory(SetupPage::MIDI,
                          [owner](QWidget *parent) -> QWidget *
                          {
                              if (!owner)
                                  return nullptr;
                              AppSettings &settings = owner->GetSettings();
                              // Three callbacks, in this order: is the input open, close it, open
                              // it. They let the page work the MIDI input without knowing the
                              // frame. With the frame gone, the first answers false and the other
                              // two do nothing.
                              CMidiSetupDlg::InputControl input{[owner] { return owner && owner->IsMidiInputOpen(); },
                                                                [owner]
                                                                {
                                                                    if (owner)
                                                                        owner->CloseMidiInputDevice();
                                                                },
                                                                [owner]
                                                                {
                                                                    if (owner)
                                                                        owner->OpenMidiInputDevice(false);
                                                                }};
                              return new CMidiSetupDlg(settings, settings.m_MidiSetup.Get(),
                                                       static_cast<std::int32_t>(settings.GetMidiInputDevice()),
                                                       std::move(input), parent);
                          });
    // The page keeps a reference to these settings, so they have to live as long as it does.
    SetupPage::SetFactory(SetupPage::Paths,
                          [owner](QWidget *parent) -> QWidget *
                          { return owner ? new PathConfigDlg(owner->GetSettings(), parent) : nullptr; });
    SetupPage::SetFactory(SetupPage::Samples,
                          [owner](QWidget *parent) -> QWidget *
                          {
                              if (!owner)
                                  return nullptr;
                              // Passed as a function, not as a list, so that a call gives the
                              // documents open at that time. The start test comes first, and
                              // before the document system is started the answer is an empty list,
                              // so a caller needs no special case.
                              auto documents = [] {
                                  return DocumentSystem::IsStarted() ? DocumentSystem::Template().Documents()
                                                                     : std::vector<CModDoc *>{};
                              };
                              return new COptionsSampleEditor(
                                  owner->GetSettings(), IDocumentHost::Current().PhysicalMemory(), documents, parent);
                          });
    // A single conditional is enough here, as the page needs nothing from the frame but its
    // settings.
    SetupPage::SetFactory(SetupPage::Advanced,
                          [owner](QWidget *parent) -> QWidget *
                          { return owner ? new COptionsAdvanced(owner->GetSettings(), true, parent) : nullptr; });
}

static void RegisterDisplayPage(const QPointer<CMainFrame> &owner)
{
    SetupPage::SetFactory(SetupPage::Display,
                          [owner](QWidget *parent) -> QWidget *
                          {
                              if (!owner)
                                  return nullptr;
                              // The two hooks differ in time: coloursApplied reaches for the frame
                              // whenever it is called and so tests it again, while configFolder is
                              // a value read once, as the page is made.
                              COptionsColors::Hooks hooks;
                              hooks.coloursApplied = [owner]
                              {
                                  if (owner)
                                      owner->UpdateColours();
                              };
                              hooks.configFolder = owner->GetConfigFolder();
                              // The hooks are moved as they are not used here again; the lambda
                              // inside carries its own copy of the frame pointer.
                              return new COptionsColors(owner->GetSettings(), std::move(hooks), parent);
                          });
}
