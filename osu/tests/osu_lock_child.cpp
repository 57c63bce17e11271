// A program of the suite's kind for the cross-process lock, shared-block and
// registration tests; it imports the platform services by ordinal and runs
// the commands of its command line, one output line each:
//   (IDX may be L: the last index created; TOKEN may be T: the last token)
//   create KEY | acquire IDX | release IDX TOKEN | destroy IDX
//   alloc BYTES | lock H | unlock H | free H | fill H BYTE N | dump H N
//   regis | unregis | find | combox
//   signal NAME | wait NAME | sleep MS | mapping NAME
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "osu.h"

namespace {

std::map<int, BYTE*> g_views;
HANDLE g_registration = nullptr;
int g_lastIndex = -1;     // "L" on the command line
DWORD g_lastToken = 0;    // "T" on the command line

// The inner window of a custom combo box; it keeps the last text it got.
LRESULT CALLBACK inner_proc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    return DefWindowProcA(w, m, wp, lp);
}

void combox()
{
    HINSTANCE inst = GetModuleHandleA(nullptr);
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = inst;
    wc.lpszClassName = "CctlCombox";
    RegisterClassA(&wc);
    wc.lpfnWndProc = inner_proc;
    wc.lpszClassName = "vls_inner";
    RegisterClassA(&wc);
    HWND outer = CreateWindowA("CctlCombox", "outer", 0, 0, 0, 10, 10, nullptr, nullptr, inst, nullptr);
    HWND inner = CreateWindowA("vls_inner", "inner", 0, 0, 0, 10, 10, nullptr, nullptr, inst, nullptr);
    SetPropA(outer, "child_combox", inner);
    OSU_SendMessage(outer, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("sent"));
    char a[32] = {}, b[32] = {};
    GetWindowTextA(outer, a, sizeof a);
    GetWindowTextA(inner, b, sizeof b);
    // a message outside the list stays with the control itself
    OSU_SendMessage(outer, WM_USER + 7, 0, 0);
    std::printf("combox %s %s\n", a, b);
    DestroyWindow(outer);
    DestroyWindow(inner);
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string cmd = argv[i];
        auto arg = [&](int k) -> DWORD {
            const std::string a = argv[i + k];
            if (a == "L")
                return static_cast<DWORD>(g_lastIndex);
            if (a == "T")
                return g_lastToken;
            return std::strtoul(a.c_str(), nullptr, 0);
        };
        auto has = [&](int n) { return i + n < argc; };
        if (cmd == "create" && has(1)) {
            int index = -2;
            const OSU_ERROR_WORD w = OSU_CreateMutex(arg(1), &index);
            g_lastIndex = index;
            std::printf("create %08lx %d\n", w, index);
            i += 1;
        } else if (cmd == "acquire" && has(1)) {
            DWORD token = 0xFFFFFFFF;
            const OSU_ERROR_WORD w = OSU_AcquireMutex(static_cast<int>(arg(1)), &token);
            if (w == 0)
                g_lastToken = token;
            std::printf("acquire %08lx %lu\n", w, token);
            i += 1;
        } else if (cmd == "release" && has(2)) {
            std::printf("release %08lx\n", OSU_ReleaseMutex(static_cast<int>(arg(1)), arg(2)));
            i += 2;
        } else if (cmd == "destroy" && has(1)) {
            std::printf("destroy %08lx\n", OSU_DestroyMutex(static_cast<int>(arg(1))));
            i += 1;
        } else if (cmd == "alloc" && has(1)) {
            int h = -1;
            const OSU_ERROR_WORD w = OSU_AllocateSharedMem(arg(1), &h);
            std::printf("alloc %08lx %d\n", w, h);
            i += 1;
        } else if (cmd == "lock" && has(1)) {
            void* view = nullptr;
            const int h = static_cast<int>(arg(1));
            const OSU_ERROR_WORD w = OSU_LockSharedMemHandle(&view, h);
            if (view)
                g_views[h] = static_cast<BYTE*>(view);
            std::printf("lock %08lx %d\n", w, view != nullptr);
            i += 1;
        } else if (cmd == "unlock" && has(1)) {
            std::printf("unlock %08lx\n", OSU_UnlockSharedMemHandle(static_cast<int>(arg(1))));
            i += 1;
        } else if (cmd == "free" && has(1)) {
            std::printf("free %08lx\n", OSU_FreeSharedMem(static_cast<int>(arg(1))));
            i += 1;
        } else if (cmd == "fill" && has(3)) {
            BYTE* v = g_views[static_cast<int>(arg(1))];
            for (DWORD k = 0; v && k < arg(3); ++k)
                v[k] = static_cast<BYTE>(arg(2));
            std::printf("fill %d\n", v != nullptr);
            i += 3;
        } else if (cmd == "dump" && has(2)) {
            BYTE* v = g_views[static_cast<int>(arg(1))];
            std::printf("dump ");
            for (DWORD k = 0; v && k < arg(2); ++k)
                std::printf("%02x", v[k]);
            std::printf("\n");
            i += 2;
        } else if (cmd == "regis") {
            g_registration = fsOSU_RegisVellomarFS(GetModuleHandleA(nullptr));
            std::printf("regis %d\n", g_registration != nullptr);
        } else if (cmd == "unregis") {
            std::printf("unregis %d\n", fsOSU_UnRegisVellomarFS(GetModuleHandleA(nullptr), g_registration));
            g_registration = nullptr;
        } else if (cmd == "find") {
            std::printf("find %d\n", myFindWindow(OSU_FINDER_CLASS, OSU_FINDER_CLASS) != nullptr);
        } else if (cmd == "combox") {
            combox();
        } else if (cmd == "signal" && has(1)) {
            HANDLE e = CreateEventA(nullptr, TRUE, FALSE, argv[++i]);
            SetEvent(e);
            std::printf("signal 0\n");
        } else if (cmd == "wait" && has(1)) {
            HANDLE e = CreateEventA(nullptr, TRUE, FALSE, argv[++i]);
            std::printf("wait %lx\n", WaitForSingleObject(e, 30000));
        } else if (cmd == "sleep" && has(1)) {
            Sleep(arg(1));
            std::printf("sleep 0\n");
            i += 1;
        } else if (cmd == "mapping" && has(1)) {
            HANDLE m = OpenFileMappingA(FILE_MAP_READ, FALSE, argv[++i]);
            std::printf("mapping %d\n", m != nullptr);
            if (m)
                CloseHandle(m);
        } else {
            std::printf("bad command %s\n", cmd.c_str());
            return 2;
        }
        std::fflush(stdout);
    }
    return 0;
}
