// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "x11_window.h"

#include <X11/Xlib.h>

#include <initializer_list>

namespace zr::test
{

namespace
{
Display* display = nullptr;
}

bool openDisplay()
{
    if (display != nullptr)
        return true;
    display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    // A host's toolkit has made these by the time it opens a UI; JUCE only
    // looks them up, and a bare Xvfb has none of them yet.
    for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
             "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
             "_NET_WM_STATE_FULLSCREEN", "_NET_FRAME_EXTENTS", "_NET_WORKAREA", "_MOTIF_WM_HINTS" })
        XInternAtom(display, name, False);
    XSync(display, False);
    return true;
}

void closeDisplay()
{
    if (display != nullptr)
        XCloseDisplay(display);
    display = nullptr;
}

std::uintptr_t createWindow(int width, int height)
{
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, static_cast<unsigned>(width),
        static_cast<unsigned>(height), 0, 0, 0);
    XMapWindow(display, window);
    XSync(display, False);
    return window;
}

void destroyWindow(std::uintptr_t window)
{
    XDestroyWindow(display, window);
    XSync(display, False);
}

unsigned childWindows(std::uintptr_t window)
{
    XSync(display, False);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    XQueryTree(display, window, &root, &parent, &children, &count);
    if (children != nullptr)
        XFree(children);
    return count;
}

} // namespace zr::test
