// Joystick 0 through SDL2 (see GtkPlatform.h): the joystick subsystem alone, without SDL's
// video and without its signal handlers; the joystick's state is read by polling, so SDL's
// event queue stays empty.
#include <SDL.h>

#include "platform/gtk/GtkPlatform.h"

namespace platform {

SdlJoystick::~SdlJoystick() {
  if (stick_) SDL_JoystickClose(stick_);
  if (subsystem_) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

bool SdlJoystick::Detect() {
  if (!subsystem_) {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return false;
    subsystem_ = true;
    SDL_JoystickEventState(SDL_IGNORE);
    SDL_EventState(SDL_JOYDEVICEADDED, SDL_IGNORE);
    SDL_EventState(SDL_JOYDEVICEREMOVED, SDL_IGNORE);
  }
  return OpenFirst();
}

bool SdlJoystick::OpenFirst() {
  if (!stick_ && SDL_NumJoysticks() > 0) stick_ = SDL_JoystickOpen(0);
  return stick_ != nullptr;
}

bool SdlJoystick::Poll(JoystickPosition* position) {
  if (!subsystem_) return false;
  SDL_JoystickUpdate();
  if (stick_ && !SDL_JoystickGetAttached(stick_)) {
    SDL_JoystickClose(stick_);
    stick_ = nullptr;
  }
  if (!OpenFirst()) return false;
  // SDL's axes run from -32768 to 32767; the host's from 0 to 65535, centre 0x8000.
  position->x = static_cast<uint32_t>(SDL_JoystickGetAxis(stick_, 0) + 32768);
  position->y = static_cast<uint32_t>(SDL_JoystickGetAxis(stick_, 1) + 32768);
  // Many game pads report their D-pad as a hat: it stands in for a centred stick.
  if (SDL_JoystickNumHats(stick_) > 0 && position->x == 0x8000 && position->y == 0x8000) {
    const Uint8 hat = SDL_JoystickGetHat(stick_, 0);
    if (hat & SDL_HAT_LEFT) position->x = 0;
    if (hat & SDL_HAT_RIGHT) position->x = 0xFFFF;
    if (hat & SDL_HAT_UP) position->y = 0;
    if (hat & SDL_HAT_DOWN) position->y = 0xFFFF;
  }
  position->buttons = 0;
  const int buttons = std::min(SDL_JoystickNumButtons(stick_), 32);
  for (int i = 0; i < buttons; ++i) {
    if (SDL_JoystickGetButton(stick_, i)) position->buttons |= 1u << i;
  }
  return true;
}

}  // namespace platform
