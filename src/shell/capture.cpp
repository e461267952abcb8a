/*
 * Drives copying and clipboard reading entirely through the Desktop passed in, keeping no state
 * between calls. Sending keys and reading the text are separate steps: sendCtrlC does not wait for
 * the clipboard to change, so that timing is the caller's.
 */
#include "shell/capture.h"

#include <algorithm>

#include "text/utf8.h"

namespace shell {

namespace {

// The hot key's companions that would change what the game sees, in the order they are tested.
constexpr std::uint16_t kOtherModifiers[] = {vk::Shift, vk::Menu, vk::LWin, vk::RWin};

bool anyModifierHeld(Desktop& desktop) {
  for (std::uint16_t key : kOtherModifiers) {
    if (desktop.keyHeld(key)) return true;
  }
  return false;
}

// Closes the clipboard on every way out of the read, exceptions included.
struct ClipboardOpen {
  Desktop& desktop;
  ~ClipboardOpen() { desktop.closeClipboard(); }
};

}  // namespace

void sendKeys(Desktop& desktop, const std::vector<KeyEvent>& keys) {
  if (keys.empty()) return;
  desktop.sendInput(keys);
}

std::vector<KeyEvent> sendCtrlC(Desktop& desktop, bool advanced) {
  const auto deadline = desktop.now() + kModifierWait;
  while (desktop.now() < deadline && anyModifierHeld(desktop)) desktop.sleep(kModifierPoll);

  // With Shift alone still held and advanced set, the batch is Shift up, Ctrl down, Alt down, C
  // down, C up, Alt up, Ctrl up.
  std::vector<KeyEvent> keys;
  for (std::uint16_t key : kOtherModifiers) {
    if (desktop.keyHeld(key)) keys.push_back({key, true});
  }
  const bool controlHeld = desktop.keyHeld(vk::Control);
  if (!controlHeld) keys.push_back({vk::Control, false});
  if (advanced) keys.push_back({vk::Menu, false});
  keys.push_back({vk::C, false});
  keys.push_back({vk::C, true});
  if (advanced) keys.push_back({vk::Menu, true});
  if (!controlHeld) keys.push_back({vk::Control, true});
  sendKeys(desktop, keys);
  return keys;
}

std::string readClipboard(Desktop& desktop) {
  bool opened = false;
  for (int attempt = 0; attempt < kClipboardOpenAttempts && !opened; ++attempt) {
    opened = desktop.openClipboard();
    // Also sleeps after the last failure: ten failed attempts pause 300 ms in total.
    if (!opened) desktop.sleep(kClipboardRetry);
  }
  if (!opened) return {};
  // Created only after a successful open, so a failed one is never closed.
  ClipboardOpen guard{desktop};
  std::string out;
  desktop.withClipboardText([&out](std::u16string_view block) {
    block = block.substr(0, std::min(block.size(), kClipboardMaxUnits));
    // Cutting first bounds this search; without a zero unit, find gives npos and the whole block
    // stays.
    block = block.substr(0, block.find(u'\0'));
    out = text::fromUtf16(block);
  });
  return out;
}

}  // namespace shell
