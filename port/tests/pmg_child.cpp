// Child program of the cross-process cases: one port action, the result
// on standard output.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "vlxemu.h"
#include "vlxpmg.h"

// Runs the action named by the first argument in a process of its own; an unknown or missing name
// exits with 2.
int main(int argc, char** argv)
{
    std::string what = argc > 1 ? argv[1] : "";
    if (what == "open") {
        int port = OpenPort("LPT1", 0);
        std::printf("open %d\n", port);
        // Failed opens return no positive port, so there is nothing to close.
        if (port > 0)
            ClosePort(port);
        return 0;
    }
    if (what == "inquire") {
        int port = OpenPort("LPT1", 0);
        // Byte 8 asks for 38 bytes, the size of the answer buffer below.
        unsigned char c[10] = {0xFE, 0x20, 0, 0, 0, 0, 0, 0, 38, 0}, st[2] = {};
        DWORD done = 0;
        WritePort(port, c, 10, &done);
        ReadPort(port, st, 2, &done);
        std::printf("open %d status %02x%02x pid %lu\n", port, st[0], st[1], GetCurrentProcessId());
        unsigned char answer[38];
        // The answer is not printed, but reading it takes the announced bytes off the port before
        // it closes.
        ReadPort(port, answer, sizeof answer, &done);
        ClosePort(port);
        return 0;
    }
    if (what == "option") {
        // The emulator's state is the one the parent set.
        HMODULE emu = LoadLibraryA(VLXEMU_FILE);
        auto get = reinterpret_cast<DWORD(VLSAPI*)(DWORD)>(
            reinterpret_cast<void*>(GetProcAddress(emu, MAKEINTRESOURCEA(13))));
        // Without the export, 4294967295 is printed; without a second argument, option 0 is
        // queried.
        std::printf("option %lu\n", get ? get(argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 0) : 0xFFFFFFFFul);
        return 0;
    }
    return 2;
}
