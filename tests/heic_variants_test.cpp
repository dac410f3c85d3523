// Edits of HEIC images through the page's rendition: the new JPEG beside the HEIC file.
#include <gtest/gtest.h>

#include "base/file_system.h"
#include "imaging/heic_variants.h"
#include "support/image_fixtures.h"
#include "support/test_env.h"

namespace yarvo {
namespace {

namespace fs = std::filesystem;
using vips::VImage;

// Encodes an image in memory, with the suffix choosing the format, to stand in for the rendition
// bytes the page sends. A failed save throws instead of handing empty bytes to the test.
Bytes encoded(const VImage& image, const char* suffix) {
  void* data = nullptr;
  std::size_t size = 0;
  if (vips_image_write_to_buffer(image.get_image(), suffix, &data, &size, nullptr) != 0) throw vips::VError();
  // The buffer belongs to the caller and comes from GLib's allocator, so it is copied into the
  // vector first and then released with g_free, not delete.
  Bytes bytes(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
  g_free(data);
  return bytes;
}

// The whole path is rewritten, folder names included, and an extension counts only with its dot:
// in x.heicheif the .heic becomes .jpg while the trailing heif stays.
TEST(JpegSiblingPath, ReplacesEveryHeicAndHeifInAnyCase) {
  const std::pair<const char*, const char*> cases[] = {
      {"/Photos/IMG_0001.HEIC", "/Photos/IMG_0001.jpg"},
      {"/Photos/a.heif", "/Photos/a.jpg"},
      {"/Photos/b.Heic", "/Photos/b.jpg"},
      {"/Photos/d.hEIf", "/Photos/d.jpg"},
      {"/Photos/c.heic.HEIC", "/Photos/c.jpg.jpg"},
      {"/Photos/Trip.heic/x.heic", "/Photos/Trip.jpg/x.jpg"},
      {"/Photos/x.heicheif", "/Photos/x.jpgheif"},
      {"/Photos/x..heic", "/Photos/x..jpg"},
      {"/Photos/plain.jpg", "/Photos/plain.jpg"},
  };
  for (const auto& [path, sibling] : cases) EXPECT_EQ(jpeg_sibling_path(path), sibling) << path;
}

// The number goes before the last dot of the file name alone. A dot in a folder (/a.b/c) or one
// that starts the name (/a/.rc) does not begin an extension, so there the number goes at the end.
TEST(NumberedPath, FollowsTheNameClashRule) {
  const std::pair<const char*, const char*> cases[] = {
      {"/a/photo.jpg", "/a/photo_1.jpg"}, {"/a/a.tar.gz", "/a/a.tar_1.gz"}, {"/a/.rc", "/a/.rc_1"},
      {"/a/README", "/a/README_1"},       {"/a/photo.", "/a/photo_1."},     {"/a.b/c", "/a.b/c_1"},
      {"/a/.hidden.jpg", "/a/.hidden_1.jpg"},
  };
  for (const auto& [path, numbered] : cases) EXPECT_EQ(numbered_path(path, 1), numbered) << path;
  EXPECT_EQ(numbered_path("/a/IMG_1.JPG", 2), "/a/IMG_1_2.JPG");
}

// The HEIC file holds plain text that no decoder could read, so an edit that succeeds must have
// taken its pixels from the rendition bytes passed in.
class HeicVariants : public ::testing::Test {
 protected:
  void SetUp() override {
    heic = dir / "IMG_0001.HEIC";
    test::write_text(heic, "not really a HEIC file");
  }
  std::string sibling(const std::string& name = "IMG_0001.jpg") { return dir / name; }
  test::TempDir dir;
  std::string heic;
};

TEST_F(HeicVariants, RotateWritesTheSiblingAndLeavesTheHeicAlone) {
  VImage image = test::solid(64, 48, {0, 0, 0}).copy_memory();
  // draw_rect paints into the image itself, which is why the solid image was first copied to
  // memory of its own.
  image.draw_rect({255, 255, 255}, 0, 0, 8, 8, VImage::option()->set("fill", true));
  const RotateResult result = rotate_heic_to_jpeg(heic, 90, encoded(image, ".jpg"));
  ASSERT_TRUE(result.success) << result.error.value_or("");
  EXPECT_EQ(result.new_path, sibling());
  EXPECT_EQ(test::read_text(heic), "not really a HEIC file");
  const VImage out = test::read_image(sibling());
  EXPECT_EQ(out.width(), 48);
  EXPECT_EQ(out.height(), 64);
  // A clockwise quarter turn moves the white square from the top left to the top right, columns 40
  // to 47 and rows 0 to 7, so (44, 3) lies inside it. A turn the other way would leave black here.
  // The margin down to 200 allows for JPEG loss.
  EXPECT_GT(test::pixel(out, 44, 3)[0], 200);
  EXPECT_TRUE(test::starts_with_bytes(test::file_bytes(sibling()), "\xff\xd8\xff"));
}

TEST_F(HeicVariants, NeverWritesOverAnExistingFile) {
  test::write_text(sibling(), "an unrelated JPEG");
  const Bytes rendition = encoded(test::gradient(20, 10), ".jpg");
  const RotateResult first = flip_heic_to_jpeg(heic, "horizontal", rendition);
  EXPECT_EQ(first.new_path, sibling("IMG_0001_1.jpg"));
  const RotateResult second = filter_heic_to_jpeg(heic, "sepia", 50, rendition);
  // Numbers are counted from the plain sibling name: with IMG_0001.jpg and IMG_0001_1.jpg taken,
  // the next is _2, not _1_1.
  EXPECT_EQ(second.new_path, sibling("IMG_0001_2.jpg"));
  EXPECT_EQ(test::read_text(sibling()), "an unrelated JPEG");

  // A path without .heic or .heif would name the file itself: refused, nothing written.
  const std::string plain = dir / "photo.jpg";
  test::write_text(plain, "keep me");
  const RotateResult refused = rotate_heic_to_jpeg(plain, 90, rendition);
  EXPECT_FALSE(refused.success);
  EXPECT_FALSE(refused.new_path);
  EXPECT_TRUE(refused.error && refused.error->find(plain) != std::string::npos);
  EXPECT_EQ(test::read_text(plain), "keep me");
  // The complete listing also shows that the refused edit made no photo_1.jpg.
  EXPECT_EQ(test::folder_names(dir.path()),
            (std::vector<std::string>{"IMG_0001.HEIC", "IMG_0001.jpg", "IMG_0001_1.jpg", "IMG_0001_2.jpg", "photo.jpg"}));
}

TEST_F(HeicVariants, Failures) {
  const Bytes rendition = encoded(test::gradient(40, 30), ".jpg");
  // The rule turns this into Trip.jpg/x.jpg, and no Trip.jpg folder exists to create the file in.
  const std::string in_missing_folder = dir.path().string() + "/Trip.heic/x.heic";
  struct Case { const char* name; RotateResult result; std::string error_start; };
  // The edits run while this array is built, so the folder check after the loop covers all five.
  // The crop fails by one pixel: 0 + 41 exceeds the width of 40.
  const Case cases[] = {
      {"folder renamed by the rule does not exist", rotate_heic_to_jpeg(in_missing_folder, 90, rendition),
       "Erreur de création fichier: No such file or directory (os error 2)"},
      {"empty data", adjust_heic_to_jpeg(heic, 1, 2, 3, {}), "Erreur de chargement: "},
      {"noise", filter_heic_to_jpeg(heic, "blur", 3, {1, 2, 3}), "Erreur de chargement: "},
      {"crop against the rendition's size", crop_heic_to_jpeg(heic, 0, 0, 41, 30, rendition),
       "Crop hors limites: 0x0 + 41x30 sur image 40x30"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(c.result.success) << c.name;
    EXPECT_FALSE(c.result.new_path) << c.name;
    // Stops the test before the next line dereferences an empty error.
    ASSERT_TRUE(c.result.error) << c.name;
    EXPECT_EQ(c.result.error->rfind(c.error_start, 0), 0u) << c.name << ": " << *c.result.error;
  }
  EXPECT_EQ(test::folder_names(dir.path()), std::vector<std::string>{"IMG_0001.HEIC"});
}

TEST_F(HeicVariants, EveryOperationWritesAJpeg) {
  const VImage image = test::gradient(40, 30);
  struct Case { const char* name; std::function<RotateResult(const Bytes&)> edit; int width, height; };
  // Here the edits are stored as lambdas, so each can run once per format. The crop ends exactly
  // on the border (10 + 30 = 40, 5 + 25 = 30), which is allowed.
  const Case cases[] = {
      {"crop", [&](const Bytes& b) { return crop_heic_to_jpeg(heic, 10, 5, 30, 25, b); }, 30, 25},
      {"flip", [&](const Bytes& b) { return flip_heic_to_jpeg(heic, "Vertical", b); }, 40, 30},
      {"rotate", [&](const Bytes& b) { return rotate_heic_to_jpeg(heic, -90, b); }, 30, 40},
      {"adjust", [&](const Bytes& b) { return adjust_heic_to_jpeg(heic, 10, 10, 10, b); }, 40, 30},
      {"unknown filter", [&](const Bytes& b) { return filter_heic_to_jpeg(heic, "Blur", 10, b); }, 40, 30},
  };
  for (const auto& c : cases) {
    for (const char* format : {".png", ".jpg"}) {  // a PNG rendition is accepted too
      const RotateResult result = c.edit(encoded(image, format));
      ASSERT_TRUE(result.success) << c.name << ": " << result.error.value_or("");
      const VImage out = test::read_image(*result.new_path);
      EXPECT_EQ(out.width(), c.width) << c.name;
      EXPECT_EQ(out.height(), c.height) << c.name;
      EXPECT_EQ(out.bands(), 3) << c.name;
      EXPECT_TRUE(test::starts_with_bytes(test::file_bytes(*result.new_path), "\xff\xd8\xff")) << c.name;
      // Frees the sibling name, so the next edit does not move on to a numbered one.
      fs::remove(*result.new_path);
    }
  }
  // The unknown filter re-encodes the rendition unchanged at quality 100.
  const RotateResult same = filter_heic_to_jpeg(heic, "Blur", 10, encoded(image, ".png"));
  // The PNG input is lossless, so the only difference left is that of the JPEG save, under 1.5
  // levels on average. Float keeps negative differences intact until abs.
  EXPECT_LT((test::read_image(*same.new_path).cast(VIPS_FORMAT_FLOAT) - image.cast(VIPS_FORMAT_FLOAT)).abs().avg(), 1.5);
}

}  // namespace
}  // namespace yarvo
