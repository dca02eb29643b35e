#pragma once
// Reading lines from a file descriptor one byte at a time, so that the
// descriptor stays exactly after the line read: another reader of the same
// descriptor (a child process, a later call) goes on from there.
//
// Decided for Linux: a line is answered as it stands when its bytes are
// ASCII or valid UTF-8, and read as Mac OS Roman otherwise (one character
// per byte), so every line can be answered: an unreadable line must not be
// mistaken for the end of the file.
#include <functional>
#include <optional>
#include <string>

namespace QVFileHandle {

// The bytes up to the next "\n" (not included; a "\r" before it stays), each
// NUL byte written "<NULL SYMBOL>". A last line without "\n" is answered too;
// nullopt at the end of the file (or on a read error) when nothing was read.
// A descriptor that is not blocking is waited on, as a blocking read would.
std::optional<std::string> readLine(int fd);

// Calls `block` with each readLine line until the end of the file or until
// the block sets its stop flag.
void enumerateLinesUsingBlock(int fd, const std::function<void(const std::string& line, bool& stop)>& block);

}  // namespace QVFileHandle
