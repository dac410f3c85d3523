// Hostile files given to every command that reads an image or copies a file: empty files, header
// bombs, a pipe, links to a device, a PNG named .jpg, a truncated JPEG, a 255-byte name and a
// link swapped in during an edit. Each answer is a clear error or a correct result, the process
// lives on, every file is byte-identical and no temporary file is left.
#include <gtest/gtest.h>

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>

#include "files/undo_copies.h"
#include "imaging/codecs.h"
#include "imaging/edit_commands.h"
#include "imaging/metadata.h"
#include "imaging/pixel_limit.h"
#include "imaging/thumbnails.h"
#include "support/hostile_fixtures.h"
#include "support/image_fixtures.h"
#include "support/test_env.h"

namespace yarvo {
namespace {

namespace fs = std::filesystem;

// What a file looks like from outside: its kind, and the bytes of a regular file or the target
// of a link.
std::string snapshot(const fs::path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return "missing";
  if (S_ISLNK(st.st_mode)) return "link:" + fs::read_symlink(path).string();
  if (S_ISFIFO(st.st_mode)) return "pipe";
  return "file:" + test::file_bytes(path);
}

std::map<std::string, std::string> snapshot_folder(const fs::path& folder) {
  std::map<std::string, std::string> all;
  for (const auto& entry : fs::directory_iterator(folder)) all[entry.path().filename()] = snapshot(entry.path());
  return all;
}

// One command run on one path: its error, or nothing when it succeeded.
struct Outcome {
  bool success = false;
  std::string error;
};

Outcome of(const RotateResult& r) { return {r.success, r.error.value_or("")}; }
Outcome of(const OperationResult& r) { return {r.success, r.error.value_or("")}; }

enum class Group { Pixels, Metadata, Copy };

struct Command {
  const char* name;
  Group group;
  std::function<Outcome(const std::string& path, const fs::path& elsewhere)> run;
};

const std::vector<Command>& commands() {
  static const std::vector<Command> all = {
      {"rotate_image", Group::Pixels, [](const std::string& p, const fs::path&) { return of(rotate_image(p, 90)); }},
      {"flip_image", Group::Pixels, [](const std::string& p, const fs::path&) { return of(flip_image(p, "vertical")); }},
      {"crop_image", Group::Pixels, [](const std::string& p, const fs::path&) { return of(crop_image(p, 0, 0, 1, 1)); }},
      {"adjust_image", Group::Pixels, [](const std::string& p, const fs::path&) { return of(adjust_image(p, 10, 10, 10)); }},
      {"filter_image", Group::Pixels, [](const std::string& p, const fs::path&) { return of(filter_image(p, "sharpen", 50)); }},
      {"strip_exif", Group::Metadata, [](const std::string& p, const fs::path&) { return of(strip_exif(p)); }},
      {"edit_exif", Group::Metadata,
       [](const std::string& p, const fs::path&) { return of(edit_exif(p, {{"Make", std::string("Canon")}})); }},
      {"backup_file", Group::Copy,
       [](const std::string& p, const fs::path& elsewhere) { return of(backup_file(p, elsewhere / "undo" / "copy")); }},
  };
  return all;
}

// A hostile file, and the start of the error each group of commands answers with (an empty
// text: the command succeeds, which is the correct result for it).
struct Hostile {
  std::string name;
  std::function<void(const fs::path&)> make;
  std::string pixels;
  std::string metadata;
  std::string copy;
  std::uint64_t pixel_limit = 0;  // 0: the default limit
};

std::function<void(const fs::path&)> bytes(test::ByteList content) {
  return [content = std::move(content)](const fs::path& p) { test::write_bytes(p, content); };
}
std::function<void(const fs::path&)> empty() { return bytes({}); }
std::function<void(const fs::path&)> link_to(std::string target) {
  return [target = std::move(target)](const fs::path& p) { fs::create_symlink(target, p); };
}

test::ByteList png_bytes() {
  imaging::ensure_vips();
  VipsBlob* blob = test::gradient(16, 16).pngsave_buffer();
  std::size_t size = 0;
  const auto* data = static_cast<const std::uint8_t*>(vips_blob_get(blob, &size));
  test::ByteList out(data, data + size);
  vips_area_unref(reinterpret_cast<VipsArea*>(blob));
  return out;
}

test::ByteList truncated_jpeg() {
  imaging::ensure_vips();
  VipsBlob* blob = vips::VImage::gaussnoise(256, 256).cast(VIPS_FORMAT_UCHAR).jpegsave_buffer();
  std::size_t size = 0;
  const auto* data = static_cast<const std::uint8_t*>(vips_blob_get(blob, &size));
  test::ByteList out(data, data + size * 3 / 4);
  vips_area_unref(reinterpret_cast<VipsArea*>(blob));
  return out;
}

constexpr const char* kEmpty = "Erreur de chargement: the file is empty";
constexpr const char* kNotRegular = "Erreur de chargement: the source is not a regular file";
constexpr const char* kTooLarge = "Erreur de chargement: the image is too large: ";
constexpr const char* kUnsupported = "Error clearing metadata: UnsupportedFileType";
constexpr const char* kInvalid = "Error clearing metadata: InvalidContent";
constexpr const char* kUndecodable = "Error clearing metadata: UndecodableImage";

std::vector<Hostile> hostile_files() {
  std::vector<Hostile> all;
  // An interrupted download: an empty file of every extension a loader takes.
  for (const char* ext : {"jpg", "png", "gif", "webp", "tif", "bmp", "ico", "tga", "dds", "pam", "hdr", "exr",
                          "pbm", "ppm", "qoi", "ff"}) {
    const std::string e = ext;
    const bool exiv2 = e == "jpg" || e == "png" || e == "tif" || e == "webp";
    all.push_back({"empty." + e, empty(), kEmpty, exiv2 ? kInvalid : kUnsupported, ""});
  }
  all.push_back({"bomb.gif", bytes(test::gif_bomb()), kTooLarge + std::string("65535x65535"), kUnsupported, ""});
  // Every tile points at one block: rewriting its metadata would write the block for each tile.
  all.push_back({"bomb.tif", bytes(test::tiled_tiff_bomb()), kTooLarge + std::string("100000x100000"),
                 kInvalid + std::string(R"( { extension: "tif", message: "the TIFF data declares more image data)"),
                 ""});
  // The metadata commands decode the picture as the pixel edits do before they write, so that
  // they can tell that the rewritten file shows the same one: a bomb is refused there too.
  all.push_back({"bomb.png", bytes(test::png_bomb()), kTooLarge + std::string("100000x100000"),
                 kUndecodable + std::string(R"( { extension: "png", message: "the image is too large: 100000x100000)"),
                 ""});
  all.push_back({"bomb.jpg", bytes(test::jpeg_bomb()), kTooLarge + std::string("65000x65000"),
                 kUndecodable + std::string(R"( { extension: "jpg", message: "the image is too large: 65000x65000)"),
                 ""});
  all.push_back({"bomb.bmp", bytes(test::bmp_bomb()), "Erreur de chargement: ", kUnsupported, ""});
  all.push_back({"bomb.tga", bytes(test::tga_bomb()), "Erreur de chargement: ", kUnsupported, ""});
  all.push_back({"bomb.dds", bytes(test::dds_bomb()), "Erreur de chargement: ", kUnsupported, ""});
  all.push_back({"bomb.ppm", bytes(test::ppm_bomb()), kTooLarge + std::string("100000x100000"), kUnsupported, ""});
  all.push_back({"bomb.pam", bytes(test::pam_bomb()), "Erreur de chargement: ", kUnsupported, ""});
  all.push_back({"bomb.hdr", bytes(test::hdr_bomb()), kTooLarge + std::string("100000x100000"), kUnsupported, ""});
  all.push_back({"bomb.ff", bytes(test::farbfeld_bomb()), "Erreur de chargement: farbfeldload: the image is too large",
                 kUnsupported, ""});
  // Formats whose own largest size lies below the default limit: judged against a lower one.
  all.push_back({"bomb.webp", bytes(test::webp_bomb()), kTooLarge + std::string("16383x16383"),
                 kUndecodable + std::string(R"( { extension: "webp", message: "the image is too large: 16383x16383)"),
                 "", 100'000'000});
  all.push_back({"bomb.qoi", bytes(test::qoi_bomb()), "Erreur de chargement: qoiload: the image is too large",
                 kUnsupported, "", 100'000'000});
  // Things that are no files at all.
  all.push_back({"pipe.jpg", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, kNotRegular,
                 "Error clearing metadata: NotRegularFile", "Erreur copie: the source is not a regular file"});
  all.push_back({"zero.hdr", link_to("/dev/zero"), kNotRegular, kUnsupported,
                 "Erreur copie: the source is not a regular file"});
  all.push_back({"zero.jpg", link_to("/dev/zero"), kNotRegular, "Error clearing metadata: NotRegularFile",
                 "Erreur copie: the source is not a regular file"});
  // Content that is not what the name says, or not whole.
  all.push_back({"png-named.jpg", bytes(png_bytes()), "Erreur de chargement: ",
                 kInvalid + std::string(R"( { extension: "jpg", message: "the content is not JPEG data")"), ""});
  // Refused by every reader (a thumbnail of a download cut short would be kept for good).
  all.push_back({"truncated.jpg", bytes(truncated_jpeg()), "Erreur de chargement: the JPEG data is truncated",
                 kInvalid + std::string(R"( { extension: "jpg", message: "the JPEG data is truncated")"), ""});
  return all;
}

bool starts_with(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

class HostileFiles : public ::testing::Test {
 protected:
  void SetUp() override { alarm(240); }  // a command that blocks fails the test instead of hanging it
  void TearDown() override {
    alarm(0);
    imaging::set_pixel_limit(0);
  }
  test::TempHome home;
  test::TempDir dir;
  test::TempDir elsewhere;
};

TEST_F(HostileFiles, EveryCommandAnswersClearlyAndChangesNothing) {
  const std::vector<Hostile> files = hostile_files();
  for (const Hostile& file : files) file.make(dir / file.name);
  auto before = snapshot_folder(dir.path());

  for (const Hostile& file : files) {
    imaging::set_pixel_limit(file.pixel_limit);
    const std::string path = dir / file.name;
    for (const Command& command : commands()) {
      const Outcome outcome = command.run(path, elsewhere.path());
      const std::string& expected = command.group == Group::Pixels     ? file.pixels
                                    : command.group == Group::Metadata ? file.metadata
                                                                       : file.copy;
      SCOPED_TRACE(file.name + " / " + command.name + ": " + outcome.error);
      if (expected.empty()) {
        EXPECT_TRUE(outcome.success);
        continue;
      }
      EXPECT_FALSE(outcome.success);
      std::string wanted = expected;
      // The metadata commands share their diagnostics; edit_exif words its prefix as a write.
      if (std::string(command.name) == "edit_exif" && starts_with(wanted, "Error clearing metadata: "))
        wanted.replace(0, std::string("Error clearing metadata: ").size(), "Error writing metadata: ");
      EXPECT_TRUE(starts_with(outcome.error, wanted)) << "expected: " << wanted;
    }
    // A thumbnail is made for none of them, and the batch goes on past each.
    const auto answer = generate_thumbnails({path}, home.cache().string(), 300);
    EXPECT_TRUE(answer.empty()) << file.name;
  }

  // Every file that every command refused is byte-identical; the metadata commands rewrote the
  // others, which are still there; no temporary file is left.
  auto after = snapshot_folder(dir.path());
  for (const Hostile& file : files) {
    if (file.metadata.empty()) {
      EXPECT_TRUE(after.count(file.name)) << file.name;
      before.erase(file.name);
      after.erase(file.name);
    }
  }
  EXPECT_EQ(before.size(), after.size());
  for (const auto& [name, state] : before) {
    ASSERT_TRUE(after.count(name)) << name << " is gone";
    EXPECT_TRUE(after[name] == state) << name << " changed";
  }
  for (const auto& [name, state] : after) EXPECT_TRUE(before.count(name)) << name << " was left behind";
  const fs::path cache = home.cache();
  for (const auto& entry : fs::directory_iterator(cache)) ADD_FAILURE() << "left in the cache: " << entry.path();
}

TEST_F(HostileFiles, TheIssuesBombsAreRefusedUnderTheDefaultLimit) {
  EXPECT_EQ(imaging::pixel_limit(), 1'000'000'000u);
  const std::pair<const char*, test::ByteList> bombs[] = {{"g.gif", test::gif_bomb()},
                                                          {"t.tif", test::tiled_tiff_bomb()}};
  for (const auto& [name, content] : bombs) {
    const fs::path path = dir / name;
    test::write_bytes(path, content);
    const imaging::Decoded decoded = imaging::decode_by_extension(path, imaging::path_extension(name));
    EXPECT_FALSE(decoded.image) << name;
    EXPECT_TRUE(starts_with(decoded.error, "the image is too large: ")) << decoded.error;
    EXPECT_NE(decoded.error.find("more than the limit of 1000000000 pixels"), std::string::npos) << decoded.error;
  }
}

TEST_F(HostileFiles, TheLimitLetsThroughAnImageOfExactlyItsSize) {
  const fs::path path = dir / "exact.png";
  test::gradient(100, 50).write_to_file(path.c_str());
  imaging::set_pixel_limit(5000);
  EXPECT_TRUE(imaging::decode_by_extension(path, "png").image);
  imaging::set_pixel_limit(4999);
  const imaging::Decoded refused = imaging::decode_by_extension(path, "png");
  EXPECT_EQ(refused.error, "the image is too large: 100x50 pixels is more than the limit of 4999 pixels");
}

TEST_F(HostileFiles, APhotoWithTheLongestNameCanBeEditedAndLeavesNoTemporary) {
  const std::string name = std::string(NAME_MAX - 4, 'p') + ".jpg";
  const fs::path path = dir / name;
  test::write_oriented_jpeg(path, 64, 32, 4, 1);
  const RotateResult rotated = rotate_image(path, 90);
  ASSERT_TRUE(rotated.success) << rotated.error.value_or("");
  EXPECT_EQ(test::read_image(path).width(), 32);
  for (const RotateResult& result : {edit_exif(path, {{"Make", std::string("Canon")}}), strip_exif(path)})
    EXPECT_TRUE(result.success) << result.error.value_or("");
  ASSERT_TRUE(backup_file(path, dir / ("u" + name.substr(1))).success);
  EXPECT_EQ(test::folder_names(dir.path()), (std::vector<std::string>{name, "u" + name.substr(1)}));
}

// The photo's name is swapped for a link to another file while the edit decodes: the edit fails,
// neither file changes, and the link stays where it was put.
TEST_F(HostileFiles, ALinkSwappedInDuringAnEditIsNeitherFollowedNorReplaced) {
  const fs::path photo = dir / "photo.jpg", notes = dir / "notes.txt", moved = dir / "moved.jpg";
  test::write_oriented_jpeg(photo, 32, 16, 4, 1);
  test::write_text(notes, "my notes");
  const std::string photo_bytes = test::file_bytes(photo);
  set_after_decode_hook_for_tests([&](const std::string&) {
    fs::rename(photo, moved);
    fs::create_symlink(notes, photo);
  });
  const RotateResult result = rotate_image(photo, 90);
  set_after_decode_hook_for_tests(nullptr);
  EXPECT_FALSE(result.success);
  EXPECT_EQ(result.error.value_or(""), std::string("Erreur de sauvegarde JPEG: ") + kTargetChangedText);
  EXPECT_EQ(test::read_text(notes), "my notes");
  EXPECT_EQ(test::file_bytes(moved), photo_bytes);
  EXPECT_TRUE(fs::is_symlink(photo));
  EXPECT_EQ(test::folder_names(dir.path()), (std::vector<std::string>{"moved.jpg", "notes.txt", "photo.jpg"}));
}

TEST_F(HostileFiles, TheProgramsOwnWritesStillWorkAfterTheHostileOnes) {
  const fs::path photo = dir / "good.png";
  test::gradient(20, 10).write_to_file(photo.c_str());
  EXPECT_TRUE(rotate_image(photo, 90).success);
  EXPECT_EQ(test::read_image(photo).width(), 10);
  EXPECT_EQ(generate_thumbnails({photo}, home.cache().string(), 300).size(), 1u);
}

}  // namespace
}  // namespace yarvo
