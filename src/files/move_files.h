// Moving files into another folder, and moving one file to the Trash.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/records.h"

namespace yarvo {

// Moves each source into `destinationDir`, keeping its name unless that name is taken there, in
// which case the first free name stem_1.ext, stem_2.ext, ... is used. Nothing at the destination is
// ever replaced.
MoveFilesResult move_files(const std::vector<std::string>& sources, const std::string& destinationDir);

// Moves the item at `path` to the user's Trash.
OperationResult delete_to_trash(const std::string& path);

// Tests only: called with each chosen destination path just before the file is moved there.
void set_before_move_hook_for_tests(std::function<void(const std::string& destination)> hook);

}  // namespace yarvo
