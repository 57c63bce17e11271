/* The one seam to the kernel-mode port driver: open, request, close.
 * Where the device cannot be opened (no such driver on this system) the
 * requests go to the stand-in library beside this one. */
#include <cstring>

#include "pmg_state.h"

namespace pmg {

namespace {

struct Standin {
    HMODULE module = nullptr;
    VLX_STANDIN_OPEN open = nullptr;
    VLX_STANDIN_REQUEST request = nullptr;
    VLX_STANDIN_CLOSE close = nullptr;
};

/* Loaded once and kept for the life of the process: handles it gave out
 * must stay valid until they are closed. */
const Standin& standin()
{
    static Standin s = [] {
        Standin r;
        char path[MAX_PATH] = "";
        HMODULE self = nullptr;
        if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                               reinterpret_cast<LPCSTR>(&standin), &self)) {
            DWORD n = GetModuleFileNameA(self, path, sizeof path);
            if (n == 0 || n >= sizeof path)
                path[0] = '\0';
        }
        char* slash = std::strrchr(path, '\\');
        if (slash && (slash - path) + 1 + sizeof VLX_STANDIN_FILE < sizeof path)
            std::strcpy(slash + 1, VLX_STANDIN_FILE);
        else
            std::strcpy(path, VLX_STANDIN_FILE);
        r.module = LoadLibraryA(path);
        if (!r.module)
            return r;
        r.open = reinterpret_cast<VLX_STANDIN_OPEN>(
            reinterpret_cast<void*>(GetProcAddress(r.module, MAKEINTRESOURCEA(VLX_STANDIN_OPEN_ORDINAL))));
        r.request = reinterpret_cast<VLX_STANDIN_REQUEST>(
            reinterpret_cast<void*>(GetProcAddress(r.module, MAKEINTRESOURCEA(VLX_STANDIN_REQUEST_ORDINAL))));
        r.close = reinterpret_cast<VLX_STANDIN_CLOSE>(
            reinterpret_cast<void*>(GetProcAddress(r.module, MAKEINTRESOURCEA(VLX_STANDIN_CLOSE_ORDINAL))));
        if (!r.open || !r.request || !r.close)
            r = Standin{};
        return r;
    }();
    return s;
}

} // namespace

bool Driver::open()
{
    close();
    HANDLE h = CreateFileA(VLX_DEVICE_NAME, 0, 0, nullptr, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        handle_ = h;
        standin_ = false;
        return true;
    }
    const Standin& s = standin();
    if (!s.open)
        return false;
    h = s.open();
    if (!h || h == INVALID_HANDLE_VALUE)
        return false;
    handle_ = h;
    standin_ = true;
    return true;
}

void Driver::close()
{
    if (!handle_)
        return;
    if (standin_)
        standin().close(handle_);
    else
        CloseHandle(handle_);
    handle_ = nullptr;
}

bool Driver::request(DWORD code, const void* in, VLX_REPLY* out, DWORD* status) const
{
    if (!handle_)
        return false;
    VLX_REPLY scratch{};
    VLX_REPLY* reply = out ? out : &scratch;
    DWORD returned = 0;
    void* inBuf = const_cast<void*>(in);
    BOOL ok = standin_ ? standin().request(handle_, code, inBuf, 20, reply, sizeof *reply, &returned)
                       : DeviceIoControl(handle_, code, inBuf, 20, reply, sizeof *reply, &returned, nullptr);
    if (!ok)
        return false;
    *status = returned;
    return true;
}

} // namespace pmg
