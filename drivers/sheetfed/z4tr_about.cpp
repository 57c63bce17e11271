/* The device-information box: the scanner's name, port and firmware. */
#include <cstdio>

#include "z4tr_look.h"

namespace z4tr {

namespace {

// Shows a modal box with the scanner's name, port and firmware version drawn over a picture.
// about_dialog reads the version first, then hands its own About to the dialog; proc keeps the
// pointer in DWLP_USER, init dresses and sizes the window, and WM_PAINT draws from that state. The
// struct may live on the stack because DialogBoxParamA returns only after the window is gone.
struct About {
    Context* c;
    Look look;
    CommonTexts common;
    std::string version;
    HFONT bold;
};

// Null until WM_INITDIALOG stores the pointer; messages such as WM_SETFONT arrive before that.
About* state_of(HWND dlg) { return reinterpret_cast<About*>(GetWindowLongPtrA(dlg, DWLP_USER)); }

void init(HWND dlg, About& a)
{
    const std::string title = a.common.get(118);
    SetWindowTextA(dlg, title.empty() ? "RQ-48631 Device Info" : title.c_str());
    a.look.set_font(dialog_font(a.common, 10));
    a.look.dress(dlg, IDOK, a.common);
    a.bold = dialog_font(a.common, points_of(a.common.get(123), 10), 0, FW_BOLD);
    /* the client area is the picture's size; OK in its slot below the texts */
    BITMAP bm{};
    if (HBITMAP pic = a.look.bitmap(BMP_ABOUT); pic && GetObjectA(pic, sizeof bm, &bm)) {
        RECT r{0, 0, bm.bmWidth, bm.bmHeight};
        // Grows the rectangle from client to window size; its left and top can turn negative,
        // hence the differences below.
        AdjustWindowRectEx(&r, GetWindowLongA(dlg, GWL_STYLE), FALSE, GetWindowLongA(dlg, GWL_EXSTYLE));
        SetWindowPos(dlg, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
    }
    HWND ok = GetDlgItem(dlg, IDOK);
    RECT br;
    GetWindowRect(ok, &br);
    const int w = br.right - br.left, h = br.bottom - br.top;
    // The slot is 98 by 22 pixels at (77, 235); a button of 76 by 20 lands at (88, 236).
    SetWindowPos(ok, nullptr, 77 + (175 - 77 - w) / 2, 235 + (257 - 235 - h) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (GetParent(dlg))
        myCenteringWindow(dlg, GetParent(dlg));
}

void paint(HWND dlg, About& a, HDC dc)
{
    RECT client;
    GetClientRect(dlg, &client);
    if (HBITMAP pic = a.look.bitmap(BMP_ABOUT)) {
        HDC mem = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(mem, pic);
        BITMAP bm{};
        GetObjectA(pic, sizeof bm, &bm);
        StretchBlt(dc, 0, 0, client.right, client.bottom, mem, 0, 0, bm.bmWidth, bm.bmHeight, SRCCOPY);
        SelectObject(mem, old);
        DeleteDC(mem);
    }
    HGDIOBJ oldFont = a.bold ? SelectObject(dc, a.bold) : nullptr;
    SetBkMode(dc, TRANSPARENT);
    char port[8] = "";
    // Size 5 is "LPT1" with its terminator; a failed read or an empty value falls back to LPT1.
    if (myRegGetString(HKEY_CURRENT_USER, PL_PORT_KEY, PL_PORT_VALUE, port, 5) != 0 || !port[0])
        lstrcpyA(port, "LPT1");
    port[4] = '\0';
    const std::string lines[] = {driver_string(0), driver_string(123) + "  " + port, a.common.get(127) + " " + a.version};
    const int tops[] = {80, 122, 145};
    for (int i = 0; i < 3; ++i) {
        RECT r{client.left, tops[i], client.right, tops[i] + 20};
        DrawTextA(dc, lines[i].c_str(), -1, &r, DT_CENTER | DT_SINGLELINE | DT_VCENTER);
    }
    if (oldFont)
        SelectObject(dc, oldFont);
}

INT_PTR CALLBACK proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp)
{
    About* a = state_of(dlg);
    INT_PTR result = 0;
    if (a && msg != WM_ERASEBKGND && a->look.message(dlg, msg, wp, lp, &result))
        return result;
    switch (msg) {
    case WM_INITDIALOG:
        SetWindowLongPtrA(dlg, DWLP_USER, lp);
        init(dlg, *reinterpret_cast<About*>(lp));
        return TRUE;
    case WM_ERASEBKGND:
        // In a dialog procedure this message's own result goes through DWLP_MSGRESULT. Reporting
        // the background as erased avoids a flash before the picture is drawn.
        SetWindowLongPtrA(dlg, DWLP_MSGRESULT, 1);
        return TRUE;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // BeginPaint runs even without state: it validates the region, and otherwise WM_PAINT
        // would keep coming.
        HDC dc = BeginPaint(dlg, &ps);
        if (a)
            paint(dlg, *a, dc);
        EndPaint(dlg, &ps);
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL)
            EndDialog(dlg, LOWORD(wp));
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

int about_dialog(Context& c, HWND parent)
{
    if (!controls_ready())
        return -1;
    About a{&c, {}, {}, {}, nullptr};
    PL_VERSION v{};
    // Without a device or a readable version the box still opens, with the version left empty.
    if (c.link.device && PlGetVersion(c.link.device, &v) == PL_OK) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%d.%d", v.major, v.minor);
        a.version = buf;
    }
    const int r =
        static_cast<int>(DialogBoxParamA(g.module, DLG_ABOUT_NAME, parent, proc, reinterpret_cast<LPARAM>(&a)));
    // init made the font; it can go only now, when no paint can use it any more.
    if (a.bold)
        DeleteObject(a.bold);
    return r;
}

} // namespace z4tr
