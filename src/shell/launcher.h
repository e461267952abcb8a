// Finding the browser that shows the page, and the page's window once it is open.
#pragma once
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/desktop.h"

namespace shell {

// The page's title, which an app-mode browser window takes as its own; the tray's hidden window
// has another name so that it is never taken for the page.
inline constexpr std::string_view kPageTitle = "Vessamar";
inline constexpr std::string_view kProfileFolder = "browser-profile";
inline constexpr std::string_view kWindowSizeArgument = "--window-size=540,780";

// dir and the parts joined with the desktop's separator (none doubled after dir).
std::string joinPath(const Desktop& desktop, std::string_view dir, std::initializer_list<std::string_view> parts);

// The first directory of PATH holding a file (not a directory) called name: that file's path.
// Empty entries are skipped; quotes around an entry, as Windows allows them, are dropped.
std::optional<std::string> searchPath(Desktop& desktop, std::string_view name);

// Edge in the folders of ProgramFiles(x86), ProgramFiles, LOCALAPPDATA; Edge on PATH; Chrome in
// the folders of ProgramFiles, ProgramFiles(x86), LOCALAPPDATA; Chrome on PATH. Variables unset
// or empty are skipped, and so is a directory bearing the executable's name.
std::optional<std::string> findBrowser(Desktop& desktop);

// The Chromium-family browsers looked for on PATH where there are no standard install folders
// (Linux), in this order.
inline constexpr std::string_view kPathBrowsers[] = {"chromium", "google-chrome", "google-chrome-stable",
                                                     "microsoft-edge", "brave-browser"};

// The first of kPathBrowsers found on PATH.
std::optional<std::string> findBrowserOnPath(Desktop& desktop);

// The page's window (title exactly kPageTitle), or 0.
WindowHandle findUIWindow(Desktop& desktop);

// Restores the window when it is minimised and makes it the foreground window; 0 does nothing.
void bringToFront(Desktop& desktop, WindowHandle w);

// The browser's arguments, each to reach it as one argument.
std::vector<std::string> browserArguments(std::string_view url, std::string_view profileDir);

}  // namespace shell
