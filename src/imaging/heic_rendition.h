// The JPEG rendition of a HEIC/HEIF picture, which the page shows in its place (the web view
// cannot draw HEIC). It lives in the cache folder under the source's path hash and carries the
// size and modification time of the source it was made from, the same file the page's own
// converter writes, so either side reuses what the other made.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/bridge_types.h"

namespace yarvo::imaging {

// Quality of the rendition's JPEG, as the page's converter writes it.
inline constexpr int kRenditionQuality = 95;

// Size and modification time of a source, as the rendition's stamp records them.
struct SourceStamp {
  std::uint64_t size = 0;
  double mtime_ms = 0;
  bool operator==(const SourceStamp&) const = default;
};

// The stamp's text: "yarvo-source <size> <mtimeMs>", the time in its shortest exact decimal form.
std::string stamp_text(const SourceStamp& stamp);
// The JPEG with a comment segment holding the stamp, after SOI (and after a leading JFIF APP0).
// Anything that is not a JPEG is given back unchanged.
Bytes add_stamp(const Bytes& jpeg, const SourceStamp& stamp);
// The stamp found among the segments before the scan, or nullopt.
std::optional<SourceStamp> read_stamp(const Bytes& jpeg);

// The rendition file of `source` in `cacheDir`: path_hash(source) + ".jpg".
std::string rendition_path(const std::string& cacheDir, const std::string& source);

struct Rendition {
  std::optional<std::string> error;  // the source cannot be examined or decoded
  Bytes jpeg;                        // the stamped JPEG, as it is (or would be) in the cache
  bool reused = false;               // taken from the cache file, which still matched its source
};

// The rendition of `source`: the cache file when its stamp still matches the source, else a new
// one decoded with libvips' HEIF loader (its primary picture, turned as the file says), written
// as an 8-bit RGB JPEG of quality kRenditionQuality without metadata and put in place of the
// cache file in one step. A cache file that cannot be written does not fail the rendition.
Rendition heic_rendition(const std::string& source, const std::string& cacheDir);

}  // namespace yarvo::imaging
