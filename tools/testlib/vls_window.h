// Driving another program's windows from a test, as a user would: find a
// window by class, post commands and clicks, read texts and states, wait
// for a state with a time limit, and keep a picture of a window as PNG.
#ifndef VLS_WINDOW_H
#define VLS_WINDOW_H

#include <windows.h>

#include <functional>
#include <string>

namespace vlstest {

// The first top-level window of the class (and title, when given) owned by
// the process pid (0: any), waiting up to waitMs.
HWND find_window(const char* className, DWORD pid = 0, DWORD waitMs = 10000, const char* title = nullptr);

// Waits until the condition holds or waitMs pass; true when it held.
bool wait_until(const std::function<bool()>& condition, DWORD waitMs = 10000);

// A click on a control: button down and up at its centre.
void click(HWND control);
// WM_COMMAND of a control id to its parent.
void post_command(HWND window, int id, int code = 0, LPARAM lp = 0);

std::string text_of(HWND window);
bool visible(HWND window);
bool enabled(HWND window);

// The window's client area as a PNG file; false when it cannot be read.
bool capture_png(HWND window, const std::string& path);

} // namespace vlstest

#endif
