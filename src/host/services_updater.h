// The update service (updater:check, updater:download, updater:install,
// updater:download_and_install; see src/host/SERVICES.md and docs/update-feed.md): where its
// settings come from.
#pragma once

#include "updates/updater.h"

namespace yarvo::host {

// Replaces the feed, key and trusted authorities compiled into the program for this run. Only
// the entry point of the test build calls it; the program's own entry point never does, and no
// request of the page reaches it.
void override_update_settings(updates::UpdateSettings settings);

}  // namespace yarvo::host
