// The tray host's names, texts and the small pieces of its work that need no desktop: the
// tooltip buffer, the UTF-16 text of a call, and the image that the icon is made from.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

inline constexpr std::string_view kSingletonMutex = "Local\\OrrelinSingleton";
inline constexpr std::string_view kWindowClass = "OrrelinTrayWindow";
inline constexpr std::string_view kWindowName = "Orrelin";
inline constexpr std::string_view kTooltip = "Vessamar（Ctrl+D 查價）";
inline constexpr std::string_view kMessageCaption = "Vessamar";
inline constexpr std::string_view kTaskbarCreated = "TaskbarCreated";

inline constexpr std::string_view kAlreadyRunningMessage = "Vessamar已經在執行中（請查看系統匣圖示）。";
inline constexpr std::string_view kNoWindowMessage = "無法建立系統匣視窗。";
inline constexpr std::string_view kHotkeyTakenMessage =
    "無法註冊全域熱鍵 Ctrl+D（可能已被其他程式使用）。仍可使用「自動監聽剪貼簿」或手動貼上。";

inline constexpr std::string_view kMenuOpenText = "開啟查價視窗";
inline constexpr std::string_view kMenuWatchText = "自動監聽剪貼簿";
inline constexpr std::string_view kMenuQuitText = "結束";

// Ids of the tray icon, its callback message, the hot key, the timer and the menu entries.
inline constexpr std::uint32_t kTrayIconId = 1;
inline constexpr std::uint32_t kTrayCallbackMessage = 0x8001;  // the first application message + 1
inline constexpr int kHotkeyId = 1;
inline constexpr std::uintptr_t kTimerId = 1;
inline constexpr unsigned kTimerMillis = 400;
inline constexpr int kMenuOpen = 1001;
inline constexpr int kMenuWatch = 1002;
inline constexpr int kMenuQuit = 1003;

// A tooltip buffer holds this many UTF-16 units, its terminating zero included.
inline constexpr std::size_t kTipUnits = 128;

// Clears all kTipUnits units of buf and copies at most the first kTipUnits - 1 units of the
// text's UTF-16 form into it, so the tip always ends with a zero; a longer text is cut.
void setTip(char16_t* buf, std::string_view text);

// The text as zero-terminated UTF-16 for a platform call; nullopt when it holds a zero byte,
// which the call would silently take as the end of the text.
std::optional<std::u16string> utf16Ptr(std::string_view text);

// The bytes of the image of an icon file that the tray icon is made from: the smallest image of
// at least 32 pixels, or without one the largest. nullopt when the file has no usable directory
// (22 bytes or shorter), no entry, or the chosen image does not lie wholly inside the file.
std::optional<std::string_view> chooseIconImage(std::string_view file);

}  // namespace shell
