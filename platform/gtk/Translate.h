// The desktop backend's translations between GTK's terms and the platform layer's: GDK key
// values to platform keys (the only place key codes are translated), menu texts to GTK
// mnemonic labels, shell patterns to their case-insensitive form, and a dropped
// text/uri-list to local file paths. Used by the window and the dialogs of platform/gtk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Platform.h"

namespace platform {

// A GDK key value (GDK_KEY_*) as a platform key: letters of either case, the keypad's
// digits with NumLock on or off, the keypad's Enter as Return; kNone for other keys.
Key KeyFromKeyval(uint32_t keyval);
// "E&xit" -> "E_xit": '&' marks the mnemonic, a literal '_' is doubled, "&&" is one '&'.
std::string MnemonicLabel(std::string_view text);
// "*.gba" -> "*.[gG][bB][aA]": every ASCII letter matches either case.
std::string CaseInsensitivePattern(std::string_view pattern);
// The local files of a text/uri-list (file: URIs, percent-decoded, any length); comment
// lines and other URIs are left out.
std::vector<std::filesystem::path> PathsFromUriList(std::string_view uri_list);

}  // namespace platform
