// The TWAIN data-source folder of a configured row: a copy of the data
// source and DEVICE.ID with the row's device id.
#include "cfg.h"

namespace cfg {

namespace {
// A plain file of the same name does not count as a folder.
bool is_folder(const std::string& path)
{
    const DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

std::string without_slash(std::string s)
{
    if (!s.empty() && s.back() == '\\')
        s.pop_back();
    return s;
}

// Closes the handle on each way out of register_source. CreateFileA reports failure as
// INVALID_HANDLE_VALUE and not as null, so that is the value tested.
struct File {
    HANDLE h;
    ~File()
    {
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    }
};
} // namespace

// Works in order: folder, copy of the data source, id file. A fault stops there and leaves the
// earlier steps in place; a later call can run over them, since each step accepts what already
// exists.
Fault register_source(int row, DWORD deviceId)
{
    const std::string win = windows_dir();
    const std::string source = program().dir + kSourceFile;
    if (win.empty())
        return fault(T_COPY_FAILED, source);
    const std::string folder = source_folder(win, row);
    const std::string bare = without_slash(folder);
    // Creating a folder that already exists fails too, so only a path that is still no folder
    // counts as an error.
    if (!CreateDirectoryA(bare.c_str(), nullptr) && !is_folder(bare))
        return fault(T_NO_TWAIN_FOLDER, bare);
    if (!CopyFileA(source.c_str(), (folder + kSourceFile).c_str(), FALSE))
        return fault(T_COPY_FAILED, source);
    const std::string idPath = folder + kDeviceIdFile;
    File f{CreateFileA(idPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (f.h == INVALID_HANDLE_VALUE)
        return fault(T_ID_NOT_CREATED, idPath);
    // Lowest byte first, whatever the type's layout in memory: 0x01020304 is written as 04 03 02
    // 01.
    const BYTE bytes[4] = {static_cast<BYTE>(deviceId), static_cast<BYTE>(deviceId >> 8),
                           static_cast<BYTE>(deviceId >> 16), static_cast<BYTE>(deviceId >> 24)};
    DWORD put = 0;
    if (!WriteFile(f.h, bytes, sizeof bytes, &put, nullptr) || put != sizeof bytes)
        return fault(T_ID_NOT_WRITTEN, idPath);
    return {};
}

// True means that no folder is left, including when there was none to begin with.
bool remove_source(int row)
{
    const std::string win = windows_dir();
    if (win.empty())
        return true;
    const std::string folder = source_folder(win, row);
    const std::string bare = without_slash(folder);
    if (!is_folder(bare))
        return true;
    DeleteFileA((folder + kSourceFile).c_str());
    DeleteFileA((folder + kDeviceIdFile).c_str());
    RemoveDirectoryA(bare.c_str());
    // The results of the deletions are not looked at; this test decides. A file of another name
    // keeps the folder in place and gives false.
    return !is_folder(bare);
}

} // namespace cfg
