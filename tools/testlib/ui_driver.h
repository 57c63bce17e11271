// Driving the suite's windows from a test program in the same prefix, as a
// user meets them: find a window by its class, post commands and mouse
// messages, answer dialogs by script, read titles, control texts and
// states, and keep pictures of windows as PNG files.
//
//     vlstest::Child app("VLS_SCAN.EXE", "");
//     HWND w = vlstest::ui::find_window("VLPT_WCC_VELLOMAR", app.pid(), 20000);
//     vlstest::ui::PictureOnFailure keep(w, "scan_start");   // saved if the test fails
//     vlstest::ui::post_command(w, 1083);                    // Open...
//     HWND open = vlstest::ui::find_dialog(app.pid(), 10000);
//     vlstest::ui::answer_file_dialog(open, page);
//
// Message boxes are answered by the rig's watcher with their default button
// and logged (vlstest::boxes_of); DialogScript answers other dialogs.
#ifndef UI_DRIVER_H
#define UI_DRIVER_H

#include <windows.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace vlstest {
namespace ui {

// Waits until `done` answers true, pumping this thread's messages; false
// after timeoutMs.
bool wait_for(const std::function<bool()>& done, DWORD timeoutMs = 10000, DWORD stepMs = 20);

// A visible top-level window of the class (any class when null) that
// belongs to the process (any process when pid is 0); 0 after timeoutMs.
HWND find_window(const char* className, DWORD pid, DWORD timeoutMs);
// Every such window now.
std::vector<HWND> windows_of(const char* className, DWORD pid);
// A visible dialog (class "#32770") of the process other than `except`.
HWND find_dialog(DWORD pid, DWORD timeoutMs, HWND except = nullptr);

std::string text_of(HWND window);
std::string item_text(HWND dialog, int id);
bool item_enabled(HWND dialog, int id);
bool item_visible(HWND dialog, int id);
// The check state as the control answers `message` (BM_GETCHECK for
// system buttons, the custom controls' own message otherwise).
LRESULT item_state(HWND dialog, int id, UINT message = BM_GETCHECK);

void post_command(HWND window, WORD id, WORD code = 0, HWND control = nullptr);
// A press and release of the left button at a point of the client area.
void click(HWND window, int x, int y);
// The same at the centre of a control.
void click(HWND control);
void post_key(HWND window, UINT key);

// Types the path into a file open or save dialog and presses its OK button.
bool answer_file_dialog(HWND dialog, const std::string& path);
// Chooses the entry of a file dialog's type list whose text holds `part`
// (such as "*.tif"); false when there is none.
bool choose_file_filter(HWND dialog, const std::string& part);
// Chooses the type list's entry at a position (from 0); false when there is none.
bool choose_file_filter_at(HWND dialog, int position);

// Dialogs of a process answered by script while the object lives: each
// rule names a part of the dialog's caption or of one of its texts, and
// the command sent to it (or a function that handles the dialog itself).
class DialogScript {
public:
    struct Rule {
        std::string match;
        WORD command = IDOK;
        std::function<void(HWND)> handle;
    };
    DialogScript(DWORD pid, std::vector<Rule> rules);
    ~DialogScript();
    DialogScript(const DialogScript&) = delete;
    DialogScript& operator=(const DialogScript&) = delete;
    // the captions of the dialogs answered so far
    std::vector<std::string> answered() const;

private:
    void run();
    DWORD pid_;
    std::vector<Rule> rules_;
    std::vector<std::string> answered_;
    mutable CRITICAL_SECTION lock_;
    HANDLE stop_;
    std::thread thread_;
};

// The pixels of a window as shown, top row first, 0x00RRGGBB each.
struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned> pixels;
    unsigned at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    // the number of distinct colours in a rectangle of the picture
    size_t colours(int left, int top, int right, int bottom) const;
};
Picture capture(HWND window);
bool write_png(const Picture& picture, const std::string& path);
// The folder where tests keep their pictures (beside the test programs).
std::string picture_dir();

// Saves a picture of the window when the running test has failed.
class PictureOnFailure {
public:
    PictureOnFailure(HWND window, std::string name) : window_(window), name_(std::move(name)) {}
    ~PictureOnFailure();
    PictureOnFailure(const PictureOnFailure&) = delete;
    PictureOnFailure& operator=(const PictureOnFailure&) = delete;
    void reset(HWND window) { window_ = window; }

private:
    HWND window_;
    std::string name_;
};

} // namespace ui
} // namespace vlstest

#endif
