// Output devices: the default printer and the print setup of a printer
// record.
#include "cfg.h"

#include <cderr.h>
#include <commdlg.h>

namespace cfg {

namespace {

// Size of the record's devMode field. It bounds what fill_record may copy in, and printer_setup
// allocates a block of the same size, so a stored device mode fits the dialog's block again.
constexpr DWORD kDevModeMax = sizeof(CFG_PRINTER_RECORD::devMode);

// Keeps a global block locked for the lifetime of the object. A null handle or a failed lock gives
// a null get(), which fill_record tests before it reads. Copying is barred because a second owner
// would unlock the block twice.
template <class T>
class Locked {
public:
    explicit Locked(HGLOBAL h) : h_(h), p_(h ? static_cast<T*>(GlobalLock(h)) : nullptr) {}
    ~Locked()
    {
        if (p_)
            GlobalUnlock(h_);
    }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
    T* get() const { return p_; }

private:
    HGLOBAL h_;
    T* p_;
};

// The two blocks the print dialog hands back.
struct DialogBlocks {
    // Both handles belong to this object once it is built. Build it after the last PrintDlgA call,
    // since the dialog may replace the handles it was given.
    HGLOBAL devMode = nullptr;
    HGLOBAL devNames = nullptr;
    ~DialogBlocks()
    {
        if (devMode)
            GlobalFree(devMode);
        if (devNames)
            GlobalFree(devNames);
    }
};

Fault fill_record(HGLOBAL devMode, HGLOBAL devNames, CFG_PRINTER_RECORD* rec)
{
    Locked<DEVMODEA> dm(devMode);
    Locked<BYTE> dn(devNames);
    if (!dm.get() || !dn.get())
        return fault(T_NO_MEMORY);
    // A DEVMODE has a variable length: the driver's private bytes follow the public part. With
    // dmSize 156 and dmDriverExtra 1000, the 1156 bytes must fit the field, or the record is
    // refused rather than cut.
    const DWORD size = static_cast<DWORD>(dm.get()->dmSize) + dm.get()->dmDriverExtra;
    if (size > kDevModeMax)
        return fault(T_DEVMODE_TOO_LARGE);
    const DEVNAMES* names = reinterpret_cast<const DEVNAMES*>(dn.get());
    const char* base = reinterpret_cast<const char*>(dn.get());
    // Filled locally and zeroed first, so a fault leaves *rec untouched and the unused tail of
    // devMode is zero.
    CFG_PRINTER_RECORD r{};
    // The DEVNAMES offsets count characters from the start of the block, hence the char base.
    // lstrcpynA cuts a long name and still ends it with a null.
    lstrcpynA(r.driverName, base + names->wDriverOffset, sizeof r.driverName);
    std::memcpy(r.deviceName, dm.get()->dmDeviceName, sizeof r.deviceName);
    lstrcpynA(r.portName, base + names->wOutputOffset, sizeof r.portName);
    std::memcpy(r.devMode, dm.get(), size);
    *rec = r;
    return {};
}

} // namespace

Fault default_printer(CFG_PRINTER_RECORD* rec, bool* found)
{
    *rec = CFG_PRINTER_RECORD{};
    *found = false;
    PRINTDLGA pd{};
    pd.lStructSize = sizeof pd;
    // With PD_RETURNDEFAULT no dialog appears. Both handles must be null on entry, which the
    // zeroed pd ensures.
    pd.Flags = PD_RETURNDEFAULT | PD_RETURNDC;
    // No default printer is not a fault here: the caller gets a blank record and *found false.
    if (!PrintDlgA(&pd))
        return {};
    DialogBlocks blocks{pd.hDevMode, pd.hDevNames};
    if (pd.hDC)
        DeleteDC(pd.hDC);
    if (Fault f = fill_record(pd.hDevMode, pd.hDevNames, rec))
        return f;
    *found = true;
    return {};
}

void printer_setup(HWND owner, DWORD recordId)
{
    CFG_PRINTER_RECORD stored{};
    HGLOBAL initial = nullptr;
    // A stored record with dmSize 0, such as a blank one, holds no device mode, so the dialog then
    // starts from the default printer.
    if (record_exists(recordId, &stored, sizeof stored) && reinterpret_cast<DEVMODEA*>(stored.devMode)->dmSize) {
        initial = GlobalAlloc(GMEM_MOVEABLE, kDevModeMax);
        if (!initial) {
            box(owner, T_NO_MEMORY, MB_OK | MB_ICONERROR);
            return;
        }
        // The lock ends with this block, before the dialog receives the handle.
        Locked<BYTE> p(initial);
        std::memcpy(p.get(), stored.devMode, kDevModeMax);
    }
    PRINTDLGA pd{};
    pd.lStructSize = sizeof pd;
    pd.hwndOwner = owner;
    pd.hDevMode = initial;
    pd.Flags = PD_PRINTSETUP;
    BOOL ok = PrintDlgA(&pd);
    if (!ok && initial && CommDlgExtendedError() == PDERR_PRINTERNOTFOUND) {
        // the stored printer is gone: ask again without it
        if (pd.hDevMode)
            GlobalFree(pd.hDevMode);
        if (pd.hDevNames)
            GlobalFree(pd.hDevNames);
        // Cleared after freeing, so the second call starts from the default printer and no freed
        // handle reaches the dialog or DialogBlocks.
        pd.hDevMode = nullptr;
        pd.hDevNames = nullptr;
        ok = PrintDlgA(&pd);
    }
    DialogBlocks blocks{pd.hDevMode, pd.hDevNames};
    // A cancelled or failed dialog leaves the stored record as it was, and blocks still frees the
    // handles.
    if (!ok)
        return;
    CFG_PRINTER_RECORD rec{};
    if (Fault f = fill_record(pd.hDevMode, pd.hDevNames, &rec)) {
        show(owner, f);
        return;
    }
    show(owner, write_record(recordId, &rec, sizeof rec));
}

} // namespace cfg
