/* DAT_IDENTITY: the identity, opening and closing the source, and the
 * interface library's life with it. */
#include <cstdio>

#include "osu.h"
#include "ds_private.h"

namespace ds {

namespace {

constexpr char kForeignMutex[] = "GrebelInstance";
constexpr char kScanWindowClass[] = "VLPT_WCC_VELLOMAR";
constexpr char kCopierClass[] = "VLPT_WCC_COPIER";
constexpr char kConfigClass[] = "VLPT_WCC_CONFIG";
constexpr size_t kDirCut = 186;

enum : DWORD { TXT_CAPTION = 207, TXT_FOREIGN = 639, TXT_OTHER_FRONT_END = 614, TXT_SCAN_OPEN = 615 };

/* the message text, held for one step of the open */
class Texts {
public:
    Texts()
    {
        const Osu& o = src().osu;
        if (o.LoadText(&h_, OSU_TEXT_KEY_MAIN) != 0)
            h_ = OSU_NO_TEXT;
    }
    ~Texts()
    {
        if (h_ != OSU_NO_TEXT)
            src().osu.FreeText(h_);
    }
    Texts(const Texts&) = delete;
    Texts& operator=(const Texts&) = delete;
    bool get(DWORD number, char* buf, WORD size) const
    {
        buf[0] = '\0';
        return h_ != OSU_NO_TEXT && src().osu.GetString(h_, number, size, buf) == 0;
    }

private:
    OSU_TEXT_HANDLE h_ = OSU_NO_TEXT;
};

/* another program of the same family holds the scanner: the user decides */
bool foreign_program_allows()
{
    HANDLE m = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, kForeignMutex);
    if (!m)
        return true;
    CloseHandle(m);
    Texts t;
    char caption[32], question[160];
    if (!t.get(TXT_CAPTION, caption, sizeof caption) || !t.get(TXT_FOREIGN, question, sizeof question))
        return true;
    return MessageBoxA(nullptr, question, caption, MB_OKCANCEL | MB_ICONQUESTION | MB_TASKMODAL) != IDCANCEL;
}

/* another front end of the suite runs: say which, and show it */
void tell_front_end_running()
{
    Texts t;
    char caption[32], text[160];
    t.get(TXT_CAPTION, caption, sizeof caption);
    if ((FindWindowA(kCopierClass, nullptr) || FindWindowA(kConfigClass, nullptr)) &&
        t.get(TXT_OTHER_FRONT_END, text, sizeof text))
        MessageBoxA(nullptr, text, caption, MB_OK | MB_ICONERROR | MB_TASKMODAL);
    if (HWND scan = src().osu.FindWindow(kScanWindowClass, caption)) {
        if (t.get(TXT_SCAN_OPEN, text, sizeof text))
            MessageBoxA(scan, text, caption, MB_OK | MB_ICONINFORMATION | MB_TASKMODAL);
        BringWindowToTop(scan);
    }
}

template <class F>
bool bind(HMODULE m, const char* name, F& fn)
{
    fn = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m, name)));
    return fn != nullptr;
}

bool load_ui()
{
    Source& s = src();
    char path[MAX_PATH];
    std::snprintf(path, sizeof path, "%.*s\\VLS_SCAN.dll", int(kDirCut), s.installDir);
    /* its own imports live beside it */
    s.ui.module = LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!s.ui.module)
        return false;
    Ui& u = s.ui;
    HMODULE m = u.module;
    if (bind(m, "TWAIN_HandleXaction", u.handleXaction) && bind(m, "TWAIN_HandleMessage", u.handleMessage) &&
        bind(m, "UI_DllStart", u.start) && bind(m, "UI_DllStop", u.stop) && bind(m, "UI_DllCreatUI", u.createUi))
        return true;
    /* a half-bound library is never called */
    u.handleXaction = nullptr;
    u.handleMessage = nullptr;
    u.start = nullptr;
    u.stop = nullptr;
    u.createUi = nullptr;
    return false;
}

WORD open_source(const TW_IDENTITY* origin, TW_IDENTITY* data)
{
    Source& s = src();
    if (s.openState != OPEN_CLOSED)
        return fail(TWCC_MAXCONNECTIONS);
    if (!origin || !data)
        return fail(TWCC_BADVALUE);
    if (s.loadError) {
        /* this source cannot work; the user learns why when opening it */
        error_box(s.loadError);
        return fail(TWCC_OPERATIONERROR);
    }
    s.app = *origin;
    s.identity.Id = data->Id;
    fail(TWCC_OPERATIONERROR);

    DirSwitch inInstallDir;
    if (!foreign_program_allows())
        return TWRC_FAILURE;
    /* a failed open keeps its registration for the next try */
    if (!s.registration)
        s.registration = s.osu.RegisVellomarFS(s.instance);
    if (!s.registration) {
        tell_front_end_running();
        return TWRC_FAILURE;
    }
    if (!s.ui.module && !load_ui())
        return TWRC_FAILURE;
    if (!s.ui.start || !s.ui.start(UI_MODE_TWAIN, notify, static_cast<WORD>(s.deviceIndex)))
        return TWRC_FAILURE;
    forward(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, data, kIdentityBytes);
    s.openState = OPEN_OPEN;
    set_state(ST_OPEN);
    return set_codes(TWRC_SUCCESS, TWCC_SUCCESS);
}

} // namespace

DirSwitch::DirSwitch()
{
    Source& s = src();
    if (s.dirNesting++ == 0) {
        const DWORD n = GetCurrentDirectoryA(sizeof s.savedDir, s.savedDir);
        if (n == 0 || n >= sizeof s.savedDir)
            s.savedDir[0] = '\0';
        SetCurrentDirectoryA(s.installDir);
    }
}

DirSwitch::~DirSwitch()
{
    Source& s = src();
    if (--s.dirNesting == 0 && s.savedDir[0])
        SetCurrentDirectoryA(s.savedDir);
}

void close_source()
{
    Source& s = src();
    if (s.openState != OPEN_CLOSED) {
        request(UI_REQ_CLOSE);
        s.openState = OPEN_CLOSED;
    }
    if (s.ui.module) {
        if (s.ui.stop)
            s.ui.stop();
        FreeLibrary(s.ui.module);
        s.ui = Ui{};
    }
    release_strip_buffer();
    set_state(ST_LOADED);
    if (s.registration && s.osu.UnRegisVellomarFS)
        s.osu.UnRegisVellomarFS(s.instance, s.registration);
    s.registration = nullptr;
}

WORD identity(const TW_IDENTITY* origin, WORD msg, TW_IDENTITY* data)
{
    switch (msg) {
    case MSG_GET:
        if (!data)
            return fail(TWCC_BADVALUE);
        *data = src().identity;
        return TWRC_SUCCESS;
    case MSG_CLOSEDS: {
        DirSwitch inInstallDir;
        close_source();
        return TWRC_SUCCESS;
    }
    case MSG_OPENDS:
        return open_source(origin, data);
    default:
        return fail(TWCC_BADPROTOCOL);
    }
}

} // namespace ds
