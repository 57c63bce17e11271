// A second process for the driver's tests: opens the scanner through the
// driver of the build folder and prints the answer.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "ssd_protocol.h"

int main(int argc, char** argv)
{
    char path[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, path, sizeof path);
    std::string dir = path;
    dir = dir.substr(0, dir.find_last_of("\\/"));
    HMODULE drv = LoadLibraryA((dir + "\\VLS_Z4TR.DRV").c_str());
    auto entry = drv ? reinterpret_cast<SSD_ENTRY_PROC>(reinterpret_cast<void*>(GetProcAddress(drv, "ssd_Entry"))) : nullptr;
    if (!entry) {
        std::printf("no driver\n");
        return 2;
    }
    if (argc > 1 && std::strcmp(argv[1], "open") == 0) {
        DWORD word = 0;
        SSD_OPEN_BLOCK b{};
        b.head.code = SSD_OPEN;
        b.deviceId = 0x5A345452;
        b.adapter = 1001;
        const OSU_ERROR_WORD w = entry(&word, &b.head);
        std::printf("open %lu\n", static_cast<unsigned long>(w));
        SSD_BLOCK close{};
        close.code = SSD_CLOSE;
        if (word)
            entry(&word, &close);
    }
    FreeLibrary(drv);
    return 0;
}
