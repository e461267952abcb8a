// The cache folder helpers on Windows, for a user whose folder name is not ASCII. Every check of
// what reached the disk goes through the wide Windows API itself, so a path that was mangled on
// the way (UTF-8 bytes taken as the ANSI code page, say) fails here even when the store would
// read its own mangled name back.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "store/files.h"
#include "text/utf8.h"

namespace {

std::wstring wide(std::string_view s) { return text::toWide(s); }
std::string narrow(std::wstring_view w) { return text::fromWide(w); }

bool isDirectoryW(const std::wstring& p) {
  const DWORD a = GetFileAttributesW(p.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool isFileW(const std::wstring& p) {
  const DWORD a = GetFileAttributesW(p.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// Names in dir as the file system lists them.
std::vector<std::wstring> listW(const std::wstring& dir) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW((dir + L"\\*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring n = fd.cFileName;
    if (n != L"." && n != L"..") names.push_back(n);
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  return names;
}

void removeTreeW(const std::wstring& dir) {
  for (const auto& n : listW(dir)) {
    const std::wstring p = dir + L"\\" + n;
    if (isDirectoryW(p)) {
      removeTreeW(p);
    } else {
      SetFileAttributesW(p.c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileW(p.c_str());
    }
  }
  RemoveDirectoryW(dir.c_str());
}

// A fresh "王小明" user folder under the temp folder (C:\Users is not writable for every user),
// with LOCALAPPDATA pointing into it the way Windows sets it, and no cache override.
class ChineseUserFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t tmp[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, tmp);
    ASSERT_GT(n, 0u);
    std::wstring base(tmp, n);
    if (!base.empty() && base.back() == L'\\') base.pop_back();
    user_ = base + L"\\王小明-" + std::to_wstring(GetCurrentProcessId());
    removeTreeW(user_);
    ASSERT_TRUE(CreateDirectoryW(user_.c_str(), nullptr));
    localAppData_ = user_ + L"\\AppData\\Local";
    ASSERT_TRUE(CreateDirectoryW((user_ + L"\\AppData").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(localAppData_.c_str(), nullptr));
    ASSERT_TRUE(SetEnvironmentVariableW(L"LOCALAPPDATA", localAppData_.c_str()));
    ASSERT_TRUE(SetEnvironmentVariableW(L"ORRELIN_CACHE_DIR", nullptr) || GetLastError() == ERROR_ENVVAR_NOT_FOUND);
  }
  void TearDown() override { removeTreeW(user_); }

  std::wstring user_;
  std::wstring localAppData_;
};

TEST_F(ChineseUserFolder, DefaultCacheDirComesFromLocalAppData) {
  EXPECT_EQ(platform::getEnv("LOCALAPPDATA"), narrow(localAppData_));
  EXPECT_EQ(store::defaultCacheDir(), narrow(localAppData_ + L"\\Orrelin"));

  // The override wins, and keeps its non-ASCII name too.
  const std::wstring other = user_ + L"\\快取";
  ASSERT_TRUE(SetEnvironmentVariableW(L"ORRELIN_CACHE_DIR", other.c_str()));
  EXPECT_EQ(store::defaultCacheDir(), narrow(other));
  // An empty override counts as unset.
  ASSERT_TRUE(SetEnvironmentVariableW(L"ORRELIN_CACHE_DIR", L""));
  EXPECT_EQ(store::defaultCacheDir(), narrow(localAppData_ + L"\\Orrelin"));
}

TEST_F(ChineseUserFolder, EnsureCacheDirCreatesTheRealFolder) {
  EXPECT_EQ(store::ensureCacheDir(store::defaultCacheDir()), narrow(localAppData_ + L"\\Orrelin"));
  EXPECT_TRUE(isDirectoryW(localAppData_ + L"\\Orrelin"));
  EXPECT_EQ(listW(user_), std::vector<std::wstring>{L"AppData"});

  // Parents are created as needed.
  const std::wstring deep = user_ + L"\\設定\\子資料夾";
  EXPECT_EQ(store::ensureCacheDir(narrow(deep)), narrow(deep));
  EXPECT_TRUE(isDirectoryW(deep));
}

TEST_F(ChineseUserFolder, WriteReadAndReplaceJSONFiles) {
  const std::wstring dirW = localAppData_ + L"\\Orrelin";
  const std::string dir = store::defaultCacheDir();

  struct Case { std::string name; std::wstring nameW; };
  const Case cases[] = {{"config.json", L"config.json"}, {"聯盟_zh.json", L"聯盟_zh.json"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = store::joinPath(dir, c.name);
    EXPECT_EQ(path, narrow(dirW + L"\\" + c.nameW));

    // writeJSONFile makes the folder itself.
    json::Value first = json::Value::object();
    first["league"] = "標準模式";
    first["n"] = 1;
    store::writeJSONFile(path, first);
    ASSERT_TRUE(isFileW(dirW + L"\\" + c.nameW));
    auto read1 = store::readJSONFile(path);
    ASSERT_TRUE(read1.has_value());
    EXPECT_EQ(json::Value(*read1), first);

    // The second write renames its ".tmp" over the existing file.
    json::Value second = json::Value::object();
    second["league"] = "Standard";
    second["list"] = json::Value::array({"甲", "乙"});
    store::writeJSONFile(path, second);
    auto read2 = store::readJSONFile(path);
    ASSERT_TRUE(read2.has_value());
    EXPECT_EQ(json::Value(*read2), second);
    EXPECT_FALSE(isFileW(dirW + L"\\" + c.nameW + L".tmp"));

    auto bytes = store::readFile(path);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(*bytes, R"({"league":"Standard","list":["甲","乙"]})");
  }
  std::vector<std::wstring> names = listW(dirW);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::wstring>{L"config.json", L"聯盟_zh.json"}));
}

TEST_F(ChineseUserFolder, BadOrMissingFiles) {
  const std::string dir = store::ensureCacheDir(store::defaultCacheDir());
  EXPECT_FALSE(store::readJSONFile(store::joinPath(dir, "沒有.json")).has_value());
  EXPECT_FALSE(store::fileAgeSeconds(store::joinPath(dir, "沒有.json")).second);

  const std::string broken = store::joinPath(dir, "壞.json");
  ASSERT_TRUE(store::writeFileReplacing(broken, "{\"a\":"));
  EXPECT_FALSE(store::readJSONFile(broken).has_value());
  const std::string array = store::joinPath(dir, "陣列.json");
  ASSERT_TRUE(store::writeFileReplacing(array, "[1,2]"));
  EXPECT_FALSE(store::readJSONFile(array).has_value());
}

TEST_F(ChineseUserFolder, FileAgeFollowsTheModificationTime) {
  const std::string path = store::joinPath(store::defaultCacheDir(), "統計_zh.json");
  store::writeJSONFile(path, json::Value::object());

  auto fresh = store::fileAgeSeconds(path);
  ASSERT_TRUE(fresh.second);
  EXPECT_LT(fresh.first, 600.0);
  EXPECT_GT(fresh.first, -600.0);

  // Move the modification time two days back through the wide API.
  const std::wstring pathW = wide(path);
  HANDLE h = CreateFileW(pathW.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER t;
  t.LowPart = now.dwLowDateTime;
  t.HighPart = now.dwHighDateTime;
  t.QuadPart -= 2ULL * 24 * 3600 * 10000000ULL;  // FILETIME counts 100 ns
  FILETIME old;
  old.dwLowDateTime = t.LowPart;
  old.dwHighDateTime = t.HighPart;
  ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &old));
  CloseHandle(h);

  auto aged = store::fileAgeSeconds(path);
  ASSERT_TRUE(aged.second);
  EXPECT_GT(aged.first, 2 * 24 * 3600.0 - 600);
  EXPECT_LT(aged.first, 2 * 24 * 3600.0 + 600);
}

TEST(WindowsPaths, JoinPathKeepsNonAsciiNames) {
  EXPECT_EQ(store::joinPath("C:\\Users\\王小明", "設定.json"), "C:\\Users\\王小明\\設定.json");
}

}  // namespace
