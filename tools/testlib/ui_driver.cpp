// Window driving for tests: see ui_driver.h.
#include "ui_driver.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "vls_test.h"

namespace vlstest {
namespace ui {

namespace {

// The query and its result, handed to collect() through the enumeration's LPARAM. A null class, a
// pid of 0 and a null `except` each lift their restriction.
struct Search {
    const char* className;
    DWORD pid;
    HWND except;
    std::vector<HWND> found;
};

// Compares without regard to case, as Windows does for class names; a null name matches any
// window.
bool class_is(HWND w, const char* name)
{
    if (!name)
        return true;
    char cls[128] = "";
    GetClassNameA(w, cls, sizeof cls);
    return lstrcmpiA(cls, name) == 0;
}

BOOL CALLBACK collect(HWND w, LPARAM p)
{
    auto* s = reinterpret_cast<Search*>(p);
    // TRUE even for a window passed over: FALSE would end the enumeration and hide the windows
    // behind it.
    if (w == s->except || !IsWindowVisible(w) || !class_is(w, s->className))
        return TRUE;
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    if (s->pid == 0 || pid == s->pid)
        s->found.push_back(w);
    return TRUE;
}

struct TextSearch {
    const std::string* match;
    bool found = false;
};

// EnumChildWindows also descends into nested children, so text inside a group or pane is found.
// FALSE ends the search at the first hit.
BOOL CALLBACK child_text(HWND w, LPARAM p)
{
    auto* s = reinterpret_cast<TextSearch*>(p);
    if (text_of(w).find(*s->match) != std::string::npos) {
        s->found = true;
        return FALSE;
    }
    return TRUE;
}

// Empties this thread's queue without blocking, so windows the test itself owns keep responding
// during a wait.
void pump()
{
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
}

// ---- PNG: stored deflate blocks, no compression library needed ----

unsigned crc_table(unsigned n)
{
    // One table entry: eight steps of the reflected CRC-32 that PNG prescribes, one for each bit
    // of n.
    unsigned c = n;
    for (int k = 0; k < 8; ++k)
        c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    return c;
}

unsigned crc32(const unsigned char* p, size_t n, unsigned crc = 0)
{
    static unsigned table[256];
    static bool made = false;
    if (!made) {
        for (unsigned i = 0; i < 256; ++i)
            table[i] = crc_table(i);
        made = true;
    }
    // Inverting on entry and exit lets an earlier result be passed as `crc` to continue over
    // further bytes.
    crc = ~crc;
    for (size_t i = 0; i < n; ++i)
        crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// Most significant byte first, as PNG and the zlib checksum need: 0x01020304 becomes 01 02 03 04.
void put32(std::vector<unsigned char>& out, unsigned v)
{
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(static_cast<unsigned char>(v >> s));
}

// The length counts the data alone, while the checksum covers type and data. An empty chunk thus
// has length 0 and a checksum over its four letters.
void chunk(std::vector<unsigned char>& out, const char* type, const std::vector<unsigned char>& data)
{
    put32(out, static_cast<unsigned>(data.size()));
    std::vector<unsigned char> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    put32(out, crc32(body.data(), body.size()));
}

} // namespace

// The condition is asked before the clock, so even a timeout of 0 tests it once. A slow condition
// is not interrupted and can stretch the wait beyond timeoutMs.
bool wait_for(const std::function<bool()>& done, DWORD timeoutMs, DWORD stepMs)
{
    const DWORD start = GetTickCount();
    for (;;) {
        if (done())
            return true;
        // Unsigned subtraction survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 gives 32
        // ms.
        if (GetTickCount() - start > timeoutMs)
            return false;
        pump();
        Sleep(stepMs);
    }
}

std::vector<HWND> windows_of(const char* className, DWORD pid)
{
    Search s{className, pid, nullptr, {}};
    EnumWindows(collect, reinterpret_cast<LPARAM>(&s));
    return s.found;
}

// Takes the first match of the enumeration when several windows fit, and asks afresh at each step,
// so a window that appears late is still found.
HWND find_window(const char* className, DWORD pid, DWORD timeoutMs)
{
    HWND found = nullptr;
    wait_for(
        [&] {
            const auto all = windows_of(className, pid);
            found = all.empty() ? nullptr : all.front();
            return found != nullptr;
        },
        timeoutMs);
    return found;
}

// `except` keeps a dialog already known, or a main window that is itself of the dialog class, from
// being taken for the new one.
HWND find_dialog(DWORD pid, DWORD timeoutMs, HWND except)
{
    HWND found = nullptr;
    wait_for(
        [&] {
            Search s{"#32770", pid, except, {}};
            EnumWindows(collect, reinterpret_cast<LPARAM>(&s));
            found = s.found.empty() ? nullptr : s.found.front();
            return found != nullptr;
        },
        timeoutMs);
    return found;
}

// Returns at most 1023 characters. A null or hung window gives an empty string, the latter after
// up to two seconds, so an empty result does not prove the text is empty.
std::string text_of(HWND window)
{
    char text[1024] = "";
    // WM_GETTEXT works across processes where GetWindowText does not
    SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 2000,
                        nullptr);
    text[sizeof text - 1] = '\0';
    return text;
}

std::string item_text(HWND dialog, int id) { return text_of(GetDlgItem(dialog, id)); }
bool item_enabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }
bool item_visible(HWND dialog, int id) { return IsWindowVisible(GetDlgItem(dialog, id)) != FALSE; }

LRESULT item_state(HWND dialog, int id, UINT message)
{
    // Stays 0 when the control is missing or does not answer in time, which for BM_GETCHECK reads
    // the same as unchecked.
    DWORD_PTR result = 0;
    SendMessageTimeoutA(GetDlgItem(dialog, id), message, 0, 0, SMTO_ABORTIFHUNG, 2000, &result);
    return static_cast<LRESULT>(result);
}

// Posted, not sent: a command that opens a modal dialog would otherwise hold the caller until that
// dialog closed. Callers therefore wait for the effect themselves.
void post_command(HWND window, WORD id, WORD code, HWND control)
{
    PostMessageA(window, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(control));
}

void click(HWND window, int x, int y)
{
    // The point is relative to the window's own client area. The three messages are posted to one
    // queue and keep their order.
    const LPARAM at = MAKELPARAM(x, y);
    PostMessageA(window, WM_MOUSEMOVE, 0, at);
    PostMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageA(window, WM_LBUTTONUP, 0, at);
}

void click(HWND control)
{
    RECT r{};
    GetClientRect(control, &r);
    click(control, r.right / 2, r.bottom / 2);
}

void post_key(HWND window, UINT key)
{
    PostMessageA(window, WM_KEYDOWN, key, 1);
    // The top two bits mark a key that was down and is now released; the low 1 is the repeat
    // count.
    PostMessageA(window, WM_KEYUP, key, 0xC0000001);
}

// True means that the name field was found and OK was posted, not that the dialog accepted the
// path.
bool answer_file_dialog(HWND dialog, const std::string& path)
{
    // the name field: the combo box of the newer dialog, the edit of the older
    HWND name = nullptr;
    for (int id : {0x47C, 0x480}) {
        if (HWND w = GetDlgItem(dialog, id)) {
            name = w;
            break;
        }
    }
    if (!name)
        return false;
    // Sent, so that the path is normally in place before the OK posted next is handled. OK itself
    // is posted because it may start long work or open another box.
    SendMessageTimeoutA(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()), SMTO_ABORTIFHUNG, 2000, nullptr);
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
    return true;
}

namespace {
// the dialogs take the type at the end of a choice, some at the change itself
void notify_type_chosen(HWND dialog, HWND types)
{
    // CB_SETCURSEL changes the selection without notifying the parent, so the dialog learns of the
    // choice only through these messages.
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(0x470, CBN_SELCHANGE), reinterpret_cast<LPARAM>(types));
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(0x470, CBN_SELENDOK), reinterpret_cast<LPARAM>(types));
}
} // namespace

bool choose_file_filter(HWND dialog, const std::string& part)
{
    HWND types = GetDlgItem(dialog, 0x470); // the dialogs' file type list
    if (!types)
        return false;
    const LRESULT n = SendMessageA(types, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
        char text[256] = "";
        const LRESULT len = SendMessageA(types, CB_GETLBTEXTLEN, i, 0);
        // The length excludes the terminator, so 255 is the longest entry that fits. Errors, empty
        // entries and longer ones are skipped.
        if (len <= 0 || len >= static_cast<LRESULT>(sizeof text))
            continue;
        SendMessageA(types, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
        if (std::string(text).find(part) == std::string::npos)
            continue;
        SendMessageA(types, CB_SETCURSEL, i, 0);
        notify_type_chosen(dialog, types);
        return true;
    }
    return false;
}

bool choose_file_filter_at(HWND dialog, int position)
{
    HWND types = GetDlgItem(dialog, 0x470);
    // The range is checked first because CB_SETCURSEL takes -1 as a request to clear the
    // selection.
    if (!types || position < 0 || position >= SendMessageA(types, CB_GETCOUNT, 0, 0))
        return false;
    SendMessageA(types, CB_SETCURSEL, position, 0);
    notify_type_chosen(dialog, types);
    return true;
}

// ---- dialog scripts ----

DialogScript::DialogScript(DWORD pid, std::vector<Rule> rules) : pid_(pid), rules_(std::move(rules))
{
    InitializeCriticalSection(&lock_);
    // Manual reset: once set, the event stays set, so the thread sees the stop even if it is busy
    // with a dialog at that moment.
    stop_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // Started last, because run() uses the lock, the event and the rules at once.
    thread_ = std::thread([this] { run(); });
}

DialogScript::~DialogScript()
{
    // The order matters: the thread must have ended before the event and the lock it uses are
    // destroyed. The join also waits for a handler still running.
    SetEvent(stop_);
    thread_.join();
    CloseHandle(stop_);
    DeleteCriticalSection(&lock_);
}

// Copies under the lock, since the script's thread may be adding a caption at the same time.
std::vector<std::string> DialogScript::answered() const
{
    EnterCriticalSection(&lock_);
    std::vector<std::string> copy = answered_;
    LeaveCriticalSection(&lock_);
    return copy;
}

// The thread's loop: it looks at the process's visible dialogs about every 50 ms until stopped. A
// dialog that no rule fits is not remembered and is examined again next round, so text that
// appears later can still match.
void DialogScript::run()
{
    std::vector<HWND> done;
    while (WaitForSingleObject(stop_, 50) == WAIT_TIMEOUT) {
        for (HWND d : windows_of("#32770", pid_)) {
            bool seen = false;
            for (HWND w : done)
                seen = seen || w == d;
            if (seen)
                continue;
            const std::string caption = text_of(d);
            // The first fitting rule wins, so specific rules belong before general ones. An empty
            // match fits every dialog.
            for (const Rule& r : rules_) {
                TextSearch s{&r.match};
                // Child texts are searched only if the caption does not match; the comma runs the
                // enumeration, then yields its result.
                const bool hit = caption.find(r.match) != std::string::npos ||
                                 (EnumChildWindows(d, child_text, reinterpret_cast<LPARAM>(&s)), s.found);
                if (!hit)
                    continue;
                // Noted before the answer, because the dialog can remain visible for some rounds
                // after a posted command and would be answered twice.
                done.push_back(d);
                // Handlers run on this thread, not the test's, and no other dialog is answered
                // until they return.
                if (r.handle)
                    r.handle(d);
                else
                    post_command(d, r.command, BN_CLICKED, GetDlgItem(d, r.command));
                EnterCriticalSection(&lock_);
                answered_.push_back(caption);
                LeaveCriticalSection(&lock_);
                break;
            }
        }
    }
}

// ---- pictures ----

size_t Picture::colours(int left, int top, int right, int bottom) const
{
    // The rectangle is clipped to the picture, with right and bottom exclusive. Counting stops at
    // 4097, so that result means "more than 4096".
    std::vector<unsigned> seen;
    for (int y = std::max(0, top); y < std::min(height, bottom); ++y)
        for (int x = std::max(0, left); x < std::min(width, right); ++x) {
            const unsigned c = at(x, y);
            bool known = false;
            for (unsigned s : seen)
                known = known || s == c;
            if (!known) {
                seen.push_back(c);
                if (seen.size() > 4096)
                    return seen.size();
            }
        }
    return seen.size();
}

Picture capture(HWND window)
{
    Picture p;
    // what a program draws reaches the display when its thread next looks at
    // its queue: a message it must answer first, then a moment for the flush
    DWORD_PTR answer = 0;
    if (SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 2000, &answer))
        Sleep(30);
    RECT r{};
    // A window that is gone gives an empty picture, which write_png() refuses.
    if (!GetWindowRect(window, &r))
        return p;
    p.width = r.right - r.left;
    p.height = r.bottom - r.top;
    if (p.width <= 0 || p.height <= 0)
        return Picture{};
    HDC src = GetWindowDC(window);
    HDC mem = CreateCompatibleDC(src);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = p.width;
    // A negative height stores the top row first, the order Picture::at() expects.
    bi.bmiHeader.biHeight = -p.height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(mem, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(mem, dib);
    BitBlt(mem, 0, 0, p.width, p.height, src, 0, 0, SRCCOPY);
    // GDI may batch drawing; the copy must be finished before the bits are read directly.
    GdiFlush();
    // Rows of 32-bit pixels carry no padding, so the whole image is one run of width times height
    // values.
    p.pixels.assign(static_cast<const unsigned*>(bits), static_cast<const unsigned*>(bits) + p.width * p.height);
    // Clears the unused top byte, so that equal colours compare equal.
    for (unsigned& v : p.pixels)
        v &= 0xFFFFFF;
    // The bitmap has to leave the device context before it can be deleted.
    SelectObject(mem, old);
    DeleteObject(dib);
    DeleteDC(mem);
    ReleaseDC(window, src);
    return p;
}

bool write_png(const Picture& picture, const std::string& path)
{
    if (picture.width <= 0 || picture.height <= 0)
        return false;
    std::vector<unsigned char> raw;
    // Each row takes three bytes a pixel and one filter byte: a 2 by 2 picture needs 14 bytes.
    raw.reserve(static_cast<size_t>(picture.height) * (picture.width * 3 + 1));
    for (int y = 0; y < picture.height; ++y) {
        raw.push_back(0); // no filter
        for (int x = 0; x < picture.width; ++x) {
            const unsigned c = picture.at(x, y);
            raw.push_back(static_cast<unsigned char>(c >> 16));
            raw.push_back(static_cast<unsigned char>(c >> 8));
            raw.push_back(static_cast<unsigned char>(c));
        }
    }
    std::vector<unsigned char> z{0x78, 0x01};
    // A stored block holds at most 65535 bytes, so 70000 bytes become blocks of 65535 and 4465,
    // the second marked as final.
    for (size_t at = 0; at < raw.size() || at == 0;) {
        const size_t n = std::min<size_t>(65535, raw.size() - at);
        const bool last = at + n >= raw.size();
        z.push_back(last ? 1 : 0);
        z.push_back(static_cast<unsigned char>(n));
        z.push_back(static_cast<unsigned char>(n >> 8));
        // The length is followed by its complement, both low byte first: 4465 is written 71 11 8E
        // EE.
        z.push_back(static_cast<unsigned char>(~n));
        z.push_back(static_cast<unsigned char>(~n >> 8));
        z.insert(z.end(), raw.begin() + at, raw.begin() + at + n);
        at += n;
        if (last)
            break;
    }
    // Adler-32 over the uncompressed bytes, which closes the zlib stream.
    unsigned a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    put32(z, (b << 16) | a);

    std::vector<unsigned char> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<unsigned char> header;
    put32(header, static_cast<unsigned>(picture.width));
    put32(header, static_cast<unsigned>(picture.height));
    header.insert(header.end(), {8, 2, 0, 0, 0}); // 8-bit RGB
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", z);
    chunk(png, "IEND", {});
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
    // fclose comes first so that the file is closed even after a short write; a failure to flush
    // also counts as failure.
    return std::fclose(f) == 0 && ok;
}

std::string picture_dir()
{
    const std::string dir = exe_dir() + "\\pictures";
    // Fails without effect when the folder exists, so the result is not checked.
    CreateDirectoryA(dir.c_str(), nullptr);
    return dir;
}

// The picture is taken at the end of the scope, so the window must still be open then: declare
// this object after the one that owns the program. If the window has gone, nothing is saved or
// printed.
PictureOnFailure::~PictureOnFailure()
{
    if (!window_ || !::testing::Test::HasFailure())
        return;
    const std::string path = picture_dir() + "\\" + name_ + ".png";
    if (write_png(capture(window_), path))
        std::printf("picture of the window kept in %s\n", path.c_str());
}

} // namespace ui
} // namespace vlstest
