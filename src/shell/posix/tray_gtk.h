// The Linux tray: a StatusNotifierItem through libayatana-appindicator, in a GTK main loop on
// the calling thread.
#pragma once
#include <optional>
#include <string>

#include "app/subscriber_queue.h"
#include "shell/desktop_shell.h"

namespace shell {

// Why the session has no tray ("no session bus", "no StatusNotifierWatcher on the session
// bus"), or nullopt when a tray host watches for items.
std::optional<std::string> trayUnavailable();

// Shows the tray icon and its menu and runs GTK's loop until 結束 is chosen or a byte arrives
// on stopFd. events is a subscription to the App's event stream: its watch changes move the
// watch entry's mark. The icon is written as a PNG into the cache folder. False, at once, when
// GTK cannot open the display.
bool runTray(DesktopShell& shell, app::Subscriber events, int stopFd);

}  // namespace shell
