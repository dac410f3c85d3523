// Texts handed to GTK dialogs, made to mean exactly what they say.
#pragma once

#include <string>
#include <string_view>

namespace yarvo::host {

// A file-name pattern for one extension that ignores letter case ("jpg" → "*.[jJ][pP][gG]"):
// GTK's patterns are case-sensitive, and cameras write IMG_0001.JPG. "*" takes every file.
std::string extension_pattern(std::string_view extension);

// A button label shown as written: a "_" is not taken as a mnemonic mark.
std::string plain_label(std::string_view text);

}  // namespace yarvo::host
