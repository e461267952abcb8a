// The tray icon, made from the built-in icon file.
#pragma once
#include <windows.h>

namespace shell {

// The image chooseIconImage picks from the built-in orrelin.ico (the 32-pixel one) as an icon;
// the platform's standard application icon when that cannot be used.
HICON loadIcon();

}  // namespace shell
