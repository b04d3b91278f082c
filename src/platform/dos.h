// The DOS stand-ins that need no device: the environment block (with the card's ULTRASND
// setting added or taken away), the command tail, the console on the terminal and the files
// of the --dir folder.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_options.h"
#include "platform/platform.h"

namespace platform {

class Dos {
public:
    explicit Dos(const HostOptions& options);
    ~Dos();
    Dos(const Dos&) = delete;
    Dos& operator=(const Dos&) = delete;

    std::span<const char> environmentBlock() const { return environment_; }
    std::span<const std::uint8_t> commandTail() const { return tail_; }

    FileHandle openFile(std::string_view name);
    long readFile(FileHandle file, std::span<std::uint8_t> into);
    void closeFile(FileHandle file);

    // Console text, already UTF-8, to the terminal. A file the demo looked for and did not
    // find is named after the demo has had its say, at its next print.
    void print(std::string_view utf8);
    // Where the console cursor is: the mode set moves the next text to a fresh line.
    void startFreshLine();

private:
    const std::string directory_;
    std::vector<char> environment_;
    std::vector<std::uint8_t> tail_;
    std::vector<std::FILE*> files_;
    bool consoleAtLineStart_ = true;
    std::string missingFile_;
};

}  // namespace platform
