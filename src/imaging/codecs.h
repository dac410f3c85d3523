// Decoding by extension (never by content), decoding a byte list by its signature, and the
// conversion to 8-bit RGB that the JPEG writer and the pixel kernels share.
#pragma once

#include <string>
#include <string_view>

#include "base/bridge_types.h"
#include "base/file_system.h"
#include "imaging/simple_codecs.h"

namespace yarvo::imaging {

// The text after the last "." of the path's final component, lower-cased (ASCII). A final
// component without ".", or whose only "." is its first character, has none: the empty text.
std::string path_extension(std::string_view path);

// True for a HEIC/HEIF file by its extension: its picture comes from libheif, as a rendition.
bool is_heic_path(std::string_view path);

// How a file is opened: thumbnails read sequentially and may let the JPEG and WebP decoders
// scale down while decoding (`shrink` 1, 2, 4 or 8). `page` picks a page of a TIFF or a frame of
// a WebP (counted from 0; the first by default), `subifd` a picture in a sub-directory of that
// TIFF page (counted from 0; -1 for the page's own picture).
struct LoadRequest {
  bool sequential = false;
  int shrink = 1;
  int page = 0;
  int subifd = -1;
};

// Opens `path` with the loader that `extension` names. The image is lazy (pixels are decoded
// when first needed) and in the orientation stored in the file. A file that cannot be opened
// gives the system's error text; an extension without a decoder gives a fixed sentence. Only a
// regular file is read (anything else gives kNotRegularFileText), an empty one is refused before
// any decoder sees it, and an image larger than the pixel limit is refused from its header.
Decoded open_by_extension(const std::string& path, const std::string& extension,
                          const LoadRequest& request = {});

// The same for a source opened already (see open_source_file): every load reads the file that
// descriptor holds, whatever the path names by then. The source may be closed afterwards.
Decoded open_by_extension(const SourceFile& source, const std::string& extension,
                          const LoadRequest& request = {});

// True when `open_by_extension` honours `shrink` for the extension.
bool shrinks_on_load(const std::string& extension);

// Decodes the whole file into memory, turned upright by its EXIF orientation (the orientation
// tag is dropped), for an edit.
Decoded decode_by_extension(const std::string& path, const std::string& extension);
Decoded decode_by_extension(const SourceFile& source, const std::string& extension,
                            const LoadRequest& request = {});

// Decodes an encoded image held in memory, its format recognised from its leading bytes, whole
// and upright like `decode_by_extension`.
Decoded decode_by_content(const Bytes& data);

// Turns the image by its EXIF orientation and drops the tag.
vips::VImage upright(const vips::VImage& image);

// 8-bit RGB: alpha discarded (not blended), grey made three equal bands, deeper samples scaled.
vips::VImage to_rgb8(const vips::VImage& image);

}  // namespace yarvo::imaging
