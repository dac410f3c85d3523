// Renditions: pictures the core decodes and writes again in a form the web view draws, for the
// formats it cannot draw itself (HEIC/HEIF, TIFF). A rendition keeps the source's full size and
// lives in the cache folder under the source's path hash, carrying the size and modification
// time of the source it was made from. The JPEG rendition of a HEIC picture is the same file the
// page's own converter writes, so either side reuses what the other made.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/bridge_types.h"

namespace vips {
class VImage;
}

namespace yarvo::imaging {

// Quality of the rendition's JPEG, as the page's converter writes it.
inline constexpr int kRenditionQuality = 95;

// Size and modification time of a source, as the rendition's stamp records them.
struct SourceStamp {
  std::uint64_t size = 0;
  double mtime_ms = 0;
  bool operator==(const SourceStamp&) const = default;
};

// The source's size and modification time now; nothing when it cannot be examined.
std::optional<SourceStamp> source_stamp(const std::string& source);

// The stamp's text: "yarvo-source <size> <mtimeMs>", the time in its shortest exact decimal form.
std::string stamp_text(const SourceStamp& stamp);
// The picture with the stamp added: for a JPEG a comment segment after SOI (and after a leading
// JFIF APP0), for a PNG a "Comment" text chunk after the header chunk. Anything else is given
// back unchanged.
Bytes add_stamp(const Bytes& picture, const SourceStamp& stamp);
// The stamp found among a JPEG's segments before the scan, or among a PNG's chunks before its
// pixel data; nullopt when there is none.
std::optional<SourceStamp> read_stamp(const Bytes& picture);

// How a rendition is written: JPEG for 8-bit pictures without alpha; PNG, which loses nothing,
// when the source has alpha or deeper samples.
enum class RenditionFormat { Jpeg, Png };

// The rendition file of `source` in `cacheDir`: path_hash(source) + ".jpg" (or ".png").
std::string rendition_path(const std::string& cacheDir, const std::string& source,
                           RenditionFormat format = RenditionFormat::Jpeg);

struct Rendition {
  std::optional<std::string> error;  // the source cannot be examined or decoded
  Bytes jpeg;                        // the stamped picture, as it is (or would be) in the cache
  RenditionFormat format = RenditionFormat::Jpeg;
  bool reused = false;               // taken from the cache file, which still matched its source
};

// When a new rendition is written to the cache: before the call returns, or by the caller with
// keep_rendition once it has handed the picture on (the picture is shown sooner).
enum class CacheWrite { Now, Later };

// What else is made from a HEIC photo's decoded picture (full size, upright, 8-bit sRGB) while its
// rendition is encoded: called on a thread of its own, alongside the encoder. It must not throw.
using DecodedPictureUse = std::function<void(const vips::VImage& picture)>;

// The rendition of `source`: the cache file when its stamp still matches the source, else a new
// one decoded with libheif (its primary picture, turned as the file says, without its alpha),
// written as an 8-bit RGB JPEG of quality kRenditionQuality without metadata and put in place of
// the cache file in one step. A cache file that cannot be written does not fail the rendition.
// `alongside`, when given, receives the decoded picture of a new rendition (not a reused one).
Rendition heic_rendition(const std::string& source, const std::string& cacheDir,
                         CacheWrite write = CacheWrite::Now, const DecodedPictureUse& alongside = {});

// The rendition of any picture the core decodes: HEIC/HEIF as `heic_rendition`; other formats
// decoded with the loader their extension names, turned as the file says, at full size, written
// as a JPEG of quality kRenditionQuality when 8-bit without alpha, else as a PNG (16 bits per
// sample when the source has more than 8). A cache file of either format is reused while its
// stamp matches the source; a new one replaces it in one step.
Rendition picture_rendition(const std::string& source, const std::string& cacheDir,
                            CacheWrite write = CacheWrite::Now);

// Puts a rendition just made in place of its cache file in one step, and removes a cache file of
// the other format made before the source changed. Nothing for a reused rendition or an error.
void keep_rendition(const std::string& cacheDir, const std::string& source, const Rendition& rendition);

}  // namespace yarvo::imaging
