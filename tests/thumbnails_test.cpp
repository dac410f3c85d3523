// The thumbnail cache writer and the path hash.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>

#include <nlohmann/json.hpp>

#include "imaging/thumbnails.h"
#include "support/image_fixtures.h"
#include "support/test_env.h"

namespace yarvo {
namespace {

namespace fs = std::filesystem;
using vips::VImage;
using Answer = std::vector<std::pair<std::string, std::string>>;

// Compares path_hash with vectors kept in a JSON file outside this program, so a change to the
// hash shows up here first. Thumbnail names are built from that hash, and a different result would
// orphan every file already in a user's cache.
TEST(PathHash, SharedVectors) {
  std::ifstream in(fs::path(YARVO_SOURCE_DIR) / "tests/data/path_hash_vectors.json");
  const nlohmann::json vectors = nlohmann::json::parse(in);
  // The loop below would pass without checking anything if the array were empty or cut short, so a
  // least number of vectors is demanded first.
  ASSERT_GE(vectors.size(), 7u);
  for (const auto& v : vectors) EXPECT_EQ(path_hash(v["path"].get<std::string>()), v["hash"]) << v["path"];
}

TEST(PathHash, IllFormedUtf8CountsAsReplacementCharacters) {
  // Each ill-formed part is one U+FFFD, like the page's decoder.
  EXPECT_EQ(path_hash("\xff"), path_hash("\xef\xbf\xbd"));
  // E2 opens a three-byte sequence and 82 continues it, but "z" breaks it off. The two bytes
  // together are one ill-formed part, so a single U+FFFD stands for both and the "z" survives.
  EXPECT_EQ(path_hash("a\xe2\x82z"), path_hash("a\xef\xbf\xbdz"));
  // ED A0 80 would spell the surrogate U+D800. UTF-8 forbids A0 after ED, so no byte joins another
  // and three replacement characters come out, where the truncated sequence above gives one.
  EXPECT_EQ(path_hash("\xed\xa0\x80"), path_hash("\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"));
}

TEST(ThumbnailPath, JoinsWithOneSlash) {
  EXPECT_EQ(thumbnail_path("/c", "/tmp/x.png"), "/c/thumb_v2_1090683540.jpg");
  EXPECT_EQ(thumbnail_path("/c/", "/tmp/x.png"), "/c/thumb_v2_1090683540.jpg");
  // An empty folder gives a bare relative name. Adding the slash regardless would point at the
  // root of the file system.
  EXPECT_EQ(thumbnail_path("", "/tmp/x.png"), "thumb_v2_1090683540.jpg");
}

TEST(ThumbnailDimensions, FitTheSquareAndNeverVanish) {
  struct Case { std::uint32_t w, h, size, tw, th; };
  // The longer side becomes `size` and the shorter one follows in proportion without its fraction
  // being cut off: 301 × 100 gives 100 × 300 / 301 = 99.67, expected as 100. No side may reach
  // zero: 10000 × 10 gives 0.3, lifted to 1, and a size of 0 gives 1 × 1.
  const Case cases[] = {
      {4000, 3000, 300, 300, 225}, {3000, 4000, 300, 225, 300}, {301, 100, 300, 300, 100},
      {10000, 10, 300, 300, 1},    {640, 480, 0, 1, 1},         {6000, 4000, 300, 300, 200},
      {999, 1000, 300, 300, 300},  {1000, 333, 300, 300, 100},
  };
  for (const auto& c : cases)
    EXPECT_EQ(thumbnail_dimensions(c.w, c.h, c.size), std::make_pair(c.tw, c.th)) << c.w << "x" << c.h;
}

// Gives each test a private home, with the thumbnail cache below it, and a separate folder for
// source pictures. The cache folder is not created here; generate_thumbnails has to make it.
class Thumbnails : public ::testing::Test {
 protected:
  // The ending of `name` picks the format libvips saves in, so one helper makes JPEG, PNG and WebP
  // sources. Calling it again with the same name overwrites the picture, which the reuse tests
  // need to get a thumbnail that no longer matches its source.
  std::string make(const std::string& name, const VImage& image) {
    const std::string path = source / name;
    image.write_to_file(path.c_str());
    return path;
  }
  std::string cache() const { return (home.cache() / "com.yarvo.viewer/heic-cache").string(); }
  test::TempHome home;
  test::TempDir source;
};

TEST_F(Thumbnails, SizesByTheFormula) {
  struct Case { std::string name; int w, h; std::uint32_t size; int tw, th; };
  // A source smaller than the square keeps its size: tiny.webp stays 5 × 7. The last two cases ask
  // for size 0 and must still produce a readable 1 × 1 picture.
  const Case cases[] = {
      {"landscape.jpg", 4000, 3000, 300, 300, 225}, {"portrait.jpg", 3000, 4000, 300, 225, 300},
      {"wide.png", 301, 100, 300, 300, 100},        {"strip.png", 10000, 10, 300, 300, 1},
      {"small.png", 300, 200, 300, 300, 200},       {"tiny.webp", 5, 7, 300, 5, 7},
      {"nothing.jpg", 640, 480, 0, 1, 1},           {"huge-factor.png", 4000, 30, 0, 1, 1},
  };
  for (const auto& c : cases) {
    const std::string path = make(c.name, test::gradient(c.w, c.h));
    // thumbnail_path takes only the folder and the source path, so the size is not part of the
    // cache name. Each case therefore has its own file name; a shared one could meet a thumbnail
    // that an earlier round made at another size.
    const Answer answer = generate_thumbnails({path}, cache(), c.size);
    ASSERT_EQ(answer.size(), 1u) << c.name;
    EXPECT_EQ(answer[0].first, path);
    EXPECT_EQ(answer[0].second, thumbnail_path(cache(), path));
    const VImage thumb = test::read_image(answer[0].second);
    EXPECT_EQ(thumb.width(), c.tw) << c.name;
    EXPECT_EQ(thumb.height(), c.th) << c.name;
    EXPECT_EQ(thumb.bands(), 3) << c.name;
    // FF D8 FF opens a JPEG file. The thumbnail must be one, with three bands, for PNG and WebP
    // sources too.
    EXPECT_TRUE(test::starts_with_bytes(test::file_bytes(answer[0].second), "\xff\xd8\xff")) << c.name;
  }
}

// The JPEG decoder scales down by 1/2, 1/4 or 1/8 before the Lanczos3 reduction; at each step's
// edge the thumbnail keeps the formula's size and the picture of a whole decode reduced to it.
TEST_F(Thumbnails, ADecoderShrinkKeepsSizeAndPicture) {
  // The widths lie on both sides of a step: 599 / 300 is just below 2 and 600 / 300 exactly 2,
  // then 1199 and 1200 around 4, 2399 and 2400 around 8. The last case is past 8 with a thin side:
  // 300 × 300 / 4801 = 18.7, expected as 19.
  struct Case { int w, h, tw, th; };
  const Case cases[] = {
      {599, 449, 300, 225},  {600, 450, 300, 225},   {1199, 899, 300, 225}, {1200, 900, 300, 225},
      {1203, 902, 300, 225}, {2399, 1799, 300, 225}, {2400, 1800, 300, 225}, {4801, 300, 300, 19},
  };
  for (const auto& c : cases) {
    const std::string name = std::to_string(c.w) + "x" + std::to_string(c.h) + ".jpg";
    // Grey stripes, 60 across, that a reduction past the final size would blur away.
    const VImage stripes = ((VImage::xyz(c.w, c.h)[0] * (360.0 * 60 / c.w)).sin() * 100 + 128).cast(VIPS_FORMAT_UCHAR);
    // libvips takes the sine in degrees, so each row runs through 60 full waves at any width, 5
    // pixels a wave once reduced to 300. The values stay between 28 and 228, so the cast to 8 bits
    // clips nothing.
    const VImage picture =
        VImage::bandjoin({stripes, stripes, stripes}).copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    const std::string path = source / name;
    picture.jpegsave(path.c_str(), VImage::option()->set("Q", 95));
    const Answer answer = generate_thumbnails({path}, cache(), 300);
    ASSERT_EQ(answer.size(), 1u) << name;
    const VImage thumb = test::read_image(answer[0].second);
    ASSERT_EQ(thumb.width(), c.tw) << name;
    ASSERT_EQ(thumb.height(), c.th) << name;
    const VImage whole = test::read_image(path);
    // The two directions need their own factors because the target is rounded to whole pixels: 599
    // × 449 shrinks by 300 / 599 = 0.5008 across and 225 / 449 = 0.5011 down.
    const VImage reference = whole.resize(double(c.tw) / c.w, VImage::option()
                                                                  ->set("vscale", double(c.th) / c.h)
                                                                  ->set("kernel", VIPS_KERNEL_LANCZOS3));
    // Cuts away any extra row or column that rounding in the resize may leave, so both pictures
    // cover the same area. The deviation of one band then measures the contrast of the stripes; a
    // blurred thumbnail would score lower.
    const VImage same = reference.extract_area(0, 0, c.tw, c.th);
    // The stripes keep their strength (their phase may move by a fraction of a pixel).
    EXPECT_NEAR(thumb[0].deviate(), same[0].deviate(), 0.1 * same[0].deviate()) << name;
  }
}

// The folder is made even when there is nothing to put into it, so its presence does not show that
// a thumbnail was ever written.
TEST_F(Thumbnails, EmptyListStillCreatesTheFolder) {
  EXPECT_TRUE(generate_thumbnails({}, cache(), 300).empty());
  EXPECT_TRUE(fs::is_directory(cache()));
}

TEST_F(Thumbnails, ExistingFilesAreReusedAndUndecodableSourcesLeftOut) {
  const std::string photo = make("photo.png", test::gradient(600, 400));
  const std::string heic = source / "IMG.HEIC";
  test::write_text(heic, "heic");
  const std::string svg = source / "drawing.svg";
  test::write_text(svg, "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'/>");
  const std::string missing = source / "missing.jpg";

  // The length 2 keeps the NUL and the "x" after it. Without it the literal would end at the NUL,
  // the folder would be the plain source folder, and a thumbnail could be written there.
  const Answer nowhere = generate_thumbnails({photo}, std::string(source.path()) + std::string("\0x", 2), 300);
  EXPECT_TRUE(nowhere.empty()) << "a folder name holding NUL finds no thumbnail";
  // Sources that give no thumbnail are left out and do not appear with an empty path. Here four
  // paths give one entry, so a caller must match answers by path and not by position.
  const Answer first = generate_thumbnails({heic, photo, svg, missing}, cache(), 300);
  EXPECT_EQ(first, (Answer{{photo, thumbnail_path(cache(), photo)}}));
  const std::string written = test::file_bytes(first[0].second);

  // The source changes but stays older than its thumbnail; the thumbnail is reused as it is.
  make("photo.png", test::gradient(50, 50));
  // Rewriting the photo has just given it a fresh time. Without setting it back it would count as
  // newer than the thumbnail, which would then be made again.
  fs::last_write_time(photo, fs::last_write_time(first[0].second) - std::chrono::seconds(10));
  const Answer second = generate_thumbnails({photo}, cache(), 300);
  EXPECT_EQ(second, first);
  // The path alone proves nothing, since a remade thumbnail has the same name; only equal bytes
  // show that the file was left as it was.
  EXPECT_EQ(test::file_bytes(first[0].second), written);
  EXPECT_EQ(test::folder_names(cache()).size(), 1u) << "only the thumbnail, no temporary files";
}

TEST_F(Thumbnails, AThumbnailOlderThanItsSourceOrEmptyIsMadeAgain) {
  // A thumbnail counts as current when its source is not later than it, so equal times mean reuse.
  // An empty file is never current, whatever the times say.
  struct Case { const char* name; int source_offset_s; bool made_again; bool emptied = false; };
  const Case cases[] = {
      {"newer source", +10, true},
      {"same time", 0, false},
      {"older source", -10, false},
      // What a crash can leave of a cache file that was never flushed.
      {"empty thumbnail, older source", -10, true, true},
  };
  for (const auto& c : cases) {
    const std::string photo = make("photo.png", test::gradient(600, 400));
    const std::string thumb = thumbnail_path(cache(), photo);
    // All cases share one source path and so one cache file. The file of the previous round must
    // go, or the call below could reuse it and start this case from the wrong picture.
    fs::remove(thumb);
    ASSERT_EQ(generate_thumbnails({photo}, cache(), 300).size(), 1u) << c.name;
    make("photo.png", test::gradient(50, 40));
    if (c.emptied) fs::resize_file(thumb, 0);
    // Emptying the thumbnail changes its modification time, so the source's time is set only
    // afterwards, measured from the final value.
    fs::last_write_time(photo, fs::last_write_time(thumb) + std::chrono::seconds(c.source_offset_s));
    // The source is listed twice but expected once in the answer: a repeated path adds no second
    // entry.
    const Answer again = generate_thumbnails({photo, photo}, cache(), 300);
    EXPECT_EQ(again, (Answer{{photo, thumb}})) << c.name;
    const VImage image = test::read_image(thumb);
    // The size tells which picture the thumbnail shows: 600 × 400 was reduced to 300 × 200, while
    // its 50 × 40 replacement fits the square and keeps its size.
    EXPECT_EQ(image.width(), c.made_again ? 50 : 300) << c.name;
    EXPECT_EQ(image.height(), c.made_again ? 40 : 200) << c.name;
    EXPECT_EQ(test::folder_names(cache()).size(), 1u) << c.name << ": no temporary files";
  }
}

// Without a source there is no time to compare, so a thumbnail that exists is answered unchanged.
// A missing source that never had a thumbnail is left out instead, as missing.jpg is above.
TEST_F(Thumbnails, AThumbnailWhoseSourceIsGoneIsTakenAsItIs) {
  const std::string photo = make("photo.png", test::gradient(600, 400));
  const Answer first = generate_thumbnails({photo}, cache(), 300);
  ASSERT_EQ(first.size(), 1u);
  const std::string written = test::file_bytes(first[0].second);
  fs::remove(photo);
  EXPECT_EQ(generate_thumbnails({photo}, cache(), 300), first);
  EXPECT_EQ(test::file_bytes(first[0].second), written);
}

TEST_F(Thumbnails, TransparentAreasKeepTheirStoredColour) {
  const VImage clear = test::solid(400, 400, {200, 40, 40, 0});
  const Answer answer = generate_thumbnails({make("clear.png", clear)}, cache(), 300);
  ASSERT_EQ(answer.size(), 1u);
  // JPEG has no alpha, so the fully transparent pixels must come out in their stored red and not
  // blended onto black or white. The margin of 4 allows for lossy coding.
  const std::vector<double> p = test::pixel(test::read_image(answer[0].second), 150, 150);
  EXPECT_NEAR(p[0], 200, 4);
  EXPECT_NEAR(p[1], 40, 4);
  EXPECT_NEAR(p[2], 40, 4);
}

TEST_F(Thumbnails, OrientationIsApplied) {
  const std::string path = source / "phone.jpg";
  // Orientation 6 means the picture is shown turned 90 degrees clockwise. The stored 800 × 400 is
  // therefore seen as 400 × 800, and fitting that into 300 gives 150 × 300.
  test::write_oriented_jpeg(path, 800, 400, 100, 6);
  const Answer answer = generate_thumbnails({path}, cache(), 300);
  ASSERT_EQ(answer.size(), 1u);
  const VImage thumb = test::read_image(answer[0].second);
  EXPECT_EQ(thumb.width(), 150);
  EXPECT_EQ(thumb.height(), 300);
  EXPECT_GT(test::pixel(thumb, 145, 5)[0], 200);  // the stored top-left corner, seen top-right
  EXPECT_LT(test::pixel(thumb, 5, 5)[0], 50);
}

// Paths given twice and paths whose hashes collide ("Aa" and "BB") give what a one-after-
// another pass gives: the first decodable source of a shared name writes it, later ones reuse it.
TEST_F(Thumbnails, BatchAnswersLikeOneAfterAnother) {
  const std::string aa = source / "Aa.png", bb = source / "BB.png";
  // The two paths differ only in the colliding letters. If their hashes ever stopped matching, the
  // rest of the test would say nothing about shared names, so it ends here.
  ASSERT_EQ(path_hash(aa), path_hash(bb));
  std::vector<std::string> others;
  for (int i = 0; i < 12; ++i) others.push_back(make("p" + std::to_string(i) + ".jpg", test::gradient(500 + i, 400)));
  make("BB.png", test::gradient(100, 50));
  test::write_text(aa, "not an image yet");

  // The order matters. The first `aa` comes before the shared file exists and cannot be decoded,
  // so it gives nothing; `bb` then writes the file, and the second `aa` is answered with it. The
  // repeated others[0] gets one entry only.
  std::vector<std::string> batch = {aa, others[0], bb, others[1], aa, others[0]};
  batch.insert(batch.end(), others.begin() + 2, others.end());
  const Answer answer = generate_thumbnails(batch, cache(), 300);
  Answer expected = {{others[0], thumbnail_path(cache(), others[0])},
                     {bb, thumbnail_path(cache(), bb)},
                     {others[1], thumbnail_path(cache(), others[1])},
                     {aa, thumbnail_path(cache(), aa)}};
  for (int i = 2; i < 12; ++i) expected.emplace_back(others[i], thumbnail_path(cache(), others[i]));
  EXPECT_EQ(answer, expected);
  // The shared file is BB's picture (100 × 50), the only decodable one of the two.
  EXPECT_EQ(test::read_image(thumbnail_path(cache(), aa)).width(), 100);
  // Twelve JPEG sources have a thumbnail each, and `aa` and `bb` share the thirteenth.
  EXPECT_EQ(test::folder_names(cache()).size(), 13u);
}

}  // namespace
}  // namespace yarvo
