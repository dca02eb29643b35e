#pragma once
// Standard output is the host's only channel: every message is formatted
// completely and written with one write(2), followed by a newline, so the
// host never reads half a line. Nothing goes to standard error.
#include <string_view>

namespace QVOutput {

// Writes `message` and a newline to standard output in one piece.
void printLine(std::string_view message);

// Writes raw bytes to standard output (no newline added).
void write(std::string_view bytes);

}  // namespace QVOutput
