// The page's text uses the desktop's font. The generic names (system-ui, sans-serif) reach the
// same font, but WebKit's font manager resolves a generic name by matching every family that
// fontconfig's aliases list for it (over a hundred), for every weight and style laid out, and
// system-ui, whose alias list names no installed family on many desktops, is tried and fails
// first. Naming the installed family up front cuts that work by about half at the first frame.
#include "host/desktop_font.h"

#include <fontconfig/fontconfig.h>
#include <pango/pango.h>

namespace yarvo::host {

std::string installed_font_family(const std::string& gtk_font_name) {
  PangoFontDescription* description = pango_font_description_from_string(gtk_font_name.c_str());
  const char* wanted = pango_font_description_get_family(description);
  std::string family;
  if (wanted && *wanted) {
    FcPattern* pattern = FcPatternCreate();
    // A font name may list several families, separated by commas.
    gchar** names = g_strsplit(wanted, ",", -1);
    for (gchar** n = names; *n; ++n) {
      g_strstrip(*n);
      if (**n) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(*n));
    }
    g_strfreev(names);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
      FcChar8* name = nullptr;
      if (FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch && name)
        family = reinterpret_cast<const char*>(name);
      FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
  }
  pango_font_description_free(description);
  return family;
}

std::string desktop_font_style_sheet(const std::string& family) {
  if (family.empty()) return {};
  std::string quoted = "\"";
  for (unsigned char c : family) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      // Control characters end a CSS string or a declaration: written as escapes.
      static const char* hex = "0123456789abcdef";
      quoted += '\\';
      quoted += hex[c >> 4];
      quoted += hex[c & 15];
      quoted += ' ';
    } else {
      quoted += static_cast<char>(c);
    }
  }
  quoted += '"';
  return ":root { --desktop-font: " + quoted + "; }";
}

}  // namespace yarvo::host
