#include "imaging/metadata.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

#include <nlohmann/json.hpp>

#include "base/os_error.h"
#include "files/file_copy.h"
#include "imaging/container_check.h"
#include "imaging/exiftool.h"
#include "imaging/same_picture.h"
#include "platform/allocator.h"

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"  // Exiv2 0.27 hands out std::auto_ptr

namespace yarvo {
namespace {

using Changes = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Which library writes a container, by the path's extension. TIFF and PNG go to ExifTool, as
// Exiv2 0.27 changes what they show:
// - it rebuilds a TIFF from its tag list whenever the metadata changes size, and keeps only the
//   directories it takes for the main image: a file whose first directory is a preview and whose
//   full-size picture comes next is left with an empty first directory, and pages past the
//   fourth, or the pictures in sub-directories, are dropped. ExifTool edits the directories
//   where they lie and leaves every page's image data as it is;
// - it moves a PNG's EXIF block out of its eXIf chunk into a text chunk that no decoder reads for
//   the orientation, so a turned picture would be shown as stored.
enum class Writer { Exiv2, ExifTool, None };

std::string extension_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return "";
  std::string ext = name.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

Writer writer_for(const std::string& ext) {
  static const char* const kExiv2[] = {"jpg", "jpeg", "webp"};
  static const char* const kExifTool[] = {"png", "tif", "tiff", "jxl", "heic", "heif", "hif", "avif"};
  for (const char* e : kExiv2)
    if (ext == e) return Writer::Exiv2;
  for (const char* e : kExifTool)
    if (ext == e) return Writer::ExifTool;
  return Writer::None;
}

std::string quoted(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The diagnostic rendering of a failure: its kind, then its code and message.
std::string io_diagnostic(int err) {
  return "Io { code: " + std::to_string(err) + ", message: " + quoted(os_error_text(err)) + " }";
}
std::string exiv2_diagnostic(const Exiv2::AnyError& e) {
  return "Exiv2 { code: " + std::to_string(e.code()) + ", message: " + quoted(e.what()) + " }";
}
std::string invalid_content_diagnostic(const std::string& ext, const std::string& reason) {
  return "InvalidContent { extension: " + quoted(ext) + ", message: " + quoted(reason) + " }";
}
std::string not_regular_diagnostic() {
  return std::string("NotRegularFile { message: ") + quoted(kNotRegularFileText) + " }";
}
std::string changed_diagnostic() {
  return std::string("TargetChanged { message: ") + quoted(kTargetChangedText) + " }";
}
std::string undecodable_diagnostic(const std::string& ext, const std::string& reason) {
  return "UndecodableImage { extension: " + quoted(ext) + ", message: " + quoted(reason) + " }";
}
std::string picture_changed_diagnostic(const std::string& what) {
  return "PictureChanged { message: " + quoted(what) + " }";
}
std::string unsupported_diagnostic(const std::string& ext) {
  return "UnsupportedFileType { extension: " + quoted(ext) + " }";
}
std::string exiftool_diagnostic(const ExifToolRun& run) {
  return "ExifTool { status: " + std::to_string(run.status) + ", message: " + quoted(run.message) +
         " }";
}

std::function<void(const std::string&)>& after_write_hook() {
  static std::function<void(const std::string&)> hook;
  return hook;
}

void init_exiv2() {
  static std::once_flag once;
  std::call_once(once, [] {
    Exiv2::XmpParser::initialize();
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
  });
}

// Applies `edit` to a copy of the file made beside it and puts the copy in the file's place only
// when the edit succeeded and the copy still shows the same picture, so a failed, interrupted or
// damaging write never reaches the file. A link is followed: the file it points to is replaced.
// The file is fixed and opened once, must be a regular file whose content is a whole container
// of the kind `ext` names and decodes as the pixel edits decode it, and the copy is made from
// that descriptor; a file replaced meanwhile fails the edit. Answers the diagnostic on failure.
std::optional<std::string> edit_copy(const std::string& path, const std::string& ext,
                                     const std::function<std::optional<std::string>(const std::string&)>& edit) {
  if (has_nul(path)) return io_diagnostic(EINVAL);
  WriteTarget target;
  if (int err = target.fix(path)) return io_diagnostic(err);
  const SourceFile source = open_source_file(target.path());
  if (source.error) {
    if (source.is_directory) return io_diagnostic(EISDIR);
    return source.error_number != 0 ? io_diagnostic(source.error_number) : not_regular_diagnostic();
  }
  if (source.st.st_dev != target.original().st_dev || source.st.st_ino != target.original().st_ino)
    return changed_diagnostic();
  if (auto refusal = imaging::container_refusal(ext, source.fd.get(), static_cast<std::uint64_t>(source.st.st_size)))
    return invalid_content_diagnostic(ext, *refusal);
  const platform::ImageWork work;
  const imaging::Picture picture = imaging::decode_picture(source, ext);
  if (picture.error) return undecodable_diagnostic(ext, *picture.error);
  TempBeside copy;
  int err = copy_into_temp(source, target, copy);
  if (!err) err = copy.close();
  if (err) return io_diagnostic(err);
  std::optional<std::string> failure = edit(copy.path());
  if (!failure) {
    if (after_write_hook()) after_write_hook()(copy.path());
    const SourceFile written = open_source_file(copy.path());
    if (auto difference = imaging::picture_difference(picture, source, written, ext))
      failure = picture_changed_diagnostic(*difference);
  }
  if (!failure) {
    err = copy.replace(target);
    if (err == kTargetChanged) failure = changed_diagnostic();
    else if (err) failure = io_diagnostic(err);
  }
  if (!failure) return std::nullopt;
  // Messages name the file being edited, not its temporary copy.
  for (std::size_t at = failure->find(copy.path()); at != std::string::npos;
       at = failure->find(copy.path(), at + target.path().size()))
    failure->replace(at, copy.path().size(), target.path());
  return failure;
}

std::optional<std::string> exiv2_strip(const std::string& file) {
  try {
    init_exiv2();
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(file);
    image->readMetadata();
    // What the picture needs to look the same stays: its orientation and its colour profile.
    Exiv2::ExifData kept;
    const Exiv2::ExifData& exif = image->exifData();
    const auto orientation = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (orientation != exif.end()) kept.add(*orientation);
    image->setExifData(kept);
    image->clearIptcData();
    image->clearXmpPacket();
    image->clearXmpData();
    image->clearComment();
    image->writeMetadata();
    return std::nullopt;
  } catch (const Exiv2::AnyError& e) {
    return exiv2_diagnostic(e);
  }
}

void remove_tag(Exiv2::ExifData& exif, const char* key) {
  const Exiv2::ExifKey exif_key(key);
  for (auto it = exif.findKey(exif_key); it != exif.end(); it = exif.findKey(exif_key)) exif.erase(it);
}

void set_text_tag(Exiv2::ExifData& exif, const char* key, const std::string& text) {
  remove_tag(exif, key);
  Exiv2::AsciiValue value;
  value.read(text);  // read() ends the text with the NUL that the ASCII type requires
  exif.add(Exiv2::ExifKey(key), &value);
}

// The EXIF tag each change key addresses, in the form of each library.
struct TextTag {
  const char* change_key;
  const char* exiv2_key;
  const char* exiftool_tag;
};
constexpr TextTag kTextTags[] = {
    {"Make", "Exif.Image.Make", "IFD0:Make"},
    {"Model", "Exif.Image.Model", "IFD0:Model"},
    {"ImageDescription", "Exif.Image.ImageDescription", "IFD0:ImageDescription"},
    {"DateTimeOriginal", "Exif.Photo.DateTimeOriginal", "ExifIFD:DateTimeOriginal"},
};
// The position that a "GPS" removal takes away; other GPS tags stay.
constexpr const char* kGpsExiv2Keys[] = {
    "Exif.GPSInfo.GPSLatitude",     "Exif.GPSInfo.GPSLongitude", "Exif.GPSInfo.GPSLatitudeRef",
    "Exif.GPSInfo.GPSLongitudeRef", "Exif.GPSInfo.GPSAltitude",  "Exif.GPSInfo.GPSAltitudeRef"};
constexpr const char* kGpsExifToolTags[] = {"GPS:GPSLatitude",     "GPS:GPSLongitude",
                                            "GPS:GPSLatitudeRef",  "GPS:GPSLongitudeRef",
                                            "GPS:GPSAltitude",     "GPS:GPSAltitudeRef"};

const TextTag* text_tag(const std::string& change_key) {
  for (const TextTag& tag : kTextTags)
    if (change_key == tag.change_key) return &tag;
  return nullptr;
}

std::optional<std::string> exiv2_edit(const std::string& file, const Changes& changes) {
  try {
    init_exiv2();
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(file);
    Exiv2::ExifData exif;
    try {
      image->readMetadata();
      exif = image->exifData();
    } catch (const Exiv2::AnyError&) {
      // No readable EXIF block: start from an empty tag set.
    }
    for (const auto& [key, value] : changes) {
      if (const TextTag* tag = text_tag(key)) {
        if (value) set_text_tag(exif, tag->exiv2_key, *value);
        else remove_tag(exif, tag->exiv2_key);
      } else if (key == "GPS" && !value) {
        for (const char* gps_key : kGpsExiv2Keys) remove_tag(exif, gps_key);
      }
    }
    image->setExifData(exif);
    image->writeMetadata();
    return std::nullopt;
  } catch (const Exiv2::AnyError& e) {
    return exiv2_diagnostic(e);
  }
}

std::optional<std::string> exiftool_write(const std::string& file, const std::string& ext,
                                          std::vector<std::string> args) {
  args.insert(args.begin(), {"-overwrite_original", "-q", "-q"});
  // A bare JPEG XL codestream has no place for metadata: ExifTool wraps it, unchanged, in the
  // container format, which it reports as a minor error.
  if (ext == "jxl") args.insert(args.begin(), "-m");
  args.push_back(file);  // an absolute path: never taken for an option
  const ExifToolRun run = run_exiftool(args);
  if (!run.ok) return exiftool_diagnostic(run);
  return std::nullopt;
}

// Everything but the orientation (written back from the file as it was) and the colour profile.
// A TIFF's first directory holds its image and cannot go as a whole: its descriptive tags go by
// name.
std::optional<std::string> exiftool_strip(const std::string& file, const std::string& ext) {
  std::vector<std::string> args = {"-all=", "--ICC_Profile:all"};
  if (ext == "tif" || ext == "tiff") args.push_back("-CommonIFD0=");
  args.insert(args.end(), {"-tagsFromFile", "@", "-IFD0:Orientation"});
  return exiftool_write(file, ext, std::move(args));
}

std::optional<std::string> exiftool_edit(const std::string& file, const std::string& ext,
                                         const Changes& changes) {
  std::vector<std::string> args;
  for (const auto& [key, value] : changes) {
    if (const TextTag* tag = text_tag(key)) {
      // "TAG=" removes the tag, "TAG^=" sets it to the empty text.
      if (value) args.push_back(std::string("-") + tag->exiftool_tag + (value->empty() ? "^=" : "=") + *value);
      else args.push_back(std::string("-") + tag->exiftool_tag + "=");
    } else if (key == "GPS" && !value) {
      for (const char* gps_tag : kGpsExifToolTags) args.push_back(std::string("-") + gps_tag + "=");
    }
  }
  if (args.empty()) return std::nullopt;  // nothing to change: the file is left as it is
  return exiftool_write(file, ext, std::move(args));
}

// The existence test of both commands: the path can be examined, following links.
bool can_examine(const std::string& path) {
  struct stat st;
  return !has_nul(path) && ::stat(path.c_str(), &st) == 0;
}

}  // namespace

void set_after_metadata_write_hook_for_tests(std::function<void(const std::string&)> hook) {
  after_write_hook() = std::move(hook);
}

RotateResult strip_exif(const std::string& path) {
  if (!can_examine(path)) return RotateResult::fail("File not found");
  const std::string ext = extension_of(path);
  std::optional<std::string> failure;
  switch (writer_for(ext)) {
    case Writer::Exiv2: failure = edit_copy(path, ext, exiv2_strip); break;
    case Writer::ExifTool:
      failure = edit_copy(path, ext, [&](const std::string& file) { return exiftool_strip(file, ext); });
      break;
    case Writer::None: failure = unsupported_diagnostic(ext); break;
  }
  if (failure) return RotateResult::fail("Error clearing metadata: " + *failure);
  return RotateResult::ok(path);
}

RotateResult edit_exif(const std::string& path, const Changes& changes) {
  if (!can_examine(path)) return RotateResult::fail("File not found");
  const std::string ext = extension_of(path);
  std::optional<std::string> failure;
  switch (writer_for(ext)) {
    case Writer::Exiv2:
      failure = edit_copy(path, ext, [&](const std::string& file) { return exiv2_edit(file, changes); });
      break;
    case Writer::ExifTool:
      failure = edit_copy(path, ext, [&](const std::string& file) { return exiftool_edit(file, ext, changes); });
      break;
    case Writer::None: failure = unsupported_diagnostic(ext); break;
  }
  if (failure) return RotateResult::fail("Error writing metadata: " + *failure);
  return RotateResult::ok(path);
}

}  // namespace yarvo
