// The sample banks the demo loads into the card's memory: the names it opens them by in its
// current directory, case-blind as DOS opens them.
#pragma once

#include <array>
#include <string_view>

namespace platform {

inline constexpr std::array<std::string_view, 3> BankFileNames = {"bank0.gus", "bank1.gus",
                                                                  "bank2.gus"};

}  // namespace platform
