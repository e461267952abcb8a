// The Windows platform functions for a user whose names are not ASCII: every result is checked
// against the wide Windows API itself, so a text that went through the ANSI code page fails here.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "text/utf8.h"

namespace {

// True only for an existing path that is not a folder; a failed attribute query counts as no file.
bool isFileW(const std::wstring& p) {
  const DWORD a = GetFileAttributesW(p.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring tempFolderW() {
  wchar_t tmp[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, tmp);
  // `GetTempPathW` returns the length without the terminator. Its path ends in a backslash, which
  // is dropped so that callers can add their own separator.
  std::wstring base(tmp, n);
  if (!base.empty() && base.back() == L'\\') base.pop_back();
  return base;
}

TEST(WindowsPlatform, Utf8AndWidePathsRoundTrip) {
  // The last name holds a character outside the 16-bit range: four UTF-8 bytes that become a
  // surrogate pair in the wide path and must turn back into the same four bytes.
  const std::string names[] = {"C:\\Users\\王小明\\AppData\\Local\\Orrelin", "D:\\遊戲\\Path of Exile 2",
                               "\\\\server\\共用\\x", "C:\\emoji\\\xF0\x9F\x98\x80"};
  for (const auto& n : names) {
    const std::filesystem::path p = platform::fsPath(n);
    EXPECT_EQ(p.native(), text::toWide(n)) << n;
    EXPECT_EQ(platform::utf8Path(p), n);
  }
}

TEST(WindowsPlatform, ExecutablePathIsAbsoluteAndExists) {
  auto exe = platform::executablePath();
  ASSERT_TRUE(exe.has_value());
  // The UTF-8 result is widened and looked up through the wide API, so a path with damaged letters
  // would not be found.
  EXPECT_TRUE(isFileW(text::toWide(*exe)));
}

TEST(WindowsPlatform, EnvironmentIsReadAsUtf8) {
  // Set through the wide API and read as UTF-8: the pair D83D DE00 is U+1F600, expected below as
  // F0 9F 98 80.
  ASSERT_TRUE(SetEnvironmentVariableW(L"ORRELIN_TEST_名稱", L"C:\\Users\\王小明\xD83D\xDE00"));
  EXPECT_EQ(platform::getEnv("ORRELIN_TEST_名稱"), "C:\\Users\\王小明\xF0\x9F\x98\x80");
  // A null value deletes the variable, so `getEnv` must report absence, not an empty text.
  ASSERT_TRUE(SetEnvironmentVariableW(L"ORRELIN_TEST_名稱", nullptr));
  EXPECT_EQ(platform::getEnv("ORRELIN_TEST_名稱"), std::nullopt);
  EXPECT_EQ(platform::userCacheBase(), std::nullopt) << "LOCALAPPDATA is read through getEnv";
}

TEST(WindowsPlatform, ReplaceFileReplacesAnExistingFile) {
  // The process id keeps runs at the same time apart; `CreateDirectoryW` fails if the folder
  // already exists.
  const std::wstring dir = tempFolderW() + L"\\替換-" + std::to_wstring(GetCurrentProcessId());
  ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr));
  const std::wstring from = dir + L"\\新.json.tmp";
  const std::wstring to = dir + L"\\設定.json";
  for (const auto& [path, bytes] : {std::pair{from, "new"}, std::pair{to, "old"}}) {
    // The share mode is 0, so nobody else can open the file until this handle is closed, which has
    // to happen before the replacement. The write length of 3 fits both "new" and "old".
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD wrote = 0;
    WriteFile(h, bytes, 3, &wrote, nullptr);
    CloseHandle(h);
  }
  EXPECT_TRUE(platform::replaceFile(std::filesystem::path(from), std::filesystem::path(to)));
  EXPECT_FALSE(isFileW(from));
  HANDLE h = CreateFileW(to.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The buffer is larger than the three expected bytes, so leftover content behind "new" would
  // show in the comparison.
  char buf[8] = {};
  DWORD got = 0;
  ReadFile(h, buf, sizeof buf, &got, nullptr);
  // An open handle without delete sharing would make the later `DeleteFileW` fail.
  CloseHandle(h);
  EXPECT_EQ(std::string(buf, got), "new");
  // A missing source fails and leaves the target alone.
  EXPECT_FALSE(platform::replaceFile(std::filesystem::path(from), std::filesystem::path(to)));
  EXPECT_TRUE(isFileW(to));

  // `RemoveDirectoryW` removes only an empty folder, so the file goes first.
  DeleteFileW(to.c_str());
  RemoveDirectoryW(dir.c_str());
}

}  // namespace
