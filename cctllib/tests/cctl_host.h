// A visible parent window that records the WM_COMMAND notifications of the
// controls created in it, and helpers for bitmaps and captured pixels.
#ifndef CCTL_HOST_H
#define CCTL_HOST_H

#include <gtest/gtest.h>

#include <vector>

#include "cctl.h"

namespace cctltest {

// Creates a red parent window for the controls under test and keeps the WM_COMMAND messages it
// receives as wParam and lParam pairs in one list. The fixture makes the parent and empties the
// list before a test, then destroys the parent and deletes the bitmaps it handed out. In between,
// tests send messages and compare the list, read pixels back or ask the heap about an address.
// Sent messages are handled before the call returns; posted ones and timers wait for pump or
// repaint.
struct Note {
    WPARAM wp;
    LPARAM lp;
    bool operator==(const Note&) const = default;
};

// A static in an inline function is one list for the whole program. Tests clear it themselves
// between steps.
inline std::vector<Note>& notes()
{
    static std::vector<Note> list;
    return list;
}

inline LRESULT CALLBACK host_proc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    if (m == WM_COMMAND) {
        notes().push_back({wp, lp});
        return 0;
    }
    return DefWindowProcA(w, m, wp, lp);
}

constexpr COLORREF kHostColour = RGB(255, 0, 0);

// The exports bound by ordinal; using one keeps the library imported.
inline WNDPROC volatile g_bound[] = {CctlButtonWndProc, CctlCkButtonWndProc, CctlComboxWndProc, CctlGaugeWndProc,
                                     CctlRadioBtnWndProc, CctlRotateWndProc, CctlSliderWndProc, CctlSpinWndProc};

inline HWND make_host()
{
    // The class and its brush last until the process ends. After a failed registration the next
    // call tries again.
    static bool registered = false;
    if (!registered) {
        WNDCLASSA wc{};
        wc.lpfnWndProc = host_proc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.hbrBackground = CreateSolidBrush(kHostColour);
        wc.lpszClassName = "CctlTestHost";
        registered = RegisterClassA(&wc) != 0;
    }
    HWND w = CreateWindowExA(0, "CctlTestHost", "host", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr,
                             GetModuleHandleA(nullptr), nullptr);
    return w;
}

inline void pump()
{
    MSG msg;
    // Empties the queue without waiting, so a timer that is not yet due is not delivered.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

inline void repaint(HWND host)
{
    // RDW_UPDATENOW paints before the call returns, and RDW_ALLCHILDREN includes the controls.
    RedrawWindow(host, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    pump();
}

// Reads one pixel of a window through its own device context.
inline COLORREF pixel_of(HWND w, int x, int y)
{
    HDC dc = GetDC(w);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = 1;
    bi.bmiHeader.biHeight = 1;
    bi.bmiHeader.biPlanes = 1;
    // A 32-bit DIB has a known pixel layout whatever the display format is.
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(mem, dib);
    BitBlt(mem, 0, 0, 1, 1, dc, x, y, SRCCOPY);
    // GDI may batch the BitBlt; without the flush the bits could be read before it has run.
    GdiFlush();
    const DWORD p = *static_cast<DWORD*>(bits);
    SelectObject(mem, old);
    DeleteDC(mem);
    DeleteObject(dib);
    ReleaseDC(w, dc);
    // The DIB pixel is 0x00RRGGBB while a COLORREF has red lowest: 0x00FF0000 becomes RGB(255, 0,
    // 0).
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}

// A bitmap of one colour, with an optional disc of another in its middle.
inline HBITMAP make_bitmap(int w, int h, COLORREF fill, COLORREF disc = CLR_INVALID)
{
    HDC screen = GetDC(nullptr);
    // Made from the screen's context, since a new memory context holds a monochrome bitmap.
    HBITMAP b = CreateCompatibleBitmap(screen, w, h);
    HDC mem = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(mem, b);
    RECT r{0, 0, w, h};
    HBRUSH brush = CreateSolidBrush(fill);
    FillRect(mem, &r, brush);
    DeleteObject(brush);
    if (disc != CLR_INVALID) {
        HBRUSH db = CreateSolidBrush(disc);
        HGDIOBJ ob = SelectObject(mem, db);
        HGDIOBJ op = SelectObject(mem, GetStockObject(NULL_PEN));
        // Without a pen no outline is drawn, so one more pixel each way lets the disc reach the
        // last column and row.
        Ellipse(mem, 0, 0, w + 1, h + 1);
        SelectObject(mem, op);
        SelectObject(mem, ob);
        DeleteObject(db);
    }
    SelectObject(mem, old);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    return b;
}

inline HWND make_control(HWND host, const char* cls, int id, int x, int y, int w, int h, DWORD style = 0)
{
    // For a child window the menu argument carries the control id.
    return CreateWindowExA(0, cls, "", WS_CHILD | WS_VISIBLE | style, x, y, w, h, host,
                           reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), GetModuleHandleA(nullptr), nullptr);
}

inline LPARAM point(int x, int y) { return MAKELPARAM(x, y); }

// Whether a block of the process heap is still in use.
inline bool heap_block_busy(const void* p)
{
    HANDLE heap = GetProcessHeap();
    bool busy = false;
    // The lock keeps other threads from changing the heap during the walk. An address that is not
    // found counts as not busy.
    HeapLock(heap);
    PROCESS_HEAP_ENTRY e{};
    while (HeapWalk(heap, &e))
        if (e.lpData == p) {
            busy = (e.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0;
            break;
        }
    HeapUnlock(heap);
    return busy;
}

class HostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host = make_host();
        ASSERT_NE(host, nullptr);
        notes().clear();
    }
    void TearDown() override
    {
        // The controls go with their parent before the bitmaps they were given are deleted.
        DestroyWindow(host);
        for (HGDIOBJ o : owned)
            DeleteObject(o);
        pump();
    }
    HBITMAP bitmap(int w, int h, COLORREF fill, COLORREF disc = CLR_INVALID)
    {
        HBITMAP b = make_bitmap(w, h, fill, disc);
        // The fixture owns the bitmap from here on; tests must not delete it.
        owned.push_back(b);
        return b;
    }
    HWND host = nullptr;
    std::vector<HGDIOBJ> owned;
};

} // namespace cctltest

#endif
