/*
 * Runs edit_exif and strip_exif on real picture files and checks the outcome with independent
 * readers. A format test makes a small image from a computed gradient, applies the command in
 * place, then reads the tags back through ExifTool and the pixels through libvips, with
 * heif-convert in between for HEIC and AVIF. The failure tests use broken, unsupported or missing
 * files instead and compare messages and bytes. Pictures lie in a TempDir local to the test or
 * loop pass, so runs do not see each other's files. libvips has to be started before the first
 * picture is made, which a global gtest environment takes care of.
 */
#include "imaging/metadata.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vips/vips8>

#include <nlohmann/json.hpp>

#include "support/spawn.h"
#include "support/test_env.h"

namespace fs = std::filesystem;
using yarvo::test::read_bytes;
using yarvo::test::run_program;
using yarvo::test::TempDir;
using yarvo::test::write_text;

namespace yarvo {
namespace {

using Changes = std::vector<std::pair<std::string, std::optional<std::string>>>;

class VipsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // A fatal failure in a global environment's SetUp makes gtest skip the tests, so they don't
    // run against a libvips that did not start.
    ASSERT_EQ(vips_init("metadata_test"), 0);
    // Turns the operation cache off. The tests load the same path before and after an edit, and a
    // cached load could answer with the earlier pixels and hide a change.
    vips_cache_set_max(0);
  }
};
// The variable exists for its initialiser, which registers the environment before main runs the
// tests. Gtest takes ownership of the object and deletes it.
const auto* const kVips = ::testing::AddGlobalTestEnvironment(new VipsEnvironment);

// A small picture without metadata in the format its extension names.
fs::path make_image(const TempDir& dir, const std::string& name) {
  const fs::path path = dir / name;
  // xyz gives a two-band image in which each pixel holds its own coordinates: x in band 0, y in
  // band 1.
  const vips::VImage xy = vips::VImage::xyz(48, 32);
  const vips::VImage x = xy.extract_band(0), y = xy.extract_band(1);
  // The factors keep the three bands within a byte: at the far corner x is 47 and y is 31, which
  // gives 235, 217 and 234. The cast therefore clips nothing, and the bands differ from one
  // another.
  const vips::VImage rgb = (x * 5).bandjoin(y * 7).bandjoin((x + y) * 3).cast(VIPS_FORMAT_UCHAR);
  const std::string ext = path.extension().string();
  // These three formats go through a temporary PNG and a command-line encoder, so the test does
  // not depend on libvips being able to write them.
  if (ext == ".heic" || ext == ".avif" || ext == ".jxl") {
    const fs::path png = dir / (name + ".source.png");
    rgb.write_to_file(png.c_str(), vips::VImage::option()->set("strip", true));
    if (ext == ".heic") run_program({"heif-enc", "-q", "90", "-o", path.string(), png.string()});
    else if (ext == ".avif") run_program({"heif-enc", "-A", "-q", "90", "-o", path.string(), png.string()});
    else run_program({"cjxl", png.string(), path.string()});
    fs::remove(png);
  } else {
    rgb.write_to_file(path.c_str(), vips::VImage::option()->set("strip", true));
  }
  return path;
}

// The EXIF tags of a file as ExifTool reads them, keyed "group:name" (IFD0, ExifIFD, GPS).
nlohmann::json exif_of(const fs::path& path) {
  // -G1 puts the directory in front of the tag name, which lets a test tell IFD0 from ExifIFD, and
  // -a keeps duplicates. The JSON output is an array with one object per file, hence at(0) below.
  const std::string out = run_program({"exiftool", "-j", "-G1", "-a", "-EXIF:all", path.string()});
  nlohmann::json tags = nlohmann::json::parse(out).at(0);
  // ExifTool adds SourceFile by itself. Without this line a picture that has no EXIF would not
  // give an empty object, and comparing whole objects would fail.
  tags.erase("SourceFile");
  return tags;
}

// The decoded pixels: what must never change when only metadata is written.
std::vector<unsigned char> pixels_of(const TempDir& dir, const fs::path& path) {
  fs::path readable = path;
  if (path.extension() == ".heic" || path.extension() == ".avif") {
    // The copy stays in the test's folder and is overwritten by the next call, so a caller that
    // lists the folder must expect it.
    readable = dir / "decoded.png";
    run_program({"heif-convert", path.string(), readable.string()});
  }
  const vips::VImage image = vips::VImage::new_from_file(readable.c_str());
  std::size_t size = 0;
  // The buffer comes from GLib's allocator and belongs to the caller, so it is copied into the
  // vector and then released with g_free, not with delete or free.
  void* data = image.write_to_memory(&size);
  std::vector<unsigned char> bytes(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
  g_free(data);
  return bytes;
}

// The entropy-coded data of a JPEG: everything from the start-of-scan marker on.
std::vector<unsigned char> jpeg_scan_of(const fs::path& path) {
  const std::vector<unsigned char> bytes = read_bytes(path);
  // Skips the two-byte start-of-image marker, which carries no length field.
  std::size_t i = 2;
  // The bound keeps the four bytes read in the loop (0xFF, marker, two length bytes) inside the
  // file, so a truncated file ends the walk instead of reading past the end.
  while (i + 4 <= bytes.size() && bytes[i] == 0xFF) {
    const unsigned char marker = bytes[i + 1];
    if (marker == 0xDA) return std::vector<unsigned char>(bytes.begin() + i, bytes.end());
    // The big-endian length counts its own two bytes but not the marker, hence the extra 2. A
    // segment at offset 2 with length bytes 00 10 is 16 long, so the next one starts at 2 + 2 + 16
    // = 20.
    i += 2 + (bytes[i + 2] << 8 | bytes[i + 3]);
  }
  // ASSERT macros cannot be used in a function that returns a value, so the failure is recorded
  // here and the caller goes on with an empty scan.
  ADD_FAILURE() << "no scan in " << path;
  return {};
}

const char* const kFormats[] = {"jpg", "png", "tif", "webp", "heic", "avif", "jxl"};

TEST(EditExifTest, SetsEveryTextTagInItsDirectoryOnEveryFormat) {
  for (const char* format : kFormats) {
    SCOPED_TRACE(format);
    TempDir dir;
    const fs::path image = make_image(dir, std::string("photo.") + format);
    // Has to be read before the edit, because edit_exif changes the picture in place and there is
    // no second copy to compare with.
    const std::vector<unsigned char> before = pixels_of(dir, image);

    const RotateResult result = edit_exif(image.string(), {{"Make", "Canon"},
                                                           {"Model", "EOS R5"},
                                                           {"ImageDescription", "Harbour at dusk"},
                                                           {"DateTimeOriginal", "2023:07:14 21:05:09"}});

    // A failed ASSERT leaves the whole test, so the formats after the failing one are not tried in
    // that run.
    ASSERT_TRUE(result.success) << result.error.value_or("");
    EXPECT_EQ(result.new_path, image.string());
    EXPECT_FALSE(result.error);
    const nlohmann::json tags = exif_of(image);
    // The default "" turns a missing tag into a failed comparison that names the expected value,
    // where at() would throw.
    EXPECT_EQ(tags.value("IFD0:Make", ""), "Canon");
    EXPECT_EQ(tags.value("IFD0:Model", ""), "EOS R5");
    EXPECT_EQ(tags.value("IFD0:ImageDescription", ""), "Harbour at dusk");
    EXPECT_EQ(tags.value("ExifIFD:DateTimeOriginal", ""), "2023:07:14 21:05:09");
    EXPECT_EQ(pixels_of(dir, image), before);
    // Only the picture (and the decoded copy for HEIC) is in the folder: no temporary file left.
    EXPECT_FALSE(fs::exists(dir / (std::string(".photo.") + format)));
    // rfind with start 0 can match at the beginning of the name alone, so npos means that the name
    // does not start with ".photo". This also catches temporary names with a random suffix.
    for (const auto& entry : fs::directory_iterator(dir.path()))
      EXPECT_EQ(entry.path().filename().string().rfind(".photo", 0), std::string::npos) << entry.path();
  }
}

TEST(EditExifTest, MakeOnAJpegWithoutExifAddsABlockWithOnlyThatTag) {
  TempDir dir;
  const fs::path image = make_image(dir, "plain.jpg");
  ASSERT_TRUE(exif_of(image).empty());
  // Comparing the coded bytes is stricter than comparing decoded pixels: it would also notice a
  // re-encode that happens to look the same.
  const std::vector<unsigned char> scan = jpeg_scan_of(image);

  ASSERT_TRUE(edit_exif(image.string(), {{"Make", "Canon"}}).success);

  // Compares the complete object, so a tag that the writer adds on its own makes the test fail
  // too.
  EXPECT_EQ(exif_of(image), nlohmann::json({{"IFD0:Make", "Canon"}}));
  EXPECT_EQ(jpeg_scan_of(image), scan);  // the image data is byte for byte the same
}

TEST(EditExifTest, RemovingTheGpsPositionKeepsTheOtherGpsTags) {
  for (const char* format : {"jpg", "heic"}) {
    SCOPED_TRACE(format);
    TempDir dir;
    const fs::path image = make_image(dir, std::string("trip.") + format);
    // ExifTool plants the tags because edit_exif ignores GPS text. -overwrite_original keeps it
    // from leaving a backup copy beside the picture.
    run_program({"exiftool", "-q", "-overwrite_original", "-GPSLatitude=48.8584", "-GPSLatitudeRef=N",
         "-GPSLongitude=2.2945", "-GPSLongitudeRef=E", "-GPSAltitude=35", "-GPSAltitudeRef=0",
         "-GPSTimeStamp=12:34:56", "-GPSVersionID=2.3.0.0", "-IFD0:Make=Nikon", image.string()});
    // Proves that the position was there first; otherwise the checks for removed tags would pass
    // on a file that never had them.
    ASSERT_TRUE(exif_of(image).contains("GPS:GPSLatitude"));

    // A null value means removal. Under the key GPS it covers latitude, longitude, altitude and
    // their reference tags, while the time stamp and version stay.
    ASSERT_TRUE(edit_exif(image.string(), {{"GPS", std::nullopt}}).success);

    const nlohmann::json tags = exif_of(image);
    for (const char* gone : {"GPS:GPSLatitude", "GPS:GPSLongitude", "GPS:GPSLatitudeRef",
                             "GPS:GPSLongitudeRef", "GPS:GPSAltitude", "GPS:GPSAltitudeRef"})
      EXPECT_FALSE(tags.contains(gone)) << gone;
    EXPECT_EQ(tags.value("GPS:GPSTimeStamp", ""), "12:34:56");
    EXPECT_TRUE(tags.contains("GPS:GPSVersionID"));
    EXPECT_EQ(tags.value("IFD0:Make", ""), "Nikon");
  }
}

TEST(EditExifTest, IgnoredKeysAndGpsTextChangeNoTagYetSucceed) {
  TempDir dir;
  const fs::path image = make_image(dir, "photo.jpg");
  ASSERT_TRUE(edit_exif(image.string(), {{"Make", "Canon"}}).success);
  const nlohmann::json before = exif_of(image);
  // In order: a known tag in the wrong case, GPS with text instead of null, an empty list, and a
  // tag that edit_exif does not handle. The passes share one file, so a change made by an earlier
  // one would still show in a later one.
  const Changes ignored[] = {{{"make", "Leica"}}, {{"GPS", "anything"}}, {}, {{"Orientation", "6"}}};
  for (const Changes& changes : ignored) {
    const RotateResult result = edit_exif(image.string(), changes);
    EXPECT_TRUE(result.success);
    EXPECT_EQ(exif_of(image), before);
  }
}

TEST(EditExifTest, NullDateTimeOriginalRemovesOnlyTheCaptureDate) {
  for (const char* format : {"jpg", "jxl"}) {
    SCOPED_TRACE(format);
    TempDir dir;
    const fs::path image = make_image(dir, std::string("photo.") + format);
    run_program({"exiftool", "-q", "-m", "-overwrite_original", "-DateTimeOriginal=2020:01:02 03:04:05",
         "-CreateDate=2020:01:02 03:04:06", "-ModifyDate=2021:01:01 00:00:00", image.string()});

    // Model was never written to this picture, so the call also shows that removing an absent tag
    // is no error.
    ASSERT_TRUE(edit_exif(image.string(), {{"DateTimeOriginal", std::nullopt}, {"Model", std::nullopt}}).success);

    const nlohmann::json tags = exif_of(image);
    EXPECT_FALSE(tags.contains("ExifIFD:DateTimeOriginal"));
    // The two planted dates differ by one second, so a mix-up between them would be visible.
    EXPECT_EQ(tags.value("ExifIFD:CreateDate", ""), "2020:01:02 03:04:06");
    EXPECT_EQ(tags.value("IFD0:ModifyDate", ""), "2021:01:01 00:00:00");
  }
}

TEST(StripExifTest, RemovesAllMetadataAndKeepsThePixels) {
  for (const char* format : kFormats) {
    SCOPED_TRACE(format);
    TempDir dir;
    const fs::path image = make_image(dir, std::string("photo.") + format);
    // Gives strip_exif one tag in IFD0 and one in ExifIFD to remove; a fresh picture has neither.
    ASSERT_TRUE(edit_exif(image.string(), {{"Make", "Canon"}, {"DateTimeOriginal", "2023:07:14 21:05:09"}}).success);
    const std::vector<unsigned char> before = pixels_of(dir, image);

    const RotateResult result = strip_exif(image.string());

    ASSERT_TRUE(result.success) << result.error.value_or("");
    EXPECT_EQ(result.new_path, image.string());
    const nlohmann::json tags = exif_of(image);
    EXPECT_FALSE(tags.contains("IFD0:Make"));
    EXPECT_FALSE(tags.contains("ExifIFD:DateTimeOriginal"));
    EXPECT_EQ(pixels_of(dir, image), before);
  }
}

TEST(MetadataFailureTest, MessagesOfBothCommands) {
  TempDir dir;
  write_text(dir / "anim.gif", "GIF89a");
  // The upper-case extension is deliberate: the expected message further down shows it in lower
  // case.
  write_text(dir / "old.BMP", "BM");
  fs::create_directory(dir / "folder.jpg");
  fs::create_directory(dir / "folder");
  const std::string missing = (dir / "missing.jpg").string();

  EXPECT_EQ(strip_exif(missing).error, "File not found");
  EXPECT_EQ(edit_exif(missing, {{"Make", "x"}}).error, "File not found");
  EXPECT_EQ(strip_exif((dir / "anim.gif").string()).error,
            "Error clearing metadata: UnsupportedFileType { extension: \"gif\" }");
  // The change list is empty, yet the call fails: the file type is checked even when there is
  // nothing to write.
  EXPECT_EQ(edit_exif((dir / "old.BMP").string(), {}).error,
            "Error writing metadata: UnsupportedFileType { extension: \"bmp\" }");
  // One folder has a supported extension and one has none. Just the start of the message is fixed
  // for them, as rfind with start 0 equal to 0 means "begins with".
  for (const char* folder : {"folder.jpg", "folder"}) {
    const RotateResult stripped = strip_exif((dir / folder).string());
    EXPECT_FALSE(stripped.success);
    EXPECT_FALSE(stripped.new_path);
    EXPECT_EQ(stripped.error.value_or("").rfind("Error clearing metadata: ", 0), 0u) << *stripped.error;
    EXPECT_EQ(edit_exif((dir / folder).string(), {}).error.value_or("").rfind("Error writing metadata: ", 0), 0u);
  }
}

TEST(MetadataFailureTest, FailedWriteLeavesTheFileAsItWas) {
  TempDir dir;
  // Starts with the two bytes of a genuine JPEG, so looking at the signature alone would accept
  // it. The space after d8 also ends the hex escape.
  write_text(dir / "broken.jpg", "\xff\xd8 this is not a real JPEG");
  write_text(dir / "broken.heic", "not a HEIF file either");
  for (const char* name : {"broken.jpg", "broken.heic"}) {
    SCOPED_TRACE(name);
    const std::vector<unsigned char> before = read_bytes(dir / name);
    const RotateResult result = edit_exif((dir / name).string(), {{"Make", "Canon"}});
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.error.value_or("").rfind("Error writing metadata: ", 0), 0u);
    EXPECT_EQ(read_bytes(dir / name), before);
  }
  // Exactly the two input files remain, so a failed write leaves no temporary file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST(EditExifTest, LinkIsFollowedAndKept) {
  TempDir dir;
  const fs::path image = make_image(dir, "real.jpg");
  fs::create_symlink(image, dir / "link.jpg");
  const RotateResult result = edit_exif((dir / "link.jpg").string(), {{"Make", "Canon"}});
  ASSERT_TRUE(result.success);
  // The answer repeats the path as given, not the link's target. Renaming a new file over that
  // path would turn the link into a regular file, which the next check would catch.
  EXPECT_EQ(result.new_path, (dir / "link.jpg").string());
  EXPECT_TRUE(fs::is_symlink(dir / "link.jpg"));
  EXPECT_EQ(exif_of(image).value("IFD0:Make", ""), "Canon");
}

}  // namespace
}  // namespace yarvo
