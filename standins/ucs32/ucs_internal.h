/* Shared inside UCS32: the handle tables and the profile helpers. */
#ifndef UCS_INTERNAL_H
#define UCS_INTERNAL_H

#include "ucs32.h"

#include <lcms2.h>

#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace ucs {

/* Handles are numbers, never addresses: a stale or made-up one is an error,
 * not a crash.  The tag in the top byte keeps the kinds apart. */
template <class T, DWORD Tag>
class HandleTable {
public:
    DWORD add(std::shared_ptr<T> object)
    {
        std::lock_guard lock(mutex_);
        do
            next_ = (next_ + 1) & 0xFFFFFF;
        while (next_ == 0 || objects_.count(Tag | next_));
        objects_.emplace(Tag | next_, std::move(object));
        return Tag | next_;
    }
    std::shared_ptr<T> get(DWORD handle)
    {
        std::lock_guard lock(mutex_);
        auto it = objects_.find(handle);
        return it == objects_.end() ? nullptr : it->second;
    }
    std::shared_ptr<T> take(DWORD handle)
    {
        std::lock_guard lock(mutex_);
        auto it = objects_.find(handle);
        if (it == objects_.end())
            return nullptr;
        std::shared_ptr<T> object = std::move(it->second);
        objects_.erase(it);
        return object;
    }

private:
    std::mutex mutex_;
    std::unordered_map<DWORD, std::shared_ptr<T>> objects_;
    DWORD next_ = 0;
};

struct ProfileCloser {
    void operator()(void* h) const { cmsCloseProfile(h); }
};
using ProfilePtr = std::unique_ptr<void, ProfileCloser>;

/* The bytes of the generic monitor profile compiled into the library. */
std::span<const BYTE> builtin_monitor_bytes();

/* Reads a profile's information from its bytes; false when they are no profile. */
bool read_info(std::span<const BYTE> bytes, UCS_PROFILE_INFO* info);

/* Fills a descriptor for the built-in generic monitor profile. */
void builtin_descriptor(UCS_PROFILE_DESCRIPTOR* d);

/* Opens the profile a descriptor names, with its information when info
 * is given; 0 or a status. */
UCS_STATUS open_descriptor(const UCS_PROFILE_DESCRIPTOR* d, ProfilePtr* out, UCS_PROFILE_INFO* info = nullptr);

bool initialized();

} // namespace ucs

#endif
