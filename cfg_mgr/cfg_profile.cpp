// Colour profiles through the colour-management library: the monitor's and
// the scanners' profiles, found by id or by description.
#include "cfg.h"

#include <algorithm>
#include <cctype>

#include "ucs32.h"

namespace cfg {

namespace {

// Owns a library enumerator over the system profile folder. When none can be made, get() gives 0
// and callers stop there. Having no profiles is a normal state and shows no box; another failure
// is reported to the user here, so callers need no message of their own.
class Enumerator {
public:
    explicit Enumerator(HWND owner)
    {
        char folder[MAX_PATH] = "";
        if (UCSGetSysProfilePath(folder, sizeof folder) != UCS_OK)
            folder[0] = '\0';
        const UCS_STATUS st = UCSGetProfileEnumerator(&e_, folder);
        if (st != UCS_OK) {
            e_ = 0;
            if (st != UCS_ERR_NO_PROFILES)
                box(owner, T_ENUM_FAILED, MB_OK | MB_ICONERROR);
        }
    }
    ~Enumerator()
    {
        if (e_)
            UCSDisposeProfileEnumerator(e_);
    }
    Enumerator(const Enumerator&) = delete;
    Enumerator& operator=(const Enumerator&) = delete;
    UCS_ENUMERATOR get() const { return e_; }

private:
    UCS_ENUMERATOR e_ = 0;
};

// An opened profile, closed with the object. A failed open is kept as 0 and shows up as an empty
// tag text, so users test the text and not the open.
class Profile {
public:
    explicit Profile(const UCS_PROFILE_DESCRIPTOR& d)
    {
        if (UCSOpenProfile(&d, &p_) != UCS_OK)
            p_ = 0;
    }
    ~Profile()
    {
        if (p_)
            UCSCloseProfile(p_);
    }
    Profile(const Profile&) = delete;
    Profile& operator=(const Profile&) = delete;
    std::string tag(DWORD tag) const
    {
        char buf[256] = "";
        if (!p_ || UCSGetTagText(p_, tag, buf, sizeof buf) != UCS_OK)
            return {};
        // Ends the text at 255 characters even if the library filled the whole buffer.
        buf[sizeof buf - 1] = '\0';
        return buf;
    }

private:
    UCS_PROFILE p_ = 0;
};

// The version is set before the library sees the structure. each_profile takes a new blank one for
// each fetch, so nothing is carried over from the profile before.
UCS_PROFILE_DESCRIPTOR blank_descriptor()
{
    UCS_PROFILE_DESCRIPTOR d{};
    d.version = UCS_DESCRIPTOR_VERSION;
    d.source = UCS_SOURCE_NONE;
    return d;
}

bool begins_nocase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && equal_nocase(text.substr(0, prefix.size()), prefix);
}

// Copies the raw profile info and its value only. The description is left to the caller, because
// each search words it differently.
void take(const UCS_PROFILE_DESCRIPTOR& d, ProfileFound* out)
{
    std::memcpy(out->info, &d.info, sizeof out->info);
    out->value = d.info.profileValue;
}

// Walks every profile of the class; `visit` answers true to stop.
template <class F>
void each_profile(DWORD deviceClass, HWND owner, F visit)
{
    Enumerator e(owner);
    if (!e.get())
        return;
    DWORD count = 0;
    // Without a descriptor to fill, the call gives the number of profiles in count.
    if (UCSGetProfileDescriptor(e.get(), &count, nullptr) != UCS_OK) {
        box(owner, T_DESCRIPTOR_FAILED, MB_OK | MB_ICONERROR);
        return;
    }
    // The loop has no step of its own: the library moves index forward through the pointer.
    for (DWORD index = 0; index < count;) {
        UCS_PROFILE_DESCRIPTOR d = blank_descriptor();
        if (UCSGetProfileDescriptor(e.get(), &index, &d) != UCS_OK) {
            box(owner, T_DESCRIPTOR_FAILED, MB_OK | MB_ICONERROR);
            return;
        }
        // The class is tested first, so visit sees only profiles of the wanted class.
        if (d.info.deviceClass == deviceClass && visit(d))
            return;
    }
}

} // namespace

bool find_profile_by_id(DWORD deviceClass, std::string_view id, ProfileFound* out, HWND owner)
{
    if (id.empty())
        return false;
    // The model signature has exactly four characters. A short id is padded with blanks, so "AB"
    // searches for "AB  ", and a long one is cut, so "ABCDE" searches for "ABCD".
    char model[4] = {' ', ' ', ' ', ' '};
    std::copy_n(id.begin(), std::min<size_t>(4, id.size()), model);
    Enumerator e(owner);
    if (!e.get())
        return false;
    UCS_PROFILE_SEARCH search{};
    search.flags = 0;
    // UCS_ANY leaves a field open. Class, manufacturer and model alone decide the match.
    search.cmm = UCS_ANY;
    search.deviceClass = deviceClass;
    search.manufacturer = UCS_MAKER_MORV;
    search.profileValue = UCS_ANY;
    search.model = UCS_SIG(model[0], model[1], model[2], model[3]);
    search.colorSpace = UCS_ANY;
    // Starting at 0 gives the first match; later ones are not looked at.
    DWORD index = 0;
    UCS_PROFILE_DESCRIPTOR d = blank_descriptor();
    const UCS_STATUS st = UCSGetProfileSpecificDescriptor(e.get(), &index, &search, &d);
    if (st != UCS_OK) {
        // Both statuses mean that nothing matched, which the caller learns from false. Other
        // failures also get a box.
        if (st != UCS_ERR_PROFILE_NOT_FOUND && st != UCS_ERR_NO_MORE)
            box(owner, T_DESCRIPTOR_FAILED, MB_OK | MB_ICONERROR);
        return false;
    }
    take(d, out);
    // The id serves as the description unless a monitor profile has a text of its own, which is
    // then cut to 127 characters.
    out->description = std::string(id);
    if (deviceClass == UCS_CLASS_MONITOR) {
        std::string desc = Profile(d).tag(UCS_TAG_DESC);
        if (!desc.empty())
            out->description = desc.substr(0, 127);
    }
    return true;
}

bool find_profile_by_description(DWORD deviceClass, std::string_view description, ProfileFound* out, HWND owner)
{
    bool found = false;
    // The description without its last character, for the prefix test on the second tag: "Abcd" is
    // looked for as "Abc". A description of one character leaves nothing, and an empty prefix
    // would match every profile, so that test is then skipped.
    const std::string_view less = description.empty() ? description : description.substr(0, description.size() - 1);
    each_profile(deviceClass, owner, [&](const UCS_PROFILE_DESCRIPTOR& d) {
        Profile p(d);
        if (equal_nocase(p.tag(UCS_TAG_DESC), description) || (!less.empty() && begins_nocase(p.tag(UCS_TAG_DMDD), less))) {
            take(d, out);
            out->description = std::string(description);
            found = true;
        }
        // Stops the walk at the first match. Without a match, *out stays as the caller left it.
        return found;
    });
    return found;
}

// Profiles without a description text are left out and equal texts are kept twice. If a descriptor
// fails midway, the list holds what was read up to then.
std::vector<std::string> profile_descriptions(DWORD deviceClass, HWND owner)
{
    std::vector<std::string> all;
    each_profile(deviceClass, owner, [&](const UCS_PROFILE_DESCRIPTOR& d) {
        std::string desc = Profile(d).tag(UCS_TAG_DESC);
        if (!desc.empty())
            all.push_back(std::move(desc));
        // Answering false keeps the walk going to the last profile.
        return false;
    });
    return all;
}

} // namespace cfg
