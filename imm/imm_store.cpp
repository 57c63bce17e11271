/* The image store: image records, the three slots, the keep list of
 * separate copies, handle checks, release, and the copy messages. */
#include <cstring>
#include <initializer_list>

#include "imm_private.h"

namespace {

// The pointer is taken by reference, so the owner's field is null afterwards and freeing it a
// second time does nothing.
void free_block(BYTE*& p)
{
    if (p)
        OSU_FreeMem(p);
    p = nullptr;
}

/* A new image of the source's size, type and resolution with every line
 * copied: the new id, or a negative library code. */
HIL_ID copy_same_size(HIL_LOCK src, DWORD pixelType)
{
    DWORD w = 0, h = 0;
    imm_hil_size(src, &w, &h);
    const DWORD bpl = imm_hil_bytes_per_line(src);
    // A source without a size or a line size gives -1, the code imm_image_duplicate reports as a
    // creation error; other negative ids count as library codes there.
    if (!w || !h || !bpl)
        return -1;
    const HIL_ID id = imm_hil_create(static_cast<LONG>(w), static_cast<LONG>(h),
                                     static_cast<LONG>(pixelType) | IMM_HIL_COPY_FLAG);
    if (id < 0)
        return id;
    const HIL_LOCK dst = imm_hil_lock(id);
    if (!dst) {
        imm_hil_free(id);
        return -1;
    }
    for (DWORD y = 0; y < h; ++y) {
        const BYTE* s = HILIMG_GetLine(src, static_cast<LONG>(y));
        BYTE* d = HILIMG_GetLine(dst, static_cast<LONG>(y));
        if (s && d)
            std::memcpy(d, s, bpl);
    }
    DWORD dpm = 0;
    // The value read with selector 1 is written under both 1 and 2. A failed query or a zero
    // leaves the new image's resolution as it was created.
    if (HILIMG_Attribute(src, HIL_ATTR_RESOLUTION, 1, 0, &dpm) == 0 && dpm) {
        HILIMG_AttributeById(id, HIL_ATTR_SET_RESOLUTION, 1, static_cast<LONG>(dpm), nullptr);
        HILIMG_AttributeById(id, HIL_ATTR_SET_RESOLUTION, 2, static_cast<LONG>(dpm), nullptr);
    }
    // The lock taken here served only the copying; whoever receives the id takes a lock of its
    // own.
    imm_hil_unlock(dst);
    return id;
}

} // namespace

// The record starts out in no slot and not in the keep list, so the caller must place it or
// release it. On failure *out is null.
OSU_ERROR_WORD imm_image_new(IMM_MANAGER* m, IMM_IMAGE** out)
{
    *out = nullptr;
    void* p = nullptr;
    if (OSU_AllocateMem(1, sizeof(IMM_IMAGE), &p) || !p)
        return imm_error(IMM_FID_MAKE_COPY, IMM_ERR_NO_MEMORY);
    std::memset(p, 0, sizeof(IMM_IMAGE));
    auto* image = static_cast<IMM_IMAGE*>(p);
    image->tag = IMM_IMAGE_TAG;
    // Zero would pass the `>= 0` test in imm_image_release_contents as an id to free, so an unset
    // id has to be -1.
    image->hilId = -1;
    image->band.tempId = -1;
    image->owner = m;
    *out = image;
    return 0;
}

void imm_image_drop_dib(IMM_IMAGE* image)
{
    if (image && image->dib) {
        GlobalFree(image->dib);
        image->dib = nullptr;
    }
}

// Nothing is unlocked or freed here. Afterwards a release leaves the library image alone, so its
// lock and id must be in other hands before this call.
void imm_image_forget(IMM_IMAGE* image)
{
    image->hilId = -1;
    image->lock = 0;
}

// Gives back what the record owns but not the record itself. A failed free does not stop the steps
// after it; the first error is returned, with 0 for the main image and 1 for the band's temporary
// one.
OSU_ERROR_WORD imm_image_release_contents(IMM_IMAGE* image)
{
    OSU_ERROR_WORD first = 0;
    image->tag = 0;
    imm_image_drop_dib(image);
    imm_hil_unlock(image->lock);
    if (image->hilId >= 0 && imm_hil_free(image->hilId) != 0)
        first = imm_error(IMM_FID_RELEASE, IMM_ERR_FREE_IMAGE, 0);
    imm_hil_unlock(image->band.tempLock);
    // `!first` comes last in the condition so that the temporary image is freed even when an error
    // is already noted.
    if (image->band.tempId >= 0 && imm_hil_free(image->band.tempId) != 0 && !first)
        first = imm_error(IMM_FID_RELEASE, IMM_ERR_FREE_IMAGE, 1);
    free_block(image->readBuffer);
    free_block(image->band.buffer);
    free_block(image->band.overlap);
    imm_resampler_free(&image->resampler);
    for (RTM_ROT_INST** inst : {&image->turnedInst, &image->rawInst})
        if (*inst) {
            RTM_DestroyRotInst(*inst);
            *inst = nullptr;
        }
    // With everything zeroed and both ids back at -1, another call finds no image, buffer or
    // instance to free again.
    std::memset(image, 0, sizeof(IMM_IMAGE));
    image->hilId = -1;
    image->band.tempId = -1;
    return first;
}

// Only addresses are compared and nothing is read through `image`, so a handle whose record is
// already gone can be asked about.
bool imm_image_held(const IMM_MANAGER* m, const IMM_IMAGE* image)
{
    if (!image)
        return false;
    if (image == m->scan || image == m->previous || image == m->current)
        return true;
    for (WORD i = 0; i < m->keepCount; ++i)
        if (m->keep[i] == image)
            return true;
    return false;
}

// One image may sit in several slots, so all four are looked at. In the keep list the first match
// is taken out and the rest close up in order: A, B, C without B becomes A, C, with a count of 2
// and a null in the third place.
void imm_image_unhold(IMM_MANAGER* m, IMM_IMAGE* image)
{
    for (IMM_IMAGE** slot : {&m->scan, &m->previous, &m->current, &m->acquisition})
        if (*slot == image)
            *slot = nullptr;
    for (WORD i = 0; i < m->keepCount; ++i)
        if (m->keep[i] == image) {
            for (WORD j = i; j + 1 < m->keepCount; ++j)
                m->keep[j] = m->keep[j + 1];
            m->keep[--m->keepCount] = nullptr;
            break;
        }
}

// The image leaves the slots and the keep list first, so that no pointer in the manager outlives
// the record. The record is freed even if releasing its contents reports an error. Without a
// manager this step is skipped.
OSU_ERROR_WORD imm_image_release(IMM_MANAGER* m, IMM_IMAGE* image)
{
    if (!image)
        return 0;
    if (m)
        imm_image_unhold(m, image);
    const OSU_ERROR_WORD rc = imm_image_release_contents(image);
    OSU_FreeMem(image);
    return rc;
}

// A full list takes nothing and the image stays the caller's, as imm_msg_copy_image shows by
// releasing its copy.
OSU_ERROR_WORD imm_keep_add(IMM_MANAGER* m, IMM_IMAGE* image)
{
    if (m->keepCount >= IMM_KEEP_MAX)
        return imm_error(IMM_FID_KEEP_LIST, IMM_ERR_KEEP_FULL);
    m->keep[m->keepCount++] = image;
    return 0;
}

void imm_image_size(const IMM_IMAGE* image, DWORD* width, DWORD* height)
{
    if (image->bandFlag) {
        *width = image->band.width;
        *height = image->band.height;
    } else {
        imm_hil_size(image->lock, width, height);
    }
}

// For a band the size is worked out from the current pixelType, so it follows that field when it
// changes.
DWORD imm_image_line_size(const IMM_IMAGE* image)
{
    if (image->bandFlag)
        return IMM_BytesPerLine(image->band.width, image->pixelType);
    return imm_hil_bytes_per_line(image->lock);
}

// For a band this is the number of lines now held, not the height of the page; without a buffer it
// is 0.
DWORD imm_image_lines(const IMM_IMAGE* image)
{
    if (image->bandFlag)
        return image->band.buffer ? image->band.fill : 0;
    DWORD w = 0, h = 0;
    imm_hil_size(image->lock, &w, &h);
    return h;
}

// y is not checked and must be below imm_image_lines. A band is read at readStride, which differs
// from stride while its lines are being rewritten shorter.
BYTE* imm_image_line(const IMM_IMAGE* image, DWORD y)
{
    if (image->bandFlag)
        return image->band.buffer ? image->band.buffer + static_cast<std::size_t>(y) * image->band.readStride
                                  : nullptr;
    return image->lock ? HILIMG_GetLine(image->lock, static_cast<LONG>(y)) : nullptr;
}

OSU_ERROR_WORD imm_band_store_line(IMM_IMAGE* image, DWORD y, const BYTE* line, DWORD newSize)
{
    IMM_BAND& b = image->band;
    if (newSize > b.stride) {
        const DWORD held = b.fill;
        if (newSize > b.capacity) {
            // The capacity is counted in bytes per line, for IMM_BAND_LINES lines. If the block
            // can't be had, the old buffer and its strides are still untouched.
            const DWORD bytes = imm_block_size(newSize, IMM_BAND_LINES);
            void* p = nullptr;
            if (!bytes || OSU_AllocateMem(1, bytes, &p) || !p)
                return imm_error(IMM_FID_BAND, IMM_ERR_NO_MEMORY);
            auto* grown = static_cast<BYTE*>(p);
            for (DWORD i = 0; i < held; ++i)
                std::memcpy(grown + static_cast<std::size_t>(i) * newSize,
                            b.buffer + static_cast<std::size_t>(i) * b.stride, b.stride);
            OSU_FreeMem(b.buffer);
            b.buffer = grown;
            b.capacity = newSize;
        } else {
            for (DWORD i = held; i-- > 0;)
                std::memmove(b.buffer + static_cast<std::size_t>(i) * newSize,
                             b.buffer + static_cast<std::size_t>(i) * b.stride, b.stride);
        }
        // every held line now sits at the new stride, the unread ones too
        b.stride = newSize;
        b.readStride = newSize;
    }
    std::memcpy(b.buffer + static_cast<std::size_t>(y) * newSize, line, newSize);
    b.stride = newSize;
    return 0;
}

// The caller owns the new record, which is in no slot or list.
OSU_ERROR_WORD imm_image_duplicate(IMM_MANAGER* m, const IMM_IMAGE* src, IMM_IMAGE** out)
{
    *out = nullptr;
    const HIL_ID id = copy_same_size(src->lock, src->pixelType);
    if (id < 0)
        return id == -1 ? imm_error(IMM_FID_MAKE_COPY, IMM_ERR_CREATE_IMAGE) : imm_hil_error(IMM_FID_MAKE_COPY, id);
    const HIL_LOCK lock = imm_hil_lock(id);
    if (!lock) {
        imm_hil_free(id);
        return imm_error(IMM_FID_MAKE_COPY, IMM_ERR_LOCK_IMAGE);
    }
    IMM_IMAGE* image = nullptr;
    if (const OSU_ERROR_WORD rc = imm_image_new(m, &image)) {
        imm_hil_unlock(lock);
        imm_hil_free(id);
        return rc;
    }
    image->hilId = id;
    image->lock = lock;
    image->pixelType = src->pixelType;
    image->resolution = src->resolution;
    *out = image;
    return 0;
}

/* ---- messages ---- */

OSU_ERROR_WORD imm_msg_new_image(IMM_MANAGER* m, IMM_MMB* block)
{
    auto* b = reinterpret_cast<IMM_DEVICE_BLOCK*>(block);
    // the colour check asks the device of the block, not the one before
    const OSU_DEVICE_HANDLE before = m->device;
    m->device = static_cast<OSU_DEVICE_HANDLE>(b->device);
    if (const OSU_ERROR_WORD rc = imm_check_color_matching(m)) {
        m->device = before;
        return rc;
    }
    m->sourceKind = b->sourceKind;
    // The release also clears m->scan, so if no new record can be made the slot is empty rather
    // than stale.
    if (m->scan)
        imm_image_release(m, m->scan);
    IMM_IMAGE* image = nullptr;
    if (const OSU_ERROR_WORD rc = imm_image_new(m, &image))
        return rc;
    image->state = IMM_STATE_SCAN;
    m->scan = image;
    block->image = image;
    return 0;
}

OSU_ERROR_WORD imm_msg_copy_image(IMM_MANAGER* m, IMM_MMB* block)
{
    auto* b = reinterpret_cast<IMM_COPY_BLOCK*>(block);
    IMM_IMAGE* src = block->image;
    // Cleared before the checks, so every error return leaves the client without a handle.
    block->image = nullptr;
    if (!src)
        return imm_error(IMM_FID_COPY, IMM_ERR_NO_IMAGE);
    // The subtraction is done in 64 bits: 2000000000 less -2000000000 would not fit a LONG.
    const LONGLONG w = static_cast<LONGLONG>(b->right) - b->left;
    const LONGLONG h = static_cast<LONGLONG>(b->bottom) - b->top;
    if (w <= 0 || h <= 0 || w > HIL_MAX_SIDE || h > HIL_MAX_SIDE)
        return imm_error(IMM_FID_COPY, IMM_ERR_TOO_LARGE);
    if (!src->lock)
        return imm_error(IMM_FID_COPY, IMM_ERR_NO_IMAGE);

    DWORD sw = 0, sh = 0;
    imm_hil_size(src->lock, &sw, &sh);
    // The rectangle only gives the size of the copy: the whole source is scaled to it, and nothing
    // is cut out at left and top.
    HIL_ID id = sw == w && sh == h ? copy_same_size(src->lock, src->pixelType)
                                   : imm_hil_resize(src->lock, static_cast<LONG>(w), static_cast<LONG>(h));
    if (id < 0)
        return imm_error(IMM_FID_MAKE_COPY, IMM_ERR_CREATE_IMAGE);

    DWORD type = src->pixelType;
    // Conversion makes a second library image, so the sized one is freed whether or not it worked.
    // IMM_PIXEL_ANY keeps the source's type.
    if (b->pixelType != IMM_PIXEL_ANY && b->pixelType != src->pixelType) {
        const HIL_LOCK sized = imm_hil_lock(id);
        const HIL_ID converted = imm_hil_convert(sized, static_cast<LONG>(b->pixelType));
        imm_hil_unlock(sized);
        imm_hil_free(id);
        if (converted < 0)
            return imm_error(IMM_FID_MAKE_COPY, IMM_ERR_CREATE_IMAGE);
        id = converted;
        type = b->pixelType;
    }

    const HIL_LOCK lock = imm_hil_lock(id);
    if (!lock) {
        imm_hil_free(id);
        return imm_error(IMM_FID_COPY, IMM_ERR_LOCK_IMAGE);
    }
    IMM_IMAGE* copy = nullptr;
    if (imm_image_new(m, &copy)) {
        imm_hil_unlock(lock);
        imm_hil_free(id);
        return imm_error(IMM_FID_COPY, IMM_ERR_NO_MEMORY);
    }
    copy->hilId = id;
    copy->lock = lock;
    copy->pixelType = type;
    copy->resolution = b->resolution;
    copy->state = IMM_STATE_COPY;
    // From here the record owns both image and lock, so releasing it undoes everything.
    if (const OSU_ERROR_WORD rc = imm_keep_add(m, copy)) {
        imm_image_release(m, copy);
        return rc;
    }
    block->image = copy;
    return 0;
}

OSU_ERROR_WORD imm_msg_free_image(IMM_MANAGER* m, IMM_MMB* block)
{
    imm_image_release(m, block->image);
    block->image = nullptr;
    return 0;
}
