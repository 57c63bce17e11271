/* Enhancement filters and special effects of the imaging library.  They
 * work in place on a locked image; a band is copied into a temporary image
 * of its own for the call and copied back after it. */
#include <cstring>

#include "imm_private.h"

namespace {

/* The locked image the enhancement runs on, for the length of one call. */
class EnhanceLock {
public:
    // A whole image lends its own lock, while a band gets a temporary image filled with its lines.
    // A constructor cannot return an error, so a failure leaves lock_ at 0 and callers must test
    // get() before they use it.
    explicit EnhanceLock(IMM_IMAGE* image) : image_(image)
    {
        if (!image->bandFlag) {
            lock_ = image->lock;
            return;
        }
        IMM_BAND& b = image->band;
        if (!b.buffer || !b.fill || !b.width)
            return;
        b.tempId = imm_hil_create(static_cast<LONG>(b.width), b.fill, static_cast<LONG>(image->pixelType));
        if (b.tempId < 0) {
            b.tempId = -1;
            return;
        }
        b.tempLock = imm_hil_lock(b.tempId);
        if (!b.tempLock) {
            drop();
            return;
        }
        const DWORD size = IMM_BytesPerLine(b.width, image->pixelType);
        for (DWORD y = 0; y < b.fill; ++y)
            std::memcpy(HILIMG_GetLine(b.tempLock, static_cast<LONG>(y)),
                        b.buffer + static_cast<std::size_t>(y) * b.stride, size);
        lock_ = b.tempLock;
    }
    EnhanceLock(const EnhanceLock&) = delete;
    EnhanceLock& operator=(const EnhanceLock&) = delete;
    ~EnhanceLock()
    {
        // Only the temporary image ends here. The lock of a whole image belongs to its record and
        // outlives this object.
        if (image_->bandFlag)
            drop();
    }

    HIL_LOCK get() const { return lock_; }

    /* after a successful call: the band gets the filtered lines back */
    void write_back()
    {
        // A whole image was filtered directly and needs no copy. For a band this is the only step
        // that changes the buffer, so leaving it out after a failure keeps the old lines.
        if (!image_->bandFlag || !lock_)
            return;
        IMM_BAND& b = image_->band;
        const DWORD size = IMM_BytesPerLine(b.width, image_->pixelType);
        for (DWORD y = 0; y < b.fill; ++y)
            std::memcpy(b.buffer + static_cast<std::size_t>(y) * b.stride,
                        HILIMG_GetLine(lock_, static_cast<LONG>(y)), size);
    }

private:
    // Unlocks before freeing, then resets both handles. After a failed lock the destructor calls
    // this a second time, and the wrappers ignore the 0 and -1 they then get.
    void drop()
    {
        IMM_BAND& b = image_->band;
        imm_hil_unlock(b.tempLock);
        b.tempLock = 0;
        imm_hil_free(b.tempId);
        b.tempId = -1;
        lock_ = 0;
    }

    IMM_IMAGE* image_;
    HIL_LOCK lock_ = 0;
};

} // namespace

OSU_ERROR_WORD imm_effect(IMM_IMAGE* image, DWORD effect)
{
    EnhanceLock lock(image);
    if (!lock.get())
        return imm_error(IMM_FID_EFFECT, IMM_ERR_LOCK_IMAGE);
    // The library's numbers lie six above those of the edit, so effect 2 is passed as 8.
    const LONG rc = HILENH_Effect(lock.get(), static_cast<LONG>(effect + 6), 0);
    if (rc)
        return imm_hil_error(IMM_FID_EFFECT, rc);
    lock.write_back();
    imm_image_drop_dib(image);
    return 0;
}

OSU_ERROR_WORD imm_filter(IMM_IMAGE* image, const IMM_ADJUST* a)
{
    const SHORT* v = a->value;
    // Tested before the lock is made, so a wrong type costs no temporary image. The test relies on
    // the filter types being numbered from IMM_ADJ_SOFTEN to IMM_ADJ_INVERT.
    if (a->type < IMM_ADJ_SOFTEN || a->type > IMM_ADJ_INVERT)
        return imm_error(IMM_FID_FILTER, IMM_ERR_BAD_EDIT);
    EnhanceLock lock(image);
    const HIL_LOCK l = lock.get();
    if (!l)
        return imm_error(IMM_FID_FILTER, IMM_ERR_LOCK_IMAGE);
    LONG rc = 0;
    switch (a->type) {
    case IMM_ADJ_SOFTEN: rc = HILENH_Soften(l, v[3], 0); break;
    case IMM_ADJ_SHARPEN: rc = HILENH_Sharpen(l, v[3], 0); break;
    case IMM_ADJ_POSTERIZE: rc = HILENH_Posterize(l, v[0], v[1], v[2], v[3], 0); break;
    case IMM_ADJ_PIXELIZE: rc = HILENH_Pixelize(l, v[0], v[1], v[2], v[3], v[3], 0); break;
    case IMM_ADJ_DESPECKLE: rc = HILENH_Despeckle(l, 3, v[3], 0); break;
    case IMM_ADJ_INVERT: rc = HILENH_Invert(l, v[0], v[1], v[2], 0); break;
    // A type inside the tested range but without a case would end here with rc 0 and be reported
    // as done, so a new filter needs its own case.
    default: break;
    }
    if (rc)
        return imm_hil_error(IMM_FID_FILTER, rc);
    lock.write_back();
    return 0;
}
