// Handles this DLL gives out (3-3-2 buffers, binarizers, palette maps) are
// kept in one registry, so that a foreign or freed pointer is refused
// instead of followed.
#ifndef CNV_HANDLES_H
#define CNV_HANDLES_H

#include <map>
#include <memory>
#include <mutex>

#include "hil.h"

namespace cnv {

// Ties an address given out as a handle to the heap object behind it and to its kind. Creators
// derive from Object and pass ownership to add, each use goes through find, and remove destroys
// the object through the virtual destructor. One mutex guards the map.
struct Object {
    virtual ~Object() = default;
};

enum class Kind { Buffer332, Binarizer, PaletteMap };

class Registry {
public:
    static Registry& get()
    {
        static Registry r;
        return r;
    }
    void* add(Kind kind, void* key, std::unique_ptr<Object> object)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        try {
            entries_[key] = Entry{kind, std::move(object)};
        } catch (...) {
            return nullptr;
        }
        return key;
    }
    // T must be the type stored under kind, as the cast is unchecked. The lock covers only the
    // lookup, so the result is valid until the handle is removed.
    template <class T>
    T* find(Kind kind, const void* key)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        auto it = entries_.find(key);
        return it == entries_.end() || it->second.kind != kind ? nullptr : static_cast<T*>(it->second.object.get());
    }
    bool remove(Kind kind, const void* key)
    {
        // Declared before the guard so that it is destroyed after it: the object's destructor runs
        // with the mutex released.
        std::unique_ptr<Object> doomed;
        std::lock_guard<std::mutex> guard(mutex_);
        auto it = entries_.find(key);
        if (it == entries_.end() || it->second.kind != kind)
            return false;
        doomed = std::move(it->second.object);
        entries_.erase(it);
        return true;
    }

private:
    struct Entry {
        Kind kind;
        std::unique_ptr<Object> object;
    };
    std::mutex mutex_;
    std::map<const void*, Entry> entries_;
};

} // namespace cnv

#endif
