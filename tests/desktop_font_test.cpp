#include "host/desktop_font.h"

#include <gtest/gtest.h>

namespace yarvo::host {
namespace {

TEST(DesktopFont, NamesTheInstalledFamilyForAGtkFontName) {
  // fonts-dejavu-core is installed wherever the program is built; a generic name and a family
  // with a style and size both end at an installed family, never at the alias itself.
  for (const char* name : {"Sans 10", "DejaVu Sans Bold 12", "Sans, Serif 11"}) {
    const std::string family = installed_font_family(name);
    EXPECT_FALSE(family.empty()) << name;
    EXPECT_NE(family, "Sans") << name;
  }
  EXPECT_EQ(installed_font_family("DejaVu Sans Bold 12"), "DejaVu Sans");
  EXPECT_EQ(installed_font_family(""), "");
}

TEST(DesktopFont, QuotesTheFamilyAsACssString) {
  struct Case {
    std::string family, sheet;
  } cases[] = {
      {"DejaVu Sans", R"(:root { --desktop-font: "DejaVu Sans"; })"},
      {R"(A "B")", R"(:root { --desktop-font: "A \"B\""; })"},
      {R"(C\D)", R"(:root { --desktop-font: "C\\D"; })"},
      // A line break or a brace cannot end the declaration or the rule.
      {"E\n}", ":root { --desktop-font: \"E\\0a }\"; }"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(desktop_font_style_sheet(c.family), c.sheet) << c.family;
}

}  // namespace
}  // namespace yarvo::host
