/* Page-skew exports: they hand a page to the outside skew-detection and
 * rotation libraries, loaded by name from the install folder at each call. */
#include "imm_private.h"

#include <string>

#include "imgrot.h"
#include "rmslant.h"
#include "skewdete.h"

namespace {

OSU_ERROR_WORD no_library() { return imm_error(IMM_FID_SKEW, IMM_ERR_NO_SKEW_LIBRARY); }

// The install folder is the current folder for the length of the call, so
// that the libraries find their own files; the old one comes back after.
class InstallFolder {
public:
    InstallFolder()
    {
        char dir[MAX_PATH] = {};
        if (OSU_GetProfileString(OSU_LOCATION_VALUE, dir, sizeof dir) != ERROR_SUCCESS)
            return;
        dir[sizeof dir - 1] = 0;
        dir_ = dir;
        while (!dir_.empty() && (dir_.back() == '\\' || dir_.back() == '/'))
            dir_.pop_back();
        const DWORD n = GetCurrentDirectoryA(sizeof old_, old_);
        saved_ = n > 0 && n < sizeof old_;
        SetCurrentDirectoryA(dir);
    }
    ~InstallFolder()
    {
        if (saved_)
            SetCurrentDirectoryA(old_);
    }
    InstallFolder(const InstallFolder&) = delete;
    InstallFolder& operator=(const InstallFolder&) = delete;
    bool known() const { return !dir_.empty(); }
    std::string file(const char* name) const { return dir_ + "\\" + name; }

private:
    std::string dir_;
    char old_[MAX_PATH] = {};
    bool saved_ = false;
};

// A library of the install folder, freed when the call is done.
class SkewLibrary {
public:
    SkewLibrary(const InstallFolder& dir, const char* name)
        : h_(dir.known() ? LoadLibraryA(dir.file(name).c_str()) : nullptr)
    {
    }
    ~SkewLibrary()
    {
        if (h_)
            FreeLibrary(h_);
    }
    SkewLibrary(const SkewLibrary&) = delete;
    SkewLibrary& operator=(const SkewLibrary&) = delete;
    template <class F>
    F entry(const char* name) const
    {
        return h_ ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(h_, name))) : nullptr;
    }

private:
    HMODULE h_;
};

} // namespace

OSU_ERROR_WORD VLSAPI IMM_SkewDetect(DWORD a1, DWORD a2, DWORD a3, DWORD a4, DWORD a5, DWORD a6, DWORD a7)
{
    InstallFolder dir;
    SkewLibrary lib(dir, "rmslant.dll");
    auto slant = lib.entry<RM_SLANT_PROC>("rm_slant");
    if (!slant)
        return no_library();
    // ours takes the destination first, the library the source
    return OSU_ERROR_WORD(slant(reinterpret_cast<const BYTE*>(a2), reinterpret_cast<BYTE*>(a1), a3, a4, a5, a6,
                                reinterpret_cast<double*>(a7)));
}

OSU_ERROR_WORD VLSAPI IMM_TextSkewDetect(BYTE* dst, const BYTE* src, DWORD lineSize, DWORD width, DWORD lines,
                                         DWORD resolution)
{
    InstallFolder dir;
    SkewLibrary skew(dir, "skewdete.dll");
    auto detect = skew.entry<OCRSKEW_DETECT_PROC>("OCRSkew_Detect");
    if (!detect)
        return no_library();
    double angle = 0;
    const LONG rc = detect(src, lineSize, width, lines, resolution, &angle);
    if (rc != SKEW_OK)
        return OSU_ERROR_WORD(rc);
    SkewLibrary rot(dir, "imgrot.dll");
    auto rotate = rot.entry<FREE_ROTATE1_PROC>("free_rotate1");
    if (!rotate)
        return no_library();
    const ROT_IMAGE from{const_cast<BYTE*>(src), LONG(lineSize), LONG(lines), 0, 0, LONG(width), LONG(lines)};
    const ROT_IMAGE to{dst, LONG(lineSize), LONG(lines), 0, 0, LONG(width), LONG(lines)};
    const ROT_POINT centre{LONG(width / 2), LONG(lines / 2)};
    return OSU_ERROR_WORD(rotate(&from, &to, &centre, &centre, -angle));
}
