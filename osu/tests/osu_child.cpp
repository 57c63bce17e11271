// A program of the suite's kind for the cross-process tests: it imports the
// platform services by ordinal and runs the commands on its command line.
//   write ID BYTE SIZE   write SIZE bytes of BYTE as record ID
//   read ID SIZE         read record ID into SIZE bytes
//   validate             OSU_ValidateRegistry
//   signal NAME / wait NAME   set / wait for a named event
//   mapping              whether the store's named mapping exists
// Each command prints one line: the command, the error word in hex, and for
// read the bytes in hex.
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
        if (cmd == "write" && i + 3 < argc) {
            std::vector<unsigned char> data(arg(3), static_cast<unsigned char>(arg(2)));
            std::printf("write %08lx\n", OSU_WriteCfgData(arg(1), data.data(), data.size(), nullptr));
            i += 3;
        } else if (cmd == "read" && i + 2 < argc) {
            std::vector<unsigned char> data(arg(2), 0);
            OSU_ERROR_WORD w = OSU_ReadCfgData(arg(1), data.data(), data.size(), nullptr);
            std::printf("read %08lx ", w);
            for (unsigned char b : data)
                std::printf("%02x", b);
            std::printf("\n");
            i += 2;
        } else if (cmd == "validate") {
            std::printf("validate %08lx\n", OSU_ValidateRegistry());
        } else if (cmd == "signal" && i + 1 < argc) {
            HANDLE e = CreateEventA(nullptr, TRUE, FALSE, argv[++i]);
            SetEvent(e);
            std::printf("signal 0\n");
        } else if (cmd == "wait" && i + 1 < argc) {
            HANDLE e = CreateEventA(nullptr, TRUE, FALSE, argv[++i]);
            std::printf("wait %lx\n", WaitForSingleObject(e, 20000));
        } else if (cmd == "mapping") {
            HANDLE m = OpenFileMappingA(FILE_MAP_READ, FALSE, OSU_CFG_MAPPING_NAME);
            std::printf("mapping %d\n", m != nullptr);
        } else {
            std::printf("bad command %s\n", cmd.c_str());
            return 2;
        }
        std::fflush(stdout);
    }
    return 0;
}
