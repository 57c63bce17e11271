/* Load and unload of the source.  The loader lock is held in the entry
 * routine and the source manager loads every source just to list it, so
 * the entry routine only keeps the instance: the platform services, the
 * device table and DEVICE.ID are taken at the first DS_Entry, and what
 * fails there fails this source's open, never the load. */
#include <cstdio>

#include "osu.h"
#include "ds_private.h"
#include "ds_resource.h"

namespace ds {

namespace {

Source g_source;

OSU_ERROR_WORD encode(DWORD code, DWORD detail = 0)
{
    /* the platform services may be the thing missing: build the word here */
    return code << 16 | (kDsFunctionId << 4 | detail);
}

/* "VLS-Location" of the suite's key, read without the platform services */
bool read_location(char* out, DWORD size)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, OSU_SUITE_KEY, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    DWORD type = 0, got = size;
    const LONG rc = RegQueryValueExA(key, OSU_LOCATION_VALUE, nullptr, &type, reinterpret_cast<BYTE*>(out), &got);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_SZ || got == 0 || !std::memchr(out, '\0', got)) {
        out[0] = '\0';
        return false;
    }
    return out[0] != '\0';
}

template <class F>
bool bind(HMODULE m, int ordinal, F& fn)
{
    fn = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m, MAKEINTRESOURCEA(ordinal))));
    return fn != nullptr;
}

bool load_osu(Source& s)
{
    char path[MAX_PATH];
    if (std::snprintf(path, sizeof path, "%s\\VLS_OSU.DLL", s.installDir) >= int(sizeof path))
        return false;
    s.osu.module = LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!s.osu.module)
        return false;
    Osu& o = s.osu;
    HMODULE m = o.module;
    const bool ok = bind(m, 1, o.AllocateMem) && bind(m, 2, o.FreeMem) && bind(m, 6, o.GetString) &&
                    bind(m, 7, o.LoadText) && bind(m, 8, o.FreeText) && bind(m, 13, o.ReadCfgData) &&
                    bind(m, 29, o.ErrorEncode) && bind(m, 30, o.GetErrorCode) && bind(m, 110, o.FindWindow) &&
                    bind(m, 153, o.RegisVellomarFS) && bind(m, 154, o.UnRegisVellomarFS);
    if (!ok) {
        FreeLibrary(m);
        s.osu = Osu{};
    }
    return ok;
}

/* DEVICE.ID beside the module: the row's 4-byte id, little-endian */
OSU_ERROR_WORD read_device_id(const Source& s, DWORD* id)
{
    char path[MAX_PATH] = "";
    const DWORD n = GetModuleFileNameA(s.instance, path, 200);
    if (n == 0 || n >= 200)
        return encode(DS_ERR_DEVICE_ID, 0);
    char* slash = std::strrchr(path, '\\');
    char* name = slash ? slash + 1 : path;
    if (name - path + sizeof "device.id" > sizeof path)
        return encode(DS_ERR_DEVICE_ID, 0);
    std::memcpy(name, "device.id", sizeof "device.id");
    HANDLE f = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return encode(DS_ERR_DEVICE_ID, 0);
    BYTE bytes[4] = {};
    DWORD got = 0;
    const BOOL read = ReadFile(f, bytes, sizeof bytes, &got, nullptr);
    CloseHandle(f);
    if (!read || got < sizeof bytes)
        return encode(DS_ERR_DEVICE_ID, 1);
    *id = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | DWORD(bytes[3]) << 24;
    return 0;
}

void copy_str32(char* dst, const char* src, size_t srcSize)
{
    size_t n = 0;
    while (n < srcSize && n < size_t(kStrMax) && src[n])
        ++n;
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

void fill_identity(Source& s)
{
    TW_IDENTITY& id = s.identity;
    id = TW_IDENTITY{};
    id.Version.MajorNum = 3;
    id.Version.MinorNum = 0;
    id.Version.Language = 13; /* TWLG_USA */
    id.Version.Country = 1;   /* TWCY_USA */
    std::memcpy(id.Version.Info, "X", 2);
    id.ProtocolMajor = 1;
    id.ProtocolMinor = 5;
    id.SupportedGroups = DG_CONTROL | DG_IMAGE;
    LoadStringA(s.instance, DS_IDS_MANUFACTURER, id.Manufacturer, sizeof id.Manufacturer);
    LoadStringA(s.instance, DS_IDS_FAMILY, id.ProductFamily, sizeof id.ProductFamily);
    if (s.deviceIndex >= 0) {
        const OSU_DEVICE_RECORD& row = s.deviceTable.rows[s.deviceIndex];
        copy_str32(id.ProductName, row.name, sizeof row.name);
    }
    if (id.ProductName[0] == '\0') /* an application's list needs a name */
        std::memcpy(id.ProductName, id.ProductFamily, sizeof id.ProductName);
}

OSU_ERROR_WORD prepare_device(Source& s)
{
    if (!read_location(s.installDir, sizeof s.installDir))
        return encode(DS_ERR_NO_LOCATION);
    if (!load_osu(s))
        return encode(DS_ERR_SUITE);
    s.deviceTable = CFG_DEVICE_TABLE_RECORD{};
    if (s.osu.ReadCfgData(CFG_DEVICE_TABLE, &s.deviceTable, sizeof s.deviceTable, nullptr) != 0)
        return encode(DS_ERR_DEVICE_TABLE);
    DWORD id = 0;
    if (OSU_ERROR_WORD w = read_device_id(s, &id))
        return w;
    for (int row = 0; row < CFG_MAX_DEVICES; ++row) {
        if (s.deviceTable.rows[row].deviceId == id) {
            s.deviceIndex = row;
            return 0;
        }
    }
    return encode(DS_ERR_NO_DEVICE);
}

} // namespace

Source& src() { return g_source; }

void prepare()
{
    Source& s = g_source;
    if (s.prepared)
        return;
    s.prepared = true;
    s.deviceIndex = -1;
    s.loadError = prepare_device(s);
    if (s.loadError)
        s.deviceIndex = -1;
    fill_identity(s);
    s.xaction = TWAIN_XACTION{};
    set_state(ST_LOADED);
}

void release_suite()
{
    Source& s = g_source;
    if (s.osu.module)
        FreeLibrary(s.osu.module);
    s.osu = Osu{};
}

} // namespace ds

extern "C" BOOL VLSAPI DLLEntryPoint(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    ds::Source& s = ds::src();
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        s.instance = instance;
        DisableThreadLibraryCalls(instance);
        break;
    case DLL_PROCESS_DETACH:
        /* at process exit the other libraries are going too, and nothing
         * may be unloaded under the loader lock */
        if (reserved != nullptr)
            break;
        ds::release_strip_buffer();
        ds::track_free_all();
        ds::close_source();
        s.parentWindow = nullptr;
        ds::release_suite();
        break;
    default:
        break;
    }
    return TRUE;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    return DLLEntryPoint(instance, reason, reserved);
}
