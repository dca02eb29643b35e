#include "foundation/QVData.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace QVData {
namespace {

// Reads `size` bytes from `offset` of the open descriptor, when it is a
// regular file (never more than it holds; a file that shrank while being
// read is taken as it now is, one that grew is read no further than the size
// it had) and those bytes are no more than `maxBytes`, and closes it.
BoundedContents readRegularFile(int fd, int64_t offset, std::optional<int64_t> size,
                                size_t maxBytes = std::numeric_limits<size_t>::max()) {
  if (fd < 0) return {};
  BoundedContents contents;
  struct stat info;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    const int64_t available = offset < info.st_size ? info.st_size - offset : 0;
    const uint64_t wanted = static_cast<uint64_t>(std::min(size.value_or(available), available));
    if (wanted > maxBytes) {
      contents.tooLarge = true;
    } else {
      std::string buffer(static_cast<size_t>(wanted), '\0');
      size_t done = 0;
      while (done < buffer.size()) {
        const ssize_t n = ::pread(fd, buffer.data() + done, buffer.size() - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      buffer.resize(done);
      contents.bytes = std::move(buffer);
    }
  }
  ::close(fd);
  return contents;
}

int openRegularFile(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); }

}  // namespace

std::optional<std::string> contentsOfRegularFile(const std::string& path) {
  if (path.empty()) return std::nullopt;
  return readRegularFile(openRegularFile(path), 0, std::nullopt).bytes;
}

BoundedContents contentsOfRegularFile(const std::string& path, size_t maxBytes) {
  if (path.empty()) return {};
  return readRegularFile(openRegularFile(path), 0, std::nullopt, maxBytes);
}

std::optional<std::string> contentsOfRegularFileAt(int folder, const std::string& name, size_t maxBytes) {
  if (name.empty()) return std::nullopt;
  return readRegularFile(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC), 0,
                         std::nullopt, maxBytes)
      .bytes;
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

std::optional<std::string> dataWithContentsOfFile(const std::string& path, int64_t offset, int64_t size) {
  if (path.empty() || offset < 0 || size < 0) return std::nullopt;
  return readRegularFile(openRegularFile(path), offset, size).bytes;
}

}  // namespace QVData
