// The picture's way to the screen: each drawn frame goes to the backend's presenter behind
// the device-loss rules. A failed present, and every frame while the device is lost, tests
// the device: a lost test counts up LostCount, and the hundredth lost test in a row gives
// the device up (one error box, then the program closes as its Exit command does); a device
// that can be used again is reset, and LostCount counts down by one per reset, so a device
// lost for k tests is reset at the next k frames before frames are shown again. The
// emulation thread presents; the UI thread chooses the presenter and blanks it, with the
// emulation thread held. Defined in host/Presentation.cpp.
#pragma once

#include <cstdint>

#include "platform/Platform.h"

namespace host {

constexpr uint32_t kMaxLostTests = 100;
constexpr const char* kDeviceErrorText =
    "Direct3D device error.\nPlease check your display adapter, driver or display color mode "
    "etc...";

// The presenter (null: none), with a fresh device count and no error shown.
void UseScreenPresenter(platform::Presenter* presenter);
// Emulation thread: one drawn frame (RGB565, platform::kFramePitchBytes per row).
void PresentToScreen(const uint16_t* pixels);
// UI thread, emulation held: the picture black from the next repaint.
void BlankScreen();
// Consecutive lost tests not yet made good by a reset (read with the emulation thread idle).
uint32_t LostCount();

}  // namespace host
