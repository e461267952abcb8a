// The POSIX platform functions: the per-user cache folder from XDG_CACHE_HOME or HOME, file
// replacement, the executable's own path.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

// Sets an environment variable (nullptr: unsets it) for the life of the object.
class ScopedEnv {
 public:
  // The old value must be saved before `put` overwrites it; the initialiser list runs before the
  // body, which guarantees that.
  ScopedEnv(const char* name, const char* value) : name_(name), old_(platform::getEnv(name)) { put(value); }
  // An old value that was empty is set again as empty; only a variable that did not exist is
  // unset.
  ~ScopedEnv() { put(old_ ? old_->c_str() : nullptr); }
  // A copy would restore the variable a second time, possibly after a later change, so copying is
  // barred.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void put(const char* value) {
    if (value) setenv(name_, value, 1); else unsetenv(name_);
  }
  // Only the pointer is kept and the destructor uses it again, so the name must outlive the
  // object; string literals do.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(PosixPlatform, UserCacheBaseFollowsXdgThenHome) {
  struct Case {
    const char* xdg;
    const char* home;
    std::optional<std::string> want;
  };
  // An empty variable counts as unset: an empty XDG_CACHE_HOME falls back to HOME, and an empty
  // HOME gives no folder at all.
  const Case cases[] = {
      {"/x/xdg", "/x/home", "/x/xdg"},
      {"relative/xdg", "/x/home", "/x/home/.cache"},  // a relative XDG_CACHE_HOME is ignored
      {"", "/x/home", "/x/home/.cache"},
      {nullptr, "/x/home", "/x/home/.cache"},
      {nullptr, "", std::nullopt},
      {nullptr, nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    // Both objects end with the loop body, so each row starts from the original environment.
    ScopedEnv xdg("XDG_CACHE_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(platform::userCacheBase(), c.want) << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "(unset)");
  }
  ScopedEnv set("ORRELIN_TEST_VALUE", "王小明");
  EXPECT_EQ(platform::getEnv("ORRELIN_TEST_VALUE"), "王小明");
  // Destruction runs in reverse: this one puts the name back first, then `set` restores what was
  // there before the test.
  ScopedEnv unset("ORRELIN_TEST_VALUE", nullptr);
  EXPECT_EQ(platform::getEnv("ORRELIN_TEST_VALUE"), std::nullopt);
}

TEST(PosixPlatform, ReplaceFileReplacesAnExistingFile) {
  char tmpl[] = "/tmp/orrelin_platform_XXXXXX";
  // `mkdtemp` writes the final name over the X's, so the template must be a writable array and is
  // read only afterwards.
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const fs::path dir = tmpl;
  const fs::path from = dir / "設定.json.tmp";
  const fs::path to = dir / "設定.json";
  // The temporary stream closes at the end of the statement, so the bytes are on file before the
  // replacement.
  std::ofstream(from) << "new";
  std::ofstream(to) << "old";
  EXPECT_TRUE(platform::replaceFile(from, to));
  EXPECT_FALSE(fs::exists(from));
  std::ostringstream got;
  got << std::ifstream(to).rdbuf();
  EXPECT_EQ(got.str(), "new");
  // The first call already moved the source away, which makes this the missing-source case; the
  // target must survive it.
  EXPECT_FALSE(platform::replaceFile(from, to)) << "a missing source fails";
  EXPECT_TRUE(fs::exists(to));

  EXPECT_EQ(platform::utf8Path(platform::fsPath("/tmp/王小明/x")), "/tmp/王小明/x");
  std::error_code ec;
  // The `error_code` overload keeps a failed clean-up from throwing.
  fs::remove_all(dir, ec);
}

TEST(PosixPlatform, ExecutablePathIsThisProgram) {
  auto exe = platform::executablePath();
  ASSERT_TRUE(exe.has_value());
  // Tied to the name of the built test program: renaming that target means changing this text.
  EXPECT_EQ(fs::path(*exe).filename(), "platform_posix_test");
  EXPECT_TRUE(fs::is_regular_file(*exe));
}

}  // namespace
