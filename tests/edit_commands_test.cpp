// The in-place edit commands on real files: refusals, decoding by extension, geometry, the save
// table, the orientation fix and the safety of the write.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "imaging/codecs.h"
#include "imaging/edit_commands.h"
#include "support/image_fixtures.h"
#include "support/test_env.h"

namespace yarvo {
namespace {

namespace fs = std::filesystem;
using test::pixel;
using test::read_image;
using vips::VImage;

// Runs the edit commands on files in a temporary folder and judges them by the returned
// RotateResult and by what the file then holds, as pixels or raw bytes. The fixture gives each
// test a folder of its own, where make encodes an image and make_as gives the encoded bytes
// another name. expect_success and expect_failure check flag, path and error together. The
// commands write in place, so where a test runs several edits on one path, each edit starts from
// the output of the one before and the order of calls matters.
class EditCommands : public ::testing::Test {
 protected:
  // libvips picks the encoder from the suffix of `name`, so the name must end in one it can write.
  // Other names go through make_as.
  std::string make(const std::string& name, const VImage& image) {
    const std::string path = dir / name;
    image.write_to_file(path.c_str());
    return path;
  }
  // Writes `image` in the format of `as_name` (by content), then renames it to `name`.
  std::string make_as(const std::string& name, const std::string& as_name, const VImage& image) {
    const std::string from = make(as_name, image);
    const std::string to = dir / name;
    fs::rename(from, to);
    return to;
  }
  test::TempDir dir;
};

// The path must come back exactly as it was passed in, which for a link means the link's own path
// and not its target's.
void expect_success(const RotateResult& result, const std::string& path) {
  EXPECT_TRUE(result.success) << result.error.value_or("");
  EXPECT_EQ(result.new_path, path);
  EXPECT_FALSE(result.error);
}

// ASSERT_TRUE returns from this helper before an empty error is dereferenced, but the calling test
// goes on. rfind with position 0 can match only at the very start, so this is a prefix test and
// any detail may follow `message_start`.
void expect_failure(const RotateResult& result, const std::string& message_start) {
  EXPECT_FALSE(result.success);
  EXPECT_FALSE(result.new_path);
  ASSERT_TRUE(result.error);
  EXPECT_EQ(result.error->rfind(message_start, 0), 0u) << *result.error;
}

TEST_F(EditCommands, HeicIsRefusedWithoutOpeningTheFile) {
  // The content is a readable PNG, so only the name can be the cause of the refusal.
  const std::string existing = make_as("IMG_0001.HEIC", "x.png", test::gradient(8, 8));
  const std::string before = test::file_bytes(existing);
  // Mixed letter case must be recognised too, and the missing file must give the same code as the
  // existing one, not a loading error.
  for (const std::string& path : {existing, (dir / "a.Heif").string(), (dir / "missing.heic").string(),
                                  (dir / "b.hEiC").string()}) {
    // All five commands run while this list is built, before the first result is checked.
    for (const RotateResult& result : {rotate_image(path, 90), flip_image(path, "vertical"),
                                       crop_image(path, 0, 0, 1, 1), adjust_image(path, 1, 2, 3),
                                       filter_image(path, "blur", 5)}) {
      EXPECT_FALSE(result.success);
      EXPECT_EQ(result.error, "HEIC_NOT_SUPPORTED") << path;
      EXPECT_FALSE(result.new_path);
    }
  }
  EXPECT_EQ(test::file_bytes(existing), before);
}

TEST_F(EditCommands, LoadFailures) {
  const VImage image = test::gradient(8, 8);
  struct Case { std::string path; std::string message; };
  // Where the detail after the prefix comes from a decoder, only the prefix is compared; the
  // missing file, the folder and the NUL byte also fix the detail. The NUL case passes its length,
  // 7, because a plain literal would end at the first zero byte and become "a".
  const Case cases[] = {
      {make_as(".jpg", "a.jpg", image), "Erreur de chargement: "},
      {make_as("photo", "b.jpg", image), "Erreur de chargement: "},
      {make_as("picture.avif", "c.png", image), "Erreur de chargement: "},
      {make_as("drawing.svg", "d.png", image), "Erreur de chargement: "},
      // The extension decides, never the content.
      {make_as("png-inside.jpg", "e.png", image), "Erreur de chargement: "},
      {make_as("jpeg-inside.bmp", "f.jpg", image), "Erreur de chargement: "},
      {(dir / "missing.png").string(), "Erreur de chargement: No such file or directory (os error 2)"},
      {dir.path().string() + "/", "Erreur de chargement: "},
      {dir.path().string(), "Erreur de chargement: Is a directory (os error 21)"},
      {std::string("a\0b.png", 7), "Erreur de chargement: file name contained an unexpected NUL byte"},
  };
  for (const auto& c : cases) {
    // Missing paths and folders have no bytes to read, so they are checked by message alone.
    const std::string before = fs::is_regular_file(c.path) ? test::file_bytes(c.path) : "";
    expect_failure(rotate_image(c.path, 90), c.message);
    if (fs::is_regular_file(c.path)) {
      EXPECT_EQ(test::file_bytes(c.path), before) << c.path;
    }
  }
}

TEST_F(EditCommands, CropAcceptsRectanglesInsideAndNamesRefusedOnes) {
  const VImage image = test::gradient(256, 256);
  const std::string path = make("crop.png", image);
  const std::string before = test::file_bytes(path);
  struct Case { std::uint32_t x, y, width, height; const char* message; };
  // The far edge is what decides: 255 + 2 = 257 is past 256. With x = 4294967295 the sum x + 2
  // would wrap to 1 in 32 bits and look as if it were inside, so these cases hold only if the
  // bounds check cannot overflow. A zero width or height is refused as well.
  const Case refused[] = {
      {0, 0, 257, 256, "Crop hors limites: 0x0 + 257x256 sur image 256x256"},
      {0, 0, 0, 256, "Crop hors limites: 0x0 + 0x256 sur image 256x256"},
      {0, 0, 10, 0, "Crop hors limites: 0x0 + 10x0 sur image 256x256"},
      {10, 20, 300, 200, "Crop hors limites: 10x20 + 300x200 sur image 256x256"},
      {4294967295u, 0, 2, 2, "Crop hors limites: 4294967295x0 + 2x2 sur image 256x256"},
      {0, 4294967295u, 2, 2, "Crop hors limites: 0x4294967295 + 2x2 sur image 256x256"},
      {255, 0, 2, 1, "Crop hors limites: 255x0 + 2x1 sur image 256x256"},
  };
  for (const auto& c : refused) {
    const RotateResult result = crop_image(path, c.x, c.y, c.width, c.height);
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.error, c.message);
  }
  // One comparison after the loop is enough, since a write by any of the refused crops would show
  // here.
  EXPECT_EQ(test::file_bytes(path), before);

  // The whole image is a valid crop and leaves 256 × 256 for the next one.
  expect_success(crop_image(path, 0, 0, 256, 256), path);
  EXPECT_EQ(read_image(path).width(), 256);
  // 200 + 56 and 100 + 156 both come to exactly 256, the largest sums allowed.
  expect_success(crop_image(path, 200, 100, 56, 156), path);  // touches both far edges
  const VImage cropped = read_image(path);
  EXPECT_EQ(cropped.width(), 56);
  EXPECT_EQ(cropped.height(), 156);
  EXPECT_EQ(pixel(cropped, 0, 0), pixel(image, 200, 100));
  // The last pixel of the crop, (55, 155), is (200 + 55, 100 + 155) = (255, 255) in the source.
  // PNG is lossless, so the values can be compared exactly.
  EXPECT_EQ(pixel(cropped, 55, 155), pixel(image, 255, 255));
}

TEST_F(EditCommands, RotationGeometry) {
  // draw_rect paints into the image itself, so copy_memory first gives it pixels of its own. The
  // single red pixel then shows where the top-left corner ends up.
  VImage image = test::solid(640, 480, {0, 0, 0}).copy_memory();
  image.draw_rect({255, 0, 0}, 0, 0, 1, 1);
  const std::string path = make("turn.png", image);
  expect_success(rotate_image(path, 90), path);
  const VImage turned = read_image(path);
  EXPECT_EQ(turned.width(), 480);
  EXPECT_EQ(turned.height(), 640);
  EXPECT_EQ(pixel(turned, 479, 0), (std::vector<double>{255, 0, 0}));  // top-left ends top-right

  const std::string a = make("a.png", image), b = make("b.png", image);
  expect_success(rotate_image(a, -90), a);
  expect_success(rotate_image(b, 270), b);
  // -90 and 270 are the same turn, so equal sources must give files equal to the last byte.
  EXPECT_EQ(test::file_bytes(a), test::file_bytes(b));
  // A quarter turn to the left takes the top-left corner to the bottom-left, row 639 of the 640
  // now present.
  EXPECT_EQ(pixel(read_image(a), 0, 639), (std::vector<double>{255, 0, 0}));

  const std::string c = make("c.png", image);
  expect_success(rotate_image(c, 180), c);
  EXPECT_EQ(pixel(read_image(c), 639, 479), (std::vector<double>{255, 0, 0}));
}

TEST_F(EditCommands, UnrecognisedDirectionsAndAnglesRewriteUnchanged) {
  const VImage image = test::gradient(20, 10);
  const std::string path = make("same.png", image);
  // Names match by exact letter case, so "Horizontal" and "Grayscale" count as unknown. Among the
  // angles, -180 is not read as 180, although -90 does turn like 270. Each of these calls still
  // reports success.
  for (const RotateResult& result : {flip_image(path, "Horizontal"), flip_image(path, "diagonal"),
                                     rotate_image(path, 45), rotate_image(path, 360), rotate_image(path, 0),
                                     rotate_image(path, -180), filter_image(path, "Grayscale", 100)}) {
    expect_success(result, path);
  }
  // All seven edits have run by now, so this one comparison covers their combined result. The
  // sides are 20 and 10, so an image left on its side would not even have the same size.
  EXPECT_EQ((read_image(path) - image).abs().max(), 0);
}

TEST_F(EditCommands, FlipMirrorsAndKeepsAlpha) {
  // The marked pixel has its own alpha, 40 against 255 around it, so the check shows that alpha
  // moves along with the colours.
  VImage rgba = test::solid(4, 3, {0, 0, 0, 255}).copy_memory();
  rgba.draw_rect({10, 20, 30, 40}, 0, 0, 1, 1);
  const std::string path = make("alpha.png", rgba);
  expect_success(flip_image(path, "horizontal"), path);
  VImage flipped = read_image(path);
  EXPECT_EQ(flipped.bands(), 4);
  EXPECT_EQ(pixel(flipped, 3, 0), (std::vector<double>{10, 20, 30, 40}));
  // This flip starts from the file already mirrored: the mark went from (0, 0) to (3, 0) and now
  // goes to (3, 2), the last row of three.
  expect_success(flip_image(path, "vertical"), path);
  EXPECT_EQ(pixel(read_image(path), 3, 2), (std::vector<double>{10, 20, 30, 40}));
}

TEST_F(EditCommands, SixteenBitAndAlphaSurviveGeometryBlurAndSharpen) {
  // Most of these values are not multiples of 257, the step between 8-bit levels in 16 bits. A
  // detour through 8 bits would therefore change them: 1000 / 257 is about 3.9, and level 4 would
  // come back as 1028.
  VImage deep = test::solid(16, 16, {1000, 20000, 65535, 30000}, VIPS_FORMAT_USHORT);
  const std::string path = make("deep.png", deep);
  expect_success(crop_image(path, 2, 2, 10, 10), path);
  VImage back = read_image(path);
  EXPECT_EQ(back.format(), VIPS_FORMAT_USHORT);
  EXPECT_EQ(back.bands(), 4);
  EXPECT_EQ(pixel(back, 0, 0), (std::vector<double>{1000, 20000, 65535, 30000}));
  // Both filters run on the same file in turn, so sharpen gets what blur wrote. Only depth and
  // band count are checked here, not the filtered values.
  for (const char* filter : {"blur", "sharpen"}) {
    expect_success(filter_image(path, filter, 30), path);
    back = read_image(path);
    EXPECT_EQ(back.format(), VIPS_FORMAT_USHORT) << filter;
    EXPECT_EQ(back.bands(), 4) << filter;
  }
}

TEST_F(EditCommands, ColourFiltersAndAdjustmentsDropAlpha) {
  // bandjoin adds a constant 100 as the fourth band, which takes the place of alpha.
  const VImage rgba = test::gradient(16, 16).bandjoin(test::solid(16, 16, {100}));
  struct Case { const char* name; std::function<RotateResult(const std::string&)> edit; int bands; };
  // An adjustment of 0, 0, 0 changes no colour by intent, yet it still gives three bands: the loss
  // of alpha comes from the kind of edit and not from its amounts.
  const Case cases[] = {
      {"blur", [](const std::string& p) { return filter_image(p, "blur", 10); }, 4},
      {"sharpen", [](const std::string& p) { return filter_image(p, "sharpen", 10); }, 4},
      {"grayscale", [](const std::string& p) { return filter_image(p, "grayscale", 10); }, 3},
      {"sepia", [](const std::string& p) { return filter_image(p, "sepia", 10); }, 3},
      {"adjust", [](const std::string& p) { return adjust_image(p, 0, 0, 0); }, 3},
  };
  for (const auto& c : cases) {
    // Each case writes a fresh file, because an edit that drops alpha would leave three bands for
    // the next one.
    const std::string path = make(std::string(c.name) + ".png", rgba);
    expect_success(c.edit(path), path);
    EXPECT_EQ(read_image(path).bands(), c.bands) << c.name;
  }
}

TEST_F(EditCommands, AdjustmentsReachTheFile) {
  const std::string path = make("adjust.png", test::solid(4, 4, {100, 150, 200}));
  // A brightness of 20 is added to each channel: 100, 150, 200 become 120, 170, 220.
  expect_success(adjust_image(path, 20, 0, 0), path);
  EXPECT_EQ(pixel(read_image(path), 1, 1), (std::vector<double>{120, 170, 220}));
  expect_success(filter_image(path, "grayscale", 100), path);
  // The grey is worked out from the brightened pixel in the file: 25.512 + 121.584 + 15.884 =
  // 162.98, which rounds to 163.
  const double L = std::round(0.2126 * 120 + 0.7152 * 170 + 0.0722 * 220);
  EXPECT_EQ(pixel(read_image(path), 1, 1), (std::vector<double>{L, L, L}));
}

TEST_F(EditCommands, SaveTableWritesTheFormatTheExtensionNames) {
  // The sides differ, so the quarter turn shows as 24 × 32 once the file is read back.
  const VImage image = test::gradient(32, 24);
  struct Case { const char* name; const char* made_as; std::string_view signature; };
  // Signatures are compared with the raw bytes, since reading the file back would not show which
  // format it is in. The icon's signature needs its length, 4: built from a plain literal, the
  // view would end at the first zero byte and be empty, and every file starts with an empty
  // string. Like .jfif, .pgm comes back as PNG bytes.
  const Case cases[] = {
      {"photo.JPG", "photo.jpg", "\xff\xd8\xff"},
      {"photo.jpeg", "photo.jpeg", "\xff\xd8\xff"},
      {"photo.PNG", "photo.png", "\x89PNG"},
      {"photo.jfif", "photo-jfif.jpg", "\x89PNG"},  // JPEG content, written back as PNG bytes
      {"photo.gif", "photo.gif", "GIF8"},
      {"photo.bmp", "photo-bmp.png", "BM"},
      {"photo.ico", "photo-ico.png", std::string_view("\0\0\1\0", 4)},
      {"photo.tif", "photo.tif", "II*"},
      {"photo.TIFF", "photo2.tif", "II*"},
      {"photo.webp", "photo.webp", "RIFF"},
      {"photo.pgm", "photo.pgm", "\x89PNG"},
  };
  for (const auto& c : cases) {
    std::string path = (dir / c.name).string();
    if (std::string(c.name) == "photo.bmp" || std::string(c.name) == "photo.ico") {
      // Made by ImageMagick through the codec library.
      VipsBlob* blob = image.magicksave_buffer(
          VImage::option()->set("format", std::string(c.name) == "photo.bmp" ? "BMP" : "ICO"));
      std::size_t size = 0;
      // The bytes belong to the blob, so they are written out before the blob is released.
      const auto* data = static_cast<const unsigned char*>(vips_blob_get(blob, &size));
      test::write_bytes(path, std::vector<unsigned char>(data, data + size));
      vips_area_unref(reinterpret_cast<VipsArea*>(blob));
    } else {
      // PGM holds a single grey channel, so only one band is passed on.
      path = make_as(c.name, c.made_as, std::string(c.name) == "photo.pgm" ? image.extract_band(0) : image);
    }
    expect_success(rotate_image(path, 90), path);
    EXPECT_TRUE(test::starts_with_bytes(test::file_bytes(path), c.signature)) << c.name;
    const VImage back = read_image(path);
    EXPECT_EQ(back.width(), 24) << c.name;
    EXPECT_EQ(back.height(), 32) << c.name;
  }
  // The JPEG is written at quality 100: close to the source everywhere.
  const VImage jpeg = read_image(dir / "photo.jpeg");
  // The source is turned in memory to line up with the file. JPEG is lossy, so the mean absolute
  // difference is tested and not equality, and a mean below 2 levels of 255 passes.
  EXPECT_LT((jpeg.cast(VIPS_FORMAT_FLOAT) - image.rot(VIPS_ANGLE_D90).cast(VIPS_FORMAT_FLOAT)).abs().avg(), 2.0);
}

TEST_F(EditCommands, OrientationSixIsAppliedAndDropped) {
  // Stored 64 × 48, seen 48 × 64 with the white corner top-right.
  const std::string path = dir / "phone.jpg";
  test::write_oriented_jpeg(path, 64, 48, 8, 6);
  ASSERT_EQ(read_image(path).get_int("orientation"), 6);

  // An angle of 0 adds no turn of its own, so any change seen below comes from applying the stored
  // orientation.
  expect_success(rotate_image(path, 0), path);
  VImage seen = read_image(path);
  EXPECT_EQ(seen.width(), 48);
  EXPECT_EQ(seen.height(), 64);
  // libvips gives type 0 for a field that is absent. If the tag stayed beside pixels already
  // turned, a viewer would turn them a second time.
  EXPECT_EQ(seen.get_typeof("exif-data"), 0u);
  // The thresholds leave room for JPEG loss around pure white and black.
  EXPECT_GT(pixel(seen, 44, 3)[0], 200);
  EXPECT_LT(pixel(seen, 3, 3)[0], 50);

  // A crop drawn on the picture as seen lands on the same pixels.
  test::write_oriented_jpeg(path, 64, 48, 8, 6);
  // 40 + 8 = 48 reaches the right edge of the picture as seen. In the stored 64 × 48 pixels the
  // white corner is at the top-left, so a crop taken before the turn would come out dark.
  expect_success(crop_image(path, 40, 0, 8, 8), path);
  seen = read_image(path);
  EXPECT_EQ(seen.width(), 8);
  EXPECT_GT(pixel(seen, 4, 4)[0], 200);
}

// An icon file whose one entry is a PNG of any size (ImageMagick reads it whole).
std::vector<unsigned char> icon_holding_png(const VImage& image) {
  VipsBlob* blob = image.pngsave_buffer();
  std::size_t size = 0;
  const auto* png = static_cast<const unsigned char*>(vips_blob_get(blob, &size));
  std::vector<unsigned char> icon = {0, 0, 1, 0, 1, 0,  // reserved, type icon, one entry
                                     0, 0, 0, 0, 1, 0, 32, 0};  // 256 × 256 (0), planes, depth
  // The size and then the offset are stored as 32-bit numbers, low byte first.
  for (int shift = 0; shift < 32; shift += 8) icon.push_back((size >> shift) & 0xff);
  // The PNG starts at byte 22, after the 6-byte header and one 16-byte entry.
  for (int shift = 0; shift < 32; shift += 8) icon.push_back((22 >> shift) & 0xff);
  icon.insert(icon.end(), png, png + size);
  // The insert above has copied the bytes, so the blob can go.
  vips_area_unref(reinterpret_cast<VipsArea*>(blob));
  return icon;
}

TEST_F(EditCommands, FailedSaveLeavesTheFileAsItWas) {
  // It decodes, but an icon entry holds at most 256 pixels a side: the save is refused.
  const std::string path = dir / "big.ico";
  test::write_bytes(path, icon_holding_png(test::gradient(300, 280)));
  ASSERT_EQ(imaging::decode_by_extension(path, "ico").image->width(), 300);
  const std::string before = test::file_bytes(path);
  // The turn gives 280 × 300, still above 256 on both sides.
  expect_failure(rotate_image(path, 90), "Erreur de sauvegarde: ");
  EXPECT_EQ(test::file_bytes(path), before);
  EXPECT_EQ(test::folder_names(dir.path()), std::vector<std::string>{"big.ico"}) << "no temporary file left";
  // Cropped to what an icon holds, it is written.
  expect_success(crop_image(path, 0, 0, 256, 200), path);
  EXPECT_EQ(read_image(path).width(), 256);
}

TEST_F(EditCommands, RewriteKeepsPermissionBitsAndLinks) {
  const std::string path = make("mode.png", test::gradient(10, 5));
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  expect_success(rotate_image(path, 90), path);
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask removes the file type from st_mode and keeps the permission and special bits. 0640 is
  // neither 0600 nor 0644, so a mode left over from a newly made file would show.
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  const std::string target = make("target.png", test::gradient(10, 5));
  const std::string link = dir / "link.png";
  // The link's target is relative and is looked up from the link's own folder, not from the
  // working folder.
  ASSERT_EQ(::symlink("target.png", link.c_str()), 0);
  expect_success(rotate_image(link, 90), link);
  EXPECT_TRUE(fs::is_symlink(link));
  // The turned image, 5 wide instead of 10, must be in the target. Replacing the link itself would
  // leave the target as it was and put a regular file in the link's place.
  EXPECT_EQ(read_image(target).width(), 5);
  EXPECT_EQ(test::folder_names(dir.path()), (std::vector<std::string>{"link.png", "mode.png", "target.png"}));
}

}  // namespace
}  // namespace yarvo
