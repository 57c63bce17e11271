// Registration, the state records, the shared palette, fonts and the
// transparent drawing of faces.
#include "cctl_host.h"
#include "vls_test.h"

#include <string>
#include <utility>

using namespace cctltest;

namespace {

// Queries the registered classes and drives the controls by window messages, then checks what can
// be seen from outside: class attributes, heap blocks, answers and pixels. The record tests read a
// pointer from window long 0 and ask the process heap whether that block is still in use, so they
// rely on the records and labels living in that heap. The other fixtures are aliases of the same
// host fixture, which gives a test a fresh parent window. The palette is state shared between
// controls, so its test must put it back to null.
struct ClassCase {
    const char* name;
    UINT style;
};
// The order counts: the palette test takes entry 3 as a button and entry 0 as a gauge. The combo
// box style differs from the others by the single bit 8.
const ClassCase kClasses[] = {
    {CCTL_CLASS_GAUGE, 0x4083}, {CCTL_CLASS_SLIDER, 0x4083},   {CCTL_CLASS_ROTATE, 0x4083},
    {CCTL_CLASS_BUTTON, 0x4083}, {CCTL_CLASS_RADIOBTN, 0x4083}, {CCTL_CLASS_CKBUTTON, 0x4083},
    {CCTL_CLASS_COMBOX, 0x408B}, {CCTL_CLASS_SPIN, 0x4083},
};

TEST(Library, LoadingRegistersEveryClassGlobally)
{
    // Finds a module that is already loaded and adds no reference; the imports bound in the host
    // header are what bring the library in.
    HMODULE lib = GetModuleHandleA("VLS_CTRL.DLL");
    ASSERT_NE(lib, nullptr);
    for (const auto& c : kClasses) {
        SCOPED_TRACE(c.name);
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        ASSERT_TRUE(GetClassInfoExA(lib, c.name, &wc));
        EXPECT_EQ(wc.style, c.style);
        // Four bytes hold one 32-bit pointer: the record that the tests below read at offset 0.
        EXPECT_EQ(wc.cbWndExtra, 4);
        EXPECT_EQ(wc.cbClsExtra, 0);
        EXPECT_EQ(wc.hbrBackground, nullptr);
        // global classes are found from any module
        WNDCLASSEXA any{};
        any.cbSize = sizeof any;
        EXPECT_TRUE(GetClassInfoExA(GetModuleHandleA(nullptr), c.name, &any));
    }
    // each class's procedure is the export of the same ordinal
    const std::pair<const char*, int> procs[] = {
        {CCTL_CLASS_BUTTON, 0}, {CCTL_CLASS_CKBUTTON, 1}, {CCTL_CLASS_COMBOX, 2}, {CCTL_CLASS_GAUGE, 3},
        {CCTL_CLASS_RADIOBTN, 4}, {CCTL_CLASS_ROTATE, 5}, {CCTL_CLASS_SLIDER, 6}, {CCTL_CLASS_SPIN, 7}};
    // Ordinals start at 1, so index 0 is ordinal 1 and index 7 is ordinal 8. MAKEINTRESOURCEA
    // makes GetProcAddress look up a number instead of a name.
    for (const auto& [name, index] : procs) {
        SCOPED_TRACE(name);
        WNDCLASSA wc{};
        ASSERT_TRUE(GetClassInfoA(lib, name, &wc));
        EXPECT_EQ(reinterpret_cast<void*>(wc.lpfnWndProc),
                  reinterpret_cast<void*>(GetProcAddress(lib, MAKEINTRESOURCEA(index + 1))));
    }
}

// Another process registers and unregisters its own classes; ours stay.
TEST(Library, EachProcessHasItsOwnRegistration)
{
    // The second round shows that the first child left nothing behind that stops a new
    // registration.
    for (int round = 0; round < 2; ++round) {
        const auto r = vlstest::run_child("cctl_host_child.exe", "");
        EXPECT_EQ(r.exitCode, 0u) << r.out;
        EXPECT_NE(r.out.find("loaded=1 created=1 gone=1"), std::string::npos) << r.out;
    }
    WNDCLASSA wc{};
    EXPECT_TRUE(GetClassInfoA(GetModuleHandleA("VLS_CTRL.DLL"), CCTL_CLASS_SLIDER, &wc));
}

using Records = HostTest;

TEST_F(Records, EachControlFreesItsRecordWhenDestroyed)
{
    for (const auto& c : kClasses) {
        SCOPED_TRACE(c.name);
        HWND w = make_control(host, c.name, 7, 10, 10, 60, 30);
        ASSERT_NE(w, nullptr);
        // Read while the window exists; after DestroyWindow the handle no longer leads to the
        // record.
        const void* record = reinterpret_cast<void*>(GetWindowLongPtrA(w, 0));
        ASSERT_NE(record, nullptr);
        EXPECT_TRUE(heap_block_busy(record));
        DestroyWindow(w);
        // The stale address is only compared with heap entries, not dereferenced.
        EXPECT_FALSE(heap_block_busy(record));
    }
}

// A class of the test's own over a control's procedure, catching the record
// made at WM_NCCREATE.
WNDPROC g_inner;
const void* g_created;
LRESULT CALLBACK catch_record(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    // The control's procedure runs first because the record exists only once it has handled
    // WM_NCCREATE. A zero result means it refused the window, and nothing is caught.
    const LRESULT r = CallWindowProcA(g_inner, w, m, wp, lp);
    if (m == WM_NCCREATE && r)
        g_created = reinterpret_cast<const void*>(GetWindowLongPtrA(w, 0));
    return r;
}

// A creation that fails after WM_NCCREATE never sees WM_DESTROY: the record
// goes at WM_NCDESTROY all the same.
TEST_F(Records, FailedCreationFreesTheRecord)
{
    for (const char* cls : {CCTL_CLASS_SLIDER, CCTL_CLASS_ROTATE}) {
        SCOPED_TRACE(cls);
        WNDCLASSA wc{};
        ASSERT_TRUE(GetClassInfoA(GetModuleHandleA("VLS_CTRL.DLL"), cls, &wc));
        g_inner = wc.lpfnWndProc;
        // Just the procedure, module and name change. The copied cbWndExtra must stay, since the
        // inner procedure keeps its record pointer there.
        wc.lpfnWndProc = catch_record;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "CctlRecordCatcher";
        ASSERT_TRUE(RegisterClassA(&wc));
        g_created = nullptr;
        // The huge size is there to make creation fail; a window that came up would leave the
        // freeing at failure untested.
        HWND w = make_control(host, wc.lpszClassName, 9, 0, 0, 30000, 30000);
        // Done before the assertions, which may leave the test early, so that the name is free for
        // the next class.
        UnregisterClassA(wc.lpszClassName, wc.hInstance);
        EXPECT_EQ(w, nullptr);
        ASSERT_NE(g_created, nullptr);
        EXPECT_FALSE(heap_block_busy(g_created));
    }
    vlstest::boxes_of(GetCurrentProcessId(), 2000);   // the creation failures were reported
}

TEST_F(Records, LabelsAreCopiedAndFreedWithTheRecord)
{
    struct Case {
        const char* cls;
        UINT setText;
        LRESULT result;
        int offset;   // of the label pointer in the record
    } cases[] = {
        {CCTL_CLASS_BUTTON, BTM_SETTEXT, 0, 44},
        {CCTL_CLASS_CKBUTTON, CKM_SETTEXT, 1, 48},
        {CCTL_CLASS_RADIOBTN, RBM_SETTEXT, 1, 48},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cls);
        HWND b = make_control(host, c.cls, 3, 0, 0, 40, 20);
        ASSERT_NE(b, nullptr);
        // Reads the pointer afresh on each call, because setting a text may replace the block.
        auto label_of = [&] { return *reinterpret_cast<char**>(GetWindowLongPtrA(b, 0) + c.offset); };
        char label[] = "Go";
        EXPECT_EQ(SendMessageA(b, c.setText, 0, reinterpret_cast<LPARAM>(label)), c.result);
        // The caller's buffer now says "No"; a record that kept the caller's pointer would show
        // it.
        label[0] = 'N';
        const char* first = label_of();
        ASSERT_NE(first, nullptr);
        EXPECT_STREQ(first, "Go");
        SendMessageA(b, c.setText, 0, reinterpret_cast<LPARAM>("Stop"));
        const char* second = label_of();
        EXPECT_STREQ(second, "Stop");
        if (second != first) {   // else the heap reused the freed copy
            EXPECT_FALSE(heap_block_busy(first));
        }
        // A null text drops the label and frees its block, leaving a null pointer in the record.
        SendMessageA(b, c.setText, 0, 0);
        EXPECT_EQ(label_of(), nullptr);
        EXPECT_FALSE(heap_block_busy(second));
        // Leaves one label in place, so that destroying the control has something to free.
        SendMessageA(b, c.setText, 0, reinterpret_cast<LPARAM>("End"));
        const char* last = label_of();
        EXPECT_TRUE(heap_block_busy(last));
        DestroyWindow(b);
        EXPECT_FALSE(heap_block_busy(last));
    }
}

TEST_F(Records, PaletteMessagesOfTheButtons)
{
    for (const char* cls : {CCTL_CLASS_BUTTON, CCTL_CLASS_RADIOBTN}) {
        SCOPED_TRACE(cls);
        HWND b = make_control(host, cls, 3, 0, 0, 40, 20);
        // wParam names the window that changed the palette. The answer is 1 whether that is the
        // button itself or another window.
        EXPECT_EQ(SendMessageA(b, WM_PALETTECHANGED, reinterpret_cast<WPARAM>(b), 0), 1);
        EXPECT_EQ(SendMessageA(b, WM_PALETTECHANGED, reinterpret_cast<WPARAM>(host), 0), 1);
        EXPECT_EQ(SendMessageA(b, WM_QUERYNEWPALETTE, 0, 0), 1);
        DestroyWindow(b);
    }
}

using Palette = HostTest;

TEST_F(Palette, OneControlSetsThePaletteOfEveryControl)
{
    // Laid out like a LOGPALETTE with one entry, which is what makes the cast below work.
    struct {
        WORD version = 0x300, count = 1;
        PALETTEENTRY entry{255, 0, 0, 0};
    } lp;
    HPALETTE pal = CreatePalette(reinterpret_cast<LOGPALETTE*>(&lp));
    ASSERT_NE(pal, nullptr);
    std::vector<HWND> all;
    for (const auto& c : kClasses)
        all.push_back(make_control(host, c.name, 1, 0, 0, 40, 20));
    SendMessageA(all[3], CCTLM_SETPALETTE, reinterpret_cast<WPARAM>(pal), 0);   // a button
    for (size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(kClasses[i].name);
        // The combo box answers 0 even while a palette is set. Comparing as std::string compares
        // the characters, not two literal addresses.
        const LRESULT expected = std::string(kClasses[i].name) == CCTL_CLASS_COMBOX ? 0 : reinterpret_cast<LRESULT>(pal);
        EXPECT_EQ(SendMessageA(all[i], CCTLM_GETPALETTE, 0, 0), expected);
    }
    repaint(host);   // painting with the palette selected works
    // Cleared through a gauge and read through a button, which shows the sharing again. It must
    // come before DeleteObject, or later painting would select a deleted palette.
    SendMessageA(all[0], CCTLM_SETPALETTE, 0, 0);
    EXPECT_EQ(SendMessageA(all[3], CCTLM_GETPALETTE, 0, 0), 0);
    for (HWND w : all)
        DestroyWindow(w);
    DeleteObject(pal);
}

using Fonts = HostTest;

TEST_F(Fonts, ControlNeverGivenAFontAnswersZero)
{
    // A stock font needs no deletion, so the test owns nothing here.
    HFONT font = static_cast<HFONT>(GetStockObject(ANSI_VAR_FONT));
    for (const char* cls : {CCTL_CLASS_BUTTON, CCTL_CLASS_CKBUTTON, CCTL_CLASS_RADIOBTN, CCTL_CLASS_SPIN,
                            CCTL_CLASS_GAUGE}) {
        SCOPED_TRACE(cls);
        HWND w = make_control(host, cls, 1, 0, 0, 40, 20);
        EXPECT_EQ(SendMessageA(w, WM_GETFONT, 0, 0), 0);
        EXPECT_EQ(SendMessageA(w, WM_SETFONT, reinterpret_cast<WPARAM>(font), 1), 0);
        EXPECT_EQ(SendMessageA(w, WM_GETFONT, 0, 0), reinterpret_cast<LRESULT>(font));
        SendMessageA(w, WM_SETFONT, 0, 0);
        EXPECT_EQ(SendMessageA(w, WM_GETFONT, 0, 0), 0);
        DestroyWindow(w);
    }
}

using Drawing = HostTest;

TEST_F(Drawing, WhitePixelsOfAFaceShowTheDialogBehind)
{
    HWND b = make_control(host, CCTL_CLASS_BUTTON, 1, 20, 20, 40, 40);
    HBITMAP face = bitmap(40, 40, RGB(255, 255, 255), RGB(0, 0, 255));
    // One bitmap serves as both faces, so the result does not depend on which of them is drawn.
    SendMessageA(b, BTM_SETBITMAPS, reinterpret_cast<WPARAM>(face), reinterpret_cast<LPARAM>(face));
    repaint(host);
    EXPECT_EQ(pixel_of(host, 20 + 20, 20 + 20), RGB(0, 0, 255));   // the disc
    EXPECT_EQ(pixel_of(host, 20 + 1, 20 + 1), kHostColour);        // a white corner
}

TEST_F(Drawing, ControlWithoutBitmapsDrawsNothing)
{
    make_control(host, CCTL_CLASS_BUTTON, 1, 20, 20, 40, 40);
    make_control(host, CCTL_CLASS_CKBUTTON, 2, 80, 20, 40, 40);
    make_control(host, CCTL_CLASS_RADIOBTN, 3, 140, 20, 40, 40);
    repaint(host);
    // The middles of the three controls: 20 + 20, 80 + 20 and 140 + 20, at y = 20 + 20.
    for (int x : {40, 100, 160})
        EXPECT_EQ(pixel_of(host, x, 40), kHostColour);
}

} // namespace
