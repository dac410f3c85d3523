// Whether a file's content is of the kind its extension names and whole enough for its
// metadata to be rewritten: the metadata writers rewrite the container around the image data,
// so a file of another kind, or one cut short, would be turned into something else.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace yarvo::imaging {

// Reads up to `size` bytes at `offset` into `out`; answers the number read (fewer at the end).
using ReadAt = std::function<std::size_t(std::uint64_t offset, void* out, std::size_t size)>;

// Nothing when the `size` bytes that `read` gives are a whole container of the kind `extension`
// names (jpg, jpeg, png, tif, tiff, webp, jxl, heic, heif, hif, avif; lower case), else the
// reason: "the content is not <kind> data", "the <kind> data is truncated", or (a TIFF whose
// strips or tiles add up to more than the file) "the TIFF data declares more image data than the
// file holds".
std::optional<std::string> container_refusal(const std::string& extension, std::uint64_t size,
                                             const ReadAt& read);

// The same over a descriptor, read with pread.
std::optional<std::string> container_refusal(const std::string& extension, int fd, std::uint64_t size);

}  // namespace yarvo::imaging
