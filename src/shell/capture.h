// Making the game copy the hovered item and reading what it copied: synthetic Ctrl+C (or
// Ctrl+Alt+C for the advanced text) with the user's own modifier keys out of the way, and a
// bounded read of the clipboard's text.
#pragma once
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "shell/desktop.h"

namespace shell {

// How long the copy waits for Shift, Alt and the Windows keys to be let go, and how often it looks.
inline constexpr std::chrono::milliseconds kModifierWait{1500};
inline constexpr std::chrono::milliseconds kModifierPoll{20};
// Attempts to open a clipboard that another program holds, and the pause after each failure.
inline constexpr int kClipboardOpenAttempts = 10;
inline constexpr std::chrono::milliseconds kClipboardRetry{30};
// Clipboard text beyond this many UTF-16 units is cut: item texts are a few thousand units, and a
// hostile or accidental megabyte must not reach the parser whole.
inline constexpr std::size_t kClipboardMaxUnits = 1048576;

// An empty list sends nothing; otherwise the whole list goes out as one batch.
void sendKeys(Desktop& desktop, const std::vector<KeyEvent>& keys);

// Types Ctrl+C (advanced: Ctrl+Alt+C, Alt pressed around the C) into the foreground window.
// Waits up to kModifierWait for Shift, Alt and the Windows keys to be let go and sends a key-up
// for any still held, so that they never turn the copy into another combination; Control is
// pressed and let go only when the user no longer holds it. Returns the events sent.
std::vector<KeyEvent> sendCtrlC(Desktop& desktop, bool advanced);

// The clipboard's Unicode text as UTF-8, up to its first zero unit and at most kClipboardMaxUnits
// units (an unpaired surrogate becomes U+FFFD); empty when there is none or the clipboard stays
// locked for kClipboardOpenAttempts attempts.
std::string readClipboard(Desktop& desktop);

}  // namespace shell
