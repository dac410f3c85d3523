#include "imaging/filters.h"

#include <memory>

#include "imaging/codecs.h"
#include "imaging/pixel_kernels.h"

namespace yarvo::imaging {
namespace {

using vips::VError;
using vips::VImage;

struct GFree {
  void operator()(void* p) const { g_free(p); }
};
using Pixels = std::unique_ptr<void, GFree>;

Pixels pixels_of(const VImage& image, std::size_t& size) {
  Pixels pixels(image.write_to_memory(&size));
  if (!pixels) throw VError();
  return pixels;
}

// An image made of `pixels`, with the size, bands, format and interpretation of `like`.
VImage image_like(Pixels pixels, std::size_t size, const VImage& like) {
  VImage image = VImage::new_from_memory_steal(pixels.get(), size, like.width(), like.height(),
                                               like.bands(), like.format());
  pixels.release();
  return image.copy(VImage::option()
                        ->set("interpretation", like.interpretation())
                        ->set("xres", like.xres())
                        ->set("yres", like.yres()));
}

// Runs an in-place kernel over the interleaved pixels of an 8-bit RGB image.
template <typename Kernel>
VImage on_rgb8(const VImage& rgb8, Kernel kernel) {
  std::size_t size = 0;
  Pixels pixels = pixels_of(rgb8, size);
  kernel(static_cast<std::uint8_t*>(pixels.get()),
         static_cast<std::size_t>(rgb8.width()) * static_cast<std::size_t>(rgb8.height()));
  return image_like(std::move(pixels), size, rgb8);
}

// Gaussian blur of every band, alpha included, computed at float precision and given back in
// the image's own sample format.
VImage blur_same_type(const VImage& image, double sigma) {
  VImage blurred = image.gaussblur(sigma, VImage::option()->set("precision", VIPS_PRECISION_FLOAT));
  if (blurred.format() != image.format()) {
    if (!vips_band_format_isfloat(image.format())) blurred = blurred.rint();
    blurred = blurred.cast(image.format());
  }
  return blurred;
}

template <typename T>
void unsharp_buffers(void* value, const void* blurred, std::size_t count, int threshold) {
  unsharp_samples(static_cast<const T*>(value), static_cast<const T*>(blurred), static_cast<T*>(value),
                  count, threshold);
}

VImage sharpen(const VImage& image, int threshold) {
  // Sample types without an integer range of their own are sharpened as doubles.
  const VipsBandFormat format = image.format();
  const bool native = format == VIPS_FORMAT_UCHAR || format == VIPS_FORMAT_USHORT ||
                      format == VIPS_FORMAT_UINT || format == VIPS_FORMAT_FLOAT ||
                      format == VIPS_FORMAT_DOUBLE;
  const VImage source = native ? image : image.cast(VIPS_FORMAT_DOUBLE);
  const VImage blurred = blur_same_type(source, 1.0);
  std::size_t size = 0, blurred_size = 0;
  Pixels value = pixels_of(source, size);
  Pixels smooth = pixels_of(blurred, blurred_size);
  const std::size_t count = static_cast<std::size_t>(source.width()) * source.height() * source.bands();
  switch (source.format()) {
    case VIPS_FORMAT_UCHAR: unsharp_buffers<std::uint8_t>(value.get(), smooth.get(), count, threshold); break;
    case VIPS_FORMAT_USHORT: unsharp_buffers<std::uint16_t>(value.get(), smooth.get(), count, threshold); break;
    case VIPS_FORMAT_UINT: unsharp_buffers<std::uint32_t>(value.get(), smooth.get(), count, threshold); break;
    case VIPS_FORMAT_FLOAT: unsharp_buffers<float>(value.get(), smooth.get(), count, threshold); break;
    default: unsharp_buffers<double>(value.get(), smooth.get(), count, threshold); break;
  }
  VImage result = image_like(std::move(value), size, source);
  return native ? result : result.cast(format);
}

}  // namespace

VImage apply_adjustments(const VImage& rgb8, std::int32_t brightness, std::int32_t contrast,
                         std::int32_t saturation) {
  return on_rgb8(rgb8, [&](std::uint8_t* rgb, std::size_t pixels) {
    adjust_rgb8(rgb, pixels, brightness, contrast, saturation);
  });
}

VImage apply_filter(const VImage& image, const std::string& filter_type, std::int32_t intensity) {
  const int level = clamp_intensity(intensity);
  const double amount = static_cast<double>(level) / 100.0;
  if (filter_type == "grayscale")
    return on_rgb8(to_rgb8(image), [&](std::uint8_t* rgb, std::size_t n) { grayscale_rgb8(rgb, n, amount); });
  if (filter_type == "sepia")
    return on_rgb8(to_rgb8(image), [&](std::uint8_t* rgb, std::size_t n) { sepia_rgb8(rgb, n, amount); });
  if (filter_type == "blur") {
    // The standard deviation is a single-precision value; 0 is taken as 0.8.
    float sigma = static_cast<float>(level) * 0.1f;
    if (sigma == 0.0f) sigma = 0.8f;
    return blur_same_type(image, static_cast<double>(sigma));
  }
  if (filter_type == "sharpen") return sharpen(image, level);
  return image;
}

}  // namespace yarvo::imaging
