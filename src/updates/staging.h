// A release being installed: a temporary file beside the installed program, filled, checked,
// then renamed over the program in one step. Until then the program is untouched, and the
// temporary file is removed whenever the installation does not complete.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "base/file_system.h"

namespace yarvo::updates {

class StagedFile {
 public:
  // Creates an empty temporary file in the folder of `target`, first removing those left there
  // by installations that were cut short; nullopt with `error` set when that folder cannot take
  // one.
  static std::optional<StagedFile> create(const std::filesystem::path& target, std::string& error);

  StagedFile(StagedFile&&) noexcept = default;
  StagedFile& operator=(StagedFile&&) = delete;
  StagedFile(const StagedFile&) = delete;
  ~StagedFile() = default;  // the temporary file removes itself unless it was installed

  std::filesystem::path path() const { return temp_->path(); }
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
  StagedFile(std::unique_ptr<TempBeside> temp, std::filesystem::path target);

  std::unique_ptr<TempBeside> temp_;
  std::filesystem::path target_;
  std::uint64_t size_ = 0;
  bool installed_ = false;
};

}  // namespace yarvo::updates
