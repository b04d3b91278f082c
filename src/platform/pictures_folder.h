// Where the window's screenshots go: the user's pictures folder, as xdg-user-dirs names it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// XDG_PICTURES_DIR as `userDirs` (the text of a user-dirs.dirs file) sets it: the last line
// `XDG_PICTURES_DIR="$HOME/..."` or `XDG_PICTURES_DIR="/..."`, with `home` for $HOME and the
// file's backslash escapes undone. Nothing when the file does not set it, sets it in another
// form (the file is read as text, never run), or sets it to the home folder itself, which
// xdg-user-dirs uses for a folder the user has turned off.
std::optional<std::string> picturesFolderIn(std::string_view userDirs, std::string_view home);

// The folder screenshots go to without --screenshot-dir: the pictures folder from
// $XDG_CONFIG_HOME/user-dirs.dirs (~/.config/user-dirs.dirs), else from the environment's
// XDG_PICTURES_DIR (an absolute path), else ~/Pictures/starwake; the current folder without a
// home.
std::string defaultScreenshotFolder();

}  // namespace platform
