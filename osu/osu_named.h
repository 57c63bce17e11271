/* Helpers for the tables that live in named page-file mappings. */
#ifndef OSU_NAMED_H
#define OSU_NAMED_H

#include <windows.h>

/* Holds a table's guard mutex for one operation.  An abandoned mutex is
 * owned all the same: its holder died, the table itself is still whole. */
class OsuGuard {
public:
    enum Result { Owned, TimedOut, Failed };

    OsuGuard(HANDLE mutex, DWORD waitMs) : mutex_(mutex)
    {
        if (!mutex_) { /* Win32s: one process at a time, no guard */
            result_ = Owned;
            return;
        }
        const DWORD r = WaitForSingleObject(mutex_, waitMs);
        result_ = r == WAIT_OBJECT_0 || r == WAIT_ABANDONED ? Owned : r == WAIT_TIMEOUT ? TimedOut : Failed;
        held_ = result_ == Owned;
    }
    ~OsuGuard()
    {
        if (held_)
            ReleaseMutex(mutex_);
    }
    OsuGuard(const OsuGuard&) = delete;
    OsuGuard& operator=(const OsuGuard&) = delete;
    bool owned() const { return result_ == Owned; }
    Result result() const { return result_; }

private:
    HANDLE mutex_;
    Result result_ = Failed;
    bool held_ = false;
};

#endif
