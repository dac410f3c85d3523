// The core's renditions: the JPEG of a HEIC picture and the JPEG or PNG of a TIFF; the cache file
// named by the path hash, its stamp of the source's size and time, reuse while the stamp
// matches, and pixels close to (or, for PNG, equal to) the source.
#include "imaging/heic_rendition.h"

#include <gtest/gtest.h>
#include <libheif/heif.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <glib.h>

#include "base/file_system.h"
#include "imaging/hevc_decoder.h"
#include "imaging/pixel_limit.h"
#include "imaging/thumbnails.h"
#include "support/image_fixtures.h"
#include "support/spawn.h"
#include "support/test_env.h"

namespace yarvo::imaging {
namespace {

namespace fs = std::filesystem;
using vips::VImage;

// Each character becomes one byte with no terminator added, so the result compares directly with
// what add_stamp returns.
Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

using test::smooth;

// The expected stamp comes straight from stat, not from source_stamp, so the tests compare the
// core's stamp with a separate reading of the file. The structure starts zeroed and the result of
// stat is not checked: a path that does not exist gives size 0 and a zero time instead of leftover
// stack values.
SourceStamp stamp_of(const std::string& path) {
  struct stat st{};
  ::stat(path.c_str(), &st);
  return {static_cast<std::uint64_t>(st.st_size), modified_ms(st)};
}

TEST(RenditionStamp, WrittenAndReadBackLikeThePageDoes) {
  // stamp_at is the offset where the comment segment's marker must appear in the stamped file.
  struct Case { const char* name; Bytes jpeg; std::size_t stamp_at; };
  // The offsets follow from the segment lengths, which count their own two bytes. The JFIF sample
  // has 2 bytes of start marker, then a 2-byte APP0 marker with length 4, so the next segment
  // begins at 2 + 2 + 4 = 8. The bare sample has no APP0, so its stamp goes right behind the start
  // marker, at 2.
  const Bytes jfif = {0xff, 0xd8, 0xff, 0xe0, 0x00, 0x04, 0xaa, 0xbb, 0xff, 0xda, 0x00, 0x02, 0xff, 0xd9};
  const Bytes bare = {0xff, 0xd8, 0xff, 0xdb, 0x00, 0x03, 0x01, 0xff, 0xda, 0x00, 0x02, 0xff, 0xd9};
  const Case cases[] = {{"after JFIF", jfif, 8}, {"after SOI", bare, 2}};
  // The time has a fraction, so the digits after the decimal point must survive the way to text
  // and back as well.
  const SourceStamp stamp{123456, 1700000000123.4567};
  for (const auto& c : cases) {
    const Bytes out = add_stamp(c.jpeg, stamp);
    // The stamp costs 4 bytes beyond its text: two for the marker ff fe and two for the segment
    // length. Nothing else may be added or dropped.
    ASSERT_EQ(out.size(), c.jpeg.size() + 4 + stamp_text(stamp).size()) << c.name;
    EXPECT_EQ(out[c.stamp_at], 0xff) << c.name;
    EXPECT_EQ(out[c.stamp_at + 1], 0xfe) << c.name;
    EXPECT_EQ(read_stamp(out), stamp) << c.name;
    EXPECT_EQ(read_stamp(c.jpeg), std::nullopt) << c.name;
  }
  // The exact text matters because the page reads and writes it too: a whole number of
  // milliseconds has no decimal point and no exponent, and a fraction has no padding zeros.
  EXPECT_EQ(stamp_text({5, 1700000000000}), "yarvo-source 5 1700000000000");
  EXPECT_EQ(stamp_text({5, 0.25}), "yarvo-source 5 0.25");
  EXPECT_EQ(add_stamp(bytes_of("GIF89a"), stamp), bytes_of("GIF89a")) << "not a JPEG: unchanged";
}

// The segments are built by hand here, so that read_stamp is tested against bytes add_stamp did
// not make. The text is 32 bytes long, which gives a segment length of 34. The high length byte
// can stay 0 as long as text plus 2 fits in one byte.
TEST(RenditionStamp, StampsWrittenByThePageAreRead) {
  const std::string text = "yarvo-source 42 1712345678901.25";
  Bytes jpeg = {0xff, 0xd8, 0xff, 0xfe, 0x00, static_cast<std::uint8_t>(text.size() + 2)};
  jpeg.insert(jpeg.end(), text.begin(), text.end());
  jpeg.insert(jpeg.end(), {0xff, 0xd9});
  EXPECT_EQ(read_stamp(jpeg), (SourceStamp{42, 1712345678901.25}));

  // One fault each: the time is absent, the size is no number, a third field follows, the keyword
  // is another. All sit in a well-formed comment segment, so it is the text alone that makes
  // read_stamp return nothing.
  const std::string broken[] = {"yarvo-source 42", "yarvo-source x 1", "yarvo-source 1 2 3", "other 1 2"};
  for (const auto& t : broken) {
    Bytes j = {0xff, 0xd8, 0xff, 0xfe, 0x00, static_cast<std::uint8_t>(t.size() + 2)};
    j.insert(j.end(), t.begin(), t.end());
    EXPECT_EQ(read_stamp(j), std::nullopt) << t;
  }
  // A segment length running past the end.
  EXPECT_EQ(read_stamp(Bytes{0xff, 0xd8, 0xff, 0xfe, 0x40, 0x00, 'y'}), std::nullopt);
}

// Every test gets its own home and its own freshly encoded HEIC, so no cache file carries over
// from one test to the next. cache() only names the folder. Nothing in the fixture creates it,
// which leaves that to the code under test.
class HeicRendition : public ::testing::Test {
 protected:
  void SetUp() override {
    source = (dir.path() / "IMG_0001.HEIC").string();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
    // source that was not written.
    ASSERT_TRUE(test::write_heic(source, smooth(640, 480)));
  }
  std::string cache() const { return (home.cache() / "com.yarvo.viewer/heic-cache").string(); }
  test::TempHome home;
  test::TempDir dir;
  std::string source;
};

TEST_F(HeicRendition, MakesAStampedJpegOfTheSourceInTheCacheFile) {
  const Rendition made = heic_rendition(source, cache());
  ASSERT_EQ(made.error, std::nullopt);
  EXPECT_FALSE(made.reused);
  const std::string file = rendition_path(cache(), source);
  // The name depends on the path of the source alone. A changed source therefore maps to the same
  // file, and only the stamp inside tells whether that file is still current.
  EXPECT_EQ(file, cache() + "/" + path_hash(source) + ".jpg");
  // The bytes handed to the caller and those on disk are the same, stamp included, so a later
  // reuse can return the file as it is.
  EXPECT_EQ(test::file_bytes(file), std::string(made.jpeg.begin(), made.jpeg.end()));
  EXPECT_EQ(read_stamp(made.jpeg), stamp_of(source));
  EXPECT_EQ(test::folder_names(cache()).size(), 1u) << "no temporary file left";

  const VImage picture = test::read_image(file);
  EXPECT_EQ(picture.width(), 640);
  EXPECT_EQ(picture.height(), 480);
  EXPECT_EQ(picture.bands(), 3);
  // Both HEVC and JPEG lose a little, so the pixels are compared by their mean distance on the 0
  // to 255 scale. The float cast keeps negative differences from being clipped before abs.
  const double mean_difference = (picture.cast(VIPS_FORMAT_FLOAT) - smooth(640, 480).cast(VIPS_FORMAT_FLOAT)).abs().avg();
  EXPECT_LT(mean_difference, 3.0);
}

TEST_F(HeicRendition, ReusesTheCacheFileOnlyWhileItsStampMatchesTheSource) {
  const Rendition first = heic_rendition(source, cache());
  ASSERT_EQ(first.error, std::nullopt);
  const Rendition again = heic_rendition(source, cache());
  EXPECT_TRUE(again.reused);
  EXPECT_EQ(again.jpeg, first.jpeg);

  struct Case { const char* name; std::function<void()> change; };
  // The cases run in this order on one source and one cache path, and each needs the valid cache
  // file its predecessor left behind. The first two make the source differ from the stamp. The
  // last two leave the source alone and spoil the cache file: one is a sound JPEG without a stamp,
  // the other has only the JPEG start marker followed by text.
  const Case cases[] = {
      {"source touched", [&] { fs::last_write_time(source, fs::last_write_time(source) + std::chrono::seconds(5)); }},
      {"source replaced", [&] { smooth(320, 200).heifsave(source.c_str()); }},
      {"cache file not stamped", [&] { smooth(8, 8).jpegsave(rendition_path(cache(), source).c_str()); }},
      {"cache file damaged", [&] { replace_file_content(rendition_path(cache(), source), "\xff\xd8 broken"); }},
  };
  for (const auto& c : cases) {
    c.change();
    const Rendition made = heic_rendition(source, cache());
    ASSERT_EQ(made.error, std::nullopt) << c.name;
    EXPECT_FALSE(made.reused) << c.name;
    EXPECT_EQ(read_stamp(made.jpeg), stamp_of(source)) << c.name;
    EXPECT_EQ(test::file_bytes(rendition_path(cache(), source)), std::string(made.jpeg.begin(), made.jpeg.end())) << c.name;
    // A second call must find the file just rewritten. This shows that the refusal to reuse was
    // repaired on disk, and it gives the next case its valid starting point.
    EXPECT_TRUE(heic_rendition(source, cache()).reused) << c.name;
  }
}

TEST_F(HeicRendition, ASourceThatCannotBeDecodedIsAnErrorAndLeavesTheCacheAlone) {
  // The expected prefix tells which stage refused the path: examining it, reading it, or decoding
  // what was read.
  struct Case { const char* name; std::string path; const char* starts; };
  const std::string fake = (dir.path() / "fake.heic").string();
  replace_file_content(fake, "not a heic file at all");
  const std::string empty = (dir.path() / "empty.heic").string();
  replace_file_content(empty, "");
  // In the last case the explicit length 2 keeps the NUL inside the string. A call that takes a C
  // string would stop at that NUL and find the real source, so the path must be refused and not
  // silently shortened.
  const Case cases[] = {
      {"not HEIC", fake, "Cannot decode "},
      {"empty", empty, "Cannot decode "},
      {"missing", (dir.path() / "missing.heic").string(), "Cannot examine "},
      {"folder", dir.path().string(), "Cannot read "},
      {"NUL in path", source + std::string("\0x", 2), "Cannot examine "},
  };
  for (const auto& c : cases) {
    const Rendition r = heic_rendition(c.path, cache());
    ASSERT_TRUE(r.error) << c.name;
    EXPECT_EQ(r.error->rfind(c.starts, 0), 0u) << c.name << ": " << *r.error;
    EXPECT_TRUE(r.jpeg.empty()) << c.name;
  }
  // The cache folder may or may not have been created on the way to the error, and both are
  // accepted. What must not exist is anything in it.
  EXPECT_FALSE(fs::exists(cache()) && !fs::is_empty(cache()));
}

TEST_F(HeicRendition, ACacheThatCannotBeWrittenStillGivesTheRendition) {
  // A regular file in the place of a parent folder makes creating the cache folder fail even for
  // root, whom permission bits would not stop.
  const std::string blocked = (dir.path() / "blocked").string();
  replace_file_content(blocked, "a file where the cache folder should be");
  const Rendition made = heic_rendition(source, blocked + "/heic-cache");
  // The cache only saves work, so failing to write it is not reported as an error, and the caller
  // still gets a complete, stamped JPEG.
  ASSERT_EQ(made.error, std::nullopt);
  EXPECT_EQ(read_stamp(made.jpeg), stamp_of(source));
}

TEST_F(HeicRendition, LaterLeavesTheCacheFileToKeepRendition) {
  // With CacheWrite::Later the caller gets the finished bytes first and stores them itself through
  // keep_rendition. Until that call there is no cache file.
  const Rendition made = heic_rendition(source, cache(), CacheWrite::Later);
  ASSERT_EQ(made.error, std::nullopt);
  EXPECT_FALSE(made.reused);
  EXPECT_EQ(read_stamp(made.jpeg), stamp_of(source));
  const std::string file = rendition_path(cache(), source);
  EXPECT_FALSE(fs::exists(file));

  keep_rendition(cache(), source, made);
  EXPECT_EQ(test::file_bytes(file), std::string(made.jpeg.begin(), made.jpeg.end()));
  // Later only puts off writing. An existing cache file with a matching stamp is still looked up
  // and reused.
  const Rendition again = heic_rendition(source, cache(), CacheWrite::Later);
  EXPECT_TRUE(again.reused);
  EXPECT_EQ(again.jpeg, made.jpeg);

  // Nothing is written for a reused rendition or an error: the file stays as it is.
  const auto written = fs::last_write_time(file);
  keep_rendition(cache(), source, again);
  // This rendition carries an error and no bytes. Storing it would put an empty file under the
  // name of other.heic, which the count of one name at the end would show.
  Rendition failed;
  failed.error = "Cannot decode";
  keep_rendition(cache(), (dir.path() / "other.heic").string(), failed);
  EXPECT_EQ(fs::last_write_time(file), written);
  EXPECT_EQ(test::folder_names(cache()).size(), 1u);
}

// What else is made from the decoded picture gets it once for a new rendition, upright at full
// size, and never for a rendition taken from the cache file or a source that cannot be decoded.
TEST_F(HeicRendition, TheDecodedPictureIsHandedOnOnlyForANewRendition) {
  std::vector<std::pair<int, int>> seen;
  // The callback writes to a local vector that is read right after each call, so it has to have
  // run by the time heic_rendition returns.
  const DecodedPictureUse note = [&](const VImage& picture) { seen.emplace_back(picture.width(), picture.height()); };
  const Rendition made = heic_rendition(source, cache(), CacheWrite::Now, note);
  ASSERT_EQ(made.error, std::nullopt);
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{640, 480}}));
  EXPECT_TRUE(heic_rendition(source, cache(), CacheWrite::Now, note).reused);
  EXPECT_EQ(seen.size(), 1u) << "a reused rendition decodes nothing";
  const std::string fake = (dir.path() / "fake.heic").string();
  replace_file_content(fake, "not a heic file at all");
  EXPECT_TRUE(heic_rendition(fake, cache(), CacheWrite::Now, note).error);
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_EQ(source_stamp(source), stamp_of(source));
  // A source that cannot be examined has no stamp at all, which keeps it apart from an empty file
  // whose size is 0.
  EXPECT_EQ(source_stamp(fake + ".missing"), std::nullopt);
}

TEST_F(HeicRendition, HevcIsDecodedByTheThreadedDecoder) {
  // A rendition is made before libheif is asked, so that the core's own setup has run. libheif
  // lists its decoders by priority, so the first entry is the one it would pick for HEVC.
  ASSERT_EQ(heic_rendition(source, cache()).error, std::nullopt);
  const heif_decoder_descriptor* decoders[8] = {};
  const int count = heif_get_decoder_descriptors(heif_compression_HEVC, decoders, 8);
  ASSERT_GE(count, 1);
  EXPECT_STREQ(heif_decoder_descriptor_get_id_name(decoders[0]), "libde265-threaded");
  EXPECT_GE(hevc_decoder_threads(), 1);
}

// Sizes and layouts the decoder's planes must survive: odd sizes (chroma planes rounded up),
// alpha (a second, monochrome HEVC picture), grey.
TEST_F(HeicRendition, DecodedPicturesKeepTheirSizeAndPixels) {
  struct Case { const char* name; VImage image; int width, height; };
  // With chroma halved in both directions, 641x479 needs chroma planes of 321x240. Rounding down
  // to 320x239 would lose the last column and row.
  const VImage odd = smooth(641, 479);
  const VImage grey = smooth(200, 150).extract_band(0);
  // The alpha band is 255 everywhere, so leaving it out changes no colour, and the source's first
  // three bands can serve as the expected picture.
  const Case cases[] = {
      {"odd size", odd, 641, 479},
      {"alpha", VImage::bandjoin({smooth(320, 240), VImage::black(320, 240) + 255}).cast(VIPS_FORMAT_UCHAR), 320, 240},
      {"grey", test::with_interpretation(grey, VIPS_INTERPRETATION_B_W), 200, 150},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string path = (dir.path() / ("case" + std::to_string(n++) + ".heic")).string();
    c.image.heifsave(path.c_str(), VImage::option()->set("Q", 92));
    const Rendition made = heic_rendition(path, cache());
    ASSERT_EQ(made.error, std::nullopt) << c.name;
    const VImage picture = test::read_image(rendition_path(cache(), path));
    EXPECT_EQ(picture.width(), c.width) << c.name;
    EXPECT_EQ(picture.height(), c.height) << c.name;
    EXPECT_EQ(picture.bands(), 3) << c.name;
    // The rendition has three bands even for a grey source, so a single band is repeated three
    // times to be compared with it.
    const VImage expected = c.image.bands() == 1 ? VImage::bandjoin({c.image, c.image, c.image})
                                                 : c.image.extract_band(0, VImage::option()->set("n", 3));
    const double mean_difference =
        (picture.cast(VIPS_FORMAT_FLOAT) - expected.cast(VIPS_FORMAT_FLOAT)).abs().avg();
    EXPECT_LT(mean_difference, 4.0) << c.name;
  }
}

// A HEIC whose container is sound but whose HEVC data is damaged: the loader's message, never a
// crash, and no cache file.
TEST_F(HeicRendition, DamagedHevcDataIsTheLoadersMessage) {
  const std::string whole = test::file_bytes(source);
  // Everything is cut or damaged relative to the four letters of the mdat box type, which is where
  // the coded picture data begins. The boxes before it stay whole except in the case that cuts
  // them on purpose.
  const std::size_t mdat = whole.find("mdat");
  ASSERT_NE(mdat, std::string::npos);
  const std::size_t payload = mdat + 4, end = whole.size();
  // The scrambling starts 120 bytes into the payload, so a shorter one would be left undamaged and
  // the case would test nothing.
  ASSERT_GT(end - payload, 200u);
  std::string zeroed = whole;
  std::fill(zeroed.begin() + static_cast<long>(payload + 4), zeroed.end(), '\0');
  std::string scrambled = whole;
  // XOR with a value other than zero changes each byte it touches, which overwriting with a
  // constant would not guarantee. Every seventh byte from offset 120 on is hit, and the start of
  // the data stays intact.
  for (std::size_t i = payload + 120; i < end; i += 7) scrambled[i] = static_cast<char>(scrambled[i] ^ 0x5a);
  // must_fail is false where a decoder may hide the damage and still deliver a picture. For those
  // cases both outcomes are accepted, each with its own checks below.
  struct Case { const char* name; std::string content; bool must_fail; };
  const Case cases[] = {
      {"cut inside the picture data", whole.substr(0, payload + (end - payload) / 2), true},
      {"cut inside the boxes before the picture data", whole.substr(0, mdat / 2), true},
      {"picture data zeroed", zeroed, false},
      {"picture data scrambled", scrambled, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string path = (dir.path() / ("damaged" + std::to_string(n++) + ".heic")).string();
    replace_file_content(path, c.content);
    const Rendition r = heic_rendition(path, cache());
    if (c.must_fail) {
      ASSERT_TRUE(r.error) << c.name;
    }
    if (r.error) {
      EXPECT_EQ(r.error->rfind("Cannot decode " + path + ": ", 0), 0u) << c.name << ": " << *r.error;
      // There has to be something after the prefix: the loader's own reason must not be lost on
      // the way.
      EXPECT_GT(r.error->size(), ("Cannot decode " + path + ": ").size()) << c.name;
      EXPECT_TRUE(r.jpeg.empty()) << c.name;
      EXPECT_FALSE(fs::exists(rendition_path(cache(), path))) << c.name;
    } else {
      // What the decoder could make of it, at the picture's size.
      EXPECT_EQ(test::read_image(rendition_path(cache(), path)).width(), 640) << c.name;
    }
  }
}

// Samples deeper than 8 bits (HDR photos) are brought down to the JPEG's 8.
TEST_F(HeicRendition, TenBitPicturesBecomeEightBitJpegs) {
  // Multiplying by 257 spreads 8 bits over the full 16-bit range: 0 stays 0, 255 becomes 65535 and
  // 128 becomes 32896. At 10 bits that is 514, and back at 8 bits 128 again, so the result can be
  // compared with the plain 8-bit picture.
  const VImage deep = test::with_interpretation((smooth(320, 240) * 257).cast(VIPS_FORMAT_USHORT), VIPS_INTERPRETATION_RGB16);
  const std::string path = (dir.path() / "deep.heic").string();
  ASSERT_TRUE(test::write_heic(path, deep, 92, 10));
  const Rendition made = heic_rendition(path, cache());
  ASSERT_EQ(made.error, std::nullopt);
  const VImage picture = test::read_image(rendition_path(cache(), path));
  EXPECT_EQ(picture.width(), 320);
  EXPECT_EQ(picture.height(), 240);
  EXPECT_EQ(picture.format(), VIPS_FORMAT_UCHAR);
  EXPECT_LT((picture.cast(VIPS_FORMAT_FLOAT) - smooth(320, 240).cast(VIPS_FORMAT_FLOAT)).abs().avg(), 3.0);
}

// The picture's size is judged from the file's header against the pixel limit before a pixel of
// it is decoded.
TEST_F(HeicRendition, APictureBeyondThePixelLimitIsRefusedBeforeDecoding) {
  // The picture has 640 * 480 = 307200 pixels and the limit is set to 307199, so it is over by
  // exactly one.
  set_pixel_limit(640 * 480 - 1);
  const Rendition refused = heic_rendition(source, cache());
  // The limit outlives this call and applies to later renditions too. It is reset before the first
  // ASSERT, because a failing ASSERT leaves the test at once and would keep the low limit for the
  // tests that follow.
  set_pixel_limit(0);
  ASSERT_TRUE(refused.error);
  EXPECT_EQ(*refused.error, "Cannot decode " + source +
                                ": the image is too large: 640x480 pixels is more than the limit of 307199 pixels");
  EXPECT_FALSE(fs::exists(rendition_path(cache(), source)));
  EXPECT_EQ(heic_rendition(source, cache()).error, std::nullopt) << "within the limit again";
}

// Phone cameras write a HEIC as a grid of tiles, each its own HEVC picture, composed into one.
TEST_F(HeicRendition, AGridOfTilesIsComposedIntoOnePicture) {
  // A missing tool fails the test instead of skipping it. The path GLib returns is allocated and
  // must be freed, and g_free accepts null for a program that was not found.
  for (const char* program : {"heif-enc", "vips", "python3"}) {
    gchar* found = g_find_program_in_path(program);
    const bool present = found != nullptr;
    g_free(found);
    ASSERT_TRUE(present) << program << " is needed to write a tiled HEIC (the Makefile's packages bring it)";
  }
  struct Case { const char* name; int width, height, tile; };
  // 1100x700 in tiles of 512 needs 3 columns and 2 rows, of which the last column shows 76 pixels
  // and the last row 188. 512x256 in tiles of 128 fits exactly, 4 by 2. 100x300 is narrower than
  // one tile and needs 3 rows, the last showing 44 pixels.
  const Case cases[] = {
      {"tiles cut at the right and bottom", 1100, 700, 512},
      {"whole tiles", 512, 256, 128},
      {"one column", 100, 300, 128},
  };
  int n = 0;
  for (const auto& c : cases) {
    const VImage picture = smooth(c.width, c.height);
    // The PNG and the HEIC of a case share one number, so n goes up only with the second name.
    const std::string png = (dir.path() / ("grid" + std::to_string(n) + ".png")).string();
    const std::string heic = (dir.path() / ("grid" + std::to_string(n++) + ".heic")).string();
    picture.pngsave(png.c_str());
    test::run_program({"python3", std::string(YARVO_SOURCE_DIR) + "/bench/heic_grid.py", png, heic, "--tile",
                       std::to_string(c.tile), "--quality", "90"});
    const Rendition made = heic_rendition(heic, cache());
    ASSERT_EQ(made.error, std::nullopt) << c.name;
    const VImage back = test::read_image(rendition_path(cache(), heic));
    EXPECT_EQ(back.width(), c.width) << c.name;
    EXPECT_EQ(back.height(), c.height) << c.name;
    const VImage difference = (back.cast(VIPS_FORMAT_FLOAT) - picture.cast(VIPS_FORMAT_FLOAT)).abs();
    EXPECT_LT(difference.avg(), 3.0) << c.name;
    // Every tile is in its place: no block of the picture strays far from the source.
    EXPECT_LT(difference.shrink(16, 16).max(), 12.0) << c.name;
  }
}

// A large picture's JPEG is encoded in strips side by side and joined with restart markers: it
// decodes to exactly the pixels of one encoder's JPEG with the same settings.
TEST(RenditionJpeg, StripsDecodeToTheSamePixelsAsOneEncoder) {
  test::TempHome home;
  test::TempDir dir;
  const std::string cache = (home.cache() / "com.yarvo.viewer/heic-cache").string();
  struct Case { const char* name; int width, height; };
  // With halved chroma a JPEG is coded in blocks of 16x16 pixels. 2001 is 125 * 16 + 1 and 1203 is
  // 75 * 16 + 3, so both edges end in a partly filled block, while 1920 and 1280 are multiples of
  // 16.
  const Case cases[] = {
      {"small: one encoder", 300, 200},
      {"blocks cut at both edges", 2001, 1203},
      {"whole blocks", 1920, 1280},
      {"tall and narrow", 700, 4000},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Noise with a gradient: every block differs from its neighbours.
    const VImage noise = (VImage::gaussnoise(c.width, c.height, VImage::option()->set("mean", 128)->set("sigma", 40)));
    // The picture is computed once into memory, because it is used twice: saved as the TIFF source
    // and encoded directly for comparison. Both have to start from identical pixels for a
    // difference of zero to be possible.
    const VImage picture = test::with_interpretation(
        VImage::bandjoin({noise, smooth(c.width, c.height).extract_band(0), noise.rot180().resize(1)})
            .cast(VIPS_FORMAT_UCHAR)
            .copy_memory(),
        VIPS_INTERPRETATION_sRGB);
    const std::string source = (dir.path() / ("strips" + std::to_string(n++) + ".tif")).string();
    picture.tiffsave(source.c_str());
    const Rendition made = picture_rendition(source, cache);
    ASSERT_EQ(made.error, std::nullopt) << c.name;
    ASSERT_EQ(made.format, RenditionFormat::Jpeg) << c.name;

    // The reference needs the same quality and chroma subsampling as the rendition. With other
    // settings the two would differ however well the strips were joined.
    VipsBlob* blob = picture.jpegsave_buffer(
        VImage::option()->set("Q", kRenditionQuality)->set("strip", true)->set("subsample_mode", VIPS_FOREIGN_SUBSAMPLE_ON));
    std::size_t size = 0;
    const auto* bytes = static_cast<const std::uint8_t*>(vips_blob_get(blob, &size));
    // The string copies the bytes before the blob is released on the next line. After that, the
    // pointer is no longer valid.
    const std::string one_encoder(reinterpret_cast<const char*>(bytes), size);
    vips_area_unref(VIPS_AREA(blob));
    const std::string single_path = (dir.path() / "single.jpg").string();
    replace_file_content(single_path, one_encoder);

    const std::string file = rendition_path(cache, source);
    // A restart marker missing or out of order is only a warning to the JPEG library, which then
    // carries on. Failing on warnings turns a badly joined strip into an error, and copy_memory
    // forces the whole picture to be decoded here.
    const VImage strips = VImage::jpegload(file.c_str(), VImage::option()->set("fail_on", VIPS_FAIL_ON_WARNING)).copy_memory();
    const VImage single = test::read_image(single_path);
    ASSERT_EQ(strips.width(), c.width) << c.name;
    ASSERT_EQ(strips.height(), c.height) << c.name;
    // Exact equality is demanded here, unlike in the tests that compare with a source before lossy
    // coding: both files should hold the same coded blocks.
    EXPECT_EQ((strips.cast(VIPS_FORMAT_INT) - single.cast(VIPS_FORMAT_INT)).abs().max(), 0.0) << c.name;
    EXPECT_EQ(read_stamp(made.jpeg), stamp_of(source)) << c.name;
  }
}

TEST(RenditionStamp, PngStampIsATextChunkAfterTheHeader) {
  // libvips has to be started before its first operation, and no rendition call comes first in
  // this test to do it.
  ensure_vips();
  VipsBlob* blob = test::solid(4, 3, {1, 2, 3}).pngsave_buffer();
  std::size_t size = 0;
  const auto* data = static_cast<const std::uint8_t*>(vips_blob_get(blob, &size));
  const Bytes png(data, data + size);
  vips_area_unref(VIPS_AREA(blob));

  const SourceStamp stamp{987, 1712345678901.5};
  EXPECT_EQ(read_stamp(png), std::nullopt);
  // The signature takes bytes 0 to 7 and the header chunk 8 to 32. The new chunk's length is at
  // 33, its type at 37 and its keyword begins at 41, and the offsets used below rely on this.
  const Bytes stamped = add_stamp(png, stamp);
  EXPECT_EQ(read_stamp(stamped), stamp);
  // Signature, header chunk (8 + 13 + 4), then the text chunk.
  EXPECT_EQ(std::string(stamped.begin() + 37, stamped.begin() + 41), "tEXt");
  // Still a PNG every reader takes: chunk CRCs are checked by the loader.
  VipsBlob* stamped_blob = vips_blob_new(nullptr, stamped.data(), stamped.size());
  // The blob made with a null free function borrows the bytes of stamped instead of copying them.
  // The loader reads lazily, so copy_memory decodes everything while those bytes are still held.
  const VImage back = VImage::pngload_buffer(stamped_blob, VImage::option()->set("fail_on", VIPS_FAIL_ON_ERROR))
                          .copy_memory();
  vips_area_unref(VIPS_AREA(stamped_blob));
  EXPECT_EQ(back.width(), 4);
  EXPECT_EQ(test::pixel(back, 3, 2), (std::vector<double>{1, 2, 3}));

  // A chunk length running past the end, a text chunk of another keyword.
  Bytes cut(stamped.begin(), stamped.begin() + 45);
  // Cutting at 45 leaves the chunk type and four letters of the keyword, while the chunk length
  // still announces the whole text. The reader must stop at the real end of the data.
  EXPECT_EQ(read_stamp(cut), std::nullopt);
  Bytes other = stamped;
  // Byte 41 is the first letter of the keyword. The chunk's CRC is left as it was, so it no longer
  // matches either.
  other[41] = 'X';
  EXPECT_EQ(read_stamp(other), std::nullopt);
}

class PictureRendition : public ::testing::Test {
 protected:
  std::string cache() const { return (home.cache() / "com.yarvo.viewer/heic-cache").string(); }
  // libvips picks the file format from the extension in the name, so the caller chooses it by
  // passing a name such as one ending in .tif.
  std::string write(const std::string& name, const VImage& image) {
    const std::string path = (dir.path() / name).string();
    image.write_to_file(path.c_str());
    return path;
  }
  test::TempHome home;
  test::TempDir dir;
};

TEST_F(PictureRendition, JpegForEightBitRgbAndLosslessPngForAlphaOrDeepSamples) {
  struct Case {
    const char* name;
    VImage image;
    RenditionFormat format;
    int bands;
    VipsBandFormat sample;
    // Left empty for the JPEG cases, whose pixels are only approximate; the check is then skipped.
    std::vector<double> pixel;  // exact for PNG
  };
  const Case cases[] = {
      {"8-bit RGB", test::solid(40, 30, {10, 200, 90}), RenditionFormat::Jpeg, 3, VIPS_FORMAT_UCHAR, {}},
      {"8-bit grey", test::solid(40, 30, {77}), RenditionFormat::Jpeg, 3, VIPS_FORMAT_UCHAR, {}},
      {"8-bit RGBA", test::solid(40, 30, {10, 200, 90, 128}), RenditionFormat::Png, 4, VIPS_FORMAT_UCHAR,
       {10, 200, 90, 128}},
      {"16-bit RGB", test::solid(40, 30, {1000, 50000, 65535}, VIPS_FORMAT_USHORT), RenditionFormat::Png, 3,
       VIPS_FORMAT_USHORT, {1000, 50000, 65535}},
      {"16-bit grey with alpha", test::solid(40, 30, {1234, 65535}, VIPS_FORMAT_USHORT), RenditionFormat::Png, 2,
       VIPS_FORMAT_USHORT, {1234, 65535}},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string source = write("picture" + std::to_string(n++) + ".tif", c.image);
    const Rendition made = picture_rendition(source, cache());
    ASSERT_EQ(made.error, std::nullopt) << c.name;
    EXPECT_EQ(made.format, c.format) << c.name;
    EXPECT_EQ(read_stamp(made.jpeg), stamp_of(source)) << c.name;
    // The format takes part in the file name, so looking in the wrong one would find no file.
    const std::string file = rendition_path(cache(), source, c.format);
    EXPECT_EQ(test::file_bytes(file), std::string(made.jpeg.begin(), made.jpeg.end())) << c.name;
    const VImage back = test::read_image(file);
    EXPECT_EQ(back.width(), 40) << c.name;
    EXPECT_EQ(back.height(), 30) << c.name;
    EXPECT_EQ(back.bands(), c.bands) << c.name;
    EXPECT_EQ(back.format(), c.sample) << c.name;
    if (!c.pixel.empty()) {
      EXPECT_EQ(test::pixel(back, 20, 15), c.pixel) << c.name;
    }
    // The second call is not told the format. It has to find the stored file whether that is a
    // JPEG or a PNG.
    EXPECT_TRUE(picture_rendition(source, cache()).reused) << c.name;
  }
}

TEST_F(PictureRendition, TurnedAsTheFileSaysAndRemadeWhenTheSourceChanges) {
  VImage stored = test::solid(60, 20, {0, 0, 0});
  // Metadata is set on a copy, since a libvips image may be shared and must not be modified under
  // its other users.
  stored = stored.copy();
  // Orientation 6 means the stored picture is to be turned a quarter clockwise for viewing, so
  // 60x20 comes out as 20x60.
  stored.set("orientation", 6);
  const std::string source = write("turned.tif", stored);
  const Rendition first = picture_rendition(source, cache());
  ASSERT_EQ(first.error, std::nullopt);
  const VImage upright = test::read_image(rendition_path(cache(), source));
  EXPECT_EQ(upright.width(), 20);
  EXPECT_EQ(upright.height(), 60);

  // The same name now holds a picture with alpha: the PNG replaces the JPEG.
  test::solid(8, 6, {1, 2, 3, 4}).write_to_file(source.c_str());
  // Moving the time forward makes the stamp differ even if the rewrite fell within the same tick
  // of the file system's clock.
  fs::last_write_time(source, fs::last_write_time(source) + std::chrono::seconds(5));
  const Rendition second = picture_rendition(source, cache());
  ASSERT_EQ(second.error, std::nullopt);
  EXPECT_FALSE(second.reused);
  EXPECT_EQ(second.format, RenditionFormat::Png);
  // The old JPEG must be gone, or two files would stand for one source.
  EXPECT_FALSE(fs::exists(rendition_path(cache(), source, RenditionFormat::Jpeg)));
  EXPECT_EQ(test::read_image(rendition_path(cache(), source, RenditionFormat::Png)).width(), 8);
  EXPECT_EQ(test::folder_names(cache()).size(), 1u) << "one file per source, no temporary file left";
}

TEST_F(PictureRendition, AFileThatCannotBeDecodedIsAnErrorAndItsBytesStay) {
  struct Case { const char* name; std::string content; const char* starts; };
  // The truncated case is a bare little-endian TIFF header that puts the first directory at offset
  // 8, which is exactly where the 8-byte file ends. The explicit length keeps the NUL bytes, which
  // would otherwise end the string after three characters.
  const Case cases[] = {
      {"empty", "", "Cannot decode "},
      {"truncated", std::string("II*\0\x08\0\0\0", 8), "Cannot decode "},
      {"not a TIFF", "just some text", "Cannot decode "},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string source = (dir.path() / ("bad" + std::to_string(n++) + ".tiff")).string();
    replace_file_content(source, c.content);
    const Rendition r = picture_rendition(source, cache());
    ASSERT_TRUE(r.error) << c.name;
    EXPECT_EQ(r.error->rfind(c.starts, 0), 0u) << c.name << ": " << *r.error;
    EXPECT_EQ(test::file_bytes(source), c.content) << c.name;
  }
  EXPECT_EQ(picture_rendition((dir.path() / "missing.tif").string(), cache()).error->rfind("Cannot examine ", 0), 0u);
  // Nothing but a regular file is read: a pipe would block, a device never ends.
  const std::string pipe = (dir.path() / "pipe.tif").string();
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const std::string device = (dir.path() / "zero.tiff").string();
  // The device is reached through a link with a harmless .tiff name, so the check has to look at
  // what the link leads to, not at the link or its extension.
  fs::create_symlink("/dev/zero", device);
  for (const auto& path : {pipe, device}) {
    const Rendition r = picture_rendition(path, cache());
    ASSERT_TRUE(r.error) << path;
    // The whole message is compared, which shows that the refusal came from the file type and not
    // from a failed attempt to decode.
    EXPECT_EQ(*r.error, "Cannot read " + path + ": " + kNotRegularFileText);
  }
  EXPECT_FALSE(fs::exists(cache()) && !fs::is_empty(cache()));
}

TEST_F(PictureRendition, HeicGoesThroughTheHeicRendition) {
  const std::string source = (dir.path() / "IMG_0002.heif").string();
  ASSERT_TRUE(test::write_heic(source, smooth(64, 48)));
  const Rendition made = picture_rendition(source, cache());
  ASSERT_EQ(made.error, std::nullopt);
  EXPECT_EQ(made.format, RenditionFormat::Jpeg);
  // heic_rendition was not called before, so it can only reuse a file that picture_rendition
  // stored under the same name and with the same stamp.
  EXPECT_TRUE(heic_rendition(source, cache()).reused) << "the same cache file";
}

}  // namespace
}  // namespace yarvo::imaging
