#pragma once

#include <string_view>

namespace cli {

// Writes the text to standard error in one call. A failure there goes unreported: it is where
// failures would be reported.
void toStandardError(std::string_view text);

}  // namespace cli
