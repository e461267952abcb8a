#include "shell/x11/desktop_x11.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <thread>

#include "platform/platform.h"
#include "shell/capture.h"
#include "shell/posix/xdg_open.h"
#include "text/utf8.h"

extern char** environ;

namespace shell {

namespace {

// A clipboard read gives up after this long: an owner that never answers must not hold the
// capture or the watch.
constexpr std::chrono::milliseconds kSelectionTimeout{1000};
// The watch's catch-up tick; a look at an unchanged counter costs no round trip.
constexpr int kTickMillis = 400;
// The copy waits this long for the hot key's D to be let go (see sendInput).
constexpr std::chrono::milliseconds kHotkeyReleaseWait{1500};
// Bytes of clipboard text read at most: the UTF-16 limit of capture.h, four bytes a unit.
constexpr std::size_t kMaxBytes = kClipboardMaxUnits * 4;

// Xlib's default handler ends the process on any error. A window that went away between two
// requests is normal on a desktop, so errors are counted instead; grabHotkey reads the count of
// BadAccess to learn that another program holds the key.
std::atomic<int> badAccessErrors{0};
int onXError(Display*, XErrorEvent* e) {
  if (e->error_code == BadAccess) ++badAccessErrors;
  return 0;
}

// The keysyms that stand for each Windows virtual key of the capture.
std::vector<KeySym> keysymsOf(std::uint16_t key) {
  switch (key) {
    case vk::Shift:
      return {XK_Shift_L, XK_Shift_R};
    case vk::Control:
      return {XK_Control_L, XK_Control_R};
    case vk::Menu:
      return {XK_Alt_L, XK_Alt_R, XK_Meta_L};
    case vk::LWin:
      return {XK_Super_L};
    case vk::RWin:
      return {XK_Super_R};
    case vk::C:
      return {XK_c};
  }
  return {};
}

bool keycodeDown(const char keys[32], KeyCode code) { return code != 0 && (keys[code / 8] & (1 << (code % 8))) != 0; }

// Waits for an event on the connection until the deadline; false on time-out.
bool waitReadable(Display* d, std::chrono::steady_clock::time_point deadline) {
  while (XPending(d) == 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    poll(&p, 1, static_cast<int>(left.count()));
  }
  return true;
}

}  // namespace

struct X11Desktop::Impl {
  Display* req = nullptr;  // the shell's requests, under reqMu
  Display* ev = nullptr;   // the event thread's
  std::mutex reqMu;
  Window root = 0;
  int fixesEvent = 0;
  bool haveFixes = false;
  Atom clipboard = 0, utf8 = 0, incr = 0, clientList = 0, activeWindow = 0, netWmName = 0, wmState = 0,
       netWmState = 0, netWmStateHidden = 0, supportingWmCheck = 0;

  std::mutex seqMu;
  std::condition_variable seqChanged;
  std::uint32_t seq = 1;

  // The hot key's D is down: X sends every key event to the grabbing program until it is let go.
  std::mutex hotMu;
  std::condition_variable hotReleased;
  bool hotDown = false;

  // The open read: its own connection and a hidden window for the selection's property.
  Display* readDpy = nullptr;
  Window readWin = 0;

  Atom atom(const char* name) { return XInternAtom(req, name, False); }

  void bumpSeq() {
    {
      std::lock_guard<std::mutex> lock(seqMu);
      ++seq;
    }
    seqChanged.notify_all();
  }

  // Property value as bytes (format 8), or longs for format 32.
  bool property(Display* d, Window w, Atom prop, Atom type, std::string& out, Atom* gotType = nullptr) {
    Atom actual = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, prop, 0, static_cast<long>(kMaxBytes / 4), False, type, &actual, &format, &n, &after,
                           &data) != Success) {
      return false;
    }
    if (gotType) *gotType = actual;
    const std::size_t unit = format == 32 ? sizeof(long) : format == 16 ? sizeof(short) : 1;
    if (data) {
      out.assign(reinterpret_cast<const char*>(data), n * unit);
      XFree(data);
    }
    return actual != None;
  }

  std::vector<Window> topLevels() {
    std::vector<Window> out;
    std::string list;
    if (property(req, root, clientList, XA_WINDOW, list) && !list.empty()) {
      const auto* w = reinterpret_cast<const unsigned long*>(list.data());
      out.assign(w, w + list.size() / sizeof(unsigned long));
      return out;
    }
    // No window manager keeps a client list (a bare X server): the root's children are the tops.
    Window r = 0, parent = 0, *kids = nullptr;
    unsigned int n = 0;
    if (XQueryTree(req, root, &r, &parent, &kids, &n) && kids) {
      out.assign(kids, kids + n);
      XFree(kids);
    }
    return out;
  }

  std::string title(Window w) {
    std::string name;
    if (property(req, w, netWmName, utf8, name)) return name;
    char* old = nullptr;
    if (XFetchName(req, w, &old) && old) {
      name = old;
      XFree(old);
    }
    return name;
  }

  bool windowManagerRuns() {
    std::string check;
    return property(req, root, supportingWmCheck, XA_WINDOW, check) && !check.empty();
  }
};

X11Desktop::X11Desktop(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

X11Desktop::~X11Desktop() = default;

std::unique_ptr<X11Desktop> X11Desktop::connect() {
  XInitThreads();
  XSetErrorHandler(onXError);
  auto impl = std::make_unique<Impl>();
  impl->req = XOpenDisplay(nullptr);
  if (!impl->req) return nullptr;
  impl->ev = XOpenDisplay(nullptr);
  if (!impl->ev) {
    XCloseDisplay(impl->req);
    return nullptr;
  }
  impl->root = DefaultRootWindow(impl->req);
  impl->clipboard = impl->atom("CLIPBOARD");
  impl->utf8 = impl->atom("UTF8_STRING");
  impl->incr = impl->atom("INCR");
  impl->clientList = impl->atom("_NET_CLIENT_LIST");
  impl->activeWindow = impl->atom("_NET_ACTIVE_WINDOW");
  impl->netWmName = impl->atom("_NET_WM_NAME");
  impl->wmState = impl->atom("WM_STATE");
  impl->netWmState = impl->atom("_NET_WM_STATE");
  impl->netWmStateHidden = impl->atom("_NET_WM_STATE_HIDDEN");
  impl->supportingWmCheck = impl->atom("_NET_SUPPORTING_WM_CHECK");
  int error = 0;
  impl->haveFixes = XFixesQueryExtension(impl->ev, &impl->fixesEvent, &error);
  return std::unique_ptr<X11Desktop>(new X11Desktop(std::move(impl)));
}

std::uint32_t X11Desktop::clipboardSequence() {
  std::lock_guard<std::mutex> lock(impl_->seqMu);
  return impl_->seq;
}

std::optional<bool> X11Desktop::waitClipboardChange(std::uint32_t noted, std::chrono::milliseconds timeout) {
  if (!impl_->haveFixes) return std::nullopt;
  std::unique_lock<std::mutex> lock(impl_->seqMu);
  return impl_->seqChanged.wait_for(lock, timeout, [&] { return impl_->seq != noted; });
}

bool X11Desktop::openClipboard() {
  impl_->readDpy = XOpenDisplay(nullptr);
  if (!impl_->readDpy) return false;
  Display* d = impl_->readDpy;
  impl_->readWin = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(d, impl_->readWin, PropertyChangeMask);
  return true;
}

void X11Desktop::closeClipboard() {
  if (!impl_->readDpy) return;
  XDestroyWindow(impl_->readDpy, impl_->readWin);
  XCloseDisplay(impl_->readDpy);
  impl_->readDpy = nullptr;
  impl_->readWin = 0;
}

bool X11Desktop::withClipboardText(const std::function<void(std::u16string_view block)>& use) {
  Display* d = impl_->readDpy;
  if (!d) return false;
  const Window w = impl_->readWin;
  const Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  const Atom incr = XInternAtom(d, "INCR", False);
  const Atom prop = XInternAtom(d, "ORRELIN_CLIPBOARD", False);
  const auto deadline = Clock::now() + kSelectionTimeout;

  XConvertSelection(d, clipboard, utf8, prop, w, CurrentTime);
  XFlush(d);
  XEvent e;
  while (true) {
    if (!waitReadable(d, deadline)) return false;
    XNextEvent(d, &e);
    if (e.type == SelectionNotify && e.xselection.selection == clipboard) break;
  }
  if (e.xselection.property == None) return false;  // no owner, or no text

  std::string bytes;
  Atom type = None;
  impl_->property(d, w, prop, AnyPropertyType, bytes, &type);
  if (type == incr) {
    // A large text comes in pieces: each deletion of the property asks for the next, and an
    // empty piece ends it.
    bytes.clear();
    XDeleteProperty(d, w, prop);
    XFlush(d);
    while (true) {
      if (!waitReadable(d, deadline)) return false;
      XNextEvent(d, &e);
      if (e.type != PropertyNotify || e.xproperty.atom != prop || e.xproperty.state != PropertyNewValue) continue;
      std::string piece;
      impl_->property(d, w, prop, AnyPropertyType, piece);
      XDeleteProperty(d, w, prop);
      XFlush(d);
      if (piece.empty()) break;
      bytes += piece;
      if (bytes.size() >= kMaxBytes) break;  // the rest is cut anyway; the owner times out alone
    }
  } else if (type != utf8) {
    XDeleteProperty(d, w, prop);
    return false;
  } else {
    XDeleteProperty(d, w, prop);
  }
  if (bytes.size() > kMaxBytes) bytes.resize(kMaxBytes);
  const std::u16string units = text::toUtf16(bytes);
  use(units);
  return true;
}

bool X11Desktop::keyHeld(std::uint16_t key) {
  std::lock_guard<std::mutex> lock(impl_->reqMu);
  char keys[32];
  XQueryKeymap(impl_->req, keys);
  for (KeySym sym : keysymsOf(key)) {
    if (keycodeDown(keys, XKeysymToKeycode(impl_->req, sym))) return true;
  }
  return false;
}

void X11Desktop::sendInput(const std::vector<KeyEvent>& keys) {
  {
    // While the hot key's D is held, X hands every key event, synthetic ones too, to the grab:
    // the game would never see its Ctrl+C.
    std::unique_lock<std::mutex> lock(impl_->hotMu);
    impl_->hotReleased.wait_for(lock, kHotkeyReleaseWait, [&] { return !impl_->hotDown; });
  }
  std::lock_guard<std::mutex> lock(impl_->reqMu);
  Display* d = impl_->req;
  char held[32];
  XQueryKeymap(d, held);
  for (const KeyEvent& k : keys) {
    const auto syms = keysymsOf(k.key);
    if (syms.empty()) continue;
    if (k.up) {
      // A modifier let go is let go on whichever of its keys the user holds.
      bool any = false;
      for (KeySym sym : syms) {
        const KeyCode code = XKeysymToKeycode(d, sym);
        if (keycodeDown(held, code)) {
          XTestFakeKeyEvent(d, code, False, CurrentTime);
          any = true;
        }
      }
      if (any) continue;
    }
    const KeyCode code = XKeysymToKeycode(d, syms[0]);
    if (code != 0) XTestFakeKeyEvent(d, code, k.up ? False : True, CurrentTime);
  }
  XFlush(d);
}

WindowHandle X11Desktop::findWindow(std::string_view title) {
  std::lock_guard<std::mutex> lock(impl_->reqMu);
  for (Window w : impl_->topLevels()) {
    if (impl_->title(w) == title) return w;
  }
  return 0;
}

bool X11Desktop::isMinimised(WindowHandle w) {
  std::lock_guard<std::mutex> lock(impl_->reqMu);
  std::string state;
  if (impl_->property(impl_->req, w, impl_->wmState, impl_->wmState, state) && state.size() >= sizeof(long)) {
    if (*reinterpret_cast<const long*>(state.data()) == IconicState) return true;
  }
  std::string net;
  if (impl_->property(impl_->req, w, impl_->netWmState, XA_ATOM, net)) {
    const auto* a = reinterpret_cast<const unsigned long*>(net.data());
    for (std::size_t i = 0; i < net.size() / sizeof(unsigned long); ++i) {
      if (a[i] == impl_->netWmStateHidden) return true;
    }
  }
  return false;
}

void X11Desktop::restoreWindow(WindowHandle w) {
  std::lock_guard<std::mutex> lock(impl_->reqMu);
  // Mapping an iconic window asks its window manager to show it again; with none, it shows.
  XMapRaised(impl_->req, w);
  XFlush(impl_->req);
}

void X11Desktop::setForegroundWindow(WindowHandle w) {
  std::lock_guard<std::mutex> lock(impl_->reqMu);
  Display* d = impl_->req;
  XEvent e = {};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = impl_->activeWindow;
  e.xclient.format = 32;
  e.xclient.data.l[0] = 2;  // from a pager: window managers grant it without focus-stealing checks
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, impl_->root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  if (!impl_->windowManagerRuns()) {
    // Nobody to act on the request: raise and focus it ourselves.
    XRaiseWindow(d, w);
    XWindowAttributes attrs;
    if (XGetWindowAttributes(d, w, &attrs) && attrs.map_state == IsViewable) {
      XSetInputFocus(d, w, RevertToParent, CurrentTime);
    }
  }
  XFlush(d);
}

std::optional<ProcessHandle> X11Desktop::startProcess(const std::string& exe, const std::vector<std::string>& args) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard output carries the URL line that scripts read: the browser's chatter stays off it.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> all = {exe};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return std::nullopt;
  return static_cast<ProcessHandle>(pid);
}

void X11Desktop::waitProcess(ProcessHandle p) {
  int status = 0;
  while (waitpid(static_cast<pid_t>(p), &status, 0) < 0 && errno == EINTR) {
  }
}

void X11Desktop::openURL(const std::string& url) {
  XdgOpen opener;
  opener.open(url);
}

std::optional<std::string> X11Desktop::getEnv(const std::string& name) { return platform::getEnv(name.c_str()); }

FileStatus X11Desktop::fileStatus(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return {};
  return {true, S_ISDIR(st.st_mode)};
}

bool X11Desktop::createFolders(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(platform::fsPath(path), ec);
  return !ec;
}

Desktop::Clock::time_point X11Desktop::now() { return Clock::now(); }

void X11Desktop::sleep(std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }

void X11Desktop::startTask(std::function<void()> task) { std::thread(std::move(task)).detach(); }

bool X11Desktop::grabHotkey() {
  Display* d = impl_->ev;
  const KeyCode code = XKeysymToKeycode(d, XK_d);
  // NumLock sits on whichever modifier the keymap gives it (Mod2 nearly always).
  unsigned int numLock = Mod2Mask;
  if (XModifierKeymap* map = XGetModifierMapping(d)) {
    const KeyCode num = XKeysymToKeycode(d, XK_Num_Lock);
    for (int m = 0; m < 8 && num != 0; ++m) {
      for (int k = 0; k < map->max_keypermod; ++k) {
        if (map->modifiermap[m * map->max_keypermod + k] == num) numLock = 1u << m;
      }
    }
    XFreeModifiermap(map);
  }
  XSync(d, False);
  const int before = badAccessErrors;
  for (unsigned int extra : {0u, static_cast<unsigned int>(LockMask), numLock, LockMask | numLock}) {
    XGrabKey(d, code, ControlMask | extra, impl_->root, False, GrabModeAsync, GrabModeAsync);
  }
  XSync(d, False);
  if (badAccessErrors != before) {
    // Part of the grab may have been ours: give it back, so the holder keeps the key whole.
    XUngrabKey(d, code, AnyModifier, impl_->root);
    XSync(d, False);
    return false;
  }
  // Auto-repeat then sends presses only, no release between them: one capture per press.
  Bool supported = False;
  XkbSetDetectableAutoRepeat(d, True, &supported);
  return true;
}

void X11Desktop::startEvents(std::function<void()> onHotkey, std::function<void()> onChange) {
  Impl* impl = impl_.get();
  if (impl->haveFixes) {
    XFixesSelectSelectionInput(impl->ev, impl->root, impl->clipboard,
                               XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
  }
  XFlush(impl->ev);
  std::thread([impl, onHotkey = std::move(onHotkey), onChange = std::move(onChange)] {
    Display* d = impl->ev;
    const KeyCode dKey = XKeysymToKeycode(d, XK_d);
    while (true) {
      if (XPending(d) == 0) {
        pollfd p{ConnectionNumber(d), POLLIN, 0};
        if (poll(&p, 1, kTickMillis) == 0) {
          onChange();
          continue;
        }
        if (p.revents & (POLLHUP | POLLERR)) return;  // the display went away
      }
      XEvent e;
      XNextEvent(d, &e);
      if (impl->haveFixes && e.type == impl->fixesEvent + XFixesSelectionNotify) {
        impl->bumpSeq();
        onChange();
      } else if (e.type == KeyPress && e.xkey.keycode == dKey) {
        bool fresh = false;
        {
          std::lock_guard<std::mutex> lock(impl->hotMu);
          fresh = !impl->hotDown;
          impl->hotDown = true;
        }
        if (fresh) onHotkey();
      } else if (e.type == KeyRelease && e.xkey.keycode == dKey) {
        {
          std::lock_guard<std::mutex> lock(impl->hotMu);
          impl->hotDown = false;
        }
        impl->hotReleased.notify_all();
      }
    }
  }).detach();
}

}  // namespace shell
