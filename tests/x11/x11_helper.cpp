// The X11 programs the shell's smoke test runs beside orrelin (shell_x11_smoke.py):
//   x11_helper game PLAIN ADVANCED LOG  a focused "game" window that answers Ctrl+C with the text
//                                       of PLAIN and Ctrl+Alt+C with that of ADVANCED, by owning
//                                       CLIPBOARD, and logs each copy as a JSON line
//   x11_helper page LOG                 a window titled as the page; with no window manager on the
//                                       test's X server it plays the part of one for itself
//                                       (iconify on WM_CHANGE_STATE, logs _NET_ACTIVE_WINDOW);
//                                       ends when its window is destroyed
//   x11_helper hold                     holds the Ctrl+D grab, as another program may
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

double nowMs() {
  using namespace std::chrono;
  return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

std::string readFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void logLine(const char* path, const std::string& line) {
  std::ofstream out(path, std::ios::app);
  out << line << "\n";
}

Window makeWindow(Display* d, const char* title) {
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 10, 10, 300, 200, 0, 0, 0xffffff);
  XStoreName(d, w, title);
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False), 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(title), std::strlen(title));
  return w;
}

void setWmState(Display* d, Window w, long state) {
  const Atom wmState = XInternAtom(d, "WM_STATE", False);
  long data[2] = {state, None};
  XChangeProperty(d, w, wmState, wmState, 32, PropModeReplace, reinterpret_cast<unsigned char*>(data), 2);
}

int game(const char* plainPath, const char* advancedPath, const char* log) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 2;
  const std::string plain = readFile(plainPath), advanced = readFile(advancedPath);
  const Atom clipboard = XInternAtom(d, "CLIPBOARD", False), utf8 = XInternAtom(d, "UTF8_STRING", False),
             targets = XInternAtom(d, "TARGETS", False);
  Window w = makeWindow(d, "Orrelin Game Helper");
  XSelectInput(d, w, KeyPressMask | StructureNotifyMask);
  XMapWindow(d, w);
  std::string owned;
  XEvent e;
  while (true) {
    XNextEvent(d, &e);
    if (e.type == MapNotify) {
      XSetInputFocus(d, w, RevertToParent, CurrentTime);
      logLine(log, "{\"ready_ms\": " + std::to_string(nowMs()) + "}");
    } else if (e.type == KeyPress) {
      const KeySym sym = XLookupKeysym(&e.xkey, 0);
      if (sym != XK_c || !(e.xkey.state & ControlMask)) continue;
      const double at = nowMs();
      const bool adv = (e.xkey.state & Mod1Mask) != 0;
      owned = adv ? advanced : plain;
      XSetSelectionOwner(d, clipboard, w, e.xkey.time);
      XFlush(d);
      logLine(log, "{\"key_ms\": " + std::to_string(at) + ", \"advanced\": " + (adv ? "true" : "false") +
                       ", \"copied_ms\": " + std::to_string(nowMs()) + "}");
    } else if (e.type == SelectionRequest) {
      XSelectionRequestEvent& r = e.xselectionrequest;
      XSelectionEvent reply = {};
      reply.type = SelectionNotify;
      reply.requestor = r.requestor;
      reply.selection = r.selection;
      reply.target = r.target;
      reply.time = r.time;
      reply.property = r.property == None ? r.target : r.property;
      if (r.target == targets) {
        Atom list[2] = {targets, utf8};
        XChangeProperty(d, r.requestor, reply.property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(list), 2);
      } else if (r.target == utf8) {
        XChangeProperty(d, r.requestor, reply.property, utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(owned.data()), static_cast<int>(owned.size()));
      } else {
        reply.property = None;
      }
      XSendEvent(d, r.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
      XFlush(d);
    }
  }
}

int page(const char* log) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 2;
  const Atom changeState = XInternAtom(d, "WM_CHANGE_STATE", False),
             active = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
  Window w = makeWindow(d, "Vessamar");
  XSelectInput(d, w, StructureNotifyMask | FocusChangeMask);
  // Client messages to the root come here too, as they would reach a window manager.
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  XMapWindow(d, w);
  XEvent e;
  while (true) {
    XNextEvent(d, &e);
    if (e.type == MapNotify && e.xmap.window == w) {
      setWmState(d, w, NormalState);
      XFlush(d);
      logLine(log, "{\"event\": \"mapped\", \"window\": " + std::to_string(w) + "}");
    } else if (e.type == ClientMessage && e.xclient.window == w) {
      if (e.xclient.message_type == changeState && e.xclient.data.l[0] == IconicState) {
        XUnmapWindow(d, w);
        setWmState(d, w, IconicState);
        XFlush(d);
        logLine(log, "{\"event\": \"iconic\"}");
      } else if (e.xclient.message_type == active) {
        logLine(log, "{\"event\": \"activate\", \"source\": " + std::to_string(e.xclient.data.l[0]) + "}");
      }
    } else if (e.type == DestroyNotify && e.xdestroywindow.window == w) {
      return 0;  // closed by the test, as a user closes the browser's window
    } else if (e.type == FocusIn && e.xfocus.window == w) {
      logLine(log, "{\"event\": \"focus\"}");
    }
  }
}

int hold() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 2;
  XGrabKey(d, XKeysymToKeycode(d, XK_d), ControlMask, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync);
  XSync(d, False);
  std::printf("held\n");
  std::fflush(stdout);
  while (true) pause();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "game" && argc == 5) return game(argv[2], argv[3], argv[4]);
  if (mode == "page" && argc == 3) return page(argv[2]);
  if (mode == "hold") return hold();
  std::fprintf(stderr, "usage: x11_helper game PLAIN ADVANCED LOG | page LOG | hold\n");
  return 2;
}
