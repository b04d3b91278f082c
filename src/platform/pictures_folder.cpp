// The user's pictures folder, read from xdg-user-dirs' file as text.
#include "platform/pictures_folder.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace platform {
namespace {

constexpr std::string_view Key = "XDG_PICTURES_DIR";

// One line's value: `"$HOME/Pictures"` or `"/srv/pictures"`, quoted, with \" \\ \$ \` as
// xdg-user-dirs-update writes them; nothing for any other form.
std::optional<std::string> valueOf(std::string_view text, std::string_view home) {
    if (text.size() < 2 || text.front() != '"') {
        return std::nullopt;
    }
    std::string value;
    std::size_t at = 1;
    for (; at < text.size() && text[at] != '"'; ++at) {
        // A backslash makes the next character literal, whichever it is, so an escaped quote does
        // not close the value and an escaped $ starts no expansion.
        if (text[at] == '\\' && at + 1 < text.size()) {
            ++at;
        } else if (text[at] == '$' || text[at] == '`') {
            // $HOME is taken only at the start of the value and as a whole name: /srv/$HOME and
            // $HOMES/x are both refused.
            if (value.empty() && text.substr(at, 5) == "$HOME" &&
                (at + 5 == text.size() || text[at + 5] == '/' || text[at + 5] == '"')) {
                value = home;
                // Together with the loop's own step this passes the five characters of $HOME: in
                // "$HOME/Pictures" from 1 to 5, then to 6, the slash.
                at += 4;
                continue;
            }
            return std::nullopt;  // any other expansion: a shell would be needed
        }
        value += text[at];
    }
    // Closed, and nothing after the quote but blanks or a comment.
    if (at >= text.size()) {
        return std::nullopt;
    }
    const std::string_view rest = text.substr(at + 1);
    const std::size_t end = rest.find_first_not_of(" \t");
    if (end != std::string_view::npos && rest[end] != '#') {
        return std::nullopt;
    }
    // The empty test comes first because front() needs a character. A relative path is refused.
    if (value.empty() || value.front() != '/') {
        return std::nullopt;
    }
    return value;
}

// A lone "/" stays as it is; /srv/pictures// becomes /srv/pictures, so two spellings of one folder
// compare equal.
std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

}  // namespace

std::optional<std::string> picturesFolderIn(std::string_view userDirs, std::string_view home) {
    // Each matching line overwrites this, so a later setting that valueOf refuses also clears an
    // earlier good one.
    std::optional<std::string> found;
    for (std::size_t start = 0; start < userDirs.size();) {
        std::size_t end = userDirs.find('\n', start);
        if (end == std::string_view::npos) {
            // A last line without a line end still counts; `start` then lies past the size and the
            // loop ends.
            end = userDirs.size();
        }
        std::string_view line = userDirs.substr(start, end - start);
        start = end + 1;
        const std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string_view::npos) {
            continue;
        }
        line.remove_prefix(first);
        // The = must follow the key directly, so a longer name that begins with it is passed over.
        // The first test also shields the second: substr throws when the line is shorter than the
        // key.
        if (line.substr(0, Key.size()) != Key || line.substr(Key.size(), 1) != "=") {
            continue;
        }
        // The shell reads the file from the top: the last setting counts.
        found = valueOf(line.substr(Key.size() + 1), home);
    }
    if (found) {
        *found = withoutTrailingSlashes(*found);
        if (*found == withoutTrailingSlashes(std::string(home))) {
            return std::nullopt;
        }
    }
    return found;
}

std::string defaultScreenshotFolder() {
    const char* homeVariable = std::getenv("HOME");
    // Without an absolute HOME neither the file nor XDG_PICTURES_DIR is looked at.
    if (homeVariable == nullptr || homeVariable[0] != '/') {
        return ".";
    }
    const std::string home = homeVariable;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const std::string configFolder =
        config != nullptr && config[0] == '/' ? std::string(config) : home + "/.config";
    std::ifstream file(configFolder + "/user-dirs.dirs");
    if (file) {
        const std::string text{std::istreambuf_iterator<char>(file),
                               std::istreambuf_iterator<char>()};
        // A file that gives no usable folder, or names the home folder, falls through to the
        // environment and then to the default.
        if (const auto folder = picturesFolderIn(text, home)) {
            return *folder;
        }
    }
    const char* variable = std::getenv("XDG_PICTURES_DIR");
    if (variable != nullptr && variable[0] == '/' &&
        withoutTrailingSlashes(variable) != withoutTrailingSlashes(home)) {
        return withoutTrailingSlashes(variable);
    }
    return home + "/Pictures/starwake";
}

}  // namespace platform
