// A program of the suite's kind for the cross-process text cases: it imports
// the platform services by ordinal and runs the commands on its command line.
//   load KEY               OSU_LoadText; prints the error word and the handle
//   get HANDLE NUMBER SIZE OSU_GetString; prints the error word and the text
//   free HANDLE            OSU_FreeText
//   mapping KEY            whether the key's named mapping exists
//   signal NAME / wait NAME   set / wait for a named event
// Each command prints one line.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "osu.h"

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string cmd = argv[i];
        auto arg = [&](int k) { return std::strtoul(argv[i + k], nullptr, 0); };
        if (cmd == "load" && i + 1 < argc) {
            OSU_TEXT_HANDLE h = 99;
            const OSU_ERROR_WORD w = OSU_LoadText(&h, argv[++i]);
            std::printf("load %08lx %d\n", w, h);
        } else if (cmd == "get" && i + 3 < argc) {
            std::vector<char> buf(arg(3) + 1, '#');
            const OSU_ERROR_WORD w = OSU_GetString(static_cast<int>(arg(1)), arg(2), static_cast<WORD>(arg(3)), buf.data());
            buf.back() = '\0';
            std::printf("get %08lx %s\n", w, buf.data());
            i += 3;
        } else if (cmd == "free" && i + 1 < argc) {
            std::printf("free %08lx\n", OSU_FreeText(static_cast<int>(arg(1))));
            ++i;
        } else if (cmd == "mapping" && i + 1 < argc) {
            HANDLE m = OpenFileMappingA(FILE_MAP_READ, FALSE, argv[++i]);
            std::printf("mapping %d\n", m != nullptr);
            if (m)
                CloseHandle(m);
        } else if (cmd == "signal" && i + 1 < argc) {
            HANDLE e = CreateEventA(nullptr, TRUE, FALSE, argv[++i]);
            SetEvent(e);
            std::printf("signal 0\n");
        } else if (cmd == "wait" && i + 1 < argc) {
            HANDLE e = CreateEventA(nullptr, TRUE, FALSE, argv[++i]);
            std::printf("wait %lx\n", WaitForSingleObject(e, 20000));
        } else {
            std::printf("bad command %s\n", cmd.c_str());
            return 2;
        }
        std::fflush(stdout);
    }
    return 0;
}
