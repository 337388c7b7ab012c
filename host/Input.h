// Keyboard and joystick input: the keyboard table (keys to KeyWord bits), the main window's
// key handler (F1, F2 and F12 act when released), the joystick table and its 16 ms poll, and
// the release of every key whenever the window stops receiving them (focus loss, the menu
// loop). UI thread; the key words themselves (host/Machine.h) are read by the emulation
// thread at every V-blank. Defined in host/Input.cpp.
#pragma once

#include <cstdint>

#include "platform/Platform.h"

namespace host {

// --- keyboard ---
// The KeyWord bit a key drives, 0 for none:
//   Z A | X B | Backspace, B Select | Return, N Start | Right, keypad 6 Right |
//   Left, keypad 4 Left | Up, keypad 8 Up | Down, keypad 2 Down | S R | A L | C extra 1 |
//   V extra 2 | Space fast forward
uint32_t KeyBitFor(platform::Key key);
// The command a function key runs when released (F1 About, F2 Pause, F12 Reset), 0 for none.
uint32_t FunctionKeyCommand(platform::Key key);
// A key of the main window went down or up, with or without Alt held. A mapped key sets its
// bit when pressed without Alt (a press with Alt is left to the menu mnemonics) and clears
// it when released, Alt or not; a function key posts its command when released without
// Alt. True when the key was taken (every mapped key and function key).
bool HandleKey(platform::Key key, bool down, bool alt);

// --- joystick ---
// Axis positions below kAxisLow or at kAxisHigh and above press a direction.
constexpr uint32_t kAxisLow = 0x4000;
constexpr uint32_t kAxisHigh = 0xC000;
constexpr uint32_t kJoystickPollMs = 16;
// The joystick table: the KeyWord of a position (bit k of the buttons is button k + 1):
//   Y low Up | Y high Down | X low Left | X high Right | 1 A | 2 B | 3 extra 1 | 4 extra 2 |
//   5, 7 L | 6, 8 R | 9, 10 fast forward | 11 Select | 12 Start
uint32_t JoystickKeysFor(const platform::JoystickPosition& position);
// The timer's tick: JoystickKeys from one poll of joystick 0, in one store. A poll that
// fails (the joystick was unplugged) releases the joystick's keys.
void PollJoystick();
// The poll timer, only when JoystickPresent: started at window creation, focus gain and the
// end of a menu loop, stopped at focus loss, the start of a menu loop and close. Starting a
// running timer or stopping a stopped one does nothing.
void StartJoystickTimer();
void StopJoystickTimer();
bool JoystickTimerRunning();

// Focus loss and the start of a menu loop: the timer stopped and both key words cleared, so
// that no key stays held while the window gets no key releases.
void ReleaseAllKeys();

}  // namespace host
