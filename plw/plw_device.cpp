/* The device handle, the system-wide table of the open scanner and its
 * guard mutex: open, close, release, reset and the paper sensor read. */
#include <memory>
#include <new>

#include "plw_state.h"

// A view of memory shared by the processes using the library, so its contents change under
// TableLock.
PL_SHARED_TABLE* g_table = nullptr;
HINSTANCE g_module = nullptr;

namespace {

HANDLE g_mapping = nullptr;
PL_DEVICE* g_current = nullptr; /* this process's open scanner */

constexpr const char kDefaultPort[] = "LPT1:";
constexpr DWORD kPortNameValueMax = 260; /* longer values are not port names */
constexpr DWORD kPortNameKept = 8;       /* characters kept in the handle */
constexpr DWORD kReleaseWaitMs = 1000;
constexpr int kPortFileTries = 1000;
constexpr const BYTE kCloseString[10] = {0x1B, '*', 'S', 'C', 'A', 'N', 'E', 'N', 'D', 0x0D};

/* Holds "PlovControlMutex" for one export; every way out releases it.  An
 * abandoned mutex is owned all the same. */
class TableLock {
public:
    // Waits without a time limit. Exports must ask owned() before touching the table, because
    // creating the mutex or waiting for it can fail.
    TableLock()
    {
        mutex_ = CreateMutexA(nullptr, FALSE, PL_TABLE_MUTEX_NAME);
        if (!mutex_)
            return;
        const DWORD r = WaitForSingleObject(mutex_, INFINITE);
        owned_ = r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
    }
    ~TableLock()
    {
        if (owned_)
            ReleaseMutex(mutex_);
        if (mutex_)
            CloseHandle(mutex_);
    }
    TableLock(const TableLock&) = delete;
    TableLock& operator=(const TableLock&) = delete;
    bool owned() const { return owned_; }

private:
    HANDLE mutex_ = nullptr;
    bool owned_ = false;
};

// The count lies in shared memory, so it is capped at the array's size before a loop or a move
// relies on it.
WORD table_count()
{
    return g_table->count > PL_TABLE_ENTRIES ? static_cast<WORD>(PL_TABLE_ENTRIES) : g_table->count;
}

// Matches by owner id because the entries are copies of the handle, not pointers to it.
int find_entry(const PL_DEVICE* dev)
{
    for (int i = 0; i < table_count(); ++i)
        if (g_table->entries[i].ownerId == dev->ownerId)
            return i;
    return -1;
}

// Tells whether another entry uses the same port address; if so, closing this one must leave the
// port alone. The index has to be valid.
bool base_shared(int entry)
{
    for (int i = 0; i < table_count(); ++i)
        if (i != entry && g_table->entries[i].ioBase == g_table->entries[entry].ioBase)
            return true;
    return false;
}

// The newest entry goes to the front and the rest move up by one. It is a snapshot: later changes
// to the handle do not reach the table, and the pointers in it mean something only in the owning
// process.
bool insert_entry(const PL_DEVICE* dev)
{
    const WORD n = table_count();
    if (n >= PL_TABLE_ENTRIES)
        return false;
    std::memmove(&g_table->entries[1], &g_table->entries[0], n * sizeof(PL_DEVICE));
    g_table->entries[0] = *dev;
    g_table->count = static_cast<WORD>(n + 1);
    return true;
}

// Accepts the -1 that find_entry gives for no match. With three entries, removing entry 0 moves
// two down and clears the third.
void remove_entry(int entry)
{
    const WORD n = table_count();
    if (entry < 0 || entry >= n)
        return;
    std::memmove(&g_table->entries[entry], &g_table->entries[entry + 1], (n - entry - 1) * sizeof(PL_DEVICE));
    g_table->entries[n - 1] = PL_DEVICE{};
    g_table->count = static_cast<WORD>(n - 1);
}

/* The registry's port name, cut to the handle's field and terminated. */
void read_port_name(char* name)
{
    char value[kPortNameValueMax + 1] = {};
    HKEY key = nullptr;
    bool ok = false;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, PL_PORT_KEY, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        DWORD type = 0, size = kPortNameValueMax;
        // The array has one byte more than the size passed in, which leaves room for a terminator
        // if the registry string lacks one. A value over 260 bytes makes the query fail, and the
        // default name is used.
        ok = RegQueryValueExA(key, PL_PORT_VALUE, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) ==
                 ERROR_SUCCESS &&
             type == REG_SZ && size > 0;
        RegCloseKey(key);
    }
    value[kPortNameValueMax] = '\0';
    const char* src = ok && value[0] ? value : kDefaultPort;
    std::memset(name, 0, sizeof(PL_DEVICE::portName));
    for (DWORD i = 0; i < kPortNameKept && src[i]; ++i)
        name[i] = src[i];
}

/* LPT1: to LPT3: by their first five characters; 0 otherwise. */
int lpt_number(const char* name)
{
    // Letter case matters, and text behind the colon is ignored: "LPT2:abc" gives 2, "lpt2:" gives
    // 0.
    if (std::strncmp(name, "LPT", 3) != 0 || name[4] != ':')
        return 0;
    return name[3] >= '1' && name[3] <= '3' ? name[3] - '0' : 0;
}

PL_RESULT lpt_base(const char* name, WORD* base)
{
    WORD addr[3] = {};
    if (GetDosLptPort(&addr[0], &addr[1], &addr[2], 0) != 1)
        return PL_ERR_PORT_NAME;
    const int n = lpt_number(name);
    // An address of 0 or 0xFFFF counts as no port. The output is left alone on failure.
    if (n == 0 || addr[n - 1] == 0 || addr[n - 1] == 0xFFFF)
        return PL_ERR_PORT_NAME;
    *base = addr[n - 1];
    return PL_OK;
}

void set_file_timeouts(HANDLE file)
{
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = 30;
    SetCommTimeouts(file, &t); /* not a serial line: nothing to set */
}

// Share mode 0 makes this the claim on the port. The tries follow each other without a pause until
// the port is free or they run out.
HANDLE open_port_file(const char* name, int tries)
{
    for (int i = 0; i < tries; ++i) {
        HANDLE f = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_NO_BUFFERING,
                               nullptr);
        if (f != INVALID_HANDLE_VALUE)
            return f;
    }
    return INVALID_HANDLE_VALUE;
}

// Takes a handle never set as well as one already closed, so the failure paths can call it without
// checking.
void close_port_file(PL_DEVICE* dev)
{
    if (dev->portFile && dev->portFile != INVALID_HANDLE_VALUE)
        CloseHandle(dev->portFile);
    dev->portFile = INVALID_HANDLE_VALUE;
}

/* The port held exclusively, the pass-through device switched to the
 * scanner, and the port manager's port open on it. */
PL_RESULT open_port(PL_DEVICE* dev)
{
    // The file comes first so that other programs are kept off before the pass-through device is
    // switched. The switch needs ioBase, which lpt_base must already have filled in.
    dev->portFile = open_port_file(dev->portName, kPortFileTries);
    if (dev->portFile == INVALID_HANDLE_VALUE)
        return PL_ERR_PORT_OPEN;
    set_file_timeouts(dev->portFile);
    const int sw = Plov_Change(dev->ioBase);
    if (sw == -1 || sw == -2) {
        close_port_file(dev);
        return PL_ERR_PORT_SWITCH;
    }
    const int port = OpenPort(dev->portName, 0);
    if (port < 1) {
        close_port_file(dev);
        return PL_ERR_PORT_OPEN;
    }
    // Later commands and the closing functions go by this index, so it is stored only once the
    // port is really open.
    dev->portIndex = static_cast<DWORD>(port);
    SetPortTimeouts(port, 10000, 5000);
    return PL_OK;
}

/* Gives the scanner up after a failure: a fresh port, the release command,
 * then the port and the file go. */
void release(PL_DEVICE* dev)
{
    ClosePort(static_cast<int>(dev->portIndex));
    const int port = OpenPort(dev->portName, 0);
    if (port >= 1) {
        dev->portIndex = static_cast<DWORD>(port);
        static constexpr PL_CDB kRelease = pl_cdb(PL_OP_RELEASE, 0x20, 0);
        // The answer is not looked at: the port is given up whether or not the scanner took the
        // command.
        PlSendCommand(dev, kRelease.bytes, sizeof kRelease.bytes);
        ClosePort(port);
    }
    // The file is still held during the wait, so nobody else can take the port before the scanner
    // has had its second.
    PlDelay(kReleaseWaitMs);
    close_port_file(dev);
}

// The way out once the scanner has accepted its last command; unlike release(), it sends nothing
// more.
void close_port(PL_DEVICE* dev)
{
    ClosePort(static_cast<int>(dev->portIndex));
    PlDelay(kReleaseWaitMs);
    close_port_file(dev);
}

// Clearing g_current makes pl_is_current refuse the old pointer from now on. Call it after the
// table entry is gone, since finding that entry reads the owner id from this memory.
void free_device(PL_DEVICE* dev)
{
    if (dev->blockBuffer)
        GlobalFree(dev->blockBuffer);
    if (dev->reorderBuffer)
        GlobalFree(dev->reorderBuffer);
    if (g_current == dev)
        g_current = nullptr;
    GlobalFree(dev);
}

void set_default_window(PL_DEVICE* dev)
{
    PL_WINDOW& w = dev->window;
    w = PL_WINDOW{};
    w.baseResX = w.baseResY = w.xRes = w.yRes = 300;
    w.width = 2552;
    w.length = 4200;
    w.composition = PL_COMP_COLOUR;
    w.bits = 8;
    w.padWhite = 1;
    w.option1b = 1;
    w.option1d = 1;
    w.gammaMode = 1;
    w.value23 = 0xC100;
    w.value25 = 8;
    w.reorderKind = PL_REORDER_PLANAR;
    w.colourOrder = PL_ORDER_012;
    // These three are held in the handle as well as in the window and start out equal.
    dev->composition = w.composition;
    dev->reorderKind = w.reorderKind;
    dev->colourOrder = w.colourOrder;
}

/* Steps of the open after the handle exists; on failure the caller frees it.
 * `entered` tells whether the table entry was made. */
PL_RESULT open_steps(PL_DEVICE* dev, BYTE* calibrated, bool& entered)
{
    PL_RESULT r = lpt_base(dev->portName, &dev->ioBase);
    if (r)
        return r;
    set_default_window(dev);
    dev->blockBuffer = static_cast<BYTE*>(GlobalAlloc(GPTR, kBlockStoreSize));
    dev->reorderBuffer = static_cast<BYTE*>(GlobalAlloc(GPTR, kBlockBufferSize));
    if (!dev->blockBuffer || !dev->reorderBuffer)
        return PL_ERR_RESOURCE;
    if ((r = open_port(dev)) != PL_OK)
        return r;

    char name[17];
    r = PlGetDeviceName(dev, name);
    // A reset or unit attention on this first command does not stop the open. The name is not
    // filled in then, but nothing here uses it.
    if (r != PL_OK && r != PL_ERR_RESET && r != PL_ERR_UNIT_ATTENTION) {
        release(dev);
        return r;
    }
    // Cleared before the entry is made, because the table receives a copy of the handle as it
    // stands.
    dev->linkFailure = 0;
    if (!insert_entry(dev)) {
        release(dev);
        return PL_ERR_BUSY;
    }
    entered = true;

    BYTE status[kStatusLen] = {};
    static constexpr PL_CDB kStatus = pl_cdb(PL_OP_STATUS, 0x20, kStatusLen);
    if ((r = pl_command(dev, kStatus, {}, status, false)) != PL_OK) {
        release(dev);
        return r;
    }
    *calibrated = 0;
    // The scanner already holds a calibration, so the saved file is not needed.
    if (status[7] & 0x08) {
        *calibrated = 1;
        return PL_OK;
    }
    std::unique_ptr<BYTE[]> data(new (std::nothrow) BYTE[PL_CALIB_SIZE]);
    if (!data || !pl_read_calibration(data.get()))
        return PL_OK; /* nothing saved: the caller calibrates */
    static constexpr PL_CDB kUpload = pl_cdb(PL_OP_UPLOAD_CALIB, 0x20, PL_CALIB_SIZE, 0x00, 0x01, 0x01);
    // A missing file leaves the device open and uncalibrated, but a failed upload ends the whole
    // open.
    if ((r = pl_command(dev, kUpload, {data.get(), PL_CALIB_SIZE})) != PL_OK) {
        release(dev);
        return r;
    }
    *calibrated = 1;
    return PL_OK;
}

} // namespace

bool pl_table_open()
{
    g_mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, PL_TABLE_SIZE,
                                   PL_TABLE_MAPPING_NAME);
    if (!g_mapping)
        return false;
    // Must be read straight after the creation, since the calls that follow may change the last
    // error.
    const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
    g_table = static_cast<PL_SHARED_TABLE*>(MapViewOfFile(g_mapping, FILE_MAP_ALL_ACCESS, 0, 0, PL_TABLE_SIZE));
    if (!g_table) {
        CloseHandle(g_mapping);
        g_mapping = nullptr;
        return false;
    }
    if (!existed)
        std::memset(g_table, 0, PL_TABLE_SIZE);
    return true;
}

// Also works when pl_table_open failed or never ran, as both variables are then null.
void pl_table_close()
{
    if (g_table)
        UnmapViewOfFile(g_table);
    if (g_mapping)
        CloseHandle(g_mapping);
    g_table = nullptr;
    g_mapping = nullptr;
}

// Compares addresses without reading through the pointer, so a stale or foreign handle can be
// passed in.
bool pl_is_current(const PL_DEVICE* dev)
{
    return dev && dev == g_current;
}

// Takes the mutex itself. Even the current handle is refused if its entry has gone from the table
// or another entry shares its port address.
PL_RESULT pl_table_check(const PL_DEVICE* dev)
{
    TableLock lock;
    if (!lock.owned())
        return PL_ERR_RESOURCE;
    if (!pl_is_current(dev))
        return PL_ERR_BAD_HANDLE;
    const int entry = find_entry(dev);
    if (entry < 0)
        return PL_ERR_BAD_HANDLE;
    return base_shared(entry) ? PL_ERR_PORT_SHARED : PL_OK;
}

// Keeps the result for PlGetStatus and hands it back, so an export can record and return in one
// step.
PL_RESULT pl_finish(PL_DEVICE* dev, PL_RESULT r)
{
    if (dev)
        dev->lastResult = r;
    return r;
}

VLS_EXPORT PL_RESULT VLSAPI PlOpenDevice(DWORD ownerId, const char*, BYTE* calibratedOut, PL_DEVICE** handleOut)
{
    if (!handleOut || !calibratedOut)
        return PL_ERR_RESOURCE;
    *handleOut = nullptr;
    TableLock lock;
    if (!lock.owned())
        return PL_ERR_RESOURCE;
    // One entry from any process is enough to refuse, so the system has at most one open scanner.
    if (table_count() != 0)
        return PL_ERR_BUSY;

    // GPTR zero-fills the memory, so free_device can tell buffers that were never allocated.
    auto* dev = static_cast<PL_DEVICE*>(GlobalAlloc(GPTR, sizeof(PL_DEVICE)));
    if (!dev)
        return PL_ERR_RESOURCE;
    dev->ownerId = ownerId;
    dev->portFile = INVALID_HANDLE_VALUE;
    read_port_name(dev->portName);
    // Has to be set before open_steps, whose PlGetDeviceName call refuses any handle but the
    // current one.
    g_current = dev;

    bool entered = false;
    const PL_RESULT r = open_steps(dev, calibratedOut, entered);
    if (r != PL_OK) {
        // The entry is looked up by the handle's owner id and therefore goes before the handle is
        // freed.
        if (entered)
            remove_entry(find_entry(dev));
        free_device(dev);
        return r;
    }
    dev->lastResult = PL_OK;
    *handleOut = dev;
    return PL_OK;
}

VLS_EXPORT PL_RESULT VLSAPI PlCloseDevice(PL_DEVICE* dev)
{
    TableLock lock;
    if (!lock.owned())
        return PL_ERR_RESOURCE;
    /* Only this process's own open handle: a stale or foreign one is never
     * read through. */
    if (!pl_is_current(dev))
        return PL_ERR_BAD_HANDLE;
    const int entry = find_entry(dev);
    if (entry < 0)
        return PL_ERR_BAD_HANDLE;
    // With another entry on the same port address, only this entry and the handle go; the port
    // stays open.
    if (!base_shared(entry)) {
        bool link = dev->linkFailure != 0;
        if (!link) {
            // Three outcomes: accepted closes the port normally; refused over a working link
            // returns the sense error and keeps the handle open and in the table; a link that
            // fails during the send falls through to release().
            const WORD st = PlSendCommand(dev, kCloseString, sizeof kCloseString);
            if (pl_accepted(st)) {
                close_port(dev);
            } else if (!dev->linkFailure) {
                return pl_finish(dev, PlSenseToError(dev));
            } else {
                link = true;
            }
        }
        if (link)
            release(dev);
    }
    remove_entry(entry);
    free_device(dev);
    return PL_OK;
}

// Success is reported as PL_ERR_RESET, and the handle is gone by then. If the release command
// fails, the handle stays open and its error is returned.
VLS_EXPORT PL_RESULT VLSAPI PlReset(PL_DEVICE* dev)
{
    TableLock lock;
    if (!lock.owned())
        return PL_ERR_RESOURCE;
    if (!pl_is_current(dev))
        return PL_ERR_BAD_HANDLE;
    static constexpr PL_CDB kRelease = pl_cdb(PL_OP_RELEASE, 0x20, 0);
    const PL_RESULT r = pl_command(dev, kRelease);
    if (r != PL_OK)
        return pl_finish(dev, r);
    dev->lastResult = PL_ERR_RESET;
    const int entry = find_entry(dev);
    if (entry < 0)
        return PL_ERR_BAD_HANDLE;
    if (!base_shared(entry))
        close_port(dev);
    remove_entry(entry);
    free_device(dev);
    return PL_ERR_RESET;
}

VLS_EXPORT PL_RESULT VLSAPI PlGetDeviceName(PL_DEVICE* dev, char* name)
{
    if (!pl_is_current(dev))
        return PL_ERR_BAD_HANDLE;
    if (!name)
        return pl_finish(dev, PL_ERR_RESOURCE);
    BYTE inq[kInquiryLen] = {};
    static constexpr PL_CDB kInquiry = pl_cdb(PL_OP_INQUIRY, 0x20, kInquiryLen);
    const PL_RESULT r = pl_command(dev, kInquiry, {}, inq);
    if (r == PL_OK) {
        // Bytes 16 to 31 of the inquiry reply are the product name, so the caller needs room for
        // 17 characters. On failure the buffer is not written.
        std::memcpy(name, inq + 16, 16);
        name[16] = '\0';
    }
    return pl_finish(dev, r);
}

VLS_EXPORT PL_RESULT VLSAPI PlGetErrSense(PL_DEVICE* dev, PL_SENSE* out)
{
    if (!pl_is_current(dev))
        return PL_ERR_BAD_HANDLE;
    // Returned without pl_finish, so asking for the sense data leaves the last result as it was.
    if (!out)
        return PL_ERR_RESOURCE;
    *out = dev->sense;
    return PL_OK;
}

VLS_EXPORT PL_RESULT VLSAPI PlGetStatus(PL_DEVICE* dev)
{
    if (!pl_is_current(dev))
        return PL_ERR_BAD_HANDLE;
    return dev->lastResult;
}

VLS_EXPORT PL_RESULT VLSAPI PlGetPaperStatusImmediately(DWORD, DWORD, BYTE* bitsOut)
{
    if (!bitsOut)
        return PL_ERR_RESOURCE;
    *bitsOut = 0;
    // Works without a handle and talks to the port directly, so it gives way as soon as a scanner
    // is open.
    if (table_count() != 0)
        return PL_ERR_PORT_OPEN;
    char name[sizeof(PL_DEVICE::portName)];
    read_port_name(name);
    WORD base = 0;
    if (lpt_base(name, &base) != PL_OK)
        return PL_ERR_PORT_NAME;

    const HANDLE self = GetCurrentProcess();
    const DWORD oldClass = GetPriorityClass(self);
    // Raised only for the port access below; both branches run on to the line that restores the
    // old class.
    SetPriorityClass(self, REALTIME_PRIORITY_CLASS);
    PL_RESULT r = PL_OK;
    // A single try, so a busy port is reported at once instead of being waited for.
    const HANDLE file = open_port_file(name, 1);
    if (file == INVALID_HANDLE_VALUE) {
        r = PL_ERR_PORT_OPEN;
    } else {
        set_file_timeouts(file);
        const int paper = Plov_CheckPaper(base);
        CloseHandle(file);
        // 1 sets the sensor bit, -1 and -2 mean the switch failed, and any other value is reported
        // as success with no bit set.
        if (paper == 1)
            *bitsOut = PL_PAPER_AT_SENSOR;
        else if (paper == -1 || paper == -2)
            r = PL_ERR_PORT_SWITCH;
    }
    // 0 means the old class could not be read, so there is nothing to restore.
    if (oldClass)
        SetPriorityClass(self, oldClass);
    return r;
}
