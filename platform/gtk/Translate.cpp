// GTK-to-platform translations (see Translate.h).
#include "platform/gtk/Translate.h"

#include <gdk/gdk.h>
#include <glib.h>

#include <cctype>

namespace platform {

// Converts key values, menu texts, file patterns and dropped URI lists between GTK's forms and the
// platform layer's. The four functions are independent and keep no state of their own. The key
// lookup tries the contiguous ranges first (letters, keypad digits, function keys) and leaves
// single keys to a switch, while the text functions build their result in one pass over the input.
Key KeyFromKeyval(uint32_t keyval) {
  if (keyval < 0x80) {
    // The range check must come before this cast: 0x141 would be cut to 0x41 and taken for the
    // letter A.
    const char c = static_cast<char>(keyval);
    if (std::isalpha(static_cast<unsigned char>(c))) return LetterKey(c);
  }
  if (keyval >= GDK_KEY_KP_0 && keyval <= GDK_KEY_KP_9) {
    return KeypadKey(static_cast<int>(keyval - GDK_KEY_KP_0));
  }
  if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F12) {
    // Relies on the platform's function keys being numbered consecutively like GDK's: F5 becomes
    // kF1 + 4.
    return static_cast<Key>(static_cast<uint16_t>(Key::kF1) + (keyval - GDK_KEY_F1));
  }
  switch (keyval) {
    case GDK_KEY_BackSpace: return Key::kBackspace;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter: return Key::kReturn;
    case GDK_KEY_space: return Key::kSpace;
    case GDK_KEY_Left: return Key::kLeft;
    case GDK_KEY_Up: return Key::kUp;
    case GDK_KEY_Right: return Key::kRight;
    case GDK_KEY_Down: return Key::kDown;
    // The keypad without NumLock: its keys by their digits.
    case GDK_KEY_KP_Insert: return KeypadKey(0);
    case GDK_KEY_KP_End: return KeypadKey(1);
    case GDK_KEY_KP_Down: return KeypadKey(2);
    case GDK_KEY_KP_Page_Down: return KeypadKey(3);
    case GDK_KEY_KP_Left: return KeypadKey(4);
    case GDK_KEY_KP_Begin: return KeypadKey(5);
    case GDK_KEY_KP_Right: return KeypadKey(6);
    case GDK_KEY_KP_Home: return KeypadKey(7);
    case GDK_KEY_KP_Up: return KeypadKey(8);
    case GDK_KEY_KP_Page_Up: return KeypadKey(9);
    default: return Key::kNone;
  }
}

std::string MnemonicLabel(std::string_view text) {
  std::string label;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '&') {
      // Skips the second '&' so that it is not read as a mnemonic mark: "A&&B_&C" becomes
      // "A&B___C".
      if (i + 1 < text.size() && text[i + 1] == '&') {
        label += '&';
        ++i;
      } else {
        label += '_';
      }
    } else if (c == '_') {
      label += "__";
    } else {
      label += c;
    }
  }
  return label;
}

std::string CaseInsensitivePattern(std::string_view pattern) {
  std::string out;
  for (const char c : pattern) {
    // isalpha, tolower and toupper are undefined for negative values, which a plain char may hold
    // for non-ASCII bytes.
    const unsigned char u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) {
      out += '[';
      out += static_cast<char>(std::tolower(u));
      out += static_cast<char>(std::toupper(u));
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

std::vector<std::filesystem::path> PathsFromUriList(std::string_view uri_list) {
  std::vector<std::filesystem::path> paths;
  // GLib needs a terminating null, which a string_view does not promise.
  const std::string text(uri_list);
  gchar** uris = g_uri_list_extract_uris(text.c_str());
  for (gchar** uri = uris; uri && *uri; ++uri) {
    gchar* host = nullptr;
    gchar* file = g_filename_from_uri(*uri, &host, nullptr);  // null for other URIs
    // A file of another machine is not ours to open.
    const bool local = !host || g_ascii_strcasecmp(host, "localhost") == 0 ||
                       g_ascii_strcasecmp(host, g_get_host_name()) == 0;
    if (file && *file && local) paths.emplace_back(file);
    // The path holds its own copy by now, and g_free accepts null, so both strings are freed
    // whichever way the checks went.
    g_free(file);
    g_free(host);
  }
  g_strfreev(uris);
  return paths;
}

}  // namespace platform
