/*
 * Sends the text straight to the descriptor, past any stdio or iostream buffer.
 */
#include "cli/StandardError.h"

#include <unistd.h>

namespace cli {

void toStandardError(std::string_view text)
{
    [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, text.data(), text.size());
}

}  // namespace cli
