#include "foundation/QVOutput.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <poll.h>
#include <string>
#include <unistd.h>

#include "foundation/QVScratch.h"

namespace QVOutput {

void write(std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    // A host that stops reading without closing the pipe must not hold a
    // run with scratch folders: a stop must reach it. The stop handlers let
    // a blocked write go on, so such a run waits for room first (a stop
    // point when there is none) and then writes no more than a pipe with
    // room takes at once. A message that short still goes in one write.
    const bool stoppable = QVScratch::holdsFolders();
    if (stoppable) QVScratch::waitForDescriptor(STDOUT_FILENO, POLLOUT);
    const ssize_t n = ::write(STDOUT_FILENO, p, stoppable ? std::min<size_t>(left, PIPE_BUF) : left);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // Whoever shares the descriptor made it non-blocking: wait until the
        // host has read enough, as a blocking write would.
        QVScratch::waitForDescriptor(STDOUT_FILENO, POLLOUT);
        continue;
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
