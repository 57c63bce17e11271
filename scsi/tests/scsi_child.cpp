// Child for the layer cases that need a process of their own.
//   scsi_child <folder|->   put <folder> on the library search path first
// Prints "load=X count=X adapters=N open=X exec=X" in hexadecimal.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "scsi.h"

namespace {

int send(SCSI_BLOCK& b, WORD message)
{
    b.message = message;
    return scsi_Entry(&b);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "-") != 0)
        SetDllDirectoryA(argv[1]);
    SCSI_BLOCK b{};
    const int load = send(b, SCSI_MSG_LOAD);
    b.adapterCount = 0xEEEE;
    const int count = send(b, SCSI_MSG_COUNT_ADAPTERS);
    const unsigned adapters = b.adapterCount;
    b.adapterCount = 0;
    const int open = send(b, SCSI_MSG_OPEN_ADAPTER);
    SCSI_BLOCK cmd = b;
    cmd.cdbLength = 6;
    cmd.timeoutMs = 100;
    const int exec = send(cmd, SCSI_MSG_EXECUTE);
    send(b, SCSI_MSG_CLOSE_ADAPTER);
    const bool closed = b.event == nullptr && b.adapterCount == 0;
    send(b, SCSI_MSG_UNLOAD);
    std::printf("load=%X count=%X adapters=%X open=%X exec=%X closed=%d\n", static_cast<unsigned>(load),
                static_cast<unsigned>(count), adapters, static_cast<unsigned>(open), static_cast<unsigned>(exec),
                closed ? 1 : 0);
    return 0;
}
