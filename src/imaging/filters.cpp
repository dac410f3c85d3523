#include "imaging/filters.h"

#include <functional>
#include <vector>

#include "imaging/codecs.h"
#include "imaging/pixel_kernels.h"

namespace yarvo::imaging {
namespace {

using vips::VError;
using vips::VImage;

// A per-row kernel: the rows of every input at the same place, the output row, the row's width.
using RowKernel = std::function<void(const std::vector<const VipsPel*>& in, VipsPel* out, int width)>;

struct RowMap {
  std::vector<VImage> inputs;      // held for as long as the output lives
  std::vector<VipsImage*> raw;     // the same, null-terminated, for the library
  RowKernel kernel;
};

int generate_rows(VipsRegion* out, void* seq, void*, void* b, gboolean*) {
  auto** regions = static_cast<VipsRegion**>(seq);
  const auto* map = static_cast<const RowMap*>(b);
  const VipsRect* rect = &out->valid;
  std::vector<const VipsPel*> rows(map->inputs.size());
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (vips_region_prepare(regions[i], rect) != 0) return -1;
  for (int y = rect->top; y < VIPS_RECT_BOTTOM(rect); ++y) {
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = VIPS_REGION_ADDR(regions[i], rect->left, y);
    map->kernel(rows, VIPS_REGION_ADDR(out, rect->left, y), rect->width);
  }
  return 0;
}

// An image like inputs[0] whose rows are made by `kernel`, computed when they are needed, in
// the library's worker threads: the edit streams from the decoded pixels into the encoder
// without a copy of the whole image.
VImage map_rows(std::vector<VImage> inputs, RowKernel kernel) {
  auto* map = new RowMap{std::move(inputs), {}, std::move(kernel)};
  for (const VImage& image : map->inputs) map->raw.push_back(image.get_image());
  map->raw.push_back(nullptr);
  VipsImage* out = vips_image_new();
  g_signal_connect(out, "close", G_CALLBACK(+[](VipsImage*, gpointer data) { delete static_cast<RowMap*>(data); }), map);
  if (vips_image_pipeline_array(out, VIPS_DEMAND_STYLE_THINSTRIP, map->raw.data()) != 0 ||
      vips_image_generate(out, vips_start_many, generate_rows, vips_stop_many, map->raw.data(), map) != 0) {
    g_object_unref(out);
    throw VError();
  }
  return VImage(out);
}

VImage on_rgb8(const VImage& rgb8, std::function<void(const std::uint8_t*, std::uint8_t*, std::size_t)> kernel) {
  return map_rows({rgb8}, [kernel = std::move(kernel)](const std::vector<const VipsPel*>& in, VipsPel* out, int width) {
    kernel(in[0], out, static_cast<std::size_t>(width));
  });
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
RowKernel unsharp_rows(int bands, int threshold) {
  return [bands, threshold](const std::vector<const VipsPel*>& in, VipsPel* out, int width) {
    unsharp_samples(reinterpret_cast<const T*>(in[0]), reinterpret_cast<const T*>(in[1]), reinterpret_cast<T*>(out),
                    static_cast<std::size_t>(width) * static_cast<std::size_t>(bands), threshold);
  };
}

VImage sharpen(const VImage& image, int threshold) {
  // Sample types without an integer range of their own are sharpened as doubles.
  const VipsBandFormat format = image.format();
  const bool native = format == VIPS_FORMAT_UCHAR || format == VIPS_FORMAT_USHORT ||
                      format == VIPS_FORMAT_UINT || format == VIPS_FORMAT_FLOAT ||
                      format == VIPS_FORMAT_DOUBLE;
  const VImage source = native ? image : image.cast(VIPS_FORMAT_DOUBLE);
  const int bands = source.bands();
  RowKernel kernel;
  switch (source.format()) {
    case VIPS_FORMAT_UCHAR: kernel = unsharp_rows<std::uint8_t>(bands, threshold); break;
    case VIPS_FORMAT_USHORT: kernel = unsharp_rows<std::uint16_t>(bands, threshold); break;
    case VIPS_FORMAT_UINT: kernel = unsharp_rows<std::uint32_t>(bands, threshold); break;
    case VIPS_FORMAT_FLOAT: kernel = unsharp_rows<float>(bands, threshold); break;
    default: kernel = unsharp_rows<double>(bands, threshold); break;
  }
  VImage result = map_rows({source, blur_same_type(source, 1.0)}, std::move(kernel));
  return native ? result : result.cast(format);
}

}  // namespace

VImage apply_adjustments(const VImage& rgb8, std::int32_t brightness, std::int32_t contrast,
                         std::int32_t saturation) {
  return on_rgb8(rgb8, [=](const std::uint8_t* in, std::uint8_t* out, std::size_t pixels) {
    adjust_rgb8(in, out, pixels, brightness, contrast, saturation);
  });
}

VImage apply_filter(const VImage& image, const std::string& filter_type, std::int32_t intensity) {
  const int level = clamp_intensity(intensity);
  const double amount = static_cast<double>(level) / 100.0;
  if (filter_type == "grayscale")
    return on_rgb8(to_rgb8(image), [amount](const std::uint8_t* in, std::uint8_t* out, std::size_t n) {
      grayscale_rgb8(in, out, n, amount);
    });
  if (filter_type == "sepia")
    return on_rgb8(to_rgb8(image), [amount](const std::uint8_t* in, std::uint8_t* out, std::size_t n) {
      sepia_rgb8(in, out, n, amount);
    });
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
