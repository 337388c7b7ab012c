// The device-loss rules between the machine's frames and the presenter (see
// host/Presentation.h).
#include "host/Presentation.h"

#include <atomic>

#include "host/Emulator.h"
#include "host/Window.h"

namespace host {

namespace {

platform::Presenter* Screen;
uint32_t LostTests;                          // emulation thread
std::atomic<bool> DeviceErrorPosted{false};  // the error box is posted once

// A lost test counts; at the hundredth in a row the device is given up (false), and stays
// given up. A usable device is reset and one lost test is made good.
bool RecoverLostDevice() {
  if (Screen->TestDevice() == platform::Presenter::DeviceState::kLost) {
    if (LostTests < kMaxLostTests) ++LostTests;
    return LostTests < kMaxLostTests;
  }
  Screen->ResetDevice();
  if (LostTests) --LostTests;
  return true;
}

// The box over the window, then the normal close; asked of the UI thread once.
void ReportDeviceError() {
  if (DeviceErrorPosted.exchange(true)) return;
  platform::UiLoop* ui = PlatformServices().ui;
  if (!ui) return;
  ui->Post([] {
    if (platform::Dialogs* dialogs = PlatformServices().dialogs) {
      dialogs->ShowMessageBox(kDeviceErrorText, kBoxCaption, platform::BoxIcon::kInformation, true);
    }
    CloseMainWindow();
  });
}

}  // namespace

void UseScreenPresenter(platform::Presenter* presenter) {
  Screen = presenter;
  LostTests = 0;
  DeviceErrorPosted = false;
}

void PresentToScreen(const uint16_t* pixels) {
  if (!Screen) return;
  // While the device is lost nothing is drawn; each frame tests it once.
  const bool usable =
      LostTests == 0 ? Screen->PresentFrame(pixels) || RecoverLostDevice() : RecoverLostDevice();
  if (!usable) ReportDeviceError();
}

void BlankScreen() {
  if (Screen) Screen->Blank();
}

uint32_t LostCount() { return LostTests; }

}  // namespace host
