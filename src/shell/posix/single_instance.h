// One Orrelin per user: the first start holds a lock on a file of the cache folder and writes
// its page's URL into it; a later start finds the lock taken and reads the URL instead.
#pragma once
#include <optional>
#include <string>

namespace shell {

inline constexpr const char* kLockFileName = "orrelin.lock";

struct InstanceLock {
  bool first = false;       // this process holds the lock (and has written its URL)
  std::string runningURL;   // otherwise the running instance's URL (empty when unreadable)
  std::string error;        // the lock file could not be opened: run as if first
};

// Takes the lock of cacheDir/orrelin.lock without waiting and writes url into the file. The lock
// lasts as long as the process (its descriptor is never closed), so a crash releases it.
InstanceLock takeInstanceLock(const std::string& cacheDir, const std::string& url);

}  // namespace shell
