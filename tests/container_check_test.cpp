// Whether a file is a whole container of the kind its extension names, judged before its
// metadata is rewritten.
#include "imaging/container_check.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/hostile_fixtures.h"
#include "support/image_fixtures.h"

namespace yarvo::imaging {
namespace {

using test::ByteList;

// Encodes one 32 by 24 gradient with the libvips saver the suffix picks, so the cases start from
// real encoder output. A suffix other than .jpg, .png or .tif falls through to WebP.
ByteList encoded(const char* suffix) {
  ensure_vips();
  VipsBlob* blob = nullptr;
  vips::VImage image = test::gradient(32, 24);
  if (std::strcmp(suffix, ".jpg") == 0) blob = image.jpegsave_buffer();
  else if (std::strcmp(suffix, ".png") == 0) blob = image.pngsave_buffer();
  else if (std::strcmp(suffix, ".tif") == 0) blob = image.tiffsave_buffer();
  else blob = image.webpsave_buffer();
  std::size_t size = 0;
  const auto* data = static_cast<const std::uint8_t*>(vips_blob_get(blob, &size));
  ByteList out(data, data + size);
  // The bytes are already copied into out. Dropping the reference any earlier would leave data
  // pointing at freed memory.
  vips_area_unref(reinterpret_cast<VipsArea*>(blob));
  return out;
}

// Works on its own copy, so the caller's bytes stay whole for later cases. The minimum stops
// resize from padding with zeros when keep is beyond the end.
ByteList cut(ByteList bytes, std::size_t keep) {
  bytes.resize(std::min(keep, bytes.size()));
  return bytes;
}

std::optional<std::string> judge(const std::string& extension, const ByteList& bytes) {
  return container_refusal(extension, bytes.size(), [&](std::uint64_t offset, void* out, std::size_t n) {
    // This test must precede the subtraction below, which is unsigned and would wrap to a huge
    // count. A read of 8 bytes at offset 20 of 24 gets 4.
    if (offset >= bytes.size()) return std::size_t{0};
    const std::size_t got = std::min<std::size_t>(n, bytes.size() - offset);
    std::memcpy(out, bytes.data() + offset, got);
    return got;
  });
}

TEST(ContainerCheck, WholeFilesPassAndOthersAreNamed) {
  const ByteList jpg = encoded(".jpg"), png = encoded(".png"), tif = encoded(".tif"), webp = encoded(".webp");
  ByteList jpg_with_tail = jpg;
  jpg_with_tail.insert(jpg_with_tail.end(), {'t', 'a', 'i', 'l'});
  // Two boxes, each opening with its big-endian length: 16 for ftyp and 8 for mdat. Cutting one
  // byte leaves 7 where the second box claims 8.
  const ByteList heif = {0, 0, 0, 16, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c', 0, 0, 0, 0,
                         0, 0, 0, 8, 'm', 'd', 'a', 't'};
  const ByteList jxl_stream = {0xff, 0x0a, 0xfa, 0x00};
  struct Case {
    const char* what;
    std::string extension;
    ByteList bytes;
    std::optional<std::string> refusal;
  };
  // Empty input counts as the wrong kind, not as truncated. A TIFF kept to 8 bytes has only its
  // header, whose directory offset then points past the end. The gif row passes PNG bytes and
  // still expects no refusal.
  const Case cases[] = {
      {"jpeg", "jpg", jpg, std::nullopt},
      {"jpeg with bytes after its end", "jpeg", jpg_with_tail, std::nullopt},
      {"jpeg cut in its image data", "jpg", cut(jpg, jpg.size() * 3 / 4), "the JPEG data is truncated"},
      {"jpeg cut in its headers", "jpg", cut(jpg, 40), "the JPEG data is truncated"},
      {"png named jpg", "jpg", png, "the content is not JPEG data"},
      {"empty jpeg", "jpg", {}, "the content is not JPEG data"},
      {"png", "png", png, std::nullopt},
      {"png cut short", "png", cut(png, png.size() - 5), "the PNG data is truncated"},
      {"jpeg named png", "png", jpg, "the content is not PNG data"},
      {"tiff", "tif", tif, std::nullopt},
      {"tiff whose tiles share one block", "tiff", test::tiled_tiff_bomb(5000, 5000),
       "the TIFF data declares more image data than the file holds"},
      {"tiff cut before its directory", "tif", cut(tif, 8), "the TIFF data is truncated"},
      {"webp", "webp", webp, std::nullopt},
      {"webp cut short", "webp", cut(webp, webp.size() - 1), "the WebP data is truncated"},
      {"heif boxes", "heic", heif, std::nullopt},
      {"heif box cut short", "heic", cut(heif, heif.size() - 1), "the HEIF data is truncated"},
      {"png named heic", "heic", png, "the content is not HEIF data"},
      {"jpeg xl code stream", "jxl", jxl_stream, std::nullopt},
      {"gif: no container check", "gif", png, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(judge(c.extension, c.bytes), c.refusal) << c.what;
}

}  // namespace
}  // namespace yarvo::imaging
