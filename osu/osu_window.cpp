/* Window, rectangle and memory helpers shared by the front ends and the
 * custom controls. */
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "osu_state.h"
#include "osu_system.h"

namespace {

/* On Win32s the custom combo box cannot forward these to the real combo
 * box inside it, so the sender does. */
constexpr UINT kComboForwarded[] = {
    WM_SETTEXT, WM_GETTEXT, WM_GETTEXTLENGTH, WM_SETFONT, WM_GETFONT,
    CB_GETITEMDATA, CB_SETITEMDATA, CB_SETITEMHEIGHT, CB_GETITEMHEIGHT, CB_FINDSTRINGEXACT, CB_SETDROPPEDWIDTH,
};

bool combo_forwarded(UINT message)
{
    // Covers 0x0140 to 0x014E, such as CB_GETCOUNT. CB_GETITEMDATA, 0x0150, lies beyond it and is
    // found through the list.
    if (message >= CB_GETEDITSEL && message <= CB_SETCURSEL)
        return true;
    return std::ranges::find(kComboForwarded, message) != std::end(kComboForwarded);
}

// NULL for a window of another class or one without the property; the sender then uses the window
// itself.
HWND inner_combo(HWND window)
{
    // A class name over 20 characters is cut, which cannot make it equal to the shorter name
    // compared below.
    char cls[21] = {};
    if (!GetClassNameA(window, cls, sizeof cls))
        return nullptr;
    if (std::strcmp(cls, "CctlCombox") != 0)
        return nullptr;
    return static_cast<HWND>(GetPropA(window, "child_combox"));
}

int clamp_int(long long v)
{
    return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

struct FindRequest {
    const char* cls;
    const char* prefix;
    size_t prefixLen;
    HWND found;
};

// The class is compared without regard to case, the title's beginning with it. Returning FALSE
// ends the enumeration at the first match.
BOOL CALLBACK find_proc(HWND w, LPARAM lp)
{
    auto* req = reinterpret_cast<FindRequest*>(lp);
    char cls[260] = {}, title[260] = {};
    GetClassNameA(w, cls, sizeof cls);
    if (lstrcmpiA(cls, req->cls) != 0)
        return TRUE;
    GetWindowTextA(w, title, sizeof title);
    if (std::strncmp(title, req->prefix, req->prefixLen) != 0)
        return TRUE;
    req->found = w;
    return FALSE;
}

} // namespace

LRESULT VLSAPI OSU_SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Reads g_osu without a check, so the library must be attached.
    if (g_osu->win32s && combo_forwarded(message))
        if (HWND inner = inner_combo(window))
            return SendMessageA(inner, message, wParam, lParam);
    return SendMessageA(window, message, wParam, lParam);
}

// Centres the window across the visible part of the parent, or of the desktop if the parent is
// null or hidden, and puts its middle one third of the way down. A 400 by 300 window on a 1024 by
// 768 desktop goes to 312, 106.
BOOL VLSAPI myCenteringWindow(HWND window, HWND parent)
{
    RECT desk{}, ref{}, area{}, win{};
    GetWindowRect(GetDesktopWindow(), &desk);
    if (parent && IsWindowVisible(parent))
        GetWindowRect(parent, &ref);
    else
        ref = desk;
    // Fails when the parent lies wholly outside the desktop, as there is no area to centre in.
    if (!IntersectRect(&area, &ref, &desk) || !GetWindowRect(window, &win))
        return FALSE;
    const int w = win.right - win.left, h = win.bottom - win.top;
    const int left = area.left + (area.right - area.left) / 2 - w / 2;
    const int top = area.top + (area.bottom - area.top) / 3 - h / 2;
    // A window that would stick out on any side stays where it is.
    if (left < desk.left || top < desk.top || left + w > desk.right || top + h > desk.bottom)
        return FALSE;
    return SetWindowPos(window, HWND_NOTOPMOST, left, top, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
}

HWND VLSAPI myFindWindow(const char* className, const char* titlePrefix)
{
    if (!className || !titlePrefix)
        return nullptr;
    FindRequest req{className, titlePrefix, std::strlen(titlePrefix), nullptr};
    EnumWindows(find_proc, reinterpret_cast<LPARAM>(&req));
    // The result of EnumWindows says nothing here, since stopping at a match also makes it FALSE;
    // found stays null without a match.
    return req.found;
}

int VLSAPI myGetCheckRadioButton(HWND dialog, int firstId, int lastId)
{
    for (int id = firstId; id <= lastId; ++id)
        if (IsDlgButtonChecked(dialog, id) == BST_CHECKED)
            return id;
    // No button in the inclusive range is checked.
    return -1;
}

// The difference is taken in 64 bits: edges at -2000000000 and 2000000000 are 4000000000 apart,
// which is returned as INT_MAX. Swapped edges still give a positive width.
int VLSAPI myRectWidth(const RECT* r) { return clamp_int(std::abs(static_cast<long long>(r->right) - r->left)); }

int VLSAPI myRectHeight(const RECT* r) { return clamp_int(std::abs(static_cast<long long>(r->bottom) - r->top)); }

void VLSAPI myRegularRect(RECT* r)
{
    if (r->left > r->right)
        std::swap(r->left, r->right);
    if (r->top > r->bottom)
        std::swap(r->top, r->bottom);
}

// INT_MIN has no positive counterpart in an int and gives INT_MAX.
int VLSAPI myAbs(int v) { return clamp_int(std::abs(static_cast<long long>(v))); }

// Bytes compare as unsigned, so 0x80 ranks above 0x7F. The first difference decides, and n of 0
// counts as equal without reading either pointer.
int VLSAPI myCompareMemory(const BYTE* a, const BYTE* b, DWORD n)
{
    for (DWORD i = 0; i < n; ++i)
        if (a[i] != b[i])
            return a[i] > b[i] ? 1 : -1;
    return 0;
}
