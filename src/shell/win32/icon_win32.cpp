#include "shell/win32/icon_win32.h"

#include "shell/shell_assets.h"
#include "shell/tray_host.h"

namespace shell {

HICON loadIcon() {
  if (auto file = embed::shell_file("orrelin.ico")) {
    if (auto image = chooseIconImage(*file)) {
      // The call takes a writable pointer but only reads the bytes.
      auto* bytes = reinterpret_cast<PBYTE>(const_cast<char*>(image->data()));
      if (HICON icon = CreateIconFromResourceEx(bytes, static_cast<DWORD>(image->size()), TRUE, 0x00030000, 0, 0, 0)) {
        return icon;
      }
    }
  }
  return LoadIconW(nullptr, MAKEINTRESOURCEW(32512));  // IDI_APPLICATION
}

}  // namespace shell
