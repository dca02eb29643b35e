#include "foundation/QVOutput.h"

#include <cerrno>
#include <poll.h>
#include <string>
#include <unistd.h>

#include "foundation/QVScratch.h"

namespace QVOutput {

void write(std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(STDOUT_FILENO, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // Whoever shares the descriptor made it non-blocking: wait until the
        // host has read enough, as a blocking write would.
        // The wait is a stop point: a host that stops reading without
        // closing the pipe must not hold the run and its scratch folders.
        pollfd out{STDOUT_FILENO, POLLOUT, 0};
        if (poll(&out, 1, -1) >= 0) continue;
        if (errno == EINTR) {
          QVScratch::stopIfSignalled();
          continue;
        }
      }
      // The host went away; there is nobody left to tell. A run with
      // scratch folders removes them and ends by SIGPIPE, as a run whose
      // starter left SIGPIPE alone ends at this line.
      if (errno == EPIPE) QVScratch::stopForClosedOutput();
      return;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

void printLine(std::string_view message) {
  std::string line;
  line.reserve(message.size() + 1);
  line.append(message);
  line.push_back('\n');
  write(line);
}

}  // namespace QVOutput
