// A release being installed: a temporary file beside the installed program, filled, checked,
// then renamed over the program in one step. Until then the program is untouched, and the
// temporary file is removed whenever the installation does not complete.
//
// One installation at a time per program file: a staged release holds a lock on the program's
// file for as long as it exists, so that a second session (of this or another process) refuses
// to start instead of racing the first. The temporary file is named after the program
// (".<program>.update-" + 8 letters or digits); such a file found while the lock is held was left
// by an installation that was cut short (its process was killed), and is removed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace yarvo::updates {

// The failure of starting an installation while another one holds the program's file.
inline constexpr const char* kUpdateInProgressText =
    "An update is already being downloaded or installed";

// True when `name` (a bare file name) has the form of a temporary file staged beside the program
// file named `program_name`.
bool is_staged_name(const std::string& program_name, const std::string& name);

class StagedFile {
 public:
  // Locks the program file `target`, removes the temporary files that cut-short installations
  // left beside it, and creates an empty one; nullopt with `error` set when another installation
  // holds the lock (kUpdateInProgressText) or that folder cannot take the file.
  static std::optional<StagedFile> create(const std::filesystem::path& target, std::string& error);

  StagedFile(StagedFile&&) noexcept;
  StagedFile& operator=(StagedFile&&) = delete;
  StagedFile(const StagedFile&) = delete;
  ~StagedFile();  // the temporary file is removed unless it was installed; the lock is released

  std::filesystem::path path() const;
  const std::filesystem::path& target() const { return target_; }
  std::uint64_t size() const { return size_; }

  // Appends bytes; the failure text on a write error (a full disk, for one).
  std::optional<std::string> append(std::span<const std::uint8_t> bytes);

  // Hands the whole content to `use` (mapped read-only, not copied); its answer is passed on.
  std::optional<std::string> with_content(
      const std::function<std::optional<std::string>(std::span<const std::uint8_t>)>& use) const;

  // Flushes the file to disk, gives it the permission bits of the target and renames it over
  // the target. On failure the target is untouched and the temporary file removed.
  std::optional<std::string> install();

 private:
  struct Files;
  StagedFile(std::unique_ptr<Files> files, std::filesystem::path target);

  std::unique_ptr<Files> files_;
  std::filesystem::path target_;
  std::uint64_t size_ = 0;
};

}  // namespace yarvo::updates
