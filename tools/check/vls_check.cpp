// End-to-end check of an installation: loads the installed platform services
// from the install folder named in the registry, binds them by ordinal and
// reports what they answer.  Exit code 0 when the installation works.
#include <windows.h>

#include <cstdio>
#include <string>

#include "check_util.h"
#include "osu.h"

namespace {


// Returns the exit code, so that main can report and leave in one statement.
int fail(const char* what)
{
    std::printf("FAILED: %s\n", what);
    return 1;
}

} // namespace

int main()
{
    const std::string location = user_value(OSU_LOCATION_VALUE);
    std::printf("install folder: %s\n", location.empty() ? "(not set)" : location.c_str());
    // Without the folder there is no full path to load from, and a bare DLL name could pick up a
    // copy from elsewhere.
    if (location.empty())
        return fail("the installation's registry values are missing");
    std::printf("configuration store: %s\n", user_value(OSU_REGISTRY_VALUE).c_str());

    const std::string dll = location + "\\VLS_OSU.DLL";
    HMODULE osu = LoadLibraryA(dll.c_str());
    if (!osu)
        return fail("VLS_OSU.DLL does not load from the install folder");
    // The function types must match the exports exactly: binding by ordinal checks neither name
    // nor signature, only that the number exists.
    auto validate = bind<OSU_ERROR_WORD(WINAPI*)()>(osu, 38);
    auto allocate = bind<OSU_ERROR_WORD(WINAPI*)(BYTE, DWORD, void**)>(osu, 1);
    auto release = bind<OSU_ERROR_WORD(WINAPI*)(void*)>(osu, 2);
    auto codeOf = bind<DWORD(WINAPI*)(OSU_ERROR_WORD)>(osu, 30);
    if (!validate || !allocate || !release || !codeOf)
        return fail("an export is missing");

    void* block = nullptr;
    // The release runs only when the allocation succeeded, so it is never given the null block.
    if (allocate(1, 4096, &block) != 0 || release(block) != 0)
        return fail("memory blocks");
    std::printf("memory table: ok\n");

    // validate answers with an error word, and codeOf extracts the code the cases compare. The
    // three listed codes all show that the store answered, so they lead to exit code 0; any other
    // code fails the check.
    const DWORD code = codeOf(validate());
    switch (code) {
    case 0:
        std::printf("configuration store: configured\n");
        break;
    case OSU_ERR_NOT_CONFIGURED:
        std::printf("configuration store: open, not yet configured\n");
        break;
    case OSU_ERR_CFG_CHECKSUM:
        std::printf("configuration store: damaged (checksum)\n");
        break;
    default:
        std::printf("configuration store: error code %#lx\n", code);
        return fail("the configuration store is not available");
    }
    FreeLibrary(osu);
    std::printf("installation: ok\n");
    return 0;
}
