// Decoding by extension and by content, our QOI and Farbfeld decoders, and the writer that
// never leaves a damaged file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "imaging/codecs.h"
#include "imaging/image_writer.h"
#include "support/image_fixtures.h"
#include "support/test_env.h"

namespace yarvo::imaging {
namespace {

namespace fs = std::filesystem;
using vips::VImage;

// Takes over the caller's reference: the bytes are copied out first and the blob is then released,
// so the pointer must not be used after the call. A VipsBlob is a VipsArea underneath, which is
// why the cast reaches the unref.
std::vector<unsigned char> blob_bytes(VipsBlob* blob) {
  std::size_t size = 0;
  const auto* data = static_cast<const unsigned char*>(vips_blob_get(blob, &size));
  std::vector<unsigned char> bytes(data, data + size);
  vips_area_unref(reinterpret_cast<VipsArea*>(blob));
  return bytes;
}

// The format has to be named in the options because a buffer has no file name to take it from. The
// returned blob goes straight to blob_bytes, which releases it.
std::vector<unsigned char> magick_bytes(const VImage& image, const char* format) {
  return blob_bytes(image.magicksave_buffer(VImage::option()->set("format", format)));
}

// Most significant byte first, whatever the machine's own order: 6 becomes 00 00 00 06. Both the
// QOI and the Farbfeld header store their sizes this way.
void put_be32(std::vector<unsigned char>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back((v >> shift) & 0xff);
}

// Gives the 14 header bytes: magic, two sizes, channels and colour space. Nothing is checked here,
// so the malformed cases can ask for zero sizes or 5 channels.
std::vector<unsigned char> qoi_header(std::uint32_t width, std::uint32_t height, int channels) {
  std::vector<unsigned char> out = {'q', 'o', 'i', 'f'};
  put_be32(out, width);
  put_be32(out, height);
  out.push_back(static_cast<unsigned char>(channels));
  out.push_back(0);
  return out;
}

// The end marker is seven zero bytes and a one. It is appended even to broken streams, so that
// their only fault is the one under test.
void qoi_end(std::vector<unsigned char>& out) {
  out.insert(out.end(), {0, 0, 0, 0, 0, 0, 0, 1});
}

// 6 × 1: RGB, DIFF, LUMA, RUN of 2, INDEX back to the first colour.
std::vector<unsigned char> qoi_every_op() {
  std::vector<unsigned char> out = qoi_header(6, 1, 3);
  // 0xfe carries 10,20,30 literally. 0x76 holds the differences +1,-1,0, giving 11,19,30. 0xa5
  // 0x6b holds green +5 with red 2 below and blue 3 above that, so +3,+5,+8 gives 14,24,38. 0xc1
  // repeats that pixel twice. 0x09 is slot 9 of the colour table, where the first colour went:
  // (10*3 + 20*5 + 30*7 + 255*11) mod 64 = 9.
  out.insert(out.end(), {0xfe, 10, 20, 30, 0x76, 0xa5, 0x6b, 0xc1, 0x09});
  qoi_end(out);
  return out;
}

// The number of samples is not tied to width × height, so a caller can build a file that is too
// short. A whole pixel takes four samples, red, green, blue and alpha, each written high byte
// first: 0x1234 becomes 12 34.
std::vector<unsigned char> farbfeld(std::uint32_t width, std::uint32_t height,
                                    const std::vector<std::uint16_t>& samples) {
  std::vector<unsigned char> out = {'f', 'a', 'r', 'b', 'f', 'e', 'l', 'd'};
  put_be32(out, width);
  put_be32(out, height);
  for (std::uint16_t s : samples) out.insert(out.end(), {static_cast<unsigned char>(s >> 8), static_cast<unsigned char>(s & 0xff)});
  return out;
}

TEST(PathExtension, LastDotOfTheFinalComponentLowerCased) {
  // A dot in a folder's name does not count, nor does one that begins the file name, so
  // "/a.b/photo" and "/a/.jpg" have no extension. "/a/.hidden.png" has one because its last dot
  // comes later.
  const std::pair<const char*, const char*> cases[] = {
      {"/a/photo.JPG", "jpg"}, {"/a/photo.tar.GZ", "gz"}, {"/a/.jpg", ""},   {"/a/photo", ""},
      {"/a.b/photo", ""},      {"/a/photo.", ""},         {"x.Jfif", "jfif"}, {"/a/.hidden.png", "png"},
  };
  for (const auto& [path, extension] : cases) EXPECT_EQ(path_extension(path), extension) << path;
}

class Decoding : public ::testing::Test {
 protected:
  // Writes the bytes as they are, so the name and the content can be chosen apart: PNG bytes under
  // .apng, or a damaged stream under .qoi.
  std::string put(const std::string& name, const std::vector<unsigned char>& bytes) {
    test::write_bytes(dir / name, bytes);
    return dir / name;
  }
  // libvips picks the encoder from the name's suffix here, unlike put, which leaves the content to
  // the caller.
  std::string save(const std::string& name, const VImage& image) {
    image.write_to_file((dir / name).c_str());
    return dir / name;
  }
  test::TempDir dir;
};

TEST_F(Decoding, EveryExtensionOfTheTableDecodes) {
  const VImage image = test::gradient(12, 8);
  // A band count of 0 means it is not compared: for those formats only the decoding and the width
  // are checked. The files are written while the array is being filled, before the first one is
  // decoded.
  struct Case { std::string path; int bands; };
  const Case cases[] = {
      {put("a.bmp", magick_bytes(image, "BMP")), 3},
      {put("a.ICO", magick_bytes(image, "ICO")), 0},
      {put("a.tga", magick_bytes(image, "TGA")), 3},
      {put("a.dds", magick_bytes(image, "DDS")), 0},
      {put("a.pam", magick_bytes(image, "PAM")), 3},
      {put("a.exr", magick_bytes(image, "EXR")), 0},
      {save("a.hdr", image), 3},
      {save("a.ppm", image), 3},
      {save("a.pgm", image.extract_band(0)), 1},
      {save("a.pbm", image.extract_band(0) > 128), 1},
      {put("a.pnm", test::read_bytes(save("b.ppm", image))), 3},
      {save("a.jpeg", image), 3},
      {put("a.jfif", test::read_bytes(save("c.jpg", image))), 3},
      {put("a.apng", test::read_bytes(save("d.png", image))), 3},
      {save("a.gif", image), 0},
      {save("a.webp", image), 3},
      {save("a.tiff", image), 3},
      {put("a.qoi", qoi_every_op()), 3},
      {put("a.ff", farbfeld(1, 1, {1, 2, 3, 4})), 4},
  };
  for (const auto& c : cases) {
    // The extension comes from path_extension, so "a.ICO" is looked up as "ico".
    Decoded decoded = decode_by_extension(c.path, path_extension(c.path));
    ASSERT_TRUE(decoded.image) << c.path << ": " << decoded.error;
    // The two hand-made files have their own widths, 6 and 1; the others come from the 12 pixel
    // wide gradient.
    const int width = c.path.ends_with(".qoi") ? 6 : c.path.ends_with(".ff") ? 1 : 12;
    EXPECT_EQ(decoded.image->width(), width) << c.path;
    if (c.bands) {
      EXPECT_EQ(decoded.image->bands(), c.bands) << c.path;
    }
  }
}

TEST_F(Decoding, QoiOperationsAndFarbfeldSamples) {
  Decoded qoi = decode_by_extension(put("ops.qoi", qoi_every_op()), "qoi");
  ASSERT_TRUE(qoi.image) << qoi.error;
  // One entry for each pixel, left to right. The third colour stands three times: once from its
  // own operation and twice from the run.
  const std::vector<std::vector<double>> expected = {
      {10, 20, 30}, {11, 19, 30}, {14, 24, 38}, {14, 24, 38}, {14, 24, 38}, {10, 20, 30}};
  for (int x = 0; x < 6; ++x) EXPECT_EQ(test::pixel(*qoi.image, x, 0), expected[x]) << x;

  // The values show that all 16 bits survive in the right order: 0x1234 is 4660, while swapped
  // bytes would give 13330, and a cut to 8 bits would turn 1, 2 and 3 into 0.
  Decoded ff = decode_by_extension(put("a.ff", farbfeld(2, 1, {1, 2, 3, 65535, 0x1234, 0, 0, 0})), "ff");
  ASSERT_TRUE(ff.image) << ff.error;
  EXPECT_EQ(ff.image->format(), VIPS_FORMAT_USHORT);
  EXPECT_EQ(test::pixel(*ff.image, 0, 0), (std::vector<double>{1, 2, 3, 65535}));
  EXPECT_EQ(test::pixel(*ff.image, 1, 0), (std::vector<double>{0x1234, 0, 0, 0}));
}

TEST_F(Decoding, MalformedQoiAndFarbfeldAreRefused) {
  // The header promises 16 pixels and the stream encodes one, so the data ends long before the
  // picture is full.
  std::vector<unsigned char> truncated = qoi_header(4, 4, 4);
  truncated.insert(truncated.end(), {0xff, 1, 2, 3, 4});
  qoi_end(truncated);
  // 100000 × 100000 is 10^10 pixels, more than 32 bits can count, with no pixel data behind it.
  // The size has to be refused from the header, without wrapping to a small number.
  std::vector<unsigned char> huge = qoi_header(100000, 100000, 3);
  qoi_end(huge);
  std::vector<unsigned char> bad_channels = qoi_header(1, 1, 5);
  bad_channels.insert(bad_channels.end(), {0xfe, 1, 2, 3});
  qoi_end(bad_channels);
  // The RGB operation needs three bytes and has one. Reading on would take the end marker's zeros
  // for green and blue and make a pixel, so the marker must not count as pixel data.
  std::vector<unsigned char> cut_op = qoi_header(1, 1, 3);
  cut_op.insert(cut_op.end(), {0xfe, 1});
  qoi_end(cut_op);
  const std::pair<std::string, std::vector<unsigned char>> cases[] = {
      {"truncated.qoi", truncated},
      {"huge.qoi", huge},
      {"channels.qoi", bad_channels},
      {"cut.qoi", cut_op},
      {"empty.qoi", qoi_header(0, 3, 3)},
      {"short.qoi", {'q', 'o', 'i', 'f'}},
      {"truncated.ff", farbfeld(2, 2, {1, 2, 3})},
      {"huge.ff", farbfeld(4000000, 4000000, {})},
      {"zero.ff", farbfeld(0, 5, {})},
      {"wrong.ff", {'f', 'a', 'r', 'b'}},
  };
  // A refusal has two halves: no image, and a text that says why.
  for (const auto& [name, bytes] : cases) {
    Decoded decoded = decode_by_extension(put(name, bytes), path_extension(name));
    EXPECT_FALSE(decoded.image) << name;
    EXPECT_FALSE(decoded.error.empty()) << name;
  }
}

TEST(DecodeByContent, RecognisesTheSignatures) {
  const VImage image = test::gradient(10, 6);
  // Encodes in memory with the encoder the suffix names. The buffer belongs to the caller and
  // comes from GLib, hence the copy into a vector followed by g_free. A failed encode throws, so a
  // case cannot run on empty bytes by accident.
  auto encoded = [&](const VImage& im, const char* suffix) {
    void* data = nullptr;
    std::size_t size = 0;
    if (vips_image_write_to_buffer(im.get_image(), suffix, &data, &size, nullptr) != 0) throw vips::VError();
    std::vector<unsigned char> bytes(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
    g_free(data);
    return bytes;
  };
  std::vector<unsigned char> qoi = qoi_every_op();
  struct Case { const char* name; std::vector<unsigned char> bytes; bool decodes; };
  // The TGA bytes come from the same encoder as in the test by extension, where they decode;
  // without a name nothing identifies them. The AVIF entry is only the start of a file, enough to
  // hold its "ftyp" box and brand.
  const Case cases[] = {
      {"jpeg", encoded(image, ".jpg"), true},
      {"png", encoded(image, ".png"), true},
      {"gif", encoded(image, ".gif"), true},
      {"webp", encoded(image, ".webp"), true},
      {"tiff", encoded(image, ".tif"), true},
      {"hdr", encoded(image, ".hdr"), true},
      {"pnm", encoded(image, ".ppm"), true},
      {"bmp", magick_bytes(image, "BMP"), true},
      {"ico", magick_bytes(image, "ICO"), true},
      {"dds", magick_bytes(image, "DDS"), true},
      {"exr", magick_bytes(image, "EXR"), true},
      {"pam", magick_bytes(image, "PAM"), true},
      {"qoi", qoi, true},
      {"farbfeld", farbfeld(1, 1, {0, 0, 0, 0}), true},
      {"tga has no signature", magick_bytes(image, "TGA"), false},
      {"avif has no decoder", {0, 0, 0, 0x1c, 'f', 't', 'y', 'p', 'a', 'v', 'i', 'f', 0, 0, 0, 0}, false},
      {"empty", {}, false},
      {"noise", {1, 2, 3, 4, 5, 6, 7, 8}, false},
  };
  for (const auto& c : cases) {
    Decoded decoded = decode_by_content(Bytes(c.bytes.begin(), c.bytes.end()));
    EXPECT_EQ(decoded.image.has_value(), c.decodes) << c.name << ": " << decoded.error;
    // These two are built by hand with widths 6 and 1, so the gradient's width of 10 does not
    // apply to them.
    if (decoded.image && std::string(c.name) != "qoi" && std::string(c.name) != "farbfeld") {
      EXPECT_EQ(decoded.image->width(), 10) << c.name;
    }
    if (!c.decodes) {
      EXPECT_FALSE(decoded.error.empty()) << c.name;
    }
  }
  // A truncated JPEG is an error, not a grey-filled picture.
  std::vector<unsigned char> jpeg = encoded(test::gradient(64, 64), ".jpg");
  // The first half keeps the signature, so the data is still recognised as a JPEG and the refusal
  // has to come from decoding it.
  jpeg.resize(jpeg.size() / 2);
  EXPECT_FALSE(decode_by_content(Bytes(jpeg.begin(), jpeg.end())).image);
}

class Writer : public ::testing::Test {
 protected:
  test::TempDir dir;
};

TEST_F(Writer, AFailedEncodeLeavesTheTargetWholeAndNoTemporaryFile) {
  // A truncated PNG opened lazily fails only when its pixels are read: during the encode. (A
  // JPEG cut short is refused when it is opened.)
  std::vector<unsigned char> png = test::read_bytes(
      [&] { const std::string p = dir / "src.png"; test::gradient(256, 256).write_to_file(p.c_str()); return p; }());
  png.resize(png.size() / 2);
  test::write_bytes(dir / "cut.png", png);
  // Removed so that the folder listing at the end holds only the damaged source and the target.
  fs::remove(dir / "src.png");
  // Opened, not decoded: the call succeeds although the pixels are incomplete, which moves the
  // error into the writer.
  Decoded lazy = open_by_extension(dir / "cut.png", "png");
  ASSERT_TRUE(lazy.image);

  test::write_text(dir / "target.png", "the user's file");
  // The target exists beforehand, so its text shows whether the failed encode touched it. The
  // failure is not at_creation, because the output could be created and only the pixels could not
  // be read.
  auto failure = write_replacing(*lazy.image, dir / "target.png", FileFormat::Png, 100);
  ASSERT_TRUE(failure);
  EXPECT_FALSE(failure->at_creation);
  EXPECT_EQ(test::read_text(dir / "target.png"), "the user's file");

  // Offers a single name and then none, so the writer has one place to try.
  NewFile fresh = write_new(*lazy.image, [&](std::uint64_t n) -> std::optional<std::string> {
    return n == 0 ? std::optional<std::string>(dir / "new.jpg") : std::nullopt;
  }, FileFormat::Jpeg, 80);
  ASSERT_TRUE(fresh.failure);
  // The whole folder is compared, so a leftover new.jpg or a temporary file under whatever name
  // would show.
  EXPECT_EQ(test::folder_names(dir.path()), (std::vector<std::string>{"cut.png", "target.png"}));
}

TEST_F(Writer, CreationFailuresAndNewFiles) {
  const VImage image = test::gradient(4, 4);
  // The folder "missing" does not exist, so this fails before a pixel is encoded and is reported
  // as at_creation.
  auto failure = write_replacing(image, dir / "missing/x.png", FileFormat::Png, 100);
  ASSERT_TRUE(failure);
  EXPECT_TRUE(failure->at_creation);
  EXPECT_EQ(failure->text, "No such file or directory (os error 2)");

  // The mask belongs to the whole process, so the old one is put back at the end. 027 takes away
  // the group's write bit and all rights of others.
  const mode_t old_mask = ::umask(027);
  // Names f0.jpg to f2.jpg for n from 0 to 2 and nothing after that, which ends the search.
  auto names = [&](std::uint64_t n) -> std::optional<std::string> {
    if (n > 2) return std::nullopt;
    return (dir / ("f" + std::to_string(n) + ".jpg")).string();
  };
  // With f0.jpg taken, the first picture must move on to f1.jpg and the second to f2.jpg.
  test::write_text(dir / "f0.jpg", "taken");
  NewFile first = write_new(image, names, FileFormat::Jpeg, 90);
  EXPECT_FALSE(first.failure);
  EXPECT_EQ(first.path, (dir / "f1.jpg").string());
  NewFile second = write_new(image, names, FileFormat::Jpeg, 90);
  EXPECT_EQ(second.path, (dir / "f2.jpg").string());
  // All three names are in use now. Running out of names is told by existed and is not a failure.
  NewFile third = write_new(image, names, FileFormat::Jpeg, 90);
  EXPECT_FALSE(third.failure);
  EXPECT_TRUE(third.existed);
  EXPECT_EQ(test::read_text(dir / "f0.jpg"), "taken");
  struct stat st{};
  ASSERT_EQ(::stat((dir / "f1.jpg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // 0666 less the file-creation mask
  ::umask(old_mask);
  EXPECT_EQ(test::folder_names(dir.path()), (std::vector<std::string>{"f0.jpg", "f1.jpg", "f2.jpg"}));
}

}  // namespace
}  // namespace yarvo::imaging
