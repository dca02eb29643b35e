/*
 * Reads lines from a descriptor byte by byte through readLine, which enumerateLinesUsingBlock
 * calls until it answers nullopt or the block sets stop; each line's bytes go through
 * QVString::decodeUTF8OrMacRoman.
 */
#include "foundation/QVFileHandle.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

#include "foundation/QVString.h"

namespace QVFileHandle {

std::optional<std::string> readLine(int fd) {
  std::string bytes;
  // Set by any byte, the newline too, so an empty line answers an empty string and only a read
  // that got nothing at all answers nullopt.
  bool readAnything = false;
  while (true) {
    char byte = 0;
    const ssize_t n = ::read(fd, &byte, 1);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd in{fd, POLLIN, 0};
        if (::poll(&in, 1, -1) >= 0 || errno == EINTR) continue;
      }
      break;
    }
    if (n == 0) break;
    readAnything = true;
    if (byte == '\n') break;
    if (byte == '\0') {
      bytes += "<NULL SYMBOL>";
    } else {
      bytes += byte;
    }
  }
  if (!readAnything) return std::nullopt;
  return QVString::decodeUTF8OrMacRoman(bytes);
}

void enumerateLinesUsingBlock(int fd, const std::function<void(const std::string& line, bool& stop)>& block) {
  bool stop = false;
  while (!stop) {
    const std::optional<std::string> line = readLine(fd);
    if (!line) break;
    block(*line, stop);
  }
}

}  // namespace QVFileHandle
