/*
 * Finds a browser executable and the page's window through the Desktop interface alone. Each
 * browser search builds candidate paths with joinPath and returns the first one that fileStatus
 * reports as an existing non-directory. Nothing is cached, so each call reads the environment and
 * the files anew.
 */
#include "shell/launcher.h"

namespace shell {

namespace {

// The order of variables is the order of preference: the first base folder that holds the file
// ends the search.
std::optional<std::string> inStandardFolders(Desktop& desktop, std::initializer_list<const char*> variables,
                                             std::initializer_list<std::string_view> parts) {
  for (const char* variable : variables) {
    const auto base = desktop.getEnv(variable);
    if (!base || base->empty()) continue;
    const std::string path = joinPath(desktop, *base, parts);
    const FileStatus st = desktop.fileStatus(path);
    if (st.exists && !st.directory) return path;
  }
  return std::nullopt;
}

}  // namespace

std::string joinPath(const Desktop& desktop, std::string_view dir, std::initializer_list<std::string_view> parts) {
  const char sep = desktop.pathSeparator();
  std::string out(dir);
  for (std::string_view part : parts) {
    // A trailing '/' counts as a separator even where sep is a backslash, so "C:/" and "x" give
    // "C:/x". An empty dir gets none, which leaves the path relative.
    if (!out.empty() && out.back() != sep && out.back() != '/') out.push_back(sep);
    out.append(part);
  }
  return out;
}

std::optional<std::string> searchPath(Desktop& desktop, std::string_view name) {
  const auto path = desktop.getEnv("PATH");
  if (!path) return std::nullopt;
  const char listSep = desktop.pathListSeparator();
  std::string_view rest = *path;
  while (true) {
    const std::size_t cut = rest.find(listSep);
    std::string dir;
    for (char c : rest.substr(0, cut)) {
      if (c != '"') dir.push_back(c);
    }
    if (!dir.empty()) {
      std::string candidate = joinPath(desktop, dir, {name});
      const FileStatus st = desktop.fileStatus(candidate);
      if (st.exists && !st.directory) return candidate;
    }
    // Tested after the lookup, so the last entry, with no separator behind it, is still searched.
    // Going on would wrap npos + 1 to 0 and repeat that entry forever.
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  return std::nullopt;
}

std::optional<std::string> findBrowser(Desktop& desktop) {
  if (auto p = inStandardFolders(desktop, {"ProgramFiles(x86)", "ProgramFiles", "LOCALAPPDATA"},
                                 {"Microsoft", "Edge", "Application", "msedge.exe"})) {
    return p;
  }
  if (auto p = searchPath(desktop, "msedge.exe")) return p;
  // Program Files before Program Files (x86) here: Chrome's 64-bit build lives in the former.
  if (auto p = inStandardFolders(desktop, {"ProgramFiles", "ProgramFiles(x86)", "LOCALAPPDATA"},
                                 {"Google", "Chrome", "Application", "chrome.exe"})) {
    return p;
  }
  return searchPath(desktop, "chrome.exe");
}

std::optional<std::string> findBrowserOnPath(Desktop& desktop) {
  for (std::string_view name : kPathBrowsers) {
    if (auto p = searchPath(desktop, name)) return p;
  }
  return std::nullopt;
}

WindowHandle findUIWindow(Desktop& desktop) { return desktop.findWindow(kPageTitle); }

void bringToFront(Desktop& desktop, WindowHandle w) {
  if (w == 0) return;
  if (desktop.isMinimised(w)) desktop.restoreWindow(w);
  desktop.setForegroundWindow(w);
}

// Each value is joined to its flag without quotes, even if the profile path has spaces:
// startProcess delivers every element as one argument.
std::vector<std::string> browserArguments(std::string_view url, std::string_view profileDir) {
  return {
      "--app=" + std::string(url),
      std::string(kWindowSizeArgument),
      "--user-data-dir=" + std::string(profileDir),
      "--no-first-run",
      "--no-default-browser-check",
  };
}

}  // namespace shell
