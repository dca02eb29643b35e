// The text files of search terms beside the store databases.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "docstore/QVXcodeHelper.h"
#include "foundation/QVFileHandle.h"
#include "foundation/QVPaths.h"

void QVXcodeHelper::enumerateLinesOfSearchIndex(
    const std::string& name, const std::function<void(const std::string& line, bool& stop)>& block) const {
  // A name, not a path: nothing outside the store folder is read.
  if (!xcodeDocsPath_ || xcodeDocsPath_->empty() || name.empty() || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos) {
    return;
  }
  const std::string path = QVPaths::appendingPathComponent(*xcodeDocsPath_, name + ".txt");
  struct Descriptor {
    int fd;
    ~Descriptor() {
      if (fd >= 0) ::close(fd);
    }
  } file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
  if (file.fd < 0) return;
  struct stat info {};
  if (::fstat(file.fd, &info) == 0 && S_ISREG(info.st_mode)) QVFileHandle::enumerateLinesUsingBlock(file.fd, block);
}
