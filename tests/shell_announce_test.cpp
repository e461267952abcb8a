/*
 * Checks that announcePage writes the page's address as one line in every case, and asks for a
 * browser only when a display is set and the switch is not "1". A temporary file, a map and a
 * recording opener replace the console, environment and browser.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "shell/page_announce.h"

namespace {

class RecordingOpener : public shell::UrlOpener {
 public:
  bool open(const std::string& url) override {
    opened.push_back(url);
    return true;
  }
  std::vector<std::string> opened;
};

shell::EnvLookup envOf(std::map<std::string, std::string> vars) {
  // The map is captured by value because the lookup outlives this call. An unset name gives no
  // value, a name set to nothing an empty text, and the cases need both.
  return [vars](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(AnnouncePage, UrlLineFirstThenBrowserOnlyOnADesktop) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    bool opens;
  };
  const Case cases[] = {
      {"no display", {}, false},
      {"X display", {{"DISPLAY", ":0"}}, true},
      {"Wayland display", {{"WAYLAND_DISPLAY", "wayland-0"}}, true},
      {"empty display", {{"DISPLAY", ""}}, false},
      {"browser switched off", {{"DISPLAY", ":0"}, {"ORRELIN_NO_BROWSER", "1"}}, false},
      {"only 1 switches it off", {{"DISPLAY", ":0"}, {"ORRELIN_NO_BROWSER", "0"}}, true},
      {"empty switch", {{"WAYLAND_DISPLAY", "w"}, {"ORRELIN_NO_BROWSER", ""}}, true},
  };
  for (const auto& c : cases) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    RecordingOpener opener;
    const std::string url = "http://127.0.0.1:43210/";
    EXPECT_EQ(shell::announcePage(out, url, envOf(c.env), opener), c.opens) << c.name;
    // A stream just written to must be repositioned before it is read.
    std::rewind(out);
    char buf[128] = {};
    const std::size_t n = std::fread(buf, 1, sizeof buf - 1, out);
    std::fclose(out);
    EXPECT_EQ(std::string(buf, n), url + "\n") << c.name;
    EXPECT_EQ(opener.opened, c.opens ? std::vector<std::string>{url} : std::vector<std::string>{}) << c.name;
  }
}

}  // namespace
