// Screen copies: a photo made small enough for the stage by the core, so that the page draws a
// picture of the screen's size instead of decoding and scaling the whole photo at every step.
// The copy is fitted inside a box (the stage's size in device pixels), turned upright by the
// file's EXIF orientation as the web view turns the whole picture, and comes with the photo's
// natural size in that orientation, so the page never needs the whole picture to lay it out.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/bridge_types.h"
#include "imaging/heic_rendition.h"

namespace vips {
class VImage;
}

namespace yarvo::imaging {

// A copy is made only for a photo at least this many times larger than the box on its fitted
// side; a smaller one is drawn from the file itself at no loss of time.
inline constexpr double kScreenCopyMinReduction = 2.0;
// The copy's JPEG quality: it is seen at its own size, pixel for pixel.
inline constexpr int kScreenCopyQuality = 90;

struct ScreenCopy {
  std::optional<std::string> error;  // the source cannot be opened or decoded, or the box is empty
  std::uint32_t natural_width = 0;   // the photo's size as shown (after its EXIF orientation)
  std::uint32_t natural_height = 0;
  std::uint32_t width = 0;           // the copy's size; 0 when no copy was made
  std::uint32_t height = 0;
  Bytes jpeg;                        // the copy, empty when the photo is not clearly larger than the box
};

// The size of a width × height picture fitted inside box_width × box_height (each side at least
// one pixel), and whether a copy is worth making at that size.
struct FittedSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool worth_a_copy = false;
};
FittedSize fitted_in_box(std::uint32_t width, std::uint32_t height, std::uint32_t box_width, std::uint32_t box_height);

// The screen copy of a photo decoded by the loader its extension names, scaled while decoding
// where the format allows it (JPEG, WebP).
ScreenCopy screen_copy(const std::string& source, std::uint32_t box_width, std::uint32_t box_height);

// A photo fitted inside a box as plain pixels, decoded and scaled as its screen copy is (never
// larger than the photo itself), upright: 8-bit RGB, `width` × `height` × 3 bytes, rows top first.
// A picture of a format that is never reduced while decoding is refused from its header when it
// holds more than `unreduced_pixel_limit` pixels.
struct FittedPicture {
  std::optional<std::string> error;
  std::uint32_t natural_width = 0;
  std::uint32_t natural_height = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgb;
};
FittedPicture fitted_picture(const std::string& source, std::uint32_t box_width, std::uint32_t box_height,
                             std::uint64_t unreduced_pixel_limit = UINT64_MAX);

// The screen copy of an encoded picture held in memory (a HEIC photo's rendition, upright).
ScreenCopy screen_copy_of_bytes(const Bytes& picture, std::uint32_t box_width, std::uint32_t box_height);

// The screen copy of a picture already decoded and upright (a HEIC photo's picture as its
// rendition holds it): the same size, quality and handling as the copy made from the rendition.
ScreenCopy screen_copy_of_picture(const vips::VImage& picture, std::uint32_t box_width, std::uint32_t box_height);

// The renditions of HEIC/HEIF photos and their screen copies, made from one decode. The page asks
// for a photo's copy and its rendition together. Whichever request is taken first makes the
// rendition (or reuses its cache file) and, from the same decoded picture, a copy for every box
// asked for so far; the other request finds its part made. A rendition made here is held, with
// the copies nobody has taken yet, until `keep` writes it to the cache: a copy asked while the
// rendition is made, or before it is written, waits for it and is made from it. A request for a
// photo that another thread is making waits for that work. Safe on any thread.
class HeicViews {
 public:
  // As a copy request arrives, before it is queued: a copy of `source` for this box is coming.
  void copy_wanted(const std::string& source, std::uint32_t box_width, std::uint32_t box_height);
  // The rendition, as `heic_rendition` makes it, held until `keep`.
  Rendition rendition(const std::string& source, const std::string& cacheDir);
  // The screen copy for the box: made with the rendition, or from the rendition held or cached.
  // An error when the photo has no rendition: the rendition's own error.
  ScreenCopy copy(const std::string& source, const std::string& cacheDir, std::uint32_t box_width,
                  std::uint32_t box_height);
  // Writes the rendition held for `source` to the cache in one step and lets it go, with any
  // copy left untaken. Nothing when none is held.
  void keep(const std::string& source, const std::string& cacheDir);
  // How many renditions were made here (not taken from the cache), and whether anything of
  // `source` is held.
  int renditions_made() const;
  bool holds(const std::string& source) const;

 private:
  using Box = std::pair<std::uint32_t, std::uint32_t>;
  struct Made {
    std::optional<SourceStamp> stamp;  // the source's, as the rendition was made from it
    Rendition rendition;
    std::vector<std::pair<Box, ScreenCopy>> copies;  // untaken; changed only under the lock
  };
  std::shared_ptr<Made> obtain(const std::string& source, const std::string& cacheDir, std::optional<Box> own);

  mutable std::mutex mutex_;
  std::condition_variable made_one_;
  std::multiset<std::pair<std::string, Box>> wanted_;
  std::set<std::string> making_;
  std::map<std::string, std::shared_ptr<Made>> made_;
  int renditions_made_ = 0;
};

// What the page receives: the natural width and height, the copy's width and height (0 and 0
// without a copy), 32 bits each, most significant byte first; then the copy's JPEG bytes (none
// when no copy was made).
Bytes screen_copy_answer(const ScreenCopy& copy);

}  // namespace yarvo::imaging
