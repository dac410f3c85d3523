// Dialog texts: extension filters that ignore letter case, labels without mnemonics.
#include "host/dialog_text.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

using namespace yarvo::host;

namespace {

// Runs the patterns from extension_pattern through a real GtkFileFilter, so a case passes on what
// GTK would list and not only on the pattern's text. filter_takes describes a file by path and
// display name without creating it, and each filter's floating reference is sunk on creation and
// released at the end of the test. Labels are compared as plain strings.
bool filter_takes(GtkFileFilter* filter, const char* name) {
  GtkFileFilterInfo info{};
  info.contains = GtkFileFilterFlags(GTK_FILE_FILTER_FILENAME | GTK_FILE_FILTER_DISPLAY_NAME);
  std::string path = std::string("/photos/") + name;
  info.filename = path.c_str();
  info.display_name = name;
  return gtk_file_filter_filter(filter, &info);
}

TEST(DialogText, ExtensionFilterIgnoresLetterCase) {
  GtkFileFilter* filter = gtk_file_filter_new();
  g_object_ref_sink(filter);
  for (const char* ext : {"jpg", "jpeg", "heic", "cr2"})
    gtk_file_filter_add_pattern(filter, extension_pattern(ext).c_str());
  struct {
    const char* name;
    bool shown;
  } cases[] = {
      {"IMG_0001.JPG", true}, {"a.jpg", true},     {"b.Jpeg", true},   {"c.HEIC", true},
      {"d.CR2", true},        {"e.cr2", true},     {"f.png", false},   {"jpg", false},
      {"g.jpg.txt", false},   {"h.xjpg", false},   {"i.JPG.bak", false},
  };
  for (const auto& c : cases) EXPECT_EQ(filter_takes(filter, c.name), c.shown) << c.name;
  g_object_unref(filter);
}

TEST(DialogText, PatternsOfSpecialCharactersMatchOnlyThemselves) {
  EXPECT_EQ(extension_pattern("jpg"), "*.[jJ][pP][gG]");
  // A lone "*" stays bare; with "*." in front it would miss names that have no dot.
  EXPECT_EQ(extension_pattern("*"), "*");
  // Inside brackets "?" stands for itself, so "j?g" takes x.j?g but not x.jpg.
  EXPECT_EQ(extension_pattern("a?"), "*.[aA][?]");
  GtkFileFilter* filter = gtk_file_filter_new();
  g_object_ref_sink(filter);
  gtk_file_filter_add_pattern(filter, extension_pattern("j?g").c_str());
  EXPECT_TRUE(filter_takes(filter, "x.j?g"));
  EXPECT_FALSE(filter_takes(filter, "x.jpg"));
  g_object_unref(filter);
}

TEST(DialogText, LabelsKeepTheirUnderscores) {
  EXPECT_EQ(plain_label("Restore_original"), "Restore__original");
  // GTK shows a doubled underscore as one, so two become four.
  EXPECT_EQ(plain_label("__"), "____");
  EXPECT_EQ(plain_label("Yes"), "Yes");
}

}  // namespace
