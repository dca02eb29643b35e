#pragma once
// Standard output is the host's only channel: every message is formatted
// completely, with its newline, before anything of it is written, and a
// message of up to PIPE_BUF bytes goes in one write(2), which a pipe takes
// whole, so the host never reads half of such a line. Nothing goes to
// standard error. While the run holds scratch folders, a wait for a host
// that does not read is a stop point (QVScratch).
#include <string_view>

namespace QVOutput {

// Writes `message` and a newline to standard output, formatted as one piece.
void printLine(std::string_view message);

// Writes raw bytes to standard output (no newline added).
void write(std::string_view bytes);

}  // namespace QVOutput
