// The launch picture: the folder's first photo as the page's collator orders names, the EXIF
// orientation read from a JPEG's APP1 segment without reading past it, and the photo decoded
// upright and fitted in the box, with a clear error and no pixels for what cannot be shown.
#include "imaging/launch_picture.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include "support/image_fixtures.h"
#include "support/test_env.h"

namespace yarvo::imaging {
namespace {

namespace fs = std::filesystem;
using vips::VImage;
using Names = std::vector<std::string>;

// ---------------------------------------------------------------------------------------------
// The first image name.

TEST(FirstImageName, FollowsTheRootCollationOfAsciiNames) {
  // Each list is in the order the page's collator sorts it; whichever part of it is offered, in
  // whatever order, the first of that part comes first.
  const std::vector<Names> orders = {
      {"1.jpg", "9.jpg", "a.jpg", "A.jpg", "b.jpg", "B.jpg", "z.jpg", "Z.jpg"},
      {"IMG 2.jpg", "IMG_2.jpg", "IMG-2.jpg", "img2.jpg", "IMG2.jpg"},
      {".jpg", "a.jpg", "a.jpg.jpg", "ab.jpg"},
      {"img1.jpg", "img10.jpg", "img2.jpg"},
      {"x-1.png", "x.png", "x(1).png", "x1.png"},
      {"aB.jpg", "Ab.jpg", "AB.jpg"},
      {"photo.jpg", "photo.JPG", "Photo.jpg", "photo1.jpg"},
      {"~a.jpg", "$a.jpg", "0a.jpg"},
  };
  // Each list is tried from each of its names on, so every name gets its turn as the expected
  // first. The lists pin down three things: letters rank before case, so "A.jpg" comes before
  // "b.jpg"; case only settles a tie, small letter first; and digits are compared one by one, so
  // "img10" comes before "img2".
  for (const auto& order : orders) {
    for (std::size_t from = 0; from < order.size(); ++from) {
      Names offered(order.begin() + static_cast<std::ptrdiff_t>(from), order.end());
      // Reversed, the expected name is last; turned by half of the length below, it usually lies
      // somewhere inside. An answer that relied on the order offered would fail one of the two.
      std::reverse(offered.begin(), offered.end());
      EXPECT_EQ(first_image_name(offered, "en-US"), order[from]) << "from " << order[from];
      std::rotate(offered.begin(), offered.begin() + static_cast<std::ptrdiff_t>(offered.size() / 2), offered.end());
      EXPECT_EQ(first_image_name(offered, "en-US"), order[from]) << "from " << order[from];
    }
  }
}

TEST(FirstImageName, OnlyNamesThePageListsAsImagesCount) {
  struct Case {
    Names names;
    std::optional<std::string> first;
  };
  // The name to be passed over sorts before the expected one, or the odd name that does count
  // does, so a wrong filter changes the answer.
  const Case cases[] = {
      {{"0.txt", "b.jpg"}, "b.jpg"},
      {{"JPG", "k.jpg"}, "JPG"},           // a name without "." is its own extension
      {{"k.jpg", "jpg"}, "jpg"},
      {{".jpg", "0.png"}, ".jpg"},         // nothing before the "."
      {{"a.txt", "b.png"}, "b.png"},
      {{"a.jpg.txt", "b.webp"}, "b.webp"}, // the text after the last "."
      {{"a.", "b.gif"}, "b.gif"},          // an empty extension
      {{"a", "b.tiff"}, "b.tiff"},
      {{"a.cr2", "b.jpg"}, "a.cr2"},       // listed, although not decoded before the page
      {{"a.SVG", "b.jpg"}, "a.SVG"},
      {{"A.JpEg", "b.jpg"}, "A.JpEg"},
      {{"notes.txt", "readme"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(first_image_name(c.names, "en-US"), c.first) << c.names.front();
}

TEST(FirstImageName, NothingWhenTheOrderIsNotCertain) {
  struct Case {
    Names names;
    const char* language;
    std::optional<std::string> first;
  };
  // One image name that cannot be placed for certain gives up the whole folder, even beside plain
  // names, since it might be the true first. The bytes c3 a9 are "é" in UTF-8. Some languages
  // order even ASCII letters in their own way, and a region does not change that: "da-DK" is
  // refused like "da". An empty language is refused too.
  const Case cases[] = {
      {{"\xc3\xa9t\xc3\xa9.jpg", "b.jpg"}, "en-US", std::nullopt},  // a non-ASCII image name
      {{"b.jpg", "a\xc3\xa9.png"}, "en-US", std::nullopt},
      {{"a\t.jpg", "b.jpg"}, "en-US", std::nullopt},                // a control character
      {{"\xc3\xa9t\xc3\xa9.txt", "b.jpg"}, "en-US", "b.jpg"},       // not an image: left aside
      {{"a.jpg", "B.jpg"}, "da", std::nullopt},
      {{"a.jpg", "B.jpg"}, "lt", std::nullopt},
      {{"a.jpg", "B.jpg"}, "cs", std::nullopt},
      {{"a.jpg", "B.jpg"}, "tr", std::nullopt},
      {{"a.jpg", "B.jpg"}, "et", std::nullopt},
      {{"a.jpg", "B.jpg"}, "da-DK", std::nullopt},
      {{"a.jpg", "B.jpg"}, "", std::nullopt},
      {{"B.jpg", "a.jpg"}, "en-US", "a.jpg"},
      {{"B.jpg", "a.jpg"}, "fr", "a.jpg"},
      {{"B.jpg", "a.jpg"}, "de-DE", "a.jpg"},
  };
  for (const auto& c : cases) EXPECT_EQ(first_image_name(c.names, c.language), c.first) << c.language;
}

TEST(ShownBeforePage, PicturesDecodedHereInFull) {
  // A narrower set than the names that count as images above: "a.cr2" and "a.svg" can be a
  // folder's first image and still not be shown before the page. Case is ignored here too, and
  // "JPG" again stands for its own extension.
  for (const char* name : {"a.jpg", "a.JPEG", "a.png", "a.gif", "a.webp", "a.bmp", "a.avif", "a.heic", "a.heif",
                           "a.tif", "a.tiff", "JPG"})
    EXPECT_TRUE(shown_before_page(name)) << name;
  for (const char* name : {"a.cr2", "a.dng", "a.svg", "a.ico", "a.txt", "a.jpg.txt", "a", ""})
    EXPECT_FALSE(shown_before_page(name)) << name;
}

// ---------------------------------------------------------------------------------------------
// The EXIF orientation.

using Bytes = std::vector<std::uint8_t>;

// One directory entry, 12 bytes when written: 2 for the tag, 2 for the type, 4 for the count and 4
// for the value.
struct IfdEntry {
  std::uint16_t tag;
  std::uint16_t type;
  std::uint32_t count;
  std::uint32_t value;  // a SHORT sits in the value field's first two bytes
};

// An APP1 segment's bytes after its length: "Exif\0\0", a TIFF header of the given byte order
// and one IFD with `entries` (its offset `ifd_offset` from the header's start, 8 normally).
Bytes exif_segment(bool little, const std::vector<IfdEntry>& entries, std::uint32_t ifd_offset = 8) {
  // These six bytes come before the TIFF header, so an offset counted from the header lies 6
  // further on in the segment.
  Bytes out = {'E', 'x', 'i', 'f', 0, 0};
  // Little-endian puts the low byte first: 0x0112 becomes 12 01, and 01 12 otherwise.
  const auto put16 = [&](std::uint32_t v) {
    if (little) out.insert(out.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
    else out.insert(out.end(), {std::uint8_t(v >> 8), std::uint8_t(v)});
  };
  // Built from two halves, so the order of the halves has to follow the byte order as well.
  const auto put32 = [&](std::uint32_t v) {
    if (little) { put16(v & 0xffff); put16(v >> 16); }
    else { put16(v >> 16); put16(v & 0xffff); }
  };
  const std::uint8_t order = little ? 'I' : 'M';
  out.insert(out.end(), {order, order});
  // The TIFF header's fixed number, written in the chosen byte order like all that follows.
  put16(42);
  // Written as given, while the entries always follow the header directly. A value other than 8
  // therefore points away from them, which is what the cases with a bad offset need.
  put32(ifd_offset);
  put16(static_cast<std::uint32_t>(entries.size()));
  for (const auto& e : entries) {
    put16(e.tag);
    put16(e.type);
    put32(e.count);
    // A SHORT fills the front of the four byte field: big-endian 6 is 00 06 00 00, while a LONG 6
    // is 00 00 00 06. Writing both alike would put a big-endian orientation in the wrong two
    // bytes.
    if (e.type == 3) { put16(e.value); put16(0); }
    else put32(e.value);
  }
  // No further directory follows. With one entry the segment is 6 + 8 + 2 + 12 + 4 = 32 bytes
  // long.
  put32(0);
  return out;
}

constexpr std::uint16_t kOrientation = 0x0112;
constexpr std::uint16_t kShort = 3;

// Reads `bytes` from the very end of a readable page followed by an unreadable one: a read past
// the segment's end stops the test at once.
int orientation_at_page_end(const Bytes& bytes) {
  // The guard works in whole pages, so the page size is asked for and not assumed. The bytes must
  // fit in one page.
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  void* map = ::mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (map == MAP_FAILED) throw std::runtime_error("mmap failed");
  auto* base = static_cast<std::uint8_t*>(map);
  ::mprotect(base + page, page, PROT_NONE);
  // The last byte lies directly before the unreadable page. For an empty segment the pointer is
  // already at that page, so not even one byte may be looked at.
  std::uint8_t* at = base + page - bytes.size();
  // An empty vector may give a null pointer, which memcpy must not receive even for a length of 0.
  if (!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
  const int orientation = exif_orientation(at, bytes.size());
  ::munmap(map, 2 * page);
  return orientation;
}

TEST(ExifOrientation, EachValueInEitherByteOrder) {
  for (const bool little : {true, false}) {
    for (int value = 1; value <= 8; ++value) {
      // The entry stands alone here, so it is found at the first place looked at; the second
      // segment makes the reader step over two others.
      const Bytes alone = exif_segment(little, {{kOrientation, kShort, 1, std::uint32_t(value)}});
      EXPECT_EQ(orientation_at_page_end(alone), value) << (little ? "II " : "MM ") << value;
      // After other tags of the IFD.
      const Bytes later = exif_segment(little, {{0x010f, 2, 4, 0x1234}, {0x0110, 2, 4, 0x5678},
                                                {kOrientation, kShort, 1, std::uint32_t(value)}});
      EXPECT_EQ(orientation_at_page_end(later), value) << (little ? "II " : "MM ") << value;
    }
  }
}

TEST(ExifOrientation, OneWhenNoneCanBeRead) {
  // The broken segments start from one that holds a valid 6, so a reader that overlooks the fault
  // returns 6 and not the expected 1.
  Bytes not_exif = exif_segment(true, {{kOrientation, kShort, 1, 6}});
  not_exif[0] = 'X';
  Bytes no_byte_order = exif_segment(true, {{kOrientation, kShort, 1, 6}});
  // Bytes 6 and 7 name the byte order, "II" or "MM". One letter of each is neither, so no number
  // after them can be read.
  no_byte_order[6] = 'I';
  no_byte_order[7] = 'M';
  Bytes too_many_entries = exif_segment(true, {{0x010f, 2, 4, 0x1234}});
  too_many_entries.resize(too_many_entries.size() - 4);  // no next-IFD offset
  // Byte 14 is the low byte of the entry count, after 6 bytes of "Exif" and 8 of header. With the
  // last four bytes gone the segment ends right after its one entry, at 28 bytes, and a reader
  // that trusts the count would run out of it.
  too_many_entries[14] = 3;                               // three entries named, one there
  struct Case {
    const char* what;
    Bytes segment;
  };
  // The offsets test the bounds from several sides. 26 is 6 + 26 = 32, exactly the segment's
  // length, so the entry count itself is already outside. 0xfffffffe would wrap round to a small
  // number if something were added to it in 32 bits, and would then look as if it were inside.
  const Case cases[] = {
      {"empty", {}},
      {"header only", {'E', 'x', 'i', 'f', 0, 0}},
      {"not Exif", not_exif},
      {"no byte order", no_byte_order},
      {"no orientation tag", exif_segment(true, {{0x010f, 2, 4, 0x1234}})},
      {"no entries", exif_segment(false, {})},
      {"value 0", exif_segment(true, {{kOrientation, kShort, 1, 0}})},
      {"value 9", exif_segment(false, {{kOrientation, kShort, 1, 9}})},
      {"LONG instead of SHORT", exif_segment(true, {{kOrientation, 4, 1, 6}})},
      {"ASCII instead of SHORT", exif_segment(false, {{kOrientation, 2, 1, 6}})},
      {"IFD past the end", exif_segment(true, {{kOrientation, kShort, 1, 6}}, 4000)},
      {"IFD at the very end", exif_segment(false, {{kOrientation, kShort, 1, 6}}, 26)},
      {"IFD offset near 2^32", exif_segment(true, {{kOrientation, kShort, 1, 6}}, 0xfffffffe)},
      {"more entries than bytes", too_many_entries},
  };
  for (const auto& c : cases) EXPECT_EQ(orientation_at_page_end(c.segment), 1) << c.what;
}

TEST(ExifOrientation, ACutSegmentIsNeverReadPastItsEnd) {
  for (const bool little : {true, false}) {
    const Bytes whole = exif_segment(little, {{0x010f, 2, 4, 0x1234}, {kOrientation, kShort, 1, 6}});
    // "Exif\0\0", the TIFF header, the entry count and the first entry come before the orientation's.
    const std::size_t orientation_end = 6 + 8 + 2 + 12 + 12;
    // The orientation's entry ends at byte 40 of 44. Each shorter cut gives 1; from 40 on the
    // answer is 6, although the offset of the next directory is still cut off. Length 0 is part of
    // the loop.
    for (std::size_t size = 0; size <= whole.size(); ++size) {
      const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
      EXPECT_EQ(orientation_at_page_end(cut), size >= orientation_end ? 6 : 1) << size;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The picture.

constexpr std::uint32_t kRed = 0xff0000, kGreen = 0x00ff00, kBlue = 0x0000ff;

// The 400 × 300 picture as it is seen: blue, with a red block top-left and a green one top-right.
VImage upright_picture() {
  // Drawing changes an image in place, so it needs pixels of its own in memory first.
  VImage image = test::solid(400, 300, {0, 0, 255}).copy_memory();
  image.draw_rect({255, 0, 0}, 0, 0, 100, 76, VImage::option()->set("fill", true));
  // The two blocks differ and both lie at the top, so no flip or turn leaves the picture as it
  // was: a mirror swaps the colours, and turning it upside down brings blue to the top.
  image.draw_rect({0, 255, 0}, 300, 0, 100, 76, VImage::option()->set("fill", true));
  return image.copy();
}

// The pixels as stored for an EXIF orientation, so that turned by it they are `upright` again.
VImage stored_for(const VImage& upright, int orientation) {
  // Each case undoes the turn that the tag asks for. Orientation 6 is shown by a quarter turn
  // clockwise, so its pixels are stored turned the other way. For 5 to 8 width and height change
  // places, and the 400 × 300 picture is stored as 300 × 400.
  switch (orientation) {
    case 2: return upright.flip(VIPS_DIRECTION_HORIZONTAL);
    case 3: return upright.rot(VIPS_ANGLE_D180);
    case 4: return upright.flip(VIPS_DIRECTION_VERTICAL);
    case 5: return upright.rot(VIPS_ANGLE_D90).flip(VIPS_DIRECTION_HORIZONTAL);
    case 6: return upright.rot(VIPS_ANGLE_D270);
    case 7: return upright.rot(VIPS_ANGLE_D270).flip(VIPS_DIRECTION_HORIZONTAL);
    case 8: return upright.rot(VIPS_ANGLE_D90);
    default: return upright;
  }
}

// Writes `upright` as a JPEG stored in `orientation` with that tag, checking with the image
// library that the file holds the tag and turns upright to the same picture.
void write_turned_jpeg(const fs::path& path, const VImage& upright, int orientation) {
  // For orientation 1 stored_for hands back the same image, so the tag is set on a copy and
  // `upright` stays without one.
  VImage stored = stored_for(upright, orientation).copy();
  stored.set("orientation", orientation);
  stored.jpegsave(path.c_str(), VImage::option()->set("Q", 95));
  const VImage back = test::read_image(path);
  // These checks separate a bad test file from a bad decoder. An ASSERT that fails leaves only
  // this helper, and the calling test goes on.
  ASSERT_EQ(back.get_int("orientation"), orientation) << path;
  const VImage turned = back.autorot();
  ASSERT_EQ(turned.width(), upright.width()) << path;
  ASSERT_EQ(turned.height(), upright.height()) << path;
  // The size alone cannot tell a picture from its mirror image, so red is looked for at the top
  // left and green at the top right.
  ASSERT_GT(test::pixel(turned, 10, 10)[0], 200) << path;
  ASSERT_GT(test::pixel(turned, upright.width() - 10, 10)[1], 200) << path;
}

std::uint32_t at(const LaunchPicture& picture, std::uint32_t x, std::uint32_t y) {
  // Rows follow each other without padding. The picture must have pixels and the point must lie
  // inside it, since nothing is checked here. The product is made in size_t so that it cannot
  // overflow 32 bits.
  return picture.pixels[std::size_t(y) * picture.width + x];
}

// Whether `pixel` is close to `colour` in each of its channels.
::testing::AssertionResult near_colour(std::uint32_t pixel, std::uint32_t colour, int tolerance = 40) {
  // Red, green and blue are compared one at a time, because JPEG does not keep colours exactly.
  // 0xf01005 passes for red: it is off by 15, 16 and 5, within 40.
  for (int shift : {16, 8, 0}) {
    const int a = int(pixel >> shift) & 0xff, b = int(colour >> shift) & 0xff;
    if (std::abs(a - b) > tolerance)
      return ::testing::AssertionFailure() << std::hex << "pixel 0x" << pixel << " is not near 0x" << colour;
  }
  // Pixels are 0x00RRGGBB. Something in the top byte means a wrong layout even if the three
  // colours match.
  if (pixel >> 24) return ::testing::AssertionFailure() << std::hex << "pixel 0x" << pixel << " has a top byte";
  return ::testing::AssertionSuccess();
}

// The red block top-left, the green one top-right, blue below them, in a picture of any size.
void expect_upright_corners(const LaunchPicture& picture, const std::string& what) {
  // Comes first because every line below reads the pixels.
  ASSERT_TRUE(picture.pixels) << what;
  const std::uint32_t w = picture.width, h = picture.height;
  // An eighth in from the edges is well inside the blocks, which cover a quarter of the width and
  // of the height. At 200 × 150 the point is (25, 18) in a block of 50 × 38, away from the blurred
  // edge.
  EXPECT_TRUE(near_colour(at(picture, w / 8, h / 8), kRed)) << what << " top-left";
  EXPECT_TRUE(near_colour(at(picture, w - 1 - w / 8, h / 8), kGreen)) << what << " top-right";
  EXPECT_TRUE(near_colour(at(picture, w / 8, h - 1 - h / 8), kBlue)) << what << " bottom-left";
  EXPECT_TRUE(near_colour(at(picture, w - 1 - w / 8, h - 1 - h / 8), kBlue)) << what << " bottom-right";
  EXPECT_TRUE(near_colour(at(picture, w / 2, h / 2), kBlue)) << what << " centre";
}

class LaunchPictureTest : public testing::Test {
 protected:
  test::TempDir dir_;
};

TEST_F(LaunchPictureTest, AJpegIsLaidUprightByItsOrientationAndFitted) {
  const VImage upright = upright_picture();
  struct Box {
    std::uint32_t width, height, fit_width, fit_height;
  };
  // 400 × 300 in 200 × 200 is halved to 200 × 150. In 1000 × 1000 it is not enlarged. In 399 × 100
  // the height decides: 400 * 100 / 300 = 133.3 gives 133 × 100.
  const Box boxes[] = {{200, 200, 200, 150}, {1000, 1000, 400, 300}, {399, 100, 133, 100}};
  for (int orientation = 1; orientation <= 8; ++orientation) {
    const fs::path path = dir_ / ("turned" + std::to_string(orientation) + ".jpg");
    write_turned_jpeg(path, upright, orientation);
    for (const auto& box : boxes) {
      const std::string what = "orientation " + std::to_string(orientation) + " in " + std::to_string(box.width) +
                               "x" + std::to_string(box.height);
      const LaunchPicture picture = launch_picture(path.string(), box.width, box.height, "en-US");
      // The error text is read only when there is one, as the message is built only on a failure.
      ASSERT_FALSE(picture.error) << what << ": " << *picture.error;
      EXPECT_EQ(picture.path, path.string());
      // The natural size is that of the upright picture, even for orientations 5 to 8, whose files
      // hold 300 × 400 pixels.
      EXPECT_EQ(picture.natural_width, 400u) << what;
      EXPECT_EQ(picture.natural_height, 300u) << what;
      EXPECT_EQ(picture.width, box.fit_width) << what;
      EXPECT_EQ(picture.height, box.fit_height) << what;
      expect_upright_corners(picture, what);
    }
  }
}

TEST_F(LaunchPictureTest, ALargeJpegIsScaledWhileDecodedToExactlyTheFittedSize) {
  struct Case {
    int orientation;
    std::uint32_t box_width, box_height, fit_width, fit_height;
  };
  // For orientations 6 and 8 the upright picture is 2000 × 3000, so 300 × 300 gives 200 × 300.
  // 1001 × 999 gives 2000 * 1001 / 3000 = 667.3, so 667. That is no simple fraction of the stored
  // size, so a scale picked in coarse steps while decoding would not be enough. The last box takes
  // the picture at full size.
  const Case cases[] = {{1, 300, 300, 300, 200}, {6, 300, 300, 200, 300}, {1, 1001, 999, 1001, 667},
                        {8, 250, 1000, 250, 375}, {1, 3000, 2000, 3000, 2000}};
  const fs::path path = dir_ / "large.jpg";
  for (const auto& c : cases) {
    const std::string what = "orientation " + std::to_string(c.orientation) + " in " + std::to_string(c.box_width) +
                             "x" + std::to_string(c.box_height);
    // One even colour, so a row or column that was skipped or left unfilled stands out wherever it
    // is.
    VImage stored = test::solid(3000, 2000, {10, 200, 30}).copy();
    stored.set("orientation", c.orientation);
    stored.jpegsave(path.c_str(), VImage::option()->set("Q", 90));
    const LaunchPicture picture = launch_picture(path.string(), c.box_width, c.box_height, "en-US");
    ASSERT_FALSE(picture.error) << what << ": " << *picture.error;
    EXPECT_EQ(picture.width, c.fit_width) << what;
    EXPECT_EQ(picture.height, c.fit_height) << what;
    ASSERT_TRUE(picture.pixels);
    // Every pixel made, none left as it was allocated.
    std::size_t off = 0;
    // Wrong pixels are counted and not reported one by one, or a failure could print millions of
    // lines. 0x0ac81e is the colour 10, 200, 30 written above; the tolerance is small because an
    // even area survives JPEG nearly unchanged.
    for (std::size_t i = 0; i < std::size_t(picture.width) * picture.height; ++i)
      if (!near_colour(picture.pixels[i], 0x0ac81e, 12)) ++off;
    EXPECT_EQ(off, 0u) << what;
  }
}

TEST_F(LaunchPictureTest, GreyProgressiveAndTinyJpegs) {
  const fs::path progressive = dir_ / "progressive.jpg";
  VImage stored = stored_for(upright_picture(), 6).copy();
  stored.set("orientation", 6);
  // Interlace makes the JPEG progressive: the whole picture comes in several passes, not from top
  // to bottom. The orientation has to hold for that path too.
  stored.jpegsave(progressive.c_str(), VImage::option()->set("Q", 95)->set("interlace", true));
  const LaunchPicture turned = launch_picture(progressive.string(), 200, 200, "en-US");
  ASSERT_FALSE(turned.error) << *turned.error;
  EXPECT_EQ(turned.width, 200u);
  EXPECT_EQ(turned.height, 150u);
  expect_upright_corners(turned, "progressive");

  struct Case {
    const char* name;
    VImage image;
    std::uint32_t width, height;
    std::uint32_t colour;
  };
  // The grey file has one channel, which must be spread over all three: 128 gives 0x808080. In the
  // narrow ones a side would vanish when scaled, 1 * 200 / 3000 = 0.07, and is kept at 1 pixel.
  // The 1 × 1 picture is not enlarged.
  const Case cases[] = {
      {"grey.jpg", test::solid(400, 300, {128}), 200, 150, 0x808080},
      {"dot.jpg", test::solid(1, 1, {255, 0, 0}), 1, 1, kRed},
      {"sliver.jpg", test::solid(3000, 1, {0, 0, 255}), 200, 1, kBlue},
      {"column.jpg", test::solid(2, 3000, {0, 255, 0}), 1, 200, kGreen},
  };
  for (const auto& c : cases) {
    c.image.jpegsave((dir_ / c.name).c_str(), VImage::option()->set("Q", 95));
    const LaunchPicture picture = launch_picture((dir_ / c.name).string(), 200, 200, "en-US");
    ASSERT_FALSE(picture.error) << c.name << ": " << *picture.error;
    EXPECT_EQ(picture.width, c.width) << c.name;
    EXPECT_EQ(picture.height, c.height) << c.name;
    ASSERT_TRUE(picture.pixels) << c.name;
    // Every pixel is checked, edges included, because in pictures one pixel wide or high the edge
    // is all there is.
    for (std::size_t i = 0; i < std::size_t(picture.width) * picture.height; ++i)
      ASSERT_TRUE(near_colour(picture.pixels[i], c.colour)) << c.name << " pixel " << i;
  }
}

TEST_F(LaunchPictureTest, OtherFormatsGoThroughTheImageLibrary) {
  const VImage upright = upright_picture();
  upright.pngsave((dir_ / "picture.png").c_str());
  // Lossless, so the block colours reach the file unchanged.
  upright.webpsave((dir_ / "picture.webp").c_str(), VImage::option()->set("lossless", true));
  for (const char* name : {"picture.png", "picture.webp"}) {
    const LaunchPicture picture = launch_picture((dir_ / name).string(), 200, 200, "en-US");
    ASSERT_FALSE(picture.error) << name << ": " << *picture.error;
    EXPECT_EQ(picture.natural_width, 400u) << name;
    EXPECT_EQ(picture.natural_height, 300u) << name;
    EXPECT_EQ(picture.width, 200u) << name;
    EXPECT_EQ(picture.height, 150u) << name;
    expect_upright_corners(picture, name);
  }
}

TEST_F(LaunchPictureTest, ACmykJpegStillGivesAnRgbPicture) {
  const fs::path path = dir_ / "cmyk.jpg";
  upright_picture().colourspace(VIPS_INTERPRETATION_CMYK).jpegsave(path.c_str(), VImage::option()->set("Q", 95));
  // Makes sure that the file really holds four channels; had it been saved as RGB, the test would
  // prove nothing.
  ASSERT_EQ(test::read_image(path).bands(), 4);
  const LaunchPicture picture = launch_picture(path.string(), 200, 200, "en-US");
  ASSERT_FALSE(picture.error) << *picture.error;
  EXPECT_EQ(picture.width, 200u);
  EXPECT_EQ(picture.height, 150u);
  ASSERT_TRUE(picture.pixels);
  // Each block in the colour the image library gives the file's own pixels.
  const VImage shown = test::read_image(path).colourspace(VIPS_INTERPRETATION_sRGB);
  // Pure red, green and blue do not survive the way through CMYK, so kRed and the others cannot be
  // expected. The reference is the library's own conversion of this file, packed as 0xRRGGBB like
  // the picture's pixels.
  const auto library = [&](int x, int y) {
    const auto p = test::pixel(shown, x, y);
    return (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | std::uint32_t(p[2]);
  };
  // The picture is half as large, so each point is compared with the one at about twice its
  // coordinates. Both lie inside the same even block, so an exact match of position is not needed.
  EXPECT_TRUE(near_colour(at(picture, 25, 18), library(50, 38), 16));
  EXPECT_TRUE(near_colour(at(picture, 175, 18), library(350, 38), 16));
  EXPECT_TRUE(near_colour(at(picture, 100, 110), library(200, 220), 16));
  // Guards the three checks above: if the reference colours were alike, a picture of a single
  // colour would pass them.
  EXPECT_FALSE(near_colour(library(50, 38), library(200, 220), 16));
}

TEST_F(LaunchPictureTest, AFolderShowsItsFirstPhoto) {
  // Red marks the photo that must win. "b.jpg" and "B.jpg" differ only in case, where the small
  // letter comes first, so this needs a file system that keeps them apart.
  test::solid(40, 30, {255, 0, 0}).jpegsave((dir_ / "b.jpg").c_str());
  test::solid(40, 30, {0, 0, 255}).jpegsave((dir_ / "B.jpg").c_str());
  test::solid(40, 30, {0, 255, 0}).pngsave((dir_ / "c.png").c_str());
  test::write_text(dir_ / "a.txt", "notes");
  // "0" and "a.txt" sort before the photos but do not count as images.
  test::write_text(dir_ / "0", "no extension");
  fs::create_directory(dir_ / "a folder");
  // The folder is given with and without a slash at its end, and the photo's path must come out
  // the same, without a doubled slash.
  for (const std::string& folder : {dir_.path().string(), dir_.path().string() + "/"}) {
    const LaunchPicture picture = launch_picture(folder, 100, 100, "en-US");
    ASSERT_FALSE(picture.error) << folder << ": " << *picture.error;
    EXPECT_EQ(picture.path, (dir_ / "b.jpg").string());
    EXPECT_EQ(picture.width, 40u);
    EXPECT_EQ(picture.height, 30u);
    ASSERT_TRUE(picture.pixels);
    EXPECT_TRUE(near_colour(at(picture, 20, 15), kRed)) << folder;
  }
}

TEST_F(LaunchPictureTest, WhatCannotBeShownGivesAnErrorAndNoPixels) {
  upright_picture().jpegsave((dir_ / "whole.jpg").c_str(), VImage::option()->set("Q", 95));
  const std::string whole = test::file_bytes(dir_ / "whole.jpg");
  // Sorts before the damaged files in this folder, so that the folder itself can be shown in the
  // check at the end.
  test::write_text(dir_ / "a.jpg", whole);
  // Half of the file still has its header and some pixels. It must give an error, not a picture
  // that is partly filled.
  test::write_text(dir_ / "cut.jpg", whole.substr(0, whole.size() / 2));
  test::write_text(dir_ / "empty.jpg", "");
  test::write_text(dir_ / "garbage.jpg", "not a picture at all, only some words in a file");
  test::write_text(dir_ / "garbage.png", "not a picture either");
  // This and notes.txt hold a complete JPEG, so it is the name that refuses them, not the content.
  test::write_text(dir_ / "raw.cr2", whole);
  test::write_text(dir_ / "notes.txt", whole);
  fs::create_directories(dir_ / "accented");
  test::write_text(dir_ / "accented/a.jpg", whole);
  // Lies beside a good a.jpg and still costs the folder its picture, because its place in the
  // order is not certain.
  test::write_text(dir_ / "accented/\xc3\xa9t\xc3\xa9.jpg", whole);
  fs::create_directories(dir_ / "no images");
  test::write_text(dir_ / "no images/notes.txt", "words");
  fs::create_directories(dir_ / "empty folder");
  // A folder with a photo's name must be treated as a folder, and this one is empty.
  fs::create_directories(dir_ / "folder.jpg");
  for (const char* name : {"missing.jpg", "cut.jpg", "empty.jpg", "garbage.jpg", "garbage.png", "raw.cr2",
                           "notes.txt", "accented", "no images", "empty folder", "folder.jpg"}) {
    const LaunchPicture picture = launch_picture((dir_ / name).string(), 200, 200, "en-US");
    ASSERT_TRUE(picture.error) << name;
    EXPECT_FALSE(picture.error->empty()) << name;
    // No pixels may come with an error, so a caller can go by either of the two.
    EXPECT_FALSE(picture.pixels) << name;
  }
  // An empty path is an ordinary failure with an error text to show, not an exception.
  const LaunchPicture nothing = launch_picture("", 200, 200, "en-US");
  EXPECT_TRUE(nothing.error);
  EXPECT_FALSE(nothing.pixels);
  // The same folder has its photo in a language whose order is known, none in one whose is not.
  EXPECT_FALSE(launch_picture(dir_.path().string(), 200, 200, "en-US").error);
  // Nothing but the language differs from the call above, so the error comes from the order of
  // names and not from the files.
  EXPECT_TRUE(launch_picture(dir_.path().string(), 200, 200, "da").error);
}

}  // namespace
}  // namespace yarvo::imaging
