// The desktop backend's translations, which need GTK's libraries but no display: GDK key
// values to platform keys, menu texts to mnemonic labels, the open dialog's case-blind
// pattern and a dropped text/uri-list to local paths.
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include "platform/gtk/Translate.h"

namespace {

using platform::Key;

// GDK reports one keypad key under different key values depending on NumLock, so KP_6 and KP_Right
// must both give keypad 6. Values with no counterpart must give kNone.
TEST(GtkTranslate, KeyValuesBecomePlatformKeys) {
  struct Row {
    uint32_t keyval;
    Key key;
    // Streamed into the failed check, since the key values alone would not tell which row broke.
    const char* fault;
  } rows[] = {
      {GDK_KEY_z, platform::LetterKey('Z'), "a lower-case letter"},
      {GDK_KEY_Z, platform::LetterKey('Z'), "Shift or Caps Lock changes the letter's key"},
      {GDK_KEY_KP_6, platform::KeypadKey(6), "keypad 6 with NumLock"},
      {GDK_KEY_KP_Right, platform::KeypadKey(6), "keypad 6 without NumLock"},
      {GDK_KEY_KP_Up, platform::KeypadKey(8), "keypad 8 without NumLock"},
      {GDK_KEY_KP_Enter, Key::kReturn, "the keypad's Enter is Return"},
      {GDK_KEY_Return, Key::kReturn, "Return"},
      {GDK_KEY_BackSpace, Key::kBackspace, "Backspace"},
      {GDK_KEY_space, Key::kSpace, "Space"},
      {GDK_KEY_Left, Key::kLeft, "an arrow"},
      {GDK_KEY_F1, Key::kF1, "F1"},
      {GDK_KEY_F12, Key::kF12, "F12"},
      {GDK_KEY_Alt_L, Key::kNone, "Alt is no key of the table"},
      {GDK_KEY_eacute, Key::kNone, "a letter outside A-Z"},
      {GDK_KEY_1, Key::kNone, "a digit of the main keyboard"},
  };
  // EXPECT rather than ASSERT, so one wrong row does not hide the rest.
  for (const Row& row : rows) EXPECT_EQ(platform::KeyFromKeyval(row.keyval), row.key) << row.fault;
}

TEST(GtkTranslate, TextsPatternsAndUriLists) {
  EXPECT_EQ(platform::MnemonicLabel("E&xit"), "E_xit");
  EXPECT_EQ(platform::MnemonicLabel("&About GBA..."), "_About GBA...");
  // GTK reads a single underscore as the mnemonic mark, so a literal one is doubled; && stands for
  // one plain ampersand and marks nothing.
  EXPECT_EQ(platform::MnemonicLabel("a_b && c"), "a__b & c");
  // Only letters become bracket pairs; the star and the dot pass through.
  EXPECT_EQ(platform::CaseInsensitivePattern("*.gba"), "*.[gG][bB][aA]");

  const std::string long_name(300, 'n');  // no length cap
  // Of the five lines, only the two file URIs with an empty host yield paths: the comment, the
  // http address and the file on a named host drop out. %20 decodes to a space.
  const auto paths = platform::PathsFromUriList(
      "# a comment\r\nhttp://example.invalid/x.gba\r\nfile:///roms/My%20Game.gba\r\n"
      "file:///roms/" +
      long_name + ".gba\r\nfile://elsewhere.invalid/roms/far.gba\r\n");
  // ASSERT, because the indexing below would run past a shorter list.
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths[0], std::filesystem::path("/roms/My Game.gba"));
  EXPECT_EQ(paths[1], std::filesystem::path("/roms/" + long_name + ".gba"));
}

}  // namespace
