// A fresh empty folder under the system's temporary folder for one test, removed with everything
// in it when the object goes, so that no run leaves files behind.
#pragma once
#include <string>
#include <string_view>

namespace testsupport {

class TempFolder {
 public:
  // prefix starts the folder's name, e.g. "orrelin-cache-". path() is empty when the folder
  // could not be made.
  explicit TempFolder(const std::string& prefix = "orrelin-test-");
  // Removes the folder, also when a test took the owner's permissions away from it.
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  // path() joined with name by the platform's separator.
  std::string file(std::string_view name) const;
  // Writes bytes as the whole file name in the folder.
  void write(std::string_view name, std::string_view bytes) const;

 private:
  std::string path_;
};

}  // namespace testsupport
