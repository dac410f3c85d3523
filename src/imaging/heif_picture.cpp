/*
 * Turns HEIF bytes into an 8-bit RGB libvips image through libheif. The container is opened in
 * memory, its primary picture is measured against the pixel limit, then decoded to interleaved
 * RGB. The result either borrows libheif's pixel memory, which `decoded` then keeps alive, or
 * holds a copy of its own when the rows are padded. Errors end the work early and come back as
 * text in the result.
 */
#include "imaging/heif_picture.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "imaging/pixel_limit.h"

namespace yarvo::imaging {
namespace {

// This deleter and the two below let each early return in decode_heif_rgb release what it has
// acquired so far.
struct FreeContext {
  void operator()(heif_context* c) const { heif_context_free(c); }
};
struct ReleaseHandle {
  void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct FreeOptions {
  void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); }
};

HeifRgb failure(std::string text) {
  HeifRgb out;
  out.error = std::move(text);
  return out;
}

}  // namespace

HeifRgb decode_heif_rgb(const Bytes& data) {
  std::unique_ptr<heif_context, FreeContext> context(heif_context_alloc());
  if (!context) return failure("the HEIF reader could not start");
  // One thread per core for the tiles of a grid picture (libheif's default is four).
  heif_context_set_max_decoding_threads(context.get(),
                                        std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 16));
  // The context reads straight from the caller's bytes, so they must stay in place and unchanged
  // until it is freed on return.
  heif_error error = heif_context_read_from_memory_without_copy(context.get(), data.data(), data.size(), nullptr);
  if (error.code != heif_error_Ok) return failure(error.message);
  heif_image_handle* raw_handle = nullptr;
  error = heif_context_get_primary_image_handle(context.get(), &raw_handle);
  // Owned before the error check, so a handle is released on either path; unique_ptr skips a null
  // one.
  const std::unique_ptr<heif_image_handle, ReleaseHandle> handle(raw_handle);
  if (error.code != heif_error_Ok) return failure(error.message);
  // A negative size is raised to 0 first, since the cast to unsigned would turn it into a huge
  // number.
  if (auto refusal = pixel_limit_refusal(static_cast<std::uint64_t>(std::max(0, heif_image_handle_get_width(raw_handle))),
                                         static_cast<std::uint64_t>(std::max(0, heif_image_handle_get_height(raw_handle)))))
    return failure(*refusal);

  const std::unique_ptr<heif_decoding_options, FreeOptions> options(heif_decoding_options_alloc());
  options->convert_hdr_to_8bit = 1;
  heif_image* raw_image = nullptr;
  error = heif_decode_image(raw_handle, &raw_image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, options.get());
  // A shared_ptr runs its custom deleter even for a null pointer, hence the test inside.
  std::shared_ptr<const heif_image> image(raw_image, [](const heif_image* i) {
    if (i) heif_image_release(i);
  });
  if (error.code != heif_error_Ok) return failure(error.message);
  if (!image) return failure("the HEIF file held no picture");

  const int width = heif_image_get_width(raw_image, heif_channel_interleaved);
  const int height = heif_image_get_height(raw_image, heif_channel_interleaved);
  int stride = 0;
  const std::uint8_t* pixels = heif_image_get_plane_readonly(raw_image, heif_channel_interleaved, &stride);
  if (width <= 0 || height <= 0 || !pixels || heif_image_get_bits_per_pixel_range(raw_image, heif_channel_interleaved) != 8)
    return failure("the decoded picture is not 8-bit RGB");
  // Three bytes per pixel: a width of 4000 gives 12000. With a stride of 12000 the memory can be
  // wrapped as it is; with 12032 the rows must be copied one by one.
  const std::size_t row = std::size_t(width) * 3;
  HeifRgb out;
  if (std::size_t(stride) == row) {
    out.picture = vips::VImage::new_from_memory(const_cast<std::uint8_t*>(pixels), row * height, width, height, 3,
                                                VIPS_FORMAT_UCHAR);
    // new_from_memory does not copy the pixels, so the libheif image has to travel with the
    // picture.
    out.decoded = std::move(image);
  } else {
    // Rows padded to an alignment: copied into a picture of their own.
    VipsImage* copy = vips_image_new_memory();
    vips_image_init_fields(copy, width, height, 3, VIPS_FORMAT_UCHAR, VIPS_CODING_NONE, VIPS_INTERPRETATION_sRGB,
                           1.0, 1.0);
    if (vips_image_write_prepare(copy) != 0) {
      // No VImage owns the copy yet, so it is released by hand; further down the VImage
      // constructor takes over this reference.
      g_object_unref(copy);
      return failure("no memory for the decoded picture");
    }
    for (int y = 0; y < height; ++y)
      std::memcpy(VIPS_IMAGE_ADDR(copy, 0, y), pixels + std::size_t(y) * stride, row);
    out.picture = vips::VImage(copy);
  }
  // This copy changes the header and still shares the pixels, so a borrowed picture goes on
  // depending on `decoded`.
  out.picture = out.picture.copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  return out;
}

}  // namespace yarvo::imaging
