// A locked image seen through the HILIMG32 exports, and a new image that
// is freed again unless it is handed out.  For the DLLs that import
// HILIMG32; header only.
#ifndef HIL_VIEW_H
#define HIL_VIEW_H

#include <vector>

#include "hil_common.h"

namespace hil {

struct View {
    HIL_LOCK lock = 0;
    LONG type = 0;
    LONG width = 0;
    LONG height = 0;
    LONG bytesPerLine = 0;
    std::vector<BYTE*> rows; // lines stay put while the image lives

    // 0, HIL_ERR_BAD_IMAGE for an unknown lock, HIL_ERR_NO_MEMORY.
    LONG open(HIL_LOCK l)
    {
        LONG rect[4] = {};
        if (!l || HILIMG_Attribute(l, HIL_ATTR_PIXEL_TYPE, 0, 0, &type) != HIL_OK
            || HILIMG_Attribute(l, HIL_ATTR_RECT, 0, 0, rect) != HIL_OK
            || HILIMG_Attribute(l, HIL_ATTR_BYTES_PER_LINE, 0, 0, &bytesPerLine) != HIL_OK)
            return HIL_ERR_BAD_IMAGE;
        lock = l;
        width = rect[2] - rect[0];
        height = rect[3] - rect[1];
        try {
            rows.resize(size_t(height));
        } catch (...) {
            return HIL_ERR_NO_MEMORY;
        }
        for (LONG y = 0; y < height; ++y)
            if (!(rows[size_t(y)] = HILIMG_GetLine(l, y)))
                return HIL_ERR_BAD_IMAGE;
        return HIL_OK;
    }

    LONG resolution(LONG index) const
    {
        LONG v = 0;
        HILIMG_Attribute(lock, HIL_ATTR_RESOLUTION, index, 0, &v);
        return v;
    }
};

class NewImage {
public:
    NewImage() = default;
    NewImage(const NewImage&) = delete;
    NewImage& operator=(const NewImage&) = delete;
    ~NewImage()
    {
        if (view.lock)
            HILIMG_UnlockImage(view.lock);
        if (id_ >= 0)
            HILIMG_FreeImage(id_);
    }

    // 0 or the creation's error.
    LONG create(LONG width, LONG height, LONG type)
    {
        id_ = HILIMG_CreateImage(width, height, type, 0);
        if (id_ < 0)
            return id_;
        const HIL_LOCK l = HILIMG_LockImage(id_, 2, 0);
        return l ? view.open(l) : HIL_ERR_BAD_IMAGE;
    }

    void set_resolution(LONG x, LONG y)
    {
        HILIMG_AttributeById(id_, HIL_ATTR_SET_RESOLUTION, 1, x, nullptr);
        HILIMG_AttributeById(id_, HIL_ATTR_SET_RESOLUTION, 2, y, nullptr);
    }

    // Unlocks the image and hands its id to the caller.
    HIL_ID release()
    {
        HILIMG_UnlockImage(view.lock);
        view.lock = 0;
        const HIL_ID id = id_;
        id_ = -1;
        return id;
    }

    View view;

private:
    HIL_ID id_ = -1;
};

} // namespace hil

#endif
