// The metadata commands never change the picture: camera-style TIFFs keep every page and every
// pixel, stripping keeps the orientation and the colour profile, a file that cannot be decoded
// is refused, and a rewritten copy that no longer shows the same picture never takes the file's
// place.
#include "imaging/metadata.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <vips/vips8>

#include <nlohmann/json.hpp>

#include "support/image_fixtures.h"
#include "support/spawn.h"
#include "support/test_env.h"

namespace fs = std::filesystem;
using yarvo::test::folder_names;
using yarvo::test::read_bytes;
using yarvo::test::run_program;
using yarvo::test::TempDir;
using yarvo::test::write_bytes;

namespace yarvo {
namespace {

// An RGB picture of many colours whose pixels depend on `seed`.
vips::VImage pattern(int width, int height, int seed) {
  // libvips has to be started before its first operation. Both image makers below begin with this
  // function, so the later loads can rely on it.
  imaging::ensure_vips();
  // Each pixel of this two-band picture holds its own coordinates: x in band 0, y in band 1.
  const vips::VImage xy = vips::VImage::xyz(width, height);
  const vips::VImage x = xy.extract_band(0), y = xy.extract_band(1);
  // With seed 0 the pixel at (10, 4) is 30, 20, 28; with seed 3 it is 60, 32, 14 * 5 + 120 = 190.
  // The cast clips at 255, so x = 90 with seed 0 gives 270 and is stored as 255.
  return (x * (3 + seed)).bandjoin(y * (5 + seed)).bandjoin((x + y) * (2 + seed) + seed * 40).cast(VIPS_FORMAT_UCHAR);
}

fs::path save_png(const TempDir& dir, const std::string& name, const vips::VImage& picture) {
  const fs::path path = dir / name;
  picture.write_to_file(path.c_str(), vips::VImage::option()->set("strip", true));
  return path;
}

// A small picture in the format its extension names, without metadata; a colour profile when
// asked for (JPEG).
fs::path make_image(const TempDir& dir, const std::string& name, int seed = 0, bool colour_profile = false) {
  const fs::path path = dir / name;
  const vips::VImage picture = pattern(48, 32, seed);
  const std::string ext = path.extension().string();
  // These formats are encoded by command-line tools from an intermediate PNG; the others are
  // written by libvips directly. The profile flag has no effect in this branch.
  if (ext == ".heic" || ext == ".avif" || ext == ".jxl") {
    const fs::path png = save_png(dir, name + ".source.png", picture);
    if (ext == ".jxl") run_program({"cjxl", "--quiet", png.string(), path.string()});
    else if (ext == ".avif") run_program({"heif-enc", "-A", "-q", "90", "-o", path.string(), png.string()});
    else run_program({"heif-enc", "-q", "90", "-o", path.string(), png.string()});
    // Tests compare the folder's exact contents later, so the intermediate file must not stay
    // behind.
    fs::remove(png);
  } else if (colour_profile) {
    // "srgb" names a profile built into libvips. Stripping is left off here, as it would drop the
    // profile again.
    picture.write_to_file(path.c_str(), vips::VImage::option()->set("profile", "srgb"));
  } else {
    picture.write_to_file(path.c_str(), vips::VImage::option()->set("strip", true));
  }
  return path;
}

void exiftool(const fs::path& path, std::vector<std::string> args) {
  // Without -overwrite_original ExifTool keeps a backup beside the picture, which would upset the
  // folder checks. The options go before the caller's tags and the path goes last.
  args.insert(args.begin(), {"exiftool", "-q", "-q", "-m", "-overwrite_original"});
  args.push_back(path.string());
  run_program(args);
}

// The metadata a camera writes: maker, capture date, position, a title in XMP.
const std::vector<std::string> kCameraTags = {
    "-Make=Nikon",        "-Model=D850",          "-Software=Firmware 1.1", "-DateTimeOriginal=2021:06:01 10:00:00",
    "-GPSLatitude=48.85", "-GPSLatitudeRef=N",    "-GPSLongitude=2.29",      "-GPSLongitudeRef=E",
    "-XMP-dc:Title=Quay", "-Orientation#=6"};

// What ExifTool reads of a file, as numbers, every group named.
nlohmann::json tags_of(const fs::path& path) {
  // -G1 prefixes each key with its specific group, as in "IFD0:Make", and -n gives plain numbers,
  // so an orientation reads 6 and not a phrase. ExifTool answers an array with one object per
  // file, hence at(0).
  const std::string out = run_program({"exiftool", "-j", "-n", "-G1", "-a", "-EXIF:all", "-XMP:all",
                                       "-Orientation", "-ICC_Profile:ProfileDescription", path.string()});
  return nlohmann::json::parse(out).at(0);
}

// Compares only the end of each key, so "Title" finds "XMP-dc:Title" whatever the group. Longer
// names with the same ending match too, which makes a false answer the stricter one. The length
// test comes first to keep the subtraction from wrapping below zero.
bool has_tag(const nlohmann::json& tags, const std::string& name) {
  for (const auto& [key, value] : tags.items())
    if (key.size() >= name.size() && key.compare(key.size() - name.size(), name.size(), name) == 0) return true;
  return false;
}

// Every picture a TIFF holds, page by page with the pictures of each page's sub-directories, as
// sizes and pixels; empty when the file cannot be read.
struct Part {
  int width = 0, height = 0, bands = 0;
  std::vector<unsigned char> pixels;
  // Memberwise comparison: two parts are equal only with the same dimensions, band count and every
  // pixel byte.
  bool operator==(const Part&) const = default;
};

// Renders the whole picture into memory and copies it into a vector, so a part no longer depends
// on the file, which the command may replace afterwards.
Part part_of(const vips::VImage& image) {
  std::size_t size = 0;
  void* data = image.write_to_memory(&size);
  Part part{image.width(), image.height(), image.bands(),
            std::vector<unsigned char>(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size)};
  // The buffer from write_to_memory belongs to the caller and comes from GLib's allocator, so it
  // is released with g_free once copied.
  g_free(data);
  return part;
}

std::vector<Part> tiff_parts(const fs::path& path) {
  std::vector<Part> parts;
  try {
    const vips::VImage first = vips::VImage::tiffload(path.c_str());
    // get_int throws on an absent field, so its presence is checked first; a file without a page
    // count is taken as one page.
    const int pages = first.get_typeof("n-pages") ? first.get_int("n-pages") : 1;
    for (int page = 0; page < pages; ++page) {
      // Without the page option the loader would return the first page each time.
      const vips::VImage image = vips::VImage::tiffload(path.c_str(), vips::VImage::option()->set("page", page));
      parts.push_back(part_of(image));
      const int subifds = image.get_typeof("n-subifds") ? image.get_int("n-subifds") : 0;
      // Sub-directory pictures follow their own page, so the order of parts is fixed: page 0, its
      // sub-directories, then page 1. A picture that moves therefore shows as a difference, not
      // just one that is lost.
      for (int subifd = 0; subifd < subifds; ++subifd)
        parts.push_back(part_of(vips::VImage::tiffload(
            path.c_str(), vips::VImage::option()->set("page", page)->set("subifd", subifd))));
    }
  } catch (const vips::VError& error) {
    ADD_FAILURE() << path << " cannot be read: " << error.what();
    // Parts read before the error are dropped, so a half-read file cannot pass for a complete one.
    // The failure is recorded rather than thrown, and the caller goes on with an empty list.
    parts.clear();
  }
  return parts;
}

// The picture a file shows, turned upright by its orientation, as a decoder other than ours
// sees it (HEIF through libheif's own converter).
Part upright_of(const TempDir& dir, const fs::path& path) {
  fs::path readable = path;
  const std::string ext = path.extension().string();
  if (ext == ".heic" || ext == ".avif") {
    readable = dir / "decoded.png";
    run_program({"heif-convert", path.string(), readable.string()});
  }
  try {
    // autorot applies the orientation to the pixels. A 48 × 32 picture with orientation 6 comes
    // back as 32 × 48, so a lost orientation changes the result even if the stored pixels are the
    // same.
    return part_of(vips::VImage::new_from_file(readable.c_str()).autorot());
  } catch (const vips::VError& error) {
    ADD_FAILURE() << path << " cannot be decoded: " << error.what();
    return {};
  }
}

// ---------------------------------------------------------------------------------------------
// Camera-style TIFFs.

struct CameraTiff {
  const char* name;
  // Page i is drawn with seed i; a pyramid uses the first size only.
  std::vector<std::pair<int, int>> pages;  // sizes, one per page
  const char* compression;                 // ImageMagick's name
  // Like the compression name, this matters only to ImageMagick and is ignored for a pyramid.
  int rows_per_strip;
  std::vector<std::string> extra_tags;     // ExifTool arguments after the camera's
  bool pyramid = false;                    // the smaller sizes in sub-directories, by libvips
};

// Strip counts follow from height and rows: 480 / 8 = 60, 480 / 16 = 30 and 5000 / 1 = 5000. The
// order matters, because the lost-page test at the end picks the six-page entry by its index, 3.
const CameraTiff kCameraTiffs[] = {
    {"LZW strips", {{640, 480}}, "LZW", 8, {}},
    {"uncompressed strips", {{640, 480}}, "None", 16, {}},
    {"thousands of strips", {{64, 5000}}, "None", 1, {}},
    {"six pages", {{320, 240}, {320, 240}, {320, 240}, {320, 240}, {320, 240}, {320, 240}}, "LZW", 32, {}},
    {"a preview first, the full size second", {{160, 120}, {640, 480}}, "LZW", 16,
     {"-IFD0:SubfileType#=1", "-IFD1:SubfileType#=0"}},
    {"a pyramid in sub-directories", {{640, 480}}, "LZW", 0, {}, true},
};

fs::path make_camera_tiff(const TempDir& dir, const CameraTiff& kind) {
  const fs::path path = dir / "camera.tif";
  if (kind.pyramid) {
    const auto [width, height] = kind.pages.front();
    // With subifd set, libvips stores the reduced sizes beneath the page instead of as further
    // pages, so the file has one page but several pictures.
    pattern(width, height, 1).tiffsave(path.c_str(), vips::VImage::option()
                                                         ->set("compression", VIPS_FOREIGN_TIFF_COMPRESSION_LZW)
                                                         ->set("tile", true)
                                                         ->set("pyramid", true)
                                                         ->set("subifd", true));
  } else {
    std::vector<std::string> args = {"convert"};
    for (std::size_t i = 0; i < kind.pages.size(); ++i) {
      const auto [width, height] = kind.pages[i];
      // Seeding by page number makes pages of equal size differ, so swapped or duplicated pages
      // are noticed.
      args.push_back(save_png(dir, "page" + std::to_string(i) + ".png", pattern(width, height, int(i))).string());
    }
    args.insert(args.end(), {"-compress", kind.compression, "-define",
                             "tiff:rows-per-strip=" + std::to_string(kind.rows_per_strip), path.string()});
    run_program(args);
    // Only camera.tif may remain, since the callers compare the folder's contents with that single
    // name.
    for (std::size_t i = 0; i < kind.pages.size(); ++i) fs::remove(dir / ("page" + std::to_string(i) + ".png"));
  }
  std::vector<std::string> tags = kCameraTags;
  tags.insert(tags.end(), kind.extra_tags.begin(), kind.extra_tags.end());
  // Tagging comes last, on the finished file, for both ways of building it. The extra tags can
  // address single pages, as the preview case does by marking IFD0 as reduced and IFD1 as full
  // size.
  exiftool(path, tags);
  return path;
}

// Runs `command` on each kind of camera TIFF and checks that every picture it holds is the same
// afterwards and that nothing else is left in its folder; `check` looks at the file's tags then.
template <typename Command>
void on_every_camera_tiff(const Command& command, const std::function<void(const nlohmann::json&)>& check) {
  for (const CameraTiff& kind : kCameraTiffs) {
    SCOPED_TRACE(kind.name);
    TempDir dir;
    const fs::path image = make_camera_tiff(dir, kind);
    // Taken after the camera tags were written, so the comparison below covers the command's
    // effect alone and not ExifTool's.
    const std::vector<Part> before = tiff_parts(image);
    // At least, not exactly: sub-directories add parts beyond the page count. An unreadable file
    // yields no parts and stops here, so two empty lists can never count as equal.
    ASSERT_GE(before.size(), kind.pages.size());

    const RotateResult result = command(image.string());

    // A failed assertion leaves this helper, so the remaining kinds are not run.
    ASSERT_TRUE(result.success) << result.error.value_or("");
    EXPECT_EQ(tiff_parts(image), before);
    // A temporary copy or backup left by the command would appear as a second name.
    EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"camera.tif"});
    check(tags_of(image));
  }
}

TEST(CameraTiffTest, StripKeepsEveryPictureAndRemovesTheCamerasMetadata) {
  on_every_camera_tiff(strip_exif, [](const nlohmann::json& tags) {
    for (const char* gone : {"Make", "Model", "Software", "DateTimeOriginal", "GPSLatitude", "Title"})
      EXPECT_FALSE(has_tag(tags, gone)) << gone << " in " << tags.dump();
    // The fallback 0 is no valid orientation, so a missing tag fails as surely as a changed one.
    // The camera tags set it to 6.
    EXPECT_EQ(tags.value("IFD0:Orientation", 0), 6);
  });
}

TEST(CameraTiffTest, EditKeepsEveryPictureAndChangesTheTags) {
  // A value sets a tag and nullopt removes it; "GPS" stands for the whole position, not for one
  // tag. Software and Orientation are not mentioned, so the checks below expect them unchanged.
  const auto edit = [](const std::string& path) {
    return edit_exif(path, {{"Make", "Canon"},
                            {"Model", std::nullopt},
                            {"DateTimeOriginal", "2024:02:03 04:05:06"},
                            {"GPS", std::nullopt}});
  };
  on_every_camera_tiff(edit, [](const nlohmann::json& tags) {
    EXPECT_EQ(tags.value("IFD0:Make", ""), "Canon");
    EXPECT_FALSE(tags.contains("IFD0:Model"));
    EXPECT_EQ(tags.value("ExifIFD:DateTimeOriginal", ""), "2024:02:03 04:05:06");
    EXPECT_FALSE(tags.contains("GPS:GPSLatitude"));
    EXPECT_EQ(tags.value("IFD0:Software", ""), "Firmware 1.1");
    EXPECT_EQ(tags.value("IFD0:Orientation", 0), 6);
  });
}

// ---------------------------------------------------------------------------------------------
// Stripping keeps what the picture needs to look the same.

// The orientation as the codec library reads it (1 when the file names none).
int orientation_of(const fs::path& path) {
  const vips::VImage image = vips::VImage::new_from_file(path.c_str());
  return image.get_typeof("orientation") ? image.get_int("orientation") : 1;
}

// One format per test, so that they run side by side.
class EveryOrientation : public ::testing::TestWithParam<const char*> {};

TEST_P(EveryOrientation, StaysThroughAStrip) {
  const std::string format = GetParam();
  // 1 to 8 are all the orientations EXIF defines, four of them mirrored. Each gets a fresh folder
  // and picture, so no round inherits tags from the one before.
  for (int orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE("orientation " + std::to_string(orientation));
    TempDir dir;
    const fs::path image = make_image(dir, "photo." + format);
    exiftool(image, {"-Orientation#=" + std::to_string(orientation), "-Make=Canon", "-Artist=Someone"});
    // Confirms that the codec library sees the value before the strip; otherwise the later check
    // could pass on a file that never carried it.
    ASSERT_EQ(orientation_of(image), orientation);
    const Part before = upright_of(dir, image);

    const RotateResult result = strip_exif(image.string());

    ASSERT_TRUE(result.success) << result.error.value_or("");
    EXPECT_EQ(orientation_of(image), orientation);
    const nlohmann::json tags = tags_of(image);
    // A second, independent reader: ExifTool must find the value in IFD0 itself, while the check
    // above trusts what libvips derives from the file.
    EXPECT_EQ(tags.value("IFD0:Orientation", 0), orientation) << tags.dump();
    EXPECT_FALSE(has_tag(tags, "Make"));
    EXPECT_FALSE(has_tag(tags, "Artist"));
    // Compares the upright pixels, so the orientation and the coded picture have to survive
    // together.
    EXPECT_EQ(upright_of(dir, image), before);
  }
}

// The generator names each case after its format, such as ".../jpg", in place of a bare index.
// Googletest accepts only letters, digits and underscores there, which a new format name must
// respect.
INSTANTIATE_TEST_SUITE_P(StripKeepsThePictureTest, EveryOrientation, ::testing::Values("jpg", "tif", "png", "webp"),
                         [](const auto& info) { return std::string(info.param); });

TEST(StripKeepsThePictureTest, TheColourProfileStays) {
  TempDir dir;
  const fs::path image = make_image(dir, "profiled.jpg", 0, true);
  exiftool(image, {"-Make=Canon", "-Orientation#=8"});
  // Makes sure the profile is present to begin with, so its later presence proves it was kept.
  ASSERT_EQ(tags_of(image).value("ICC_Profile:ProfileDescription", ""), "sRGB");

  ASSERT_TRUE(strip_exif(image.string()).success);

  const nlohmann::json tags = tags_of(image);
  EXPECT_EQ(tags.value("ICC_Profile:ProfileDescription", ""), "sRGB");
  EXPECT_EQ(tags.value("IFD0:Orientation", 0), 8);
  EXPECT_FALSE(has_tag(tags, "Make"));
}

// ---------------------------------------------------------------------------------------------
// Files that cannot be decoded are refused before anything is written.

std::uint32_t crc32_of(const unsigned char* data, std::size_t size) {
  // The CRC-32 that PNG uses, computed bit by bit: it starts from all ones, takes the low bit
  // first and is inverted at the end.
  std::uint32_t crc = 0xffffffff;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    // 0 - (crc & 1) is a mask: all ones when the low bit is set, zero otherwise. The polynomial is
    // thus mixed in only for a set bit, without a branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

// Writes the highest byte first, as PNG stores numbers: 100000 is 0x000186A0 and becomes 00 01 86
// A0. The vector must already reach at + 4, as nothing is grown here.
void put_be32(std::vector<unsigned char>& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<unsigned char>(value >> (24 - 8 * i));
}

// A PNG whose header says `width` × `height` (its check mended, so that only the size is wrong).
void png_declaring(const fs::path& path, std::uint32_t width, std::uint32_t height) {
  std::vector<unsigned char> bytes = read_bytes(path);
  // A PNG starts with an 8-byte signature, then the IHDR chunk's length and type, 4 bytes each.
  // That puts the width at 8 + 4 + 4 = 16 and the height at 20.
  put_be32(bytes, 16, width);
  put_be32(bytes, 20, height);
  // The check covers the 4 type bytes and 13 data bytes, 17 from offset 12, and is stored right
  // after them at 29. It must be computed after both sizes are in place.
  put_be32(bytes, 29, crc32_of(bytes.data() + 12, 17));
  write_bytes(path, bytes);
}

// Overwrites the first occurrence of the four-letter type in place. Both names must have the same
// length, since a longer one would run over the bytes behind it. Nothing moves, so all other sizes
// and offsets in the file stay valid.
void rename_box(const fs::path& path, const std::string& from, const std::string& to) {
  std::vector<unsigned char> bytes = read_bytes(path);
  const auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
  ASSERT_NE(at, bytes.end());
  std::copy(to.begin(), to.end(), at);
  write_bytes(path, bytes);
}

struct Undecodable {
  const char* name;
  // The extension decides the format make_image produces, and the name is also the one entry
  // expected in the folder afterwards.
  const char* file;
  std::function<void(const fs::path&)> damage;
};

const Undecodable kUndecodable[] = {
    {"a PNG with a broken header", "broken.png",
     [](const fs::path& p) {
       std::vector<unsigned char> bytes = read_bytes(p);
       bytes[24] = 7;  // no such bit depth, and the header's check no longer matches
       write_bytes(p, bytes);
     }},
    {"a PNG declaring more pixels than the limit", "bomb.png", [](const fs::path& p) { png_declaring(p, 100000, 100000); }},
    {"a PNG declaring no pixels", "empty.png", [](const fs::path& p) { png_declaring(p, 0, 32); }},
    {"a HEIF without its item locations", "damaged.heic", [](const fs::path& p) { rename_box(p, "iloc", "xloc"); }},
    {"a WebP whose picture is garbage", "garbage.webp",
     [](const fs::path& p) {
       std::vector<unsigned char> bytes = read_bytes(p);
       // The first 40 bytes stay, among them the 12-byte RIFF and WEBP signature, so the file is
       // still recognised as WebP and fails only when its picture is decoded.
       std::fill(bytes.begin() + 40, bytes.end(), 0x55);
       write_bytes(p, bytes);
     }},
};

TEST(UndecodableFileTest, BothCommandsRefuseAndLeaveTheFileAsItWas) {
  for (const Undecodable& kind : kUndecodable) {
    SCOPED_TRACE(kind.name);
    TempDir dir;
    const fs::path image = make_image(dir, kind.file);
    // Tags are written while the file is still healthy, because ExifTool has to parse it, and the
    // damage follows.
    exiftool(image, {"-Make=Nikon"});
    kind.damage(image);
    // The reference is the damaged file: refusing means leaving these very bytes alone, not
    // repairing them.
    const std::vector<unsigned char> bytes = read_bytes(image);

    const RotateResult stripped = strip_exif(image.string());
    const RotateResult edited = edit_exif(image.string(), {{"Make", "Canon"}});

    EXPECT_FALSE(stripped.success);
    EXPECT_FALSE(stripped.new_path);
    // rfind with position 0 can match only at the start, so 0 means the text begins with this
    // prefix. An absent error becomes "" and gives npos, which fails.
    EXPECT_EQ(stripped.error.value_or("").rfind("Error clearing metadata: UndecodableImage {", 0), 0u)
        << stripped.error.value_or("");
    EXPECT_FALSE(edited.success);
    EXPECT_EQ(edited.error.value_or("").rfind("Error writing metadata: UndecodableImage {", 0), 0u)
        << edited.error.value_or("");
    // Checked once after both commands, so a write by either of them would show.
    EXPECT_EQ(read_bytes(image), bytes);
    EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{kind.file});
  }
}

// ---------------------------------------------------------------------------------------------
// The last line of defence: a rewritten copy that does not show the same picture is discarded.

struct Damage {
  const char* name;
  // Makes what the copy becomes, from the file and a picture of the same size that differs.
  std::function<std::vector<unsigned char>(const fs::path& file, const fs::path& other)> replacement;
};

const Damage kDamages[] = {
    {"cut short",
     [](const fs::path& file, const fs::path&) {
       std::vector<unsigned char> bytes = read_bytes(file);
       // Keeps half the file but at most 300 bytes: 1000 bytes become 300, 400 become 200. The cut
       // therefore falls inside even a small file.
       bytes.resize(std::min<std::size_t>(bytes.size() / 2, 300));
       return bytes;
     }},
    {"another picture", [](const fs::path&, const fs::path& other) { return read_bytes(other); }},
};

// The hook is shared state outside the test, so it is tied to a scope: the destructor clears it
// even when an assertion or exception ends the test early, and later tests run without it.
class HookGuard {
 public:
  explicit HookGuard(std::function<void(const std::string&)> hook) { set_after_metadata_write_hook_for_tests(std::move(hook)); }
  ~HookGuard() { set_after_metadata_write_hook_for_tests({}); }
};

TEST(PictureCheckTest, ACopyThatShowsAnotherPictureNeverReplacesTheFile) {
  for (const char* format : {"jpg", "png", "tif", "webp", "heic", "avif", "jxl"}) {
    for (const Damage& damage : kDamages) {
      SCOPED_TRACE(std::string(format) + ", " + damage.name);
      TempDir dir;
      const std::string name = std::string("photo.") + format;
      const fs::path image = make_image(dir, name);
      // Seed 3 gives the same 48 × 32 size with other pixels, so comparing dimensions alone would
      // not notice the swap.
      const fs::path other = make_image(dir, std::string("other.") + format, 3);
      const std::vector<unsigned char> bytes = read_bytes(image);
      // The replacement is read into memory before the other picture is deleted, because the
      // folder must hold one file when the commands start.
      const std::vector<unsigned char> replacement = damage.replacement(image, other);
      fs::remove(other);
      // Stands in for a faulty writer by overwriting the copy the command has just made. The
      // lambda refers to replacement, which is declared earlier and so outlives the guard.
      const HookGuard hook([&](const std::string& copy) { write_bytes(copy, replacement); });

      // No tags were added to this picture, yet the strip is still expected to write a copy and
      // check it rather than return early.
      const RotateResult stripped = strip_exif(image.string());
      const RotateResult edited = edit_exif(image.string(), {{"Make", "Canon"}});

      EXPECT_EQ(stripped.error.value_or("").rfind("Error clearing metadata: PictureChanged {", 0), 0u)
          << stripped.error.value_or("");
      EXPECT_EQ(edited.error.value_or("").rfind("Error writing metadata: PictureChanged {", 0), 0u)
          << edited.error.value_or("");
      EXPECT_EQ(read_bytes(image), bytes);
      // The rejected copy must be deleted as well, not just kept from replacing the file.
      EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{name});
    }
  }
}

TEST(PictureCheckTest, ATiffThatLostAPageNeverReplacesTheFile) {
  TempDir dir;
  const fs::path image = make_camera_tiff(dir, kCameraTiffs[3]);
  const fs::path first_page = dir / "first.tif";
  // "[0]" makes ImageMagick read the first page alone. The result is a readable TIFF with a
  // correct first picture, so a check that looked only at page one would accept it.
  run_program({"convert", image.string() + "[0]", "-compress", "LZW", first_page.string()});
  const std::vector<unsigned char> replacement = read_bytes(first_page);
  fs::remove(first_page);
  const std::vector<unsigned char> bytes = read_bytes(image);
  const HookGuard hook([&](const std::string& copy) { write_bytes(copy, replacement); });

  const RotateResult result = strip_exif(image.string());

  // The whole message is compared, with both counts: 1 page in the replacement against the 6 of
  // the original.
  EXPECT_EQ(result.error, "Error clearing metadata: PictureChanged { message: \"the rewritten file has 1 pages "
                          "instead of 6\" }");
  EXPECT_EQ(read_bytes(image), bytes);
}

}  // namespace
}  // namespace yarvo
