#pragma once

#include "check/Properties.h"

#include <optional>
#include <string>
#include <string_view>

// What --check tells of each file, from its verdict alone: as lines of text after the file's name,
// or as one line of JSON (JSON Lines), for scripts.
namespace cli {

struct Checked {
    std::string_view file;                  // the name as given: "-" for standard input
    std::optional<check::Verdict> verdict;  // none where the file could not be opened or read
    std::string failure;                    // then the system's reason
};

// What this file alone makes the exit status: 0 for a magic square with every property required,
// 1 otherwise.
int statusOf(const Checked& checked, unsigned required);

// The verdict line, "NAME: " and the verdict, with what --require misses of a magic square
// ("; not pandiagonal, as required"); with explain, a line "NAME: not ...: why" for each property
// it lacks. Nothing for a file that could not be read: its error goes to standard error.
std::string verdictLines(const std::string& shownName, const Checked& checked, unsigned required, bool explain);

// One JSON object on one line, ending in a line feed: file, verdict ("magic", "semi-magic",
// "not magic", "not a square", or "unreadable" for a file that could not be read), order, sum,
// properties, fault, explain, missing and status.
std::string verdictJson(const Checked& checked, unsigned required);

}  // namespace cli
