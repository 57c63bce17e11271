/* Profile folders, descriptors, searches and open profiles. */
#include "ucs_internal.h"

#include <lcms2_plugin.h>

#include <algorithm>
#include <cstring>

namespace ucs {
namespace {

// Finds ICC profiles in a folder, describes them and opens them, behind numeric handles. File
// bytes go through read_file, then read_info, which checks the header and derives the profile
// value that searches compare, then open_bytes, which lets Little CMS judge them. An enumerator is
// a list built once from the folder plus the built-in monitor profile, and the descriptor calls
// walk it with an index the caller keeps. Opening starts from a descriptor and reads the bytes
// afresh, so it needs no live enumerator.
constexpr DWORD kMaxProfileBytes = 16u << 20;

DWORD be32(const BYTE* p) { return DWORD(p[0]) << 24 | DWORD(p[1]) << 16 | DWORD(p[2]) << 8 | p[3]; }

struct Enumerator {
    std::vector<UCS_PROFILE_DESCRIPTOR> profiles;
};

struct Profile {
    ProfilePtr handle;
    UCS_PROFILE_INFO info{};
};

HandleTable<Enumerator, 0x45000000> g_enumerators;
HandleTable<Profile, 0x50000000> g_profiles;

bool read_file(const std::string& path, std::vector<BYTE>* bytes)
{
    HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return false;
    DWORD high = 0;
    const DWORD size = GetFileSize(f, &high);
    bool ok = size != INVALID_FILE_SIZE && high == 0 && size <= kMaxProfileBytes;
    if (ok) {
        bytes->resize(size);
        DWORD got = 0;
        ok = size == 0 || (ReadFile(f, bytes->data(), size, &got, nullptr) && got == size);
    }
    CloseHandle(f);
    return ok;
}

ProfilePtr open_bytes(std::span<const BYTE> bytes)
{
    if (bytes.empty())
        return nullptr;
    // Little CMS copies the block when it opens it for reading, so the caller's bytes may go away
    // while the profile stays open.
    return ProfilePtr(cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
}

bool has_extension(const char* name)
{
    // The last dot decides, in upper or lower case: "a.b.ICM" passes, "a.icm.bak" does not.
    const char* dot = std::strrchr(name, '.');
    return dot && (lstrcmpiA(dot, ".icc") == 0 || lstrcmpiA(dot, ".icm") == 0);
}

bool matches(const UCS_PROFILE_SEARCH& s, const UCS_PROFILE_INFO& i)
{
    auto field = [](DWORD want, DWORD have) { return want == UCS_ANY || want == have; };
    return field(s.cmm, i.cmm) && field(s.deviceClass, i.deviceClass) && field(s.manufacturer, i.manufacturer) &&
           field(s.profileValue, i.profileValue) && field(s.model, i.model) && field(s.colorSpace, i.colorSpace);
}

/* The suite finds its monitor profile again by the value it stored, naming
 * neither maker nor model; when that profile is gone it gets the generic
 * monitor, so colour matching keeps working. */
bool monitor_by_value(const UCS_PROFILE_SEARCH& s)
{
    return s.deviceClass == UCS_CLASS_MONITOR && s.manufacturer == UCS_ANY && s.model == UCS_ANY;
}

// UCSGetTagText casts what cmsReadTag returns to cmsMLU, which holds for these text tags; a tag of
// another type added here would break that cast.
bool text_tag(DWORD tag)
{
    return tag == UCS_TAG_DESC || tag == UCS_TAG_CPRT || tag == UCS_TAG_DMND || tag == UCS_TAG_DMDD;
}

} // namespace

bool read_info(std::span<const BYTE> bytes, UCS_PROFILE_INFO* info)
{
    if (bytes.size() < 128)
        return false;
    const BYTE* h = bytes.data();
    const DWORD size = be32(h);
    // The declared size may be below the buffer's, trailing bytes being ignored, but not above it,
    // since the hash further down reads that many bytes. A refusal here leaves info untouched.
    if (size < 128 || size > bytes.size() || be32(h + 36) != UCS_SIG('a', 'c', 's', 'p'))
        return false;
    *info = UCS_PROFILE_INFO{};
    info->size = sizeof(UCS_PROFILE_INFO);
    info->cmm = be32(h + 4);
    info->version = be32(h + 8);
    info->deviceClass = be32(h + 12);
    info->colorSpace = be32(h + 16);
    info->pcs = be32(h + 20);
    info->flags = be32(h + 44);
    info->manufacturer = be32(h + 48);
    info->model = be32(h + 52);
    info->attributes[0] = be32(h + 56);
    info->attributes[1] = be32(h + 60);
    info->renderingIntent = be32(h + 64);
    info->creator = be32(h + 80);
    info->fileSize = size;
    std::memcpy(info->profileId, h + 84, 16);
    if (std::all_of(info->profileId, info->profileId + 16, [](BYTE b) { return b == 0; })) {
        // no id in the header: the ICC way, over the bytes with flags, intent and id zeroed
        std::vector<BYTE> copy(h, h + size);
        // The hash runs over a copy because the input is read-only. Profiles that differ just in
        // flags or intent get the same id this way.
        std::fill_n(copy.begin() + 44, 4, 0);
        std::fill_n(copy.begin() + 64, 4, 0);
        std::fill_n(copy.begin() + 84, 16, 0);
        cmsHANDLE md5 = cmsMD5alloc(nullptr);
        if (!md5)
            return false;
        cmsMD5add(md5, copy.data(), size);
        cmsProfileID id;
        cmsMD5finish(&id, md5);
        std::memcpy(info->profileId, id.ID8, 16);
    }
    const BYTE* id = info->profileId;
    // Folds the 16 id bytes into 32 bits by XOR: words 0x11, 0x22, 0x44 and 0x88 give 0xFF, while
    // four equal words cancel to 0 and end up as 1.
    DWORD value = be32(id) ^ be32(id + 4) ^ be32(id + 8) ^ be32(id + 12);
    if (value == 0 || value == UCS_ANY)
        value = 1; // 0 means "no profile" to the suite, UCS_ANY matches all
    info->profileValue = value;
    return true;
}

void builtin_descriptor(UCS_PROFILE_DESCRIPTOR* d)
{
    // Clearing the descriptor would wipe the version the caller put there, so it is carried
    // across.
    const DWORD version = d->version;
    *d = UCS_PROFILE_DESCRIPTOR{};
    d->version = version;
    d->source = UCS_SOURCE_BUILTIN;
    read_info(builtin_monitor_bytes(), &d->info);
}

UCS_STATUS open_descriptor(const UCS_PROFILE_DESCRIPTOR* d, ProfilePtr* out, UCS_PROFILE_INFO* info)
{
    if (!d)
        return UCS_ERR_BAD_ARGUMENT;
    if (d->version != UCS_DESCRIPTOR_VERSION)
        return UCS_ERR_BAD_VERSION;
    // Declared out here because view points into it until open_bytes has run.
    std::vector<BYTE> bytes;
    std::span<const BYTE> view;
    if (d->source == UCS_SOURCE_BUILTIN) {
        view = builtin_monitor_bytes();
    } else if (d->source == UCS_SOURCE_FILE) {
        // The path comes from the caller as a fixed array: without a terminator inside it, reading
        // it as a string would run past the end.
        if (!std::memchr(d->path, 0, sizeof d->path) || d->path[0] == '\0')
            return UCS_ERR_BAD_ARGUMENT;
        if (!read_file(d->path, &bytes))
            return UCS_ERR_PROFILE_NOT_FOUND;
        view = bytes;
    } else {
        return UCS_ERR_BAD_ARGUMENT;
    }
    UCS_PROFILE_INFO scratch;
    if (!read_info(view, info ? info : &scratch))
        return UCS_ERR_BAD_PROFILE;
    *out = open_bytes(view);
    return *out ? UCS_OK : UCS_ERR_BAD_PROFILE;
}

} // namespace ucs

using namespace ucs;

// Takes a snapshot: files added to or removed from the folder later do not change the list behind
// the handle. A folder that cannot be searched is no error and yields just the built-in profile.
UCS_STATUS VLSAPI UCSGetProfileEnumerator(UCS_ENUMERATOR* enumerator, const char* folder)
{
    if (!enumerator)
        return UCS_ERR_BAD_ARGUMENT;
    *enumerator = 0;
    if (!folder)
        return UCS_ERR_BAD_ARGUMENT;
    std::string dir(folder);
    // An empty folder name stays empty and skips the search; adding a separator would turn it into
    // the root folder.
    if (!dir.empty() && dir.back() != '\\' && dir.back() != '/')
        dir += '\\';

    std::vector<std::string> names;
    if (!dir.empty()) {
        WIN32_FIND_DATAA fd;
        HANDLE find = FindFirstFileA((dir + "*").c_str(), &fd);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && has_extension(fd.cFileName))
                    names.emplace_back(fd.cFileName);
            } while (FindNextFileA(find, &fd));
            FindClose(find);
        }
    }
    // FindNextFileA promises no order, so sorting without regard to case gives indexes that do not
    // depend on the file system.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return lstrcmpiA(a.c_str(), b.c_str()) < 0;
    });

    auto e = std::make_shared<Enumerator>();
    UCS_PROFILE_DESCRIPTOR builtin{};
    builtin.version = UCS_DESCRIPTOR_VERSION;
    builtin_descriptor(&builtin);
    bool builtin_copy = false;
    for (const std::string& name : names) {
        const std::string path = dir + name;
        UCS_PROFILE_DESCRIPTOR d{};
        std::vector<BYTE> bytes;
        // files that are no profile, or whose path does not fit, are left out
        if (path.size() >= sizeof d.path || !read_file(path, &bytes) || !read_info(bytes, &d.info) || !open_bytes(bytes))
            continue;
        d.version = UCS_DESCRIPTOR_VERSION;
        d.source = UCS_SOURCE_FILE;
        std::memcpy(d.path, path.c_str(), path.size() + 1);
        builtin_copy |= d.info.profileValue == builtin.info.profileValue;
        e->profiles.push_back(d);
    }
    // The built-in profile goes last, and is dropped when a file carries the same profile value,
    // so that one profile is not listed twice.
    if (!builtin_copy)
        e->profiles.push_back(builtin);
    *enumerator = g_enumerators.add(std::move(e));
    return UCS_OK;
}

UCS_STATUS VLSAPI UCSDisposeProfileEnumerator(UCS_ENUMERATOR enumerator)
{
    // A call already using this list on another thread holds its own shared_ptr, so the list is
    // freed when that call lets go.
    return g_enumerators.take(enumerator) ? UCS_OK : UCS_ERR_BAD_HANDLE;
}

// Without a descriptor, *index receives the number of profiles. With one, *index is a cursor: for
// three profiles, calls starting at 0 return entries 0, 1 and 2, leave it at 3, and then give
// UCS_ERR_NO_MORE.
UCS_STATUS VLSAPI UCSGetProfileDescriptor(UCS_ENUMERATOR enumerator, DWORD* index, UCS_PROFILE_DESCRIPTOR* descriptor)
{
    auto e = g_enumerators.get(enumerator);
    if (!e)
        return UCS_ERR_BAD_HANDLE;
    if (!index)
        return UCS_ERR_BAD_ARGUMENT;
    if (!descriptor) {
        *index = static_cast<DWORD>(e->profiles.size());
        return UCS_OK;
    }
    if (descriptor->version != UCS_DESCRIPTOR_VERSION)
        return UCS_ERR_BAD_VERSION;
    if (*index >= e->profiles.size())
        return UCS_ERR_NO_MORE;
    *descriptor = e->profiles[*index];
    ++*index;
    return UCS_OK;
}

UCS_STATUS VLSAPI UCSGetProfileSpecificDescriptor(UCS_ENUMERATOR enumerator, DWORD* index,
                                                  const UCS_PROFILE_SEARCH* search, UCS_PROFILE_DESCRIPTOR* descriptor)
{
    auto e = g_enumerators.get(enumerator);
    if (!e)
        return UCS_ERR_BAD_HANDLE;
    if (!index || !search || !descriptor || search->flags != 0)
        return UCS_ERR_BAD_ARGUMENT;
    if (descriptor->version != UCS_DESCRIPTOR_VERSION)
        return UCS_ERR_BAD_VERSION;
    // Searching from *index lets the caller continue: a match at entry 4 leaves 5, while
    // UCS_ERR_PROFILE_NOT_FOUND leaves the index as it was.
    for (size_t i = *index; i < e->profiles.size(); ++i) {
        if (matches(*search, e->profiles[i].info)) {
            *descriptor = e->profiles[i];
            *index = static_cast<DWORD>(i + 1);
            return UCS_OK;
        }
    }
    if (monitor_by_value(*search)) {
        builtin_descriptor(descriptor);
        *index = static_cast<DWORD>(e->profiles.size());
        return UCS_OK;
    }
    return UCS_ERR_PROFILE_NOT_FOUND;
}

UCS_STATUS VLSAPI UCSGetGenericMonitorProfileDescriptor(UCS_PROFILE_DESCRIPTOR* descriptor)
{
    if (!descriptor)
        return UCS_ERR_BAD_ARGUMENT;
    if (descriptor->version != UCS_DESCRIPTOR_VERSION)
        return UCS_ERR_BAD_VERSION;
    builtin_descriptor(descriptor);
    return UCS_OK;
}

UCS_STATUS VLSAPI UCSOpenProfile(const UCS_PROFILE_DESCRIPTOR* descriptor, UCS_PROFILE* profile)
{
    if (!profile)
        return UCS_ERR_BAD_ARGUMENT;
    *profile = 0;
    auto p = std::make_shared<Profile>();
    // the information of what was opened, not of what the descriptor remembers
    UCS_STATUS st = open_descriptor(descriptor, &p->handle, &p->info);
    if (st != UCS_OK)
        return st;
    *profile = g_profiles.add(std::move(p));
    return UCS_OK;
}

UCS_STATUS VLSAPI UCSGetTagText(UCS_PROFILE profile, DWORD tag, char* buffer, DWORD size)
{
    auto p = g_profiles.get(profile);
    if (!p)
        return UCS_ERR_BAD_HANDLE;
    if (!buffer || size == 0 || !text_tag(tag))
        return UCS_ERR_BAD_ARGUMENT;
    // Cleared up front so that a missing tag leaves an empty string.
    buffer[0] = '\0';
    // The text belongs to the open profile and is not freed here; p keeps that profile open even
    // if another thread closes the handle meanwhile.
    auto* mlu = static_cast<const cmsMLU*>(cmsReadTag(p->handle.get(), static_cast<cmsTagSignature>(tag)));
    if (!mlu || cmsMLUgetASCII(mlu, "en", "US", buffer, size) == 0)
        return UCS_ERR_NO_TAG;
    return UCS_OK;
}

UCS_STATUS VLSAPI UCSGetProfileInfo(UCS_PROFILE profile, UCS_PROFILE_INFO* info)
{
    auto p = g_profiles.get(profile);
    if (!p)
        return UCS_ERR_BAD_HANDLE;
    if (!info)
        return UCS_ERR_BAD_ARGUMENT;
    *info = p->info;
    return UCS_OK;
}

UCS_STATUS VLSAPI UCSCloseProfile(UCS_PROFILE profile)
{
    return g_profiles.take(profile) ? UCS_OK : UCS_ERR_BAD_HANDLE;
}
