// The per-user application data folder and the files the open dialog handed out.
#pragma once

#include <filesystem>
#include <string>

#include "platform/result.h"

namespace dorvane {

inline constexpr const char* kAppIdentifier = "com.dorvane.app";

// $XDG_DATA_HOME/com.dorvane.app, or ~/.local/share/com.dorvane.app; not created here.
Result<std::filesystem::path> resolve_app_data_dir();

// Creates the folder and its parents (an existing folder is fine); when it is ours, takes the group
// and other bits off, so a new folder is private to the user (0700).
Status create_app_data_dir(const std::filesystem::path& dir);

// Paths the user picked in the open dialog during this run. Commands that read files the user
// names (CSV import) accept only these, so a page cannot make the program read arbitrary files.
void remember_chosen_file(const std::filesystem::path& path);
bool was_chosen_file(const std::filesystem::path& path);

}  // namespace dorvane
