/* Device items: one open device (a scanner by id, or the file source by
 * path) with its image manager and device slot, shared by the sessions of
 * one state that open the same device. */
#include "cfg_records.h"
#include "opr_private.h"

namespace opr {

namespace {

// The handle is the address of the item's image manager, so sessions that share an item get the
// same value, and it holds as long as the manager is open.
OPM_HDEVICE handle_of(const DeviceItem& item) { return static_cast<OPM_HDEVICE>(reinterpret_cast<UINT_PTR>(item.manager)); }

bool attached(const DeviceItem& item, const Session* s)
{
    for (const Session* a : item.attached)
        if (a == s)
            return true;
    return false;
}

// Returns the place itself so that the caller can write the session into it, or null when all
// places are taken.
Session** free_attach_slot(DeviceItem& item)
{
    for (Session*& a : item.attached)
        if (!a)
            return &a;
    return nullptr;
}

/* the block's path, which need not be terminated within its field */
bool bounded_path(const char (&field)[OPM_PATH_SIZE], char (&out)[OPM_PATH_SIZE])
{
    // A field without a terminator is refused and out stays untouched; otherwise the terminator is
    // copied along.
    const void* end = std::memchr(field, '\0', sizeof field);
    if (!end)
        return false;
    std::memcpy(out, field, static_cast<const char*>(end) - field + 1);
    return true;
}

DeviceItem* find_open(State& state, WORD kind, DWORD deviceId, const char* path)
{
    for (DeviceItem& item : state.items) {
        if (!item.inUse)
            continue;
        if (kind == OPM_SOURCE_SCANNER && item.deviceId == deviceId)
            return &item;
        // Paths are compared without regard to case, so two spellings of one file share an item.
        if (kind == OPM_SOURCE_FILE && item.sourceKind == OPM_SOURCE_FILE && lstrcmpiA(item.path, path) == 0)
            return &item;
    }
    return nullptr;
}

DeviceItem* find_free(State& state)
{
    for (DeviceItem& item : state.items)
        if (!item.inUse && !item.manager)
            return &item;
    return nullptr;
}

OSU_ERROR_WORD open_slot(DeviceItem& item, const OPM_DEVICE_REQUEST& b)
{
    if (item.sourceKind == OPM_SOURCE_SCANNER)
        return OSU_DeviceOpen(item.deviceId, &item.slot, 0, 0, 0, nullptr);
    // A file source has no id of its own, so it runs under the device id from the scanner record.
    // The slot gets item.path rather than the request's path, because that copy lives as long as
    // the item.
    OSU_DEVICE_RECORD record{};
    if (OSU_ERROR_WORD w = OSU_ReadCfgData(CFG_FILE_SCANNER, &record, sizeof record, nullptr))
        return w;
    item.deviceId = record.deviceId;
    return OSU_DeviceOpen(record.deviceId, &item.slot, b.formatRow,
                          static_cast<DWORD>(reinterpret_cast<UINT_PTR>(item.path)), 0, nullptr);
}

} // namespace

// Either attaches the session to an item that is already open or opens a new one. Sharing opens no
// second device: the session is entered and gets the existing handle.
OSU_ERROR_WORD op_open_device(Call& c)
{
    auto& b = block_of<OPM_DEVICE_REQUEST>(c);
    State& state = *c.session->state;
    char path[OPM_PATH_SIZE] = "";
    // Tells the two kinds apart in the errors raised further down: 1 for a scanner, 0 for a file.
    DWORD detail = 0;
    switch (b.sourceKind) {
    case OPM_SOURCE_SCANNER:
        if (b.deviceId == 0)
            return raise(c.session, R_DEVICE_ID_ZERO, c.functionId);
        detail = 1;
        break;
    case OPM_SOURCE_FILE:
        if (!bounded_path(b.path, path))
            return raise(c.session, R_PARAM, c.functionId, 1);
        break;
    default:
        return raise(c.session, R_PARAM, c.functionId);
    }

    if (DeviceItem* open = find_open(state, b.sourceKind, b.deviceId, path)) {
        // A session may attach once; a second entry would take up a place that another session
        // could use.
        if (attached(*open, c.session))
            return raise(c.session, R_ALREADY_ATTACHED, c.functionId, detail);
        Session** slot = free_attach_slot(*open);
        if (!slot)
            return raise(c.session, R_NO_FREE_ITEM, c.functionId, detail);
        *slot = c.session;
        b.device = handle_of(*open);
        return 0;
    }

    DeviceItem* item = find_free(state);
    if (!item)
        return raise(c.session, R_NO_FREE_ITEM, c.functionId, detail);

    const IMM_OPEN_PARAMS params{c.session->progress, c.session->progressContext, b.colorMatching};
    // Opened before the item is written, so a failure here leaves the item free with nothing to
    // undo.
    IMM_MANAGER* manager = nullptr;
    if (OSU_ERROR_WORD w = IMM_OpenImageManager(&params, &manager))
        return w;

    *item = DeviceItem{};
    item->manager = manager;
    item->sourceKind = b.sourceKind;
    item->deviceId = b.deviceId;
    item->slot = OSU_DEVICE_NO_HANDLE;
    std::memcpy(item->path, path, sizeof path);
    // With no type chosen, the refresh below reads capabilities and page facts but asks for no
    // window limits.
    item->info.pixelType = IMM_PIXEL_ANY;

    OSU_ERROR_WORD w = open_slot(*item, b);
    const bool slotOpen = w == 0;
    if (w == 0) {
        item->inUse = 1;
        w = refresh_caps(c, *item);
    }
    // Undoes what was opened and clears the item so that find_free can give it out again. The slot
    // is closed just if open_slot succeeded, and the client gets the first error, not one from the
    // clean-up.
    if (w) {
        IMM_CloseImageManager(manager);
        if (slotOpen)
            OSU_DeviceClose(item->slot, 0);
        *item = DeviceItem{};
        return w;
    }
    item->attached[0] = c.session;
    b.device = handle_of(*item);
    return 0;
}

// Detaches the session; the device itself is closed when no session is left on it. On an error the
// item stays as it is, so the client can call again with the same handle, and a repeated detach
// does no harm.
OSU_ERROR_WORD op_close_device(Call& c)
{
    auto& b = block_of<OPM_DEVICE_REQUEST>(c);
    DeviceItem& item = *c.item;
    for (Session*& a : item.attached)
        if (a == c.session)
            a = nullptr;
    for (const Session* a : item.attached)
        if (a)
            return 0;

    /* A close that failed part way is tried again from the step that
     * failed: a slot closed once may already serve another device. */
    if (!(item.closeSteps & CLOSE_IMM_NOTIFIED)) {
        auto n = imm_block<IMM_DEVICE_BLOCK>(IMM_MSG_CLOSE_DEVICE, b.image);
        n.sourceKind = static_cast<BYTE>(item.sourceKind);
        // The image manager knows a file source by its path and a scanner by its slot.
        if (item.sourceKind == OPM_SOURCE_FILE)
            std::memcpy(n.path, item.path, sizeof n.path);
        else
            n.device = static_cast<DWORD>(item.slot);
        if (OSU_ERROR_WORD w = imm(item, &n))
            return w;
        // Each step is marked after it has succeeded, so a new attempt skips it and starts at the
        // one that failed.
        item.closeSteps |= CLOSE_IMM_NOTIFIED;
    }
    if (!(item.closeSteps & CLOSE_SLOT_CLOSED)) {
        if (OSU_ERROR_WORD w = OSU_DeviceClose(item.slot, 0))
            return w;
        item.closeSteps |= CLOSE_SLOT_CLOSED;
    }
    // Comes last because the handle is made from the manager's address and has to hold for a
    // further attempt.
    if (OSU_ERROR_WORD w = IMM_CloseImageManager(item.manager))
        return w;
    // Clears the manager, the step marks and inUse together, which makes the item free again.
    item = DeviceItem{};
    return 0;
}

} // namespace opr
