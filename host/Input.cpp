// Keyboard and joystick input (see host/Input.h).
#include "host/Input.h"

#include "host/Emulator.h"
#include "host/Machine.h"
#include "host/Main.h"
#include "host/Window.h"

namespace host {

namespace {

using platform::Key;

// Ties one key to one KeyWord bit. Several keys may share a bit, but a key needs a single row,
// because KeyBitFor stops at the first match.
struct KeyMapping {
  Key key;
  uint32_t bit;
};
// ORDER: the keypad's bits from A up, then the extra keys and fast forward.
constexpr KeyMapping KeyTable[] = {
    {platform::LetterKey('Z'), KEY_A},
    {platform::LetterKey('X'), KEY_B},
    {Key::kBackspace, KEY_SELECT},
    {platform::LetterKey('B'), KEY_SELECT},
    {Key::kReturn, KEY_START},
    {platform::LetterKey('N'), KEY_START},
    {Key::kRight, KEY_RIGHT},
    {platform::KeypadKey(6), KEY_RIGHT},
    {Key::kLeft, KEY_LEFT},
    {platform::KeypadKey(4), KEY_LEFT},
    {Key::kUp, KEY_UP},
    {platform::KeypadKey(8), KEY_UP},
    {Key::kDown, KEY_DOWN},
    {platform::KeypadKey(2), KEY_DOWN},
    {platform::LetterKey('S'), KEY_R},
    {platform::LetterKey('A'), KEY_L},
    {platform::LetterKey('C'), KEY_EXTRA_1},
    {platform::LetterKey('V'), KEY_EXTRA_2},
    {Key::kSpace, KEY_FAST_FORWARD},
};
static_assert(std::size(KeyTable) == 19, "the keyboard table has 19 keys");

// The joystick buttons' bits, button 1 first.
constexpr uint32_t ButtonTable[12] = {
    KEY_A, KEY_B, KEY_EXTRA_1,      KEY_EXTRA_2,      KEY_L,      KEY_R,
    KEY_L, KEY_R, KEY_FAST_FORWARD, KEY_FAST_FORWARD, KEY_SELECT, KEY_START,
};

platform::UiLoop::TimerId JoystickTimer;

}  // namespace

// --- keyboard ---

uint32_t KeyBitFor(Key key) {
  for (const KeyMapping& mapping : KeyTable) {
    if (mapping.key == key) return mapping.bit;
  }
  return 0;
}

uint32_t FunctionKeyCommand(Key key) {
  switch (key) {
    case Key::kF1: return CMD_ABOUT;
    case Key::kF2: return CMD_PAUSE;
    case Key::kF12: return CMD_RESET;
    default: return 0;
  }
}

bool HandleKey(Key key, bool down, bool alt) {
  // No key is in both tables, so at most one of the two is nonzero.
  const uint32_t bit = KeyBitFor(key);
  const uint32_t command = FunctionKeyCommand(key);
  if (bit == 0 && command == 0) return false;
  if (down) {
    if (alt) return false;
    // The atomic OR keeps the bits of other held keys. A function key has no bit: its press is
    // only taken, and the command waits for the release.
    if (bit) KeyboardKeys.fetch_or(bit);
    return true;
  }
  // A release always releases, also while Alt is held.
  if (bit) KeyboardKeys.fetch_and(~bit);
  if (command && !alt) {
    // The lambda copies the command because it may run after this call has returned; without a UI
    // loop the command runs right here.
    if (platform::UiLoop* ui = PlatformServices().ui) {
      ui->Post([command] { RunCommand(command); });
    } else {
      RunCommand(command);
    }
  }
  return true;
}

// --- joystick ---

uint32_t JoystickKeysFor(const platform::JoystickPosition& position) {
  // Example: x = 0xC000, y = 0x8000 and buttons = 0x5 give KEY_RIGHT, KEY_A and KEY_EXTRA_1, so
  // 0x411. An axis at exactly 0x4000 presses nothing.
  uint32_t keys = 0;
  if (position.y < kAxisLow) keys |= KEY_UP;
  if (position.y >= kAxisHigh) keys |= KEY_DOWN;
  if (position.x < kAxisLow) keys |= KEY_LEFT;
  if (position.x >= kAxisHigh) keys |= KEY_RIGHT;
  for (uint32_t button = 0; button < std::size(ButtonTable); ++button) {
    if (position.buttons & (1u << button)) keys |= ButtonTable[button];
  }
  return keys;
}

void PollJoystick() {
  platform::Joystick* joystick = PlatformServices().joystick;
  platform::JoystickPosition position;
  // The position is read only after a successful poll; it holds nothing usable otherwise.
  JoystickKeys = joystick && joystick->Poll(&position) ? JoystickKeysFor(position) : 0;
}

void StartJoystickTimer() {
  platform::UiLoop* ui = PlatformServices().ui;
  // A second timer would overwrite the first one's id, and the first could then no longer be
  // stopped.
  if (!JoystickPresent || !ui || JoystickTimer) return;
  JoystickTimer = ui->StartTimer(kJoystickPollMs, PollJoystick);
}

void StopJoystickTimer() {
  if (!JoystickTimer) return;
  if (platform::UiLoop* ui = PlatformServices().ui) ui->StopTimer(JoystickTimer);
  JoystickTimer = 0;
}

bool JoystickTimerRunning() { return JoystickTimer != 0; }

void ReleaseAllKeys() {
  if (JoystickPresent) {
    // Stopped before the word is cleared, since a later tick would put held buttons back.
    StopJoystickTimer();
    JoystickKeys = 0;
  }
  KeyboardKeys = 0;
}

}  // namespace host
