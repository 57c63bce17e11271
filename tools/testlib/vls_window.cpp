// Driving another program's windows from a test.
#include "vls_window.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace vlstest {

namespace {

struct Search {
    const char* className;
    const char* title;
    DWORD pid;
    HWND found;
};

// Returns TRUE to go on to the next window and FALSE to stop at the first that fits. The title is
// checked last because text_of may wait up to 5 seconds for an answer.
BOOL CALLBACK match(HWND w, LPARAM lp)
{
    auto* s = reinterpret_cast<Search*>(lp);
    char cls[128] = "";
    GetClassNameA(w, cls, sizeof cls);
    if (std::strcmp(cls, s->className) != 0)
        return TRUE;
    if (s->pid) {
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        if (pid != s->pid)
            return TRUE;
    }
    if (s->title && text_of(w) != s->title)
        return TRUE;
    s->found = w;
    return FALSE;
}

// The CRC of one byte value by eight shifts of the reflected polynomial. For 0x80, seven shifts
// bring the bit down to 1 and the eighth gives 0xEDB88320.
DWORD crc_table(int n)
{
    DWORD c = static_cast<DWORD>(n);
    for (int k = 0; k < 8; ++k)
        c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    return c;
}

DWORD crc32(const unsigned char* p, size_t n, DWORD crc = 0xFFFFFFFFu)
{
    static DWORD table[256];
    static bool made = false;
    if (!made) {
        for (int i = 0; i < 256; ++i)
            table[i] = crc_table(i);
        made = true;
    }
    for (size_t i = 0; i < n; ++i)
        crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

void put32(std::vector<unsigned char>& v, DWORD x)
{
    for (int s = 24; s >= 0; s -= 8)
        v.push_back(static_cast<unsigned char>(x >> s));
}

// The length counts the data alone, while the CRC covers type and data; crc32 leaves the final
// inversion to this caller.
void chunk(std::vector<unsigned char>& out, const char* type, const std::vector<unsigned char>& data)
{
    put32(out, static_cast<DWORD>(data.size()));
    std::vector<unsigned char> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    put32(out, crc32(body.data(), body.size()) ^ 0xFFFFFFFFu);
}

} // namespace

HWND find_window(const char* className, DWORD pid, DWORD waitMs, const char* title)
{
    Search s{className, title, pid, nullptr};
    wait_until(
        [&] {
            // EnumWindows also returns FALSE when match stops it, so success is read from s.found,
            // which stays null on a timeout.
            EnumWindows(match, reinterpret_cast<LPARAM>(&s));
            return s.found != nullptr;
        },
        waitMs);
    return s.found;
}

// Tests the condition before the time, so it is tried at least once even with waitMs 0. Messages
// are pumped between tries to keep the calling thread's own windows working.
bool wait_until(const std::function<bool()>& condition, DWORD waitMs)
{
    const DWORD start = GetTickCount();
    for (;;) {
        if (condition())
            return true;
        if (GetTickCount() - start >= waitMs)
            return false;
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        Sleep(20);
    }
}

// Posted, not sent, so the call returns before the control reacts and a modal dialog opened by the
// click cannot block the test.
void click(HWND control)
{
    RECT r{};
    GetClientRect(control, &r);
    const LPARAM at = MAKELPARAM(r.right / 2, r.bottom / 2);
    PostMessageA(control, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageA(control, WM_LBUTTONUP, 0, at);
}

void post_command(HWND window, int id, int code, LPARAM lp)
{
    PostMessageA(window, WM_COMMAND, MAKEWPARAM(id, code), lp);
}

// WM_GETTEXT is sent directly because GetWindowText does not fetch a control's text from another
// process. A window that does not answer in time gives an empty string.
std::string text_of(HWND window)
{
    char buf[512] = "";
    DWORD_PTR got = 0;
    SendMessageTimeoutA(window, WM_GETTEXT, sizeof buf, reinterpret_cast<LPARAM>(buf), SMTO_ABORTIFHUNG, 5000, &got);
    buf[sizeof buf - 1] = '\0';
    return buf;
}

bool visible(HWND window) { return IsWindowVisible(window) != FALSE; }
bool enabled(HWND window) { return IsWindowEnabled(window) != FALSE; }

bool capture_png(HWND window, const std::string& path)
{
    RECT r{};
    if (!GetClientRect(window, &r) || r.right <= 0 || r.bottom <= 0)
        return false;
    const int w = r.right, h = r.bottom;
    HDC dc = GetDC(window);
    HDC mem = CreateCompatibleDC(dc);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    // A negative height stores the top row first, the order PNG needs.
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP section = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(mem, section);
    BitBlt(mem, 0, 0, w, h, dc, 0, 0, SRCCOPY);
    // GDI may batch the BitBlt; the flush completes it before the bits are read directly.
    GdiFlush();
    // rows of filter byte 0 and RGB, in stored (uncompressed) deflate blocks
    std::vector<unsigned char> raw;
    raw.reserve(static_cast<size_t>(h) * (w * 3 + 1));
    const auto* px = static_cast<const unsigned char*>(bits);
    for (int y = 0; y < h; ++y) {
        raw.push_back(0);
        for (int x = 0; x < w; ++x) {
            const unsigned char* p = px + (static_cast<size_t>(y) * w + x) * 4;
            raw.push_back(p[2]);
            raw.push_back(p[1]);
            raw.push_back(p[0]);
        }
    }
    // The section owns the memory behind bits, so raw has to be filled before it is deleted.
    SelectObject(mem, old);
    DeleteObject(section);
    DeleteDC(mem);
    ReleaseDC(window, dc);
    std::vector<unsigned char> z = {0x78, 0x01};
    // Adler-32 of the uncompressed bytes; the remainder keeps both sums within 16 bits.
    DWORD a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    for (size_t at = 0; at < raw.size() || at == 0;) {
        // A stored block holds at most 65535 bytes: 200 x 260 pixels make 260 * 601 = 156260
        // bytes, in blocks of 65535, 65535 and 25190.
        const size_t n = raw.size() - at > 65535 ? 65535 : raw.size() - at;
        z.push_back(at + n >= raw.size() ? 1 : 0);
        // The length and its complement go low byte first, unlike the big-endian fields put32
        // writes.
        z.push_back(static_cast<unsigned char>(n));
        z.push_back(static_cast<unsigned char>(n >> 8));
        z.push_back(static_cast<unsigned char>(~n));
        z.push_back(static_cast<unsigned char>(~n >> 8));
        z.insert(z.end(), raw.begin() + at, raw.begin() + at + n);
        at += n;
        if (n == 0)
            break;
    }
    put32(z, (b << 16) | a);
    std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<unsigned char> ihdr;
    put32(ihdr, static_cast<DWORD>(w));
    put32(ihdr, static_cast<DWORD>(h));
    // 8 bits a channel, colour type 2 (RGB), the standard compression and filter methods, no
    // interlacing.
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    chunk(png, "IHDR", ihdr);
    chunk(png, "IDAT", z);
    chunk(png, "IEND", {});
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
    std::fclose(f);
    return ok;
}

} // namespace vlstest
