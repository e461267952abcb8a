/*
 * Checks the cache folder helpers on POSIX against a real disk: how the folder is chosen from the
 * environment, how it is created, and how files in it are read, replaced and aged. The tests share
 * a fixture that gives them a temporary folder, and they check results through std::filesystem as
 * well as through the store's own readers. Some state lies outside that folder, namely environment
 * variables, the process-wide umask and a fallback folder beside the test program, so a test that
 * changes these has to undo it.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "store/files.h"
#include "support/env_guard.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

using testsupport::EnvGuard;

class StoreFiles : public ::testing::Test {
 protected:
  // With an empty dir_, a path such as dir_ + "/file" would point at the root of the disk, so the
  // test body must not run.
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }
  testsupport::TempFolder folder_{"orrelin-store-"};
  // Initialized from folder_ and therefore declared after it: members are constructed in
  // declaration order.
  const std::string dir_ = folder_.path();
};

TEST_F(StoreFiles, DefaultCacheDirRules) {
  EnvGuard env;
  env.set("ORRELIN_CACHE_DIR", "/x/own");
  env.set("LOCALAPPDATA", "/x/local");
  env.set("XDG_CACHE_HOME", "/x/xdg");
  EXPECT_EQ(store::defaultCacheDir(), "/x/own") << "taken unchanged";
  // From here the current winner is taken away step by step, which shows the ranking: the
  // program's own variable, LOCALAPPDATA, XDG_CACHE_HOME, HOME, then the folder of the executable.
  env.set("ORRELIN_CACHE_DIR", "");
  EXPECT_EQ(store::defaultCacheDir(), "/x/local/Orrelin") << "an empty value counts as not set";
  env.set("LOCALAPPDATA", nullptr);
  EXPECT_EQ(store::defaultCacheDir(), "/x/xdg/Orrelin");
  env.set("XDG_CACHE_HOME", nullptr);
  env.set("HOME", "/x/home");
  EXPECT_EQ(store::defaultCacheDir(), "/x/home/.cache/Orrelin");
  env.set("HOME", nullptr);
  const std::string exeDir = fs::path(*platform::executablePath()).parent_path().string();
  EXPECT_EQ(store::defaultCacheDir(), exeDir + "/Orrelin_cache");
}

TEST_F(StoreFiles, EnsureCacheDirCreatesParentsAndFallsBesideTheProgram) {
  EXPECT_EQ(store::ensureCacheDir(dir_ + "/a/b/c"), dir_ + "/a/b/c");
  EXPECT_TRUE(fs::is_directory(dir_ + "/a/b/c"));
  EXPECT_EQ(store::ensureCacheDir(dir_ + "/a/b/c"), dir_ + "/a/b/c") << "an existing folder is success";

  // A regular file cannot have children, so creating file/sub fails whatever rights the user has.
  std::ofstream(dir_ + "/file") << "x";
  const std::string fallback = fs::path(*platform::executablePath()).parent_path().string() + "/Orrelin_cache";
  EXPECT_EQ(store::ensureCacheDir(dir_ + "/file/sub"), fallback);  // cannot be a folder
  EXPECT_TRUE(fs::is_directory(fallback));
  // The fallback lies outside the fixture's folder, so it is removed here; this overload reports a
  // failure without throwing.
  std::error_code ec;
  fs::remove_all(fallback, ec);
}

TEST_F(StoreFiles, ReadJSONFileYieldsOnlyObjects) {
  struct Case {
    const char* text;
    bool object;
  };
  const Case cases[] = {{R"({"a":[1,{"b":null}]})", true}, {"{}", true},  {"null", false}, {"[]", false},
                        {"\"x\"", false},                  {"{", false}, {"", false},     {"{} {}", false}};
  const std::string path = dir_ + "/f.json";
  for (const auto& c : cases) {
    // The unnamed stream is destroyed at the end of the statement, so the text is on disk before
    // the read below.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text;
    EXPECT_EQ(store::readJSONFile(path).has_value(), c.object) << c.text;
  }
  // Cutting the five characters of ".json" leaves a path ending in "/f", so the name tried is
  // fmissing.json, which was not created.
  auto v = store::readJSONFile(path.substr(0, path.size() - 5) + "missing.json");
  EXPECT_FALSE(v);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << R"({"n":3})";
  EXPECT_TRUE(store::readJSONFile(path)->at("n").is_number_float()) << "numbers read as doubles";
}

TEST_F(StoreFiles, ReadFileTakesOnlyRegularFilesWithinTheCap) {
  // A FIFO would block the reader until a writer comes; /dev/zero would feed it without end.
  const std::string fifo = dir_ + "/fifo.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string zero = dir_ + "/zero.json";
  fs::create_symlink("/dev/zero", zero);
  const std::string regular = dir_ + "/regular.json";
  std::ofstream(regular, std::ios::binary) << R"({"n":1})";
  const std::string linked = dir_ + "/linked.json";
  fs::create_symlink(regular, linked);
  const std::string big = dir_ + "/big.json";
  // 6 opening bytes, 100 letters and 2 closing bytes make 108, so a cap of 100 refuses the file
  // and a cap of 108 just admits it.
  std::ofstream(big, std::ios::binary) << "{\"s\":\"" << std::string(100, 'a') << "\"}";
  for (const std::string& path : {fifo, zero, dir_, dir_ + "/missing.json"}) {
    EXPECT_FALSE(store::readFile(path)) << path;
    EXPECT_FALSE(store::readJSONFile(path)) << path;
  }
  EXPECT_EQ(store::readFile(regular), R"({"n":1})");
  EXPECT_EQ(store::readFile(linked), R"({"n":1})") << "a link to a regular file is that file";
  EXPECT_FALSE(store::readFile(big, 100)) << "over the cap";
  EXPECT_EQ(store::readFile(big, 108)->size(), 108u) << "exactly the cap";
  EXPECT_EQ(store::readFile(regular, 0), std::nullopt);
}

TEST_F(StoreFiles, WriteJSONFileIsCompactAndReplacesWholly) {
  const std::string path = dir_ + "/leagues_en.json";
  store::writeJSONFile(path, json::Value::object({{"b", "<x>"}, {"a", 1}}));
  EXPECT_EQ(store::readFile(path).value_or(""), R"({"a":1,"b":"\u003cx\u003e"})") << "no line break at the end";
  EXPECT_FALSE(fs::exists(path + ".tmp"));

  const std::string nested = dir_ + "/gone/again/stats_en.json";
  store::writeJSONFile(nested, json::Value::object());
  EXPECT_EQ(store::readFile(nested).value_or(""), "{}") << "a folder that went away is made again";

  fs::create_directory(path + ".tmp");  // the temporary file cannot be created
  store::writeJSONFile(path, json::Value::object({{"c", 2}}));
  EXPECT_EQ(store::readFile(path).value_or(""), R"({"a":1,"b":"\u003cx\u003e"})") << "the old file is untouched";
}

TEST_F(StoreFiles, FileAgeSeconds) {
  const std::string path = dir_ + "/aged";
  std::ofstream(path) << "x";
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(2));
  auto [age, ok] = store::fileAgeSeconds(path);
  EXPECT_TRUE(ok);
  EXPECT_NEAR(age, 7200, 60);
  fs::last_write_time(path, fs::file_time_type::clock::now() + std::chrono::hours(1));
  EXPECT_LT(store::fileAgeSeconds(path).first, 0) << "a time in the future gives a negative age";
  // The age of a missing file is 0, the same as that of one just written, so callers must look at
  // the flag.
  auto missing = store::fileAgeSeconds(dir_ + "/none");
  EXPECT_FALSE(missing.second);
  EXPECT_EQ(missing.first, 0);
}

// Files get 0644 and folders 0755 under whatever mask the user runs with (a group-writable
// mask such as 002 included); a stricter mask still takes bits away.
TEST_F(StoreFiles, NewFilesAndFoldersGetTheirModesUnderAnyMask) {
  struct Case {
    mode_t mask;
    int file, folder;
  };
  // The results are 0644 and 0755 with the mask's bits removed: 077 leaves 0600 and 0700. Mask 002
  // would expose a default of 0666, which would end as 0664.
  const Case cases[] = {
      {002, 0644, 0755},
      {022, 0644, 0755},
      {077, 0600, 0700},
  };
  const auto mode = [](const std::string& p) { return static_cast<int>(fs::status(p).permissions()); };
  // The mask belongs to the whole process. The checks in the loop are EXPECTs, so a failed one
  // still reaches the line that restores it.
  const mode_t old = ::umask(022);
  for (const Case& c : cases) {
    ::umask(c.mask);
    // to_string writes the mask in decimal, so 022 gives the folder m18; the names only have to
    // differ.
    const std::string root = dir_ + "/m" + std::to_string(c.mask);
    store::ensureCacheDir(root + "/a/b");
    const std::string path = root + "/a/b/stats_en.json";
    store::writeJSONFile(path, json::Value::object({{"a", 1}}));
    for (const std::string& folder : {root, root + "/a", root + "/a/b"}) {
      EXPECT_EQ(mode(folder), c.folder) << folder;
    }
    EXPECT_EQ(mode(path), c.file) << path;
    EXPECT_TRUE(store::writeFileReplacing(root + "/config.json", "{}"));
    EXPECT_EQ(mode(root + "/config.json"), c.file);
  }
  ::umask(old);
}

}  // namespace
