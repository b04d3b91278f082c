// Where an installed copy keeps its files, relative to its own executable.
#include <filesystem>

#include "platform/bank_files.h"
#include "platform/host_options.h"

// The install rules pass the path from the program's folder to its data folder; this default
// is the usual layout (bin/ and share/starwake/ under one prefix).
#ifndef STARWAKE_DATA_FROM_BIN
#define STARWAKE_DATA_FROM_BIN "../share/starwake"
#endif

namespace platform {

std::string defaultBankDirectory() {
    const std::filesystem::path beside = executableDirectory();
    std::error_code error;
    if (std::filesystem::exists(beside / BankFileNames[0], error)) {
        return beside.string();
    }
    const std::filesystem::path installed = (beside / STARWAKE_DATA_FROM_BIN).lexically_normal();
    if (std::filesystem::exists(installed / BankFileNames[0], error)) {
        return installed.string();
    }
    return beside.string();
}

}  // namespace platform
