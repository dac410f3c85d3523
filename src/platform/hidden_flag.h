// The hidden flag of a file-system item on Linux: its name is listed in its folder's ".hidden"
// file (the file managers' convention), or it carries the DOS hidden attribute on a FAT or exFAT
// volume. A name beginning with "." is a separate matter and is not tested here.
#pragma once

#include <map>
#include <set>
#include <string>

namespace yarvo {

// The ".hidden" lists already read, by folder, so that many paths of one folder read it once.
using HiddenListCache = std::map<std::string, std::set<std::string>>;

// Whether `path` (which the caller has examined successfully) carries the hidden flag.
bool has_hidden_flag(const std::string& path, HiddenListCache* cache = nullptr);

}  // namespace yarvo
