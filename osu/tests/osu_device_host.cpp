// A host program of the suite's kind that lives in a folder of its own, as a
// TWAIN application does: it imports the platform services by ordinal and
// runs the commands on its command line, writing one line each to OUT.
//   OUT probe NAME     whether NAME loads from this program's search path
//   OUT open DRIVER    OSU_DeviceOpen of a record naming DRIVER
//   OUT close          OSU_DeviceClose of the handle opened last
#include <cstdio>
#include <cstring>
#include <string>

#include "osu.h"

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    FILE* out = std::fopen(argv[1], "wb");
    if (!out)
        return 3;
    OSU_DEVICE_HANDLE handle = OSU_DEVICE_NO_HANDLE;
    for (int i = 2; i < argc; ++i) {
        const std::string cmd = argv[i];
        if (cmd == "probe" && i + 1 < argc) {
            HMODULE m = LoadLibraryA(argv[++i]);
            std::fprintf(out, "probe %d\n", m != nullptr);
            if (m)
                FreeLibrary(m);
        } else if (cmd == "open" && i + 1 < argc) {
            OSU_DEVICE_RECORD record{};
            std::snprintf(record.driverFile, sizeof record.driverFile, "%s", argv[++i]);
            const OSU_ERROR_WORD w = OSU_DeviceOpen(0, &handle, 0, 0, 0, &record);
            std::fprintf(out, "open %08lx %x\n", w, handle);
        } else if (cmd == "close") {
            std::fprintf(out, "close %08lx\n", OSU_DeviceClose(handle, 0));
        } else {
            std::fprintf(out, "bad command %s\n", cmd.c_str());
            std::fclose(out);
            return 2;
        }
    }
    std::fclose(out);
    return 0;
}
