#include "imaging/hevc_decoder.h"

#include <libde265/de265.h>
#include <libheif/heif.h>
#include <libheif/heif_plugin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>

namespace yarvo::imaging {
namespace {

// Above libheif's default priority (100), so that this decoder is chosen for HEVC.
constexpr int kPriority = 120;
// A stream coded in wavefronts (x265 writes them by default) is decoded a row of blocks per
// thread, each row a little behind the one above: a 12 MP picture keeps every core busy. Without
// them, libde265's threads share the in-loop filters of each picture, and libheif decodes the
// tiles of a grid picture side by side.
constexpr int kMaxThreads = 16;

const heif_error kOk = {heif_error_Ok, heif_suberror_Unspecified, "Success"};

heif_error failure(heif_suberror_code code, const char* message) {
  return {heif_error_Decoder_plugin_error, code, message};
}

struct Decoder {
  de265_decoder_context* context = nullptr;
  bool strict = false;
};

const char* plugin_name() { return "libde265 (threaded)"; }

int supports(heif_compression_format format) { return format == heif_compression_HEVC ? kPriority : 0; }

heif_error new_decoder(void** out) {
  auto* decoder = new Decoder;
  decoder->context = de265_new_decoder();
  if (!decoder->context) {
    delete decoder;
    return failure(heif_suberror_Unspecified, "the HEVC decoder could not start");
  }
  if (!de265_isOK(de265_start_worker_threads(decoder->context, hevc_decoder_threads())))
    de265_start_worker_threads(decoder->context, 1);
  *out = decoder;
  return kOk;
}

void free_decoder(void* handle) {
  auto* decoder = static_cast<Decoder*>(handle);
  if (!decoder) return;
  de265_free_decoder(decoder->context);
  delete decoder;
}

void set_strict(void* handle, int flag) { static_cast<Decoder*>(handle)->strict = flag != 0; }

// libheif hands over NAL units, each behind its size in four bytes, most significant first.
heif_error push_data(void* handle, const void* data, std::size_t size) {
  auto* decoder = static_cast<Decoder*>(handle);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  std::size_t at = 0;
  while (at < size) {
    if (size - at < 4) return failure(heif_suberror_End_of_data, "a NAL unit's size is cut short");
    const std::uint32_t length = (std::uint32_t(bytes[at]) << 24) | (std::uint32_t(bytes[at + 1]) << 16) |
                                 (std::uint32_t(bytes[at + 2]) << 8) | std::uint32_t(bytes[at + 3]);
    at += 4;
    if (length > size - at) return failure(heif_suberror_End_of_data, "a NAL unit is cut short");
    de265_push_NAL(decoder->context, bytes + at, static_cast<int>(length), 0, nullptr);
    at += length;
  }
  return kOk;
}

// The decoded planes copied into a libheif picture: Y, Cb, Cr (or Y alone), at their bit depth.
heif_error to_heif_image(const de265_image* picture, heif_image** out) {
  const de265_chroma chroma = de265_get_chroma_format(picture);
  const bool mono = chroma == de265_chroma_mono;
  heif_image* image = nullptr;
  heif_error error = heif_image_create(de265_get_image_width(picture, 0), de265_get_image_height(picture, 0),
                                       mono ? heif_colorspace_monochrome : heif_colorspace_YCbCr,
                                       static_cast<heif_chroma>(chroma), &image);
  if (error.code != heif_error_Ok) return error;
  const heif_channel channels[3] = {heif_channel_Y, heif_channel_Cb, heif_channel_Cr};
  for (int c = 0; c < (mono ? 1 : 3); ++c) {
    const int width = de265_get_image_width(picture, c), height = de265_get_image_height(picture, c);
    const int depth = de265_get_bits_per_pixel(picture, c);
    if (width <= 0 || height <= 0) {
      heif_image_release(image);
      return failure(heif_suberror_Invalid_image_size, "a decoded plane has no size");
    }
    error = heif_image_add_plane(image, channels[c], width, height, depth);
    if (error.code != heif_error_Ok) {
      heif_image_release(image);
      return error;
    }
    int from_stride = 0, to_stride = 0;
    const std::uint8_t* from = de265_get_image_plane(picture, c, &from_stride);
    std::uint8_t* to = heif_image_get_plane(image, channels[c], &to_stride);
    const std::size_t row = std::size_t(width) * ((depth + 7) / 8);
    for (int y = 0; y < height; ++y)
      std::memcpy(to + std::size_t(y) * to_stride, from + std::size_t(y) * from_stride, row);
  }
  *out = image;
  return kOk;
}

heif_error decode_image(void* handle, heif_image** out) {
  auto* decoder = static_cast<Decoder*>(handle);
  *out = nullptr;
  if (!de265_isOK(de265_flush_data(decoder->context)))
    return failure(heif_suberror_Unspecified, "the HEVC data could not be read");
  heif_image* image = nullptr;
  int more = 0;
  do {
    more = 0;
    const de265_error status = de265_decode(decoder->context, &more);
    if (status != DE265_OK && status != DE265_ERROR_WAITING_FOR_INPUT_DATA) {
      // A damaged stream: strict decoding refuses it, else the picture decoded so far is kept.
      if (decoder->strict || !de265_isOK(status)) {
        if (image) heif_image_release(image);
        return failure(heif_suberror_Unspecified, de265_get_error_text(status));
      }
    }
    if (const de265_image* picture = de265_get_next_picture(decoder->context)) {
      // A HEIC item holds one picture; a second one, if any, is ignored.
      if (!image) {
        const heif_error error = to_heif_image(picture, &image);
        de265_release_next_picture(decoder->context);
        if (error.code != heif_error_Ok) return error;
      } else {
        de265_release_next_picture(decoder->context);
      }
    }
    if (status == DE265_ERROR_WAITING_FOR_INPUT_DATA) break;
  } while (more);
  if (!image) return failure(heif_suberror_Unspecified, "the HEVC data held no picture");
  *out = image;
  return kOk;
}

const heif_decoder_plugin kPlugin = {
    3,           plugin_name, nullptr,      nullptr,    supports, new_decoder, free_decoder,
    push_data,   decode_image, set_strict, "libde265-threaded",
};

}  // namespace

int hevc_decoder_threads() {
  return std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, kMaxThreads);
}

void use_threaded_hevc_decoder() {
  static std::once_flag once;
  std::call_once(once, [] {
    heif_init(nullptr);
    heif_register_decoder_plugin(&kPlugin);
  });
}

}  // namespace yarvo::imaging
