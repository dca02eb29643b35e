#include "foundation/QVOutput.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

// Standard output is a file description shared with whoever started the
// program, who may have made it non-blocking; a message must still arrive
// whole, however slowly the host reads.
TEST(QVOutputTest, AMessageArrivesWholeThroughANonBlockingPipe) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK), 0);
  const int saved = dup(STDOUT_FILENO);
  ASSERT_GE(saved, 0);
  ASSERT_GE(dup2(fds[1], STDOUT_FILENO), 0);
  close(fds[1]);

  std::string received;
  std::jthread host([&] {
    // Reads only once the pipe has long been full.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) received.append(buffer, static_cast<size_t>(n));
  });

  const std::string message(1 << 20, 'x');
  QVOutput::printLine(message);

  dup2(saved, STDOUT_FILENO);  // the last write end closes: the host sees the end
  close(saved);
  host.join();
  close(fds[0]);
  EXPECT_EQ(received.size(), message.size() + 1);
  EXPECT_TRUE(received == message + "\n");
}

}  // namespace
