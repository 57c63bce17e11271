/* The calibration run and its saved data, PLWCALIB.DAT beside the library. */
#include <memory>
#include <new>

#include "plw_state.h"

namespace {

constexpr PL_CDB kCalibrate = pl_cdb(PL_OP_CALIBRATE, 0x20, 0);
// The lengths given here must match the buffers handed over in PlCalibration: kStatusLen for the
// status and PL_CALIB_SIZE for the data.
constexpr PL_CDB kStatus = pl_cdb(PL_OP_STATUS, 0x20, kStatusLen);
constexpr PL_CDB kReadCalib = pl_cdb(PL_OP_READ_CALIB, 0x20, PL_CALIB_SIZE, 0x00, 0x01, 0x01);

// Owns one handle. close() can be called early to learn whether closing worked; it then marks the
// handle invalid, so the destructor does not close it again.
class File {
public:
    explicit File(HANDLE h) : h_(h) {}
    ~File() { close(); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    bool ok() const { return h_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return h_; }
    bool close()
    {
        // An invalid handle has nothing to close and counts as success.
        const bool r = !ok() || CloseHandle(h_);
        h_ = INVALID_HANDLE_VALUE;
        return r;
    }

private:
    HANDLE h_;
};

/* The library's directory with a trailing backslash. */
bool library_dir(char* dir, DWORD size)
{
    const DWORD n = GetModuleFileNameA(g_module, dir, size);
    // A result equal to the size means the path was cut, so it is refused along with outright
    // failure.
    if (n == 0 || n >= size)
        return false;
    char* slash = std::strrchr(dir, '\\');
    if (!slash)
        return false;
    slash[1] = '\0';
    return true;
}

// Success means that every byte was accepted and flushed to disk; save_calibration replaces the
// old file on the strength of this.
bool write_all(HANDLE f, const BYTE* data, DWORD size)
{
    DWORD done = 0;
    return WriteFile(f, data, size, &done, nullptr) && done == size && FlushFileBuffers(f);
}

/* The new data go to a temporary file first; the old calibration is
 * replaced only once the new one is complete on disk. */
bool save_calibration(const BYTE* data)
{
    char dir[MAX_PATH], path[MAX_PATH], tmp[MAX_PATH];
    // sizeof of the name includes its terminator, so this sum is the full space the joined path
    // needs.
    if (!library_dir(dir, sizeof dir) || std::strlen(dir) + sizeof PL_CALIB_FILE_NAME > sizeof path)
        return false;
    std::strcpy(path, dir);
    std::strcat(path, PL_CALIB_FILE_NAME);
    // The temporary file is made in the target directory, so the later move stays on one volume
    // and is a plain rename.
    if (!GetTempFileNameA(dir, "plw", 0, tmp))
        return false;
    {
        File f(CreateFileA(tmp, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        // The file was opened without sharing and has to be closed before it can be moved, and a
        // failed close counts as a failed write.
        if (!f.ok() || !write_all(f.get(), data, PL_CALIB_SIZE) || !f.close()) {
            DeleteFileA(tmp);
            return false;
        }
    }
    if (MoveFileExA(tmp, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    if (GetLastError() != ERROR_CALL_NOT_IMPLEMENTED) {
        DeleteFileA(tmp);
        return false;
    }
    /* Windows 95 has no MoveFileEx: set the old file aside, move the new one
     * in, and put the old one back if that fails. */
    char old[MAX_PATH];
    if (!GetTempFileNameA(dir, "plo", 0, old)) {
        DeleteFileA(tmp);
        return false;
    }
    // GetTempFileName created an empty file under this name, and MoveFile does not overwrite, so
    // it must go first.
    DeleteFileA(old);
    // On a first calibration there is no old file to set aside or to put back.
    const bool hadOld = GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
    if (hadOld && !MoveFileA(path, old)) {
        DeleteFileA(tmp);
        return false;
    }
    if (!MoveFileA(tmp, path)) {
        if (hadOld)
            MoveFileA(old, path);
        DeleteFileA(tmp);
        return false;
    }
    if (hadOld)
        DeleteFileA(old);
    return true;
}

} // namespace

bool pl_calib_path(char* path, DWORD size)
{
    if (!library_dir(path, size) || std::strlen(path) + sizeof PL_CALIB_FILE_NAME > size)
        return false;
    std::strcat(path, PL_CALIB_FILE_NAME);
    return true;
}

// The buffer must hold PL_CALIB_SIZE bytes. A shorter file is refused, though its bytes may
// already be in the buffer.
bool pl_read_calibration(BYTE* data)
{
    char path[MAX_PATH];
    if (!pl_calib_path(path, sizeof path))
        return false;
    File f(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD done = 0;
    return f.ok() && ReadFile(f.get(), data, PL_CALIB_SIZE, &done, nullptr) && done == PL_CALIB_SIZE;
}

VLS_EXPORT PL_RESULT VLSAPI PlCalibration(PL_DEVICE* dev)
{
    if (!pl_is_current(dev))
        return PL_ERR_BAD_HANDLE;
    PL_RESULT r = pl_command(dev, kCalibrate);
    if (r != PL_OK)
        return pl_finish(dev, r);
    BYTE st[kStatusLen] = {};
    // A jam reported for the status command itself becomes "not calibrated", whereas the jam bit
    // in a status that did arrive is returned as a jam.
    if ((r = pl_command(dev, kStatus, {}, st, false)) != PL_OK)
        return pl_finish(dev, r == PL_ERR_PAPER_JAM ? PL_ERR_NOT_CALIBRATED : r);
    if (st[1] & 0x02)
        return pl_finish(dev, PL_ERR_PAPER_JAM);
    // The same bit that tells open_steps whether the scanner holds a calibration.
    if (!(st[7] & 0x08))
        return pl_finish(dev, PL_ERR_NOT_CALIBRATED);
    std::unique_ptr<BYTE[]> data(new (std::nothrow) BYTE[PL_CALIB_SIZE]);
    if (!data)
        return pl_finish(dev, PL_ERR_RESOURCE);
    if ((r = pl_command(dev, kReadCalib, {}, {data.get(), PL_CALIB_SIZE}, false)) != PL_OK)
        return pl_finish(dev, r);
    // The scanner is calibrated by now; this error says only that the data could not be kept on
    // disk.
    return pl_finish(dev, save_calibration(data.get()) ? PL_OK : PL_ERR_CALIB_FILE);
}

VLS_EXPORT PL_RESULT VLSAPI PlGetCalibrationDate(PL_DEVICE* dev, FILETIME* out)
{
    if (!pl_is_current(dev))
        return PL_ERR_BAD_HANDLE;
    if (!out)
        return pl_finish(dev, PL_ERR_RESOURCE);
    char path[MAX_PATH];
    if (!pl_calib_path(path, sizeof path))
        return pl_finish(dev, PL_ERR_CALIB_FILE);
    File f(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    FILETIME t{};
    // The date is the file's last write time, in UTC as file times are. The caller's variable is
    // written only on success.
    if (!f.ok() || !GetFileTime(f.get(), nullptr, nullptr, &t))
        return pl_finish(dev, PL_ERR_CALIB_FILE);
    *out = t;
    return pl_finish(dev, PL_OK);
}
