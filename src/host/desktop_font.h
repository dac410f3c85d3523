// The desktop's font family, named to the page before it lays anything out.
#pragma once

#include <string>

namespace yarvo::host {

// The installed family that fontconfig picks for a GTK font name such as "Sans 10" or
// "Cantarell 11" (the size and style are dropped); empty when nothing matches.
std::string installed_font_family(const std::string& gtk_font_name);

// The user style sheet that names `family` to the page as its --desktop-font, quoted as a CSS
// string; empty for an empty family.
std::string desktop_font_style_sheet(const std::string& family);

}  // namespace yarvo::host
