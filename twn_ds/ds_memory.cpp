/* Temporary copies of triplet data: global blocks of the platform services
 * (the TWAIN manager locks and sizes containers as global memory), kept
 * in a table of eight, so that what is still held can go at unload. */
#include "ds_private.h"

namespace ds {

void* track_alloc(DWORD bytes)
{
    Source& s = src();
    if (!s.osu.AllocateMem)
        return nullptr;
    void** slot = nullptr;
    for (void*& t : s.tracked) {
        if (!t) {
            slot = &t;
            break;
        }
    }
    void* block = nullptr;
    if (s.osu.AllocateMem(0, bytes ? bytes : 1, &block) != 0 || !block)
        return nullptr;
    if (!slot) {
        s.osu.FreeMem(block);
        return nullptr;
    }
    std::memset(block, 0, bytes);
    *slot = block;
    return block;
}

void track_free(void* block)
{
    Source& s = src();
    if (!block)
        return;
    for (void*& t : s.tracked) {
        if (t == block) {
            s.osu.FreeMem(block);
            t = nullptr;
            return;
        }
    }
}

void track_free_all()
{
    Source& s = src();
    for (void*& t : s.tracked) {
        if (t && s.osu.FreeMem)
            s.osu.FreeMem(t);
        t = nullptr;
    }
}

} // namespace ds
