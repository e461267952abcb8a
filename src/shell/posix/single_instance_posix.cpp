#include "shell/posix/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace shell {

InstanceLock takeInstanceLock(const std::string& cacheDir, const std::string& url) {
  InstanceLock out;
  const std::string path = cacheDir + "/" + kLockFileName;
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    out.first = true;
    out.error = path + ": " + std::strerror(errno);
    return out;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
    out.first = true;
    const std::string line = url + "\n";
    if (ftruncate(fd, 0) != 0 || pwrite(fd, line.data(), line.size(), 0) != static_cast<ssize_t>(line.size())) {
      out.error = path + ": " + std::strerror(errno);
    }
    return out;  // fd stays open: it is the lock
  }
  // The first instance writes its URL right after taking the lock; a start in that very moment
  // reads an empty file and is told so by an empty URL.
  char buf[512];
  const ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
  close(fd);
  if (n > 0) {
    std::string text(buf, static_cast<std::size_t>(n));
    out.runningURL = text.substr(0, text.find('\n'));
  }
  return out;
}

}  // namespace shell
