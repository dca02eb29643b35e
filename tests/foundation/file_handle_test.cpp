// Reading lines from descriptors one byte at a time.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/QVFileHandle.h"

namespace {

// A pipe holding `bytes`, its write end closed unless `keepOpen`.
class Pipe {
 public:
  // The whole payload is written before any read, so it must fit in the pipe buffer or this write
  // would block the test.
  explicit Pipe(const std::string& bytes, bool keepOpen = false) {
    EXPECT_EQ(pipe(fds_), 0);
    EXPECT_EQ(write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    if (!keepOpen) closeWriteEnd();
  }
  ~Pipe() {
    close(fds_[0]);
    closeWriteEnd();
  }
  int readEnd() const { return fds_[0]; }
  int writeEnd() const { return fds_[1]; }
  // Storing -1 after closing makes a second call harmless, so the destructor cannot close a
  // descriptor number that has since been reused.
  void closeWriteEnd() {
    if (fds_[1] >= 0) close(fds_[1]);
    fds_[1] = -1;
  }

 private:
  int fds_[2] = {-1, -1};
};

// Reading stops at the first nullopt and keeps it, which is why every expected list ends in
// nullopt.
std::vector<std::optional<std::string>> readAll(int fd) {
  std::vector<std::optional<std::string>> lines;
  do {
    lines.push_back(QVFileHandle::readLine(fd));
  } while (lines.back());
  return lines;
}

// The cases expect a "\r" before "\n" to stay in the line and each NUL byte to appear as "<NULL
// SYMBOL>". An input with no trailing newline still yields its last line.
TEST(FileHandleReadLine, LinesAsTheyStand) {
  const struct {
    std::string bytes;
    std::vector<std::optional<std::string>> lines;
  } cases[] = {
      {"", {std::nullopt}},
      {"one\ntwo\n", {"one", "two", std::nullopt}},
      {"no end", {"no end", std::nullopt}},
      {"\n\n", {"", "", std::nullopt}},
      {"crlf\r\nnext", {"crlf\r", "next", std::nullopt}},
      {std::string("t\0wo\n\0", 6), {"t<NULL SYMBOL>wo", "<NULL SYMBOL>", std::nullopt}},
      {"caf\xC3\xA9\n", {"café", std::nullopt}},           // UTF-8
      {"caf\x8E \xE9\n", {"café È", std::nullopt}},        // not UTF-8: Mac OS Roman
      {"\xFF\n", {"\u02C7", std::nullopt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    Pipe pipe(c.bytes);
    EXPECT_EQ(readAll(pipe.readEnd()), c.lines);
  }
}

// The line is read one byte at a time, so nothing past the newline is consumed: a raw read
// afterwards gets exactly the 7 bytes "second\n".
TEST(FileHandleReadLine, StopsJustAfterTheLineBreak) {
  Pipe pipe("first\nsecond\n");
  EXPECT_EQ(QVFileHandle::readLine(pipe.readEnd()), "first");
  char rest[32] = {};
  EXPECT_EQ(read(pipe.readEnd(), rest, sizeof rest), 7);
  EXPECT_EQ(std::string(rest), "second\n");
}

// The read end is non-blocking and the write end stays open, so readLine must wait for data rather
// than treat an empty pipe as the end. The writer sends after 50 ms and then closes its end, so
// the next call sees end of file and returns nullopt.
TEST(FileHandleReadLine, WaitsOnADescriptorThatDoesNotBlock) {
  Pipe pipe("", true);
  fcntl(pipe.readEnd(), F_SETFL, fcntl(pipe.readEnd(), F_GETFL) | O_NONBLOCK);
  std::jthread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(write(pipe.writeEnd(), "late\n", 5), 5);
    pipe.closeWriteEnd();
  });
  EXPECT_EQ(QVFileHandle::readLine(pipe.readEnd()), "late");
  writer.join();
  EXPECT_EQ(QVFileHandle::readLine(pipe.readEnd()), std::nullopt);
  // An invalid descriptor also gives nullopt.
  EXPECT_EQ(QVFileHandle::readLine(-1), std::nullopt);
}

// Setting the stop flag after "b" ends the enumeration and leaves the unread "c" in the pipe for
// readLine.
TEST(FileHandleEnumerate, UntilTheEndOrTheStopFlag) {
  Pipe all("a\nb\nc");
  std::vector<std::string> lines;
  QVFileHandle::enumerateLinesUsingBlock(all.readEnd(), [&](const std::string& line, bool&) { lines.push_back(line); });
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "c"}));

  Pipe some("a\nb\nc\n");
  lines.clear();
  QVFileHandle::enumerateLinesUsingBlock(some.readEnd(), [&](const std::string& line, bool& stop) {
    lines.push_back(line);
    stop = line == "b";
  });
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(QVFileHandle::readLine(some.readEnd()), "c");
}

}  // namespace
