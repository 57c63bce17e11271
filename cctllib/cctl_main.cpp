// Library entry: the classes are registered at the first process attach
// and unregistered at the last detach.
#include "cctl_priv.h"
#include "osu_text.h"

#include <array>
#include <cstdio>

namespace cctl {

// Registers the window classes listed in one table when a process attaches and removes them when
// the attach count is back at zero. DllMain stores the instance handle first, because registering
// and unregistering both pass it to Windows. The palette starts out null and is set later through
// the controls' own messages. Failures here and in the controls end in error_box, which turns the
// thread's last-error code into a message box, so a caller must set that code before reporting.
HINSTANCE g_instance;
HPALETTE g_palette;

namespace {

LONG g_attaches;

struct ClassDef {
    const char* name;
    WNDPROC proc;
    UINT style;
};

constexpr UINT kStyle = CS_GLOBALCLASS | CS_PARENTDC | CS_HREDRAW | CS_VREDRAW;   // 0x4083
static_assert(kStyle == 0x4083);
static_assert((kStyle | CS_DBLCLKS) == 0x408B);

const std::array<ClassDef, 8> kClasses{{
    {CCTL_CLASS_GAUGE, CctlGaugeWndProc, kStyle},
    {CCTL_CLASS_SLIDER, CctlSliderWndProc, kStyle},
    {CCTL_CLASS_ROTATE, CctlRotateWndProc, kStyle},
    {CCTL_CLASS_BUTTON, CctlButtonWndProc, kStyle},
    {CCTL_CLASS_RADIOBTN, CctlRadioBtnWndProc, kStyle},
    {CCTL_CLASS_CKBUTTON, CctlCkButtonWndProc, kStyle},
    {CCTL_CLASS_COMBOX, CctlComboxWndProc, kStyle | CS_DBLCLKS},
    {CCTL_CLASS_SPIN, CctlSpinWndProc, kStyle},
}};

bool register_all()
{
    bool ok = true;
    for (const auto& c : kClasses) {
        WNDCLASSA wc{};
        wc.style = c.style;
        wc.lpfnWndProc = c.proc;
        // Room for the record pointer that run() keeps at offset 0; four bytes fit a 32-bit
        // pointer.
        wc.cbWndExtra = 4;
        wc.hInstance = g_instance;
        wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        wc.lpszClassName = c.name;
        // A failed class does not stop the loop: each failure shows its own box, and the result is
        // false if one of them failed.
        if (!RegisterClassA(&wc)) {
            CCTL_REPORT("RegisterClass");
            ok = false;
        }
    }
    return ok;
}

void unregister_all()
{
    for (const auto& c : kClasses)
        UnregisterClassA(c.name, g_instance);
}

struct ErrorText {
    DWORD code;
    DWORD text;   // 0: the system's message text
};

constexpr std::array<ErrorText, 15> kErrorTexts{{
    {0x20000001, 536}, {0x20000002, 537}, {0x20000003, 538}, {0x20000004, 538},
    {0x20000005, 538}, {0x20000006, 539}, {0x20000007, 539}, {0x20000008, 539},
    {0x20000009, 539}, {0x2000000A, 538}, {0x2000000B, 538}, {0x2000000C, 538},
    {0x2000000D, 539}, {0x2000000E, 0}, {0x20000010, 541},
}};

constexpr DWORD kNoSystemText = 540;

} // namespace

int error_box(const char*, const char*, int, const char* caption)
{
    // Read before anything else, since the text calls below may change the last error.
    const DWORD code = GetLastError();
    OSU_TEXT_HANDLE texts{};
    if (OSU_LoadText(&texts, "Vellomar S Text") != 0)
        return 1;
    DWORD number = 0;
    for (const auto& e : kErrorTexts)
        if (e.code == code)
            number = e.text;
    char text[512] = "";
    // A code outside the table, such as 5, leaves number at 0 and gets the system's text. If
    // Windows has none, text 540 is loaded instead.
    if (number == 0 &&
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                       sizeof text, nullptr) == 0)
        number = kNoSystemText;
    if (number != 0 && OSU_GetString(texts, number, sizeof text, text) != 0)
        text[0] = '\0';
    // A text that is missing from the message file still shows the code.
    char shown[600];
    std::snprintf(shown, sizeof shown, "%s\n%d", text, static_cast<int>(code));
    MessageBoxA(nullptr, shown, caption, MB_ICONSTOP | MB_SETFOREGROUND);
    OSU_FreeText(texts);
    return 1;
}

} // namespace cctl

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    using namespace cctl;
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        g_instance = instance;
        if (g_attaches++ == 0)
            return register_all() ? TRUE : FALSE;
        return TRUE;
    case DLL_PROCESS_DETACH:
        if (g_attaches > 0 && --g_attaches == 0)
            unregister_all();
        return TRUE;
    default:
        return TRUE;
    }
}
