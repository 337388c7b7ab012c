// Keyboard and joystick input against the headless backend: the keyboard table, keys that
// share a bit, function keys acting on release, presses and releases with Alt held, the
// release of every key at focus loss and in the menu loop, the joystick thresholds and
// buttons, a joystick that stops answering, and the poll timer's life.
#include <gtest/gtest.h>

#include "host/Emulator.h"
#include "host/Input.h"
#include "host/Machine.h"
#include "host/Main.h"
#include "host/Window.h"
#include "platform/headless/HeadlessPlatform.h"

namespace {

using platform::Key;
using platform::KeypadKey;
using platform::LetterKey;

// Drives the host's window events through the headless backend. The tests send keys, focus changes
// and menu loops to the handler that the window was created with, then read the results from the
// host's global key words. Because those globals outlive a test, they are cleared both before and
// after each one.
class Input : public ::testing::Test {
 protected:
  void SetUp() override {
    host::UsePlatform(platform_.services);
    platform_.window.Create("GBA", host::MainMenu(), &host::MainWindowEvents());
    // Taken after Create, which is the call that hands the window its event handler.
    events_ = platform_.window.events;
    host::KeyboardKeys = 0;
    host::JoystickKeys = 0;
  }
  void TearDown() override {
    // The timer is stopped while the headless services are still installed; they are replaced by
    // empty ones at the end.
    host::StopJoystickTimer();
    host::JoystickPresent = 0;
    host::KeyboardKeys = 0;
    host::JoystickKeys = 0;
    // The function key test leaves the emulator paused, which would otherwise carry over into the
    // next test.
    host::Paused = 0;
    // platform_ is destroyed with the fixture, so the host is given empty services first.
    host::UsePlatform({});
  }
  // Returns whether the handler took the key. Inside the fixture a plain Key names this function,
  // so the parameter type has to be qualified; Key::kF2 still compiles because lookup before ::
  // ignores functions.
  bool Key(platform::Key key, bool down, bool alt = false) {
    return events_->OnKey(key, down, alt);
  }
  platform::HeadlessPlatform platform_;
  platform::WindowEvents* events_ = nullptr;
};

// Letters appear in both cases because LetterKey must give the same key for either: 'z' here and
// 'Z' at the end of the test both press A. Rows with bit 0 are keys that press nothing.
TEST_F(Input, KeyboardTable) {
  struct Row {
    platform::Key key;
    uint32_t bit;
  } rows[] = {
      {LetterKey('z'), host::KEY_A},
      {LetterKey('X'), host::KEY_B},
      {Key::kBackspace, host::KEY_SELECT},
      {LetterKey('b'), host::KEY_SELECT},
      {Key::kReturn, host::KEY_START},
      {LetterKey('N'), host::KEY_START},
      {Key::kRight, host::KEY_RIGHT},
      {KeypadKey(6), host::KEY_RIGHT},
      {Key::kLeft, host::KEY_LEFT},
      {KeypadKey(4), host::KEY_LEFT},
      {Key::kUp, host::KEY_UP},
      {KeypadKey(8), host::KEY_UP},
      {Key::kDown, host::KEY_DOWN},
      {KeypadKey(2), host::KEY_DOWN},
      {LetterKey('S'), host::KEY_R},
      {LetterKey('a'), host::KEY_L},
      {LetterKey('C'), host::KEY_EXTRA_1},
      {LetterKey('V'), host::KEY_EXTRA_2},
      {Key::kSpace, host::KEY_FAST_FORWARD},
      {KeypadKey(5), 0},
      {LetterKey('Q'), 0},
      {Key::kF1, 0},
      {Key::kNone, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.key));
    EXPECT_EQ(host::KeyBitFor(row.key), row.bit);
    host::KeyboardKeys = 0;
    // F1 has no key bit but is still taken, because it is a function key. Its release below may
    // queue a command, which is not run here since the test never calls RunPending.
    EXPECT_EQ(Key(row.key, true), row.bit != 0 || row.key == Key::kF1) << "mapped keys are taken";
    EXPECT_EQ(host::KeyboardKeys, row.bit);
    Key(row.key, false);
    EXPECT_EQ(host::KeyboardKeys, 0u);
  }
  // Keys held together are combined: A is bit 0 and B is bit 1, giving 0x3.
  Key(LetterKey('Z'), true);
  Key(LetterKey('X'), true);
  EXPECT_EQ(host::KeyboardKeys, 0x3u);
}

// KeyboardKeys holds one bit per console key and no count of the keys behind it, so the first
// release clears a shared bit.
TEST_F(Input, KeysSharingABitReleaseItTogether) {
  Key(Key::kBackspace, true);
  Key(LetterKey('B'), true);
  Key(LetterKey('B'), false);
  EXPECT_EQ(host::KeyboardKeys, 0u) << "releasing B clears Select with Backspace still held";
}

TEST_F(Input, FunctionKeysActWhenReleasedWithoutAlt) {
  EXPECT_TRUE(Key(Key::kF2, true));
  // Pressing queues nothing. The release posts the command as a UI task, and Paused changes once
  // RunPending has run it.
  EXPECT_EQ(platform_.ui.PendingTasks(), 0u);
  EXPECT_TRUE(Key(Key::kF2, false));
  platform_.ui.RunPending();
  EXPECT_EQ(host::Paused, 1u) << "F2 is Pause";
  // Pressed without Alt and released with it, which shows that the Alt state at the release
  // decides.
  Key(Key::kF2, true);
  Key(Key::kF2, false, true);  // Alt+F2 belongs to the desktop
  platform_.ui.RunPending();
  EXPECT_EQ(host::Paused, 1u);
  EXPECT_EQ(host::FunctionKeyCommand(Key::kF1), host::CMD_ABOUT);
  EXPECT_EQ(host::FunctionKeyCommand(Key::kF12), host::CMD_RESET);
  // A result of 0 means that the key has no command.
  EXPECT_EQ(host::FunctionKeyCommand(static_cast<platform::Key>(0x72)), 0u) << "F3 is free";
}

// Alt blocks presses only. A release is handled whatever the Alt state, since otherwise the bit
// would stay set until the key was pressed and released again.
TEST_F(Input, AltGoesToTheMenuButAReleaseAlwaysReleases) {
  Key(LetterKey('Z'), true);
  // Alt goes down (not a key of the table), then Z comes up with Alt held.
  EXPECT_TRUE(Key(LetterKey('Z'), false, true));
  EXPECT_EQ(host::KeyboardKeys, 0u) << "A stays held after Z down, Alt down, Z up";
  EXPECT_FALSE(Key(LetterKey('X'), true, true)) << "Alt+X is the File menu's Exit mnemonic";
  EXPECT_EQ(host::KeyboardKeys, 0u);
}

TEST_F(Input, FocusLossAndTheMenuLoopReleaseEveryKey) {
  // JoystickPresent is the host's own flag, while joystick.present makes the fake device answer;
  // this test needs both.
  host::JoystickPresent = 1;
  platform_.joystick.present = true;
  // Both axes centred with button 1 down, which polls as KEY_A.
  platform_.joystick.positions = {{0x8000, 0x8000, 1}};
  host::StartJoystickTimer();
  // Polled directly, so that the test does not depend on the timer firing.
  host::PollJoystick();
  Key(LetterKey('Z'), true);
  Key(Key::kSpace, true);
  events_->OnFocus(false);
  EXPECT_EQ(host::KeyboardKeys, 0u);
  EXPECT_EQ(host::JoystickKeys, 0u);
  EXPECT_FALSE(host::JoystickTimerRunning());
  events_->OnFocus(true);
  EXPECT_TRUE(host::JoystickTimerRunning());
  // Both key words are filled again before the menu loop starts; otherwise the zero checks after
  // it would pass without anything being released.
  host::PollJoystick();
  Key(LetterKey('Z'), true);
  events_->OnMenuLoop(true);
  EXPECT_EQ(host::KeyboardKeys, 0u);
  EXPECT_EQ(host::JoystickKeys, 0u);
  EXPECT_FALSE(host::JoystickTimerRunning());
  events_->OnMenuLoop(false);
  EXPECT_TRUE(host::JoystickTimerRunning());

  // With the timer stopped and the host's flag cleared, gaining focus must not start the timer
  // again.
  host::StopJoystickTimer();
  host::JoystickPresent = 0;
  events_->OnFocus(true);
  EXPECT_FALSE(host::JoystickTimerRunning()) << "no timer without a joystick";
}

// Each axis is judged on its own: below 0x4000 is Left or Up, 0xC000 and above is Right or Down,
// and the range between is neutral. The X rows test both sides of each threshold. Some console
// keys have two buttons, such as L on 5 and 7.
TEST_F(Input, JoystickTable) {
  struct Row {
    uint32_t x, y, buttons, keys;
    const char* fault;
  } rows[] = {
      {0x8000, 0x8000, 0, 0, "centred"},
      {0x3FFF, 0x8000, 0, host::KEY_LEFT, "0x3FFF is Left"},
      {0x4000, 0x8000, 0, 0, "0x4000 is neither"},
      {0xBFFF, 0x8000, 0, 0, "0xBFFF is neither"},
      {0xC000, 0x8000, 0, host::KEY_RIGHT, "0xC000 is Right"},
      {0x8000, 0x3FFF, 0, host::KEY_UP, "Y low is Up"},
      {0x8000, 0xFFFF, 0, host::KEY_DOWN, "Y high is Down"},
      {0, 0, 0, host::KEY_LEFT | host::KEY_UP, "a corner"},
      {0x8000, 0x8000, 1u << 0, host::KEY_A, "button 1"},
      {0x8000, 0x8000, 1u << 1, host::KEY_B, "button 2"},
      {0x8000, 0x8000, 1u << 2, host::KEY_EXTRA_1, "button 3"},
      {0x8000, 0x8000, 1u << 3, host::KEY_EXTRA_2, "button 4"},
      {0x8000, 0x8000, 1u << 4, host::KEY_L, "button 5"},
      {0x8000, 0x8000, 1u << 6, host::KEY_L, "button 7"},
      {0x8000, 0x8000, 1u << 5, host::KEY_R, "button 6"},
      {0x8000, 0x8000, 1u << 7, host::KEY_R, "button 8"},
      {0x8000, 0x8000, 1u << 8, host::KEY_FAST_FORWARD, "button 9"},
      {0x8000, 0x8000, 1u << 9, host::KEY_FAST_FORWARD, "button 10"},
      {0x8000, 0x8000, 1u << 10, host::KEY_SELECT, "button 11"},
      {0x8000, 0x8000, 1u << 11, host::KEY_START, "button 12"},
      {0x8000, 0x8000, 1u << 12, 0, "button 13 is not mapped"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(host::JoystickKeysFor({row.x, row.y, row.buttons}), row.keys) << row.fault;
  }
}

TEST_F(Input, AJoystickThatStopsAnsweringReleasesItsKeys) {
  host::JoystickPresent = 1;
  platform_.joystick.present = true;
  // X at 0 is Left and bit 4 is button 5, which is L.
  platform_.joystick.positions = {{0x0000, 0x8000, 1u << 4}};
  host::PollJoystick();
  EXPECT_EQ(host::JoystickKeys, host::KEY_LEFT | host::KEY_L);
  // Only the device goes away; the host's JoystickPresent stays 1. The keys must therefore be
  // cleared by the poll that gets no answer, or Left and L would remain held.
  platform_.joystick.present = false;  // unplugged with the button held
  host::PollJoystick();
  EXPECT_EQ(host::JoystickKeys, 0u);
}

}  // namespace
