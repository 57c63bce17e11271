/* Device slots: a driver library per open device, loaded from the install
 * directory and reached through its one export ssd_Entry.  Slots are per
 * process and unlocked; callers use them from one thread at a time. */
#include <algorithm>
#include <cstring>
#include <string_view>

#include "cfg_records.h"
#include "osu_state.h"

namespace {

/* OSU_ERR_DRIVER_LOAD details */
enum { LOAD_FAILED = 0, LOAD_BAD_NAME = 1, LOAD_PATH_TOO_LONG = 2 };

OSU_ERROR_WORD err(DWORD fid, DWORD code, DWORD detail = 0)
{
    return OSU_ErrorEncode(fid, code, detail);
}

/* Only the low 8 bits of a handle name the slot, so 5 and 0x105 agree. */
OSU_DEVICE_SLOT* open_slot(OSU_DEVICE_HANDLE handle)
{
    const unsigned index = static_cast<unsigned>(handle) & 0xFF;
    if (!g_osu || index >= OSU_DEVICE_SLOTS || !g_osu->devices[index].used)
        return nullptr;
    return &g_osu->devices[index];
}

/* A slot whose open is under way already holds its library. */
int free_slot()
{
    for (int i = 0; i < OSU_DEVICE_SLOTS; ++i)
        if (!g_osu->devices[i].used && !g_osu->devices[i].library)
            return i;
    return -1;
}

void send_close(OSU_DEVICE_SLOT& slot)
{
    SSD_BLOCK close{};
    close.code = SSD_CLOSE;
    slot.entry(&slot.context, &close);
}

/* The slot is cleared before the library goes, so nothing can reach a
 * driver that is being unloaded. */
void release(OSU_DEVICE_SLOT& slot)
{
    HMODULE library = slot.library;
    slot = OSU_DEVICE_SLOT{};
    if (library)
        FreeLibrary(library);
}

/* The record's driver name is configuration data: only a plain file name
 * is taken, so a driver always comes from the install directory. */
bool plain_file_name(const char (&field)[32], std::string_view* name)
{
    const void* end = std::memchr(field, '\0', sizeof field);
    if (!end)
        return false;
    *name = std::string_view(field, static_cast<const char*>(end) - field);
    if (name->empty() || name->find_first_of("\\/:") != std::string_view::npos ||
        name->find("..") != std::string_view::npos)
        return false;
    for (char c : *name)
        if (static_cast<unsigned char>(c) < 0x20)
            return false;
    return true;
}

/* No critical-error or missing-file box while a driver and its imports are
 * looked for: the failure travels up as an error word. */
class QuietLoad {
public:
    QuietLoad() : old_(SetErrorMode(0)) { SetErrorMode(old_ | SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX); }
    ~QuietLoad() { SetErrorMode(old_); }
    QuietLoad(const QuietLoad&) = delete;
    QuietLoad& operator=(const QuietLoad&) = delete;

private:
    UINT old_;
};

/* The driver's own imports are looked for beside it first, whatever
 * program hosts the platform services. */
OSU_ERROR_WORD load_driver(std::string_view dir, const OSU_DEVICE_RECORD& record, HMODULE* library)
{
    std::string_view name;
    if (!plain_file_name(record.driverFile, &name))
        return err(OSU_FID_DEVICE_OPEN, OSU_ERR_DRIVER_LOAD, LOAD_BAD_NAME);
    char path[MAX_PATH];
    const bool slash = dir.back() == '\\' || dir.back() == '/';
    const size_t length = dir.size() + (slash ? 0 : 1) + name.size();
    if (length >= sizeof path)
        return err(OSU_FID_DEVICE_OPEN, OSU_ERR_DRIVER_LOAD, LOAD_PATH_TOO_LONG);
    char* p = path;
    p = std::copy(dir.begin(), dir.end(), p);
    if (!slash)
        *p++ = '\\';
    p = std::copy(name.begin(), name.end(), p);
    *p = '\0';
    QuietLoad quiet;
    *library = LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    return *library ? 0 : err(OSU_FID_DEVICE_OPEN, OSU_ERR_DRIVER_LOAD, LOAD_FAILED);
}

/* The configured row with the id, else the file source when it has it. */
OSU_ERROR_WORD find_record(DWORD deviceId, OSU_DEVICE_RECORD* out)
{
    CFG_DEVICE_TABLE_RECORD table;
    const OSU_ERROR_WORD w = OSU_ReadCfgData(CFG_DEVICE_TABLE, &table, sizeof table, nullptr);
    if (w)
        return w;
    for (const OSU_DEVICE_RECORD& row : table.rows) {
        if (row.deviceId == deviceId) {
            *out = row;
            return 0;
        }
    }
    OSU_DEVICE_RECORD file;
    if (OSU_ReadCfgData(CFG_FILE_SCANNER, &file, sizeof file, nullptr) != 0)
        return err(OSU_FID_DEVICE_OPEN, OSU_ERR_NO_DEVICE_RECORD, 0);
    if (file.deviceId != deviceId)
        return err(OSU_FID_DEVICE_OPEN, OSU_ERR_NO_DEVICE_RECORD, 1);
    *out = file;
    return 0;
}

void finish_close(OSU_DEVICE_SLOT& slot, bool twice)
{
    send_close(slot);
    if (twice)
        send_close(slot);
    /* the driver's answers do not keep the slot: a context it failed to
     * clear must not reach the next driver in this slot */
    release(slot);
}

} // namespace

void osu_device_init()
{
    for (OSU_DEVICE_SLOT& slot : g_osu->devices)
        slot = OSU_DEVICE_SLOT{};
}

OSU_ERROR_WORD VLSAPI OSU_DeviceOpen(DWORD deviceId, OSU_DEVICE_HANDLE* handleOut, BYTE openByte, DWORD openValue,
                                     DWORD, const OSU_DEVICE_RECORD* record)
{
    char dir[MAX_PATH] = "";
    if (OSU_GetProfileString(OSU_LOCATION_VALUE, dir, sizeof dir) != ERROR_SUCCESS || dir[0] == '\0')
        return err(OSU_FID_DEVICE_OPEN, OSU_ERR_NO_LOCATION);
    if (OSU_IsBadPtr(handleOut, sizeof *handleOut, OSU_PROBE_WRITE))
        return err(OSU_FID_DEVICE_OPEN, OSU_ERR_BAD_POINTER);

    *handleOut = OSU_DEVICE_NO_HANDLE;
    const int index = free_slot();
    if (index < 0)
        return err(OSU_FID_DEVICE_OPEN, OSU_ERR_NO_DEVICE_SLOT);
    OSU_DEVICE_SLOT& slot = g_osu->devices[index];

    OSU_DEVICE_RECORD device;
    if (deviceId != 0) {
        if (const OSU_ERROR_WORD w = find_record(deviceId, &device))
            return w;
    } else {
        if (OSU_IsBadPtr(record, sizeof *record, OSU_PROBE_READ))
            return err(OSU_FID_DEVICE_OPEN, OSU_ERR_BAD_DEVICE_RECORD);
        device = *record;
    }

    HMODULE library = nullptr;
    if (const OSU_ERROR_WORD w = load_driver(dir, device, &library))
        return w;
    slot.library = library;
    slot.context = 0;
    slot.entry = reinterpret_cast<SSD_ENTRY_PROC>(reinterpret_cast<void*>(GetProcAddress(library, SSD_ENTRY_NAME)));
    if (!slot.entry) {
        release(slot);
        return err(OSU_FID_DEVICE_OPEN, OSU_ERR_NO_DRIVER_ENTRY);
    }

    SSD_OPEN_BLOCK open{};
    open.head.code = SSD_OPEN;
    open.deviceId = deviceId;
    open.adapter = device.adapter;
    open.target = device.targetId;
    open.lun = device.lun;
    if (openValue != 0) {
        open.callerValue = openValue;
        open.callerByte = openByte;
    }
    const OSU_ERROR_WORD w = slot.entry(&slot.context, &open.head);
    if (w != 0) {
        /* the driver drops what it built before its code goes away */
        send_close(slot);
        release(slot);
        return w;
    }
    slot.deviceId = deviceId;
    slot.used = 1;
    *handleOut = index | OSU_DEVICE_HANDLE_FLAG;
    return 0;
}

OSU_ERROR_WORD VLSAPI OSU_DeviceClose(OSU_DEVICE_HANDLE handle, BYTE twice)
{
    OSU_DEVICE_SLOT* slot = open_slot(handle);
    if (!slot)
        return err(OSU_FID_DEVICE_CLOSE, OSU_ERR_BAD_DEVICE_HANDLE);
    if (slot->calls) {
        /* closed from a callback inside one of its messages: the driver's
         * context and code stay until that message has returned */
        slot->used = 0;
        slot->closing = twice ? 2 : 1;
        return 0;
    }
    finish_close(*slot, twice != 0);
    return 0;
}

OSU_ERROR_WORD VLSAPI OSU_DeviceIoctl(OSU_DEVICE_HANDLE handle, void* block)
{
    OSU_DEVICE_SLOT* slot = open_slot(handle);
    if (!slot)
        return err(OSU_FID_DEVICE_IOCTL, OSU_ERR_BAD_DEVICE_HANDLE);
    ++slot->calls;
    const OSU_ERROR_WORD w = slot->entry(&slot->context, static_cast<SSD_BLOCK*>(block));
    if (--slot->calls == 0 && slot->closing)
        finish_close(*slot, slot->closing == 2);
    return w;
}

OSU_ERROR_WORD VLSAPI OSU_GetDeviceID(OSU_DEVICE_HANDLE handle, DWORD* deviceIdOut)
{
    if (OSU_IsBadPtr(deviceIdOut, sizeof *deviceIdOut, OSU_PROBE_WRITE))
        return err(OSU_FID_GET_DEVICE_ID, OSU_ERR_BAD_POINTER);
    const OSU_DEVICE_SLOT* slot = open_slot(handle);
    if (!slot) {
        *deviceIdOut = OSU_DEVICE_NO_ID;
        return err(OSU_FID_GET_DEVICE_ID, OSU_ERR_BAD_DEVICE_HANDLE);
    }
    *deviceIdOut = slot->deviceId;
    return 0;
}

OSU_ERROR_WORD VLSAPI OSU_CloseAllDevices(void)
{
    for (int i = 0; i < OSU_DEVICE_SLOTS; ++i)
        if (open_slot(i))
            OSU_DeviceClose(i, 0);
    return 0;
}
