// What SDL does not tell about an X11 window: that it was destroyed from outside (xdotool
// windowclose) or its connection lost (xdotool windowkill), and whether a window manager runs.
// Elsewhere than X11 these answer as a managed window that is there.
#pragma once

struct SDL_Window;

namespace platform {

// Sends the X errors of the window's display to our handler instead of Xlib's, which would end
// the process with status 1 and no end screen; so too the loss of the connection.
void watchXErrors(SDL_Window* window);
// Whether the connection to the X server is lost: nothing can be shown any more, and the
// window counts as gone.
bool isXConnectionLost();
// Around an SDL call that waits for the X server's answer (a window shown or hidden). Should
// the connection be lost inside it, the wait would never end: the program is then ended with
// the reason and status 1, the one lost connection that cannot end as a close.
class XServerWait {
public:
    XServerWait();
    ~XServerWait();
    XServerWait(const XServerWait&) = delete;
    XServerWait& operator=(const XServerWait&) = delete;
};
// Whether an X request has failed since the last call, most likely because the window was
// destroyed from outside.
bool takeXRequestFailure();
// Whether the window was destroyed from outside. SDL waits for a window it shows to appear on
// screen, or one it hides to leave it, which a destroyed one never does.
bool isXWindowGone(SDL_Window* window);
// Whether a window manager runs on the window's X display: it names its window on the root.
bool hasWindowManager(SDL_Window* window);
// Destroys the window. Should it go from outside just now, the error reaches our handler and
// not Xlib's own, which SDL puts back as it closes the display and which ends the process.
void destroyWindow(SDL_Window* window);

}  // namespace platform
