#include "imaging/screen_copy.h"


#include <algorithm>
#include <cmath>

#include "base/file_system.h"
#include "imaging/codecs.h"
#include "imaging/heic_rendition.h"
#include "imaging/pixel_limit.h"
#include "platform/allocator.h"
#include "platform/vips_runtime.h"

namespace yarvo::imaging {
namespace {

using vips::VImage;

int orientation_of(const VImage& image) {
  return image.get_typeof(VIPS_META_ORIENTATION) != 0 ? image.get_int(VIPS_META_ORIENTATION) : 1;
}

bool turned_sideways(int orientation) { return orientation >= 5 && orientation <= 8; }

// The decoder's own reduction (1, 2, 4 or 8) for a picture `reduction` times larger than the
// copy: the largest that still decodes at least the copy's size. The JPEG decoder scales in the
// frequency domain, so what it gives is a fair picture for the last, small resampling step.
int decoder_shrink(double reduction) { return reduction >= 8 ? 8 : reduction >= 4 ? 4 : reduction >= 2 ? 2 : 1; }

// How a picture is brought to the copy's size: by libvips' thumbnailer (a box shrink, then a
// Lanczos3 pass), or, for a whole picture already in memory, by one Lanczos3 pass, which libvips
// runs on every core in a fraction of the thumbnailer's time there.
enum class Resample { Thumbnail, OnePass };

// Resamples `image` (in its stored orientation) to the fitted size and turns it upright: 8-bit
// RGB in memory.
VImage fitted_upright(VImage image, int orientation, const FittedSize& fit, Resample resample) {
  const bool sideways = turned_sideways(orientation);
  const int width = static_cast<int>(sideways ? fit.height : fit.width);
  const int height = static_cast<int>(sideways ? fit.width : fit.height);
  if (resample == Resample::OnePass && image.width() >= 2 * width && image.height() >= 2 * height)
    image = image.reduce(double(image.width()) / width, double(image.height()) / height,
                         VImage::option()->set("kernel", VIPS_KERNEL_LANCZOS3));
  // The thumbnailer also settles a size that the one pass rounded a pixel away.
  if (image.width() != width || image.height() != height)
    image = image.thumbnail_image(width, VImage::option()
                                             ->set("height", height)
                                             ->set("size", VIPS_SIZE_FORCE)
                                             ->set("no_rotate", true));
  image.set(VIPS_META_ORIENTATION, orientation);
  return to_rgb8(upright(image.copy_memory()));
}

// The fitted, upright picture encoded as the copy.
void finish_copy(const VImage& image, int orientation, const FittedSize& fit, ScreenCopy& out,
                 Resample resample = Resample::Thumbnail) {
  const VImage shown = fitted_upright(image, orientation, fit, resample);
  VipsBlob* blob = shown.jpegsave_buffer(
      VImage::option()->set("Q", kScreenCopyQuality)->set("strip", true)->set("optimize_coding", false));
  std::size_t size = 0;
  const auto* bytes = static_cast<const std::uint8_t*>(vips_blob_get(blob, &size));
  out.jpeg.assign(bytes, bytes + size);
  vips_area_unref(VIPS_AREA(blob));
  out.width = static_cast<std::uint32_t>(shown.width());
  out.height = static_cast<std::uint32_t>(shown.height());
}

// Records the natural size; answers the fitted size, or nothing (with the error set) for an
// empty box.
std::optional<FittedSize> measure(const VImage& header, std::uint32_t box_width, std::uint32_t box_height,
                                  ScreenCopy& out) {
  const int orientation = orientation_of(header);
  const auto stored_w = static_cast<std::uint32_t>(header.width());
  const auto stored_h = static_cast<std::uint32_t>(header.height());
  out.natural_width = turned_sideways(orientation) ? stored_h : stored_w;
  out.natural_height = turned_sideways(orientation) ? stored_w : stored_h;
  if (box_width == 0 || box_height == 0) {
    out.error = "The box of a screen copy must have a size";
    return std::nullopt;
  }
  return fitted_in_box(out.natural_width, out.natural_height, box_width, box_height);
}

// Opens `image` again through `file` with the decoder's own reduction for a picture
// `natural_width` wide fitted `fitted_width` wide, where the format allows it. The loader's error
// text when that load fails.
std::optional<std::string> reopen_reduced(const SourceFile& file, const std::string& extension,
                                          std::uint32_t natural_width, std::uint32_t fitted_width, VImage& image) {
  if (!shrinks_on_load(extension)) return std::nullopt;
  LoadRequest request{.sequential = true, .shrink = decoder_shrink(double(natural_width) / fitted_width)};
  if (request.shrink == 1) return std::nullopt;
  Decoded opened = open_by_extension(file, extension, request);
  if (!opened.image) return opened.error;
  image = *opened.image;
  return std::nullopt;
}

}  // namespace

FittedSize fitted_in_box(std::uint32_t width, std::uint32_t height, std::uint32_t box_width, std::uint32_t box_height) {
  FittedSize fit;
  if (width == 0 || height == 0 || box_width == 0 || box_height == 0) return fit;
  const double scale = std::min(double(box_width) / width, double(box_height) / height);
  fit.width = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(width * scale)));
  fit.height = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(height * scale)));
  fit.width = std::min(fit.width, box_width);
  fit.height = std::min(fit.height, box_height);
  fit.worth_a_copy = scale * kScreenCopyMinReduction <= 1.0;
  return fit;
}

ScreenCopy screen_copy(const std::string& source, std::uint32_t box_width, std::uint32_t box_height) {
  const platform::ImageWork work;
  ScreenCopy out;
  const std::string extension = path_extension(source);
  // Opened once: the reduced load reads the same file again through this descriptor.
  const SourceFile file = open_source_file(source);
  Decoded opened = open_by_extension(file, extension, {.sequential = true});
  if (!opened.image) {
    out.error = "Cannot decode " + source + ": " + opened.error;
    return out;
  }
  try {
    VImage image = *opened.image;
    const std::optional<FittedSize> fit = measure(image, box_width, box_height, out);
    if (!fit || !fit->worth_a_copy) return out;
    const int orientation = orientation_of(image);
    if (auto failed = reopen_reduced(file, extension, out.natural_width, fit->width, image)) {
      out.error = "Cannot decode " + source + ": " + *failed;
      return out;
    }
    finish_copy(image, orientation, *fit, out);
  } catch (const vips::VError& error) {
    out = ScreenCopy{};
    out.error = "Cannot decode " + source + ": " + vips_error_text(error);
  }
  return out;
}

FittedPicture fitted_picture(const std::string& source, std::uint32_t box_width, std::uint32_t box_height,
                             std::uint64_t unreduced_pixel_limit) {
  const platform::ImageWork work;
  FittedPicture out;
  const std::string extension = path_extension(source);
  const SourceFile file = open_source_file(source);
  Decoded opened = open_by_extension(file, extension, {.sequential = true});
  if (!opened.image) {
    out.error = "Cannot decode " + source + ": " + opened.error;
    return out;
  }
  try {
    VImage image = *opened.image;
    if (!shrinks_on_load(extension) &&
        std::uint64_t(image.width()) * std::uint64_t(image.height()) > unreduced_pixel_limit) {
      out.error = "The picture is too large to decode whole here";
      return out;
    }
    ScreenCopy sizes;
    std::optional<FittedSize> fit = measure(image, box_width, box_height, sizes);
    if (!fit) {
      out.error = sizes.error;
      return out;
    }
    out.natural_width = sizes.natural_width;
    out.natural_height = sizes.natural_height;
    // Never larger than the picture itself: whoever draws it scales a small one up.
    if (fit->width > out.natural_width || fit->height > out.natural_height) {
      fit->width = out.natural_width;
      fit->height = out.natural_height;
    }
    const int orientation = orientation_of(image);
    if (auto failed = reopen_reduced(file, extension, out.natural_width, fit->width, image)) {
      out.error = "Cannot decode " + source + ": " + *failed;
      return out;
    }
    const VImage shown = fitted_upright(image, orientation, *fit, Resample::Thumbnail).copy_memory();
    std::size_t size = 0;
    void* pixels = shown.write_to_memory(&size);
    out.rgb.assign(static_cast<std::uint8_t*>(pixels), static_cast<std::uint8_t*>(pixels) + size);
    g_free(pixels);
    out.width = static_cast<std::uint32_t>(shown.width());
    out.height = static_cast<std::uint32_t>(shown.height());
  } catch (const vips::VError& error) {
    out = FittedPicture{};
    out.error = "Cannot decode " + source + ": " + vips_error_text(error);
  }
  return out;
}

ScreenCopy screen_copy_of_bytes(const Bytes& picture, std::uint32_t box_width, std::uint32_t box_height) {
  const platform::ImageWork work;
  ScreenCopy out;
  if (picture.empty() || !ensure_vips()) {
    out.error = "Cannot decode the picture";
    return out;
  }
  try {
    const bool jpeg = picture.size() > 2 && picture[0] == 0xff && picture[1] == 0xd8;
    const auto load = [&](int shrink) {
      auto* options = VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL)->set("fail_on", VIPS_FAIL_ON_TRUNCATED);
      if (shrink > 1) options->set("shrink", shrink);
      return VImage::new_from_buffer(picture.data(), picture.size(), "", options);
    };
    VImage header = load(1);
    if (auto refusal = pixel_limit_refusal(header.width(), header.height())) {
      out.error = *refusal;
      return out;
    }
    const std::optional<FittedSize> fit = measure(header, box_width, box_height, out);
    if (!fit || !fit->worth_a_copy) return out;
    const int shrink = jpeg ? decoder_shrink(double(out.natural_width) / fit->width) : 1;
    finish_copy(shrink > 1 ? load(shrink) : header, orientation_of(header), *fit, out);
  } catch (const vips::VError& error) {
    out = ScreenCopy{};
    out.error = "Cannot decode the picture: " + vips_error_text(error);
  }
  return out;
}

ScreenCopy screen_copy_of_picture(const VImage& picture, std::uint32_t box_width, std::uint32_t box_height) {
  const platform::ImageWork work;
  ScreenCopy out;
  try {
    const std::optional<FittedSize> fit = measure(picture, box_width, box_height, out);
    if (!fit || !fit->worth_a_copy) return out;
    finish_copy(picture, orientation_of(picture), *fit, out, Resample::OnePass);
  } catch (const vips::VError& error) {
    out = ScreenCopy{};
    out.error = "Cannot decode the picture: " + vips_error_text(error);
  }
  return out;
}

void HeicViews::copy_wanted(const std::string& source, std::uint32_t box_width, std::uint32_t box_height) {
  const std::lock_guard lock(mutex_);
  wanted_.emplace(source, Box{box_width, box_height});
}

std::shared_ptr<HeicViews::Made> HeicViews::obtain(const std::string& source, const std::string& cacheDir,
                                                   std::optional<Box> own) {
  const std::optional<SourceStamp> now = source_stamp(source);
  std::unique_lock lock(mutex_);
  made_one_.wait(lock, [&] { return !making_.contains(source); });
  if (const auto held = made_.find(source); held != made_.end() && now && held->second->stamp == now) {
    // Made with the other request; a copy for this box made then is in its list, else one is
    // made from the rendition held.
    return held->second;
  }
  making_.insert(source);
  lock.unlock();

  auto made = std::make_shared<Made>();
  std::vector<Box> boxes;
  std::vector<ScreenCopy> copies;
  const auto copies_from = [&](const VImage& picture) {
    try {
      {
        // The boxes asked for by now: copy requests that arrived while the photo was decoded too.
        const std::lock_guard wanted_lock(mutex_);
        for (auto it = wanted_.lower_bound({source, Box{}}); it != wanted_.end() && it->first == source; ++it)
          boxes.push_back(it->second);
      }
      if (own) boxes.push_back(*own);
      copies.resize(boxes.size());
      for (std::size_t i = 0; i < boxes.size(); ++i)
        copies[i] = screen_copy_of_picture(picture, boxes[i].first, boxes[i].second);
    } catch (...) {
      // No copies made here: each request makes its own from the rendition.
      copies.clear();
    }
  };
  try {
    made->rendition = heic_rendition(source, cacheDir, CacheWrite::Later, copies_from);
  } catch (...) {
    lock.lock();
    making_.erase(source);
    made_one_.notify_all();
    throw;
  }
  const bool decoded = !made->rendition.reused;
  made->stamp = made->rendition.error ? now : read_stamp(made->rendition.jpeg);
  // Copies come only with a new rendition; with a reused one each request makes its own.
  if (decoded && !made->rendition.error)
    for (std::size_t i = 0; i < copies.size(); ++i) made->copies.emplace_back(boxes[i], std::move(copies[i]));

  lock.lock();
  making_.erase(source);
  // A rendition taken from the cache file needs no holding: the file is there for the next one.
  if (decoded) {
    made_[source] = made;
    if (!made->rendition.error) ++renditions_made_;
  }
  made_one_.notify_all();
  return made;
}

Rendition HeicViews::rendition(const std::string& source, const std::string& cacheDir) {
  return obtain(source, cacheDir, std::nullopt)->rendition;
}

ScreenCopy HeicViews::copy(const std::string& source, const std::string& cacheDir, std::uint32_t box_width,
                           std::uint32_t box_height) {
  const Box box{box_width, box_height};
  {
    // This request is served now: the copy it wanted is made below, not for another.
    const std::lock_guard lock(mutex_);
    if (const auto it = wanted_.find({source, box}); it != wanted_.end()) wanted_.erase(it);
  }
  const std::shared_ptr<Made> made = obtain(source, cacheDir, box);
  {
    const std::lock_guard lock(mutex_);
    auto& copies = made->copies;
    const auto it = std::find_if(copies.begin(), copies.end(), [&](const auto& entry) { return entry.first == box; });
    if (it != copies.end()) {
      ScreenCopy taken = std::move(it->second);
      copies.erase(it);
      return taken;
    }
  }
  if (made->rendition.error) {
    ScreenCopy out;
    out.error = made->rendition.error;
    return out;
  }
  return screen_copy_of_bytes(made->rendition.jpeg, box_width, box_height);
}

void HeicViews::keep(const std::string& source, const std::string& cacheDir) {
  std::shared_ptr<Made> made;
  {
    std::unique_lock lock(mutex_);
    made_one_.wait(lock, [&] { return !making_.contains(source); });
    if (const auto held = made_.find(source); held != made_.end()) made = held->second;
  }
  if (!made) return;
  // Let go only once the file is in place, so that a request in between finds one or the other.
  keep_rendition(cacheDir, source, made->rendition);
  const std::lock_guard lock(mutex_);
  if (const auto held = made_.find(source); held != made_.end() && held->second == made) made_.erase(held);
}

int HeicViews::renditions_made() const {
  const std::lock_guard lock(mutex_);
  return renditions_made_;
}

bool HeicViews::holds(const std::string& source) const {
  const std::lock_guard lock(mutex_);
  return made_.contains(source);
}

Bytes screen_copy_answer(const ScreenCopy& copy) {
  Bytes out;
  out.reserve(16 + copy.jpeg.size());
  for (std::uint32_t value : {copy.natural_width, copy.natural_height, copy.width, copy.height})
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
  out.insert(out.end(), copy.jpeg.begin(), copy.jpeg.end());
  return out;
}

}  // namespace yarvo::imaging
