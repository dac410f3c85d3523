// The thumbnail cache writer and the path hash that names every cache file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace yarvo {

// Writes a JPEG thumbnail (quality 80, longer side at most `thumbnailSize`, never enlarged) of
// each image into `cacheDir` as "thumb_v2_" + path_hash(path) + ".jpg", reusing any file already
// there unless it is older than its image (then it is made again). Answers source path → thumbnail path for every path that has a thumbnail at the end,
// each path once, in the order a one-after-another pass would record them. Never fails.
std::vector<std::pair<std::string, std::string>> generate_thumbnails(const std::vector<std::string>& paths,
                                                                     const std::string& cacheDir,
                                                                     std::uint32_t thumbnailSize);

// h = h × 31 + u over the UTF-16 code units u of the text, wrapping at 32 bits in two's
// complement; the decimal absolute value of h. Ill-formed UTF-8 counts as U+FFFD.
std::string path_hash(std::string_view text);

// The thumbnail's full path: `cacheDir` and the file name joined by one "/".
std::string thumbnail_path(const std::string& cacheDir, const std::string& source);

// The size of the thumbnail of a width × height image fitted into size × size.
std::pair<std::uint32_t, std::uint32_t> thumbnail_dimensions(std::uint32_t width, std::uint32_t height,
                                                             std::uint32_t size);

}  // namespace yarvo
