// A program holding the CLIPBOARD selection, as the one the user copied from
// would: its own X connection and a thread answering paste requests. Apart
// from the rest of the harness for Xlib's short macro names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <atomic>
#include <thread>

#include "gui/harness.hpp"

namespace qmgui {

// Once start has launched the thread, only that thread uses the connection until the destructor
// has joined it. The text is set before the launch and not changed afterwards, so the stop flag is
// the only member that needs to be atomic.
struct ClipboardOwner::Impl {
  Display* dpy = nullptr;
  Window win = 0;
  Atom clipboard = 0, targets = 0, utf8 = 0, text = 0, plain = 0;
  std::string data;
  std::atomic<bool> stop{false};
  std::thread thread;

  bool text_target(Atom t) const { return t == utf8 || t == plain || t == text || t == XA_STRING; }

  void answer(const XSelectionRequestEvent& rq) const {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = rq.display;
    reply.requestor = rq.requestor;
    reply.selection = rq.selection;
    reply.target = rq.target;
    reply.time = rq.time;
    // Clients from before ICCCM 2 name no property: the target is used.
    const Atom prop = rq.property != 0 ? rq.property : rq.target;
    // Property 0 (None) tells the requestor that the conversion was refused. It stays so for an
    // unsupported target, and the reply is sent either way because the requestor waits for one.
    reply.property = 0;
    if (rq.target == targets) {
      // Format 32 makes Xlib read an array of longs, which is what Atom is, so the list can be
      // passed as it stands.
      const Atom list[] = {targets, utf8, plain, text, XA_STRING};
      XChangeProperty(dpy, rq.requestor, prop, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(list), int(std::size(list)));
      reply.property = prop;
    } else if (text_target(rq.target)) {
      // TEXT leaves the encoding to the owner, so the property is typed with the one chosen,
      // UTF8_STRING, and not with TEXT itself.
      XChangeProperty(dpy, rq.requestor, prop, rq.target == text ? utf8 : rq.target, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(data.data()), int(data.size()));
      reply.property = prop;
    }
    XEvent ev{};
    ev.xselection = reply;
    XSendEvent(dpy, rq.requestor, False, NoEventMask, &ev);
    XFlush(dpy);
  }

  void serve() {
    pollfd p{ConnectionNumber(dpy), POLLIN, 0};
    while (!stop) {
      // Emptied before polling: events Xlib has already read into its own queue no longer make the
      // socket readable. The 20 ms timeout lets the loop notice stop without any traffic.
      while (XPending(dpy) > 0) {
        XEvent ev;
        XNextEvent(dpy, &ev);
        if (ev.type == SelectionRequest) answer(ev.xselectionrequest);
      }
      ::poll(&p, 1, 20);
    }
  }

  ~Impl() {
    stop = true;
    // Joined before the display is closed, since the thread may still be using it. When start
    // failed early there is no thread to join.
    if (thread.joinable()) thread.join();
    if (dpy) XCloseDisplay(dpy);
  }
};

std::unique_ptr<ClipboardOwner> ClipboardOwner::start(const Xvfb& x, std::string text) {
  auto impl = std::make_unique<Impl>();
  impl->dpy = XOpenDisplay(x.display().c_str());
  if (!impl->dpy) return nullptr;
  Display* d = impl->dpy;
  // Never mapped; the window exists only to own the selection and receive the requests.
  impl->win = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  impl->clipboard = XInternAtom(d, "CLIPBOARD", False);
  impl->targets = XInternAtom(d, "TARGETS", False);
  impl->utf8 = XInternAtom(d, "UTF8_STRING", False);
  impl->text = XInternAtom(d, "TEXT", False);
  impl->plain = XInternAtom(d, "text/plain;charset=utf-8", False);
  impl->data = std::move(text);
  XSetSelectionOwner(d, impl->clipboard, impl->win, CurrentTime);
  XSync(d, False);
  // Setting the owner reports no failure, so the server is asked who holds the selection. On the
  // early return Impl's destructor closes the display.
  if (XGetSelectionOwner(d, impl->clipboard) != impl->win) return nullptr;
  impl->thread = std::thread([i = impl.get()] { i->serve(); });
  std::unique_ptr<ClipboardOwner> owner(new ClipboardOwner);
  owner->impl_ = std::move(impl);
  return owner;
}

ClipboardOwner::~ClipboardOwner() = default;

}  // namespace qmgui
