// Child process for the cross-process cases: opens the scanner through the
// library imported by ordinal and reports the result as its exit code.
//   plw_child open          open and close again
//   plw_child hold <file>   open, create <file>, wait until it is removed, close
//   plw_child abandon       take the table's guard mutex and end holding it
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "plw.h"

int main(int argc, char** argv)
{
    if (argc < 2)
        return 0xFFFF;
    if (std::strcmp(argv[1], "abandon") == 0) {
        HANDLE m = CreateMutexA(nullptr, FALSE, PL_TABLE_MUTEX_NAME);
        return m && WaitForSingleObject(m, 5000) == WAIT_OBJECT_0 ? 0 : 1;
    }
    BYTE calibrated = 0;
    PL_DEVICE* dev = nullptr;
    const PL_RESULT r = PlOpenDevice(0, "LPT1:", &calibrated, &dev);
    std::printf("open %04X calibrated %u\n", r, calibrated);
    if (r != PL_OK)
        return r;
    if (std::strcmp(argv[1], "hold") == 0 && argc > 2) {
        HANDLE f = CreateFileA(argv[2], GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS, 0,
                               nullptr);
        if (f != INVALID_HANDLE_VALUE)
            CloseHandle(f);
        for (int i = 0; i < 3000 && GetFileAttributesA(argv[2]) != INVALID_FILE_ATTRIBUTES; ++i)
            Sleep(10);
    }
    const PL_RESULT c = PlCloseDevice(dev);
    std::printf("close %04X\n", c);
    return c;
}
