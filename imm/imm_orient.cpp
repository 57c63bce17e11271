/* Orientation arithmetic: composing and inverting RTM_ROT_* codes, mapping
 * rectangles between turned and unturned images, and turning an image
 * through a rotation buffer. */
#include <cstring>

#include "imm_private.h"

// Treats an orientation code as a quarter-turn count in bits 0-1 plus a mirror flag 0x10.
// Composing and inverting work on the code alone; the point mapper applies a code to edge
// coordinates, and the rectangle handler maps two corners with it and sorts them. Pixels are
// turned separately, by feeding a locked image line by line through a rotation instance into a new
// image.
DWORD imm_orient_compose(DWORD a, DWORD b)
{
    DWORD c = (a + ((a & 0x10) ? 1 : 0)) & 3;
    // A mirror in b reverses the turn already made by a: a = 1, b = 0x10 gives c = 0, then 0x10 |
    // (15 & 3) = 0x13.
    if (b & 0x10)
        c = (c & 1) ? c - 1 : c + 1;
    const DWORD d = (a ^ b) & 0x10;
    return d ? (d | ((b + c - 1) & 3)) : ((b + c) & 3);
}

// A mirrored code undoes itself; a plain turn of 1 is undone by 3.
DWORD imm_orient_inverse(DWORD a) { return (a & 0x10) ? a : (4 - a) & 3; }

// w and h are the sides before the turn. Coordinates are edges, so 0 maps to w, not w - 1.
void imm_orient_map_point(DWORD code, LONG w, LONG h, LONG* x, LONG* y)
{
    const LONG px = *x, py = *y;
    switch (code) {
    case RTM_ROT_0: return;
    case RTM_ROT_90: *x = h - py; *y = px; return;
    case RTM_ROT_180: *x = w - px; *y = h - py; return;
    case RTM_ROT_270: *x = py; *y = w - px; return;
    case RTM_ROT_MIRROR: *x = w - px; *y = py; return;
    case RTM_ROT_MIRROR_90: *x = h - py; *y = w - px; return;
    case RTM_ROT_MIRROR_180: *x = px; *y = h - py; return;
    case RTM_ROT_MIRROR_270: *x = py; *y = px; return;
    default: return; // other codes leave the point alone
    }
}

OSU_ERROR_WORD imm_msg_map_rect(IMM_MANAGER*, IMM_MMB* block)
{
    auto* b = reinterpret_cast<IMM_MAP_RECT_BLOCK*>(block);
    // Going back, width and height must be those of the turned image.
    const DWORD code = b->forward ? b->code : imm_orient_inverse(b->code);
    const LONG w = static_cast<LONG>(b->width), h = static_cast<LONG>(b->height);
    imm_orient_map_point(code, w, h, &b->left, &b->top);
    imm_orient_map_point(code, w, h, &b->right, &b->bottom);
    // A turn can swap the corners: in 100 x 200, a 90 turn takes x edges 20 and 60 to 180 and 140.
    if (b->right < b->left) {
        const LONG t = b->left;
        b->left = b->right;
        b->right = t;
    }
    if (b->bottom < b->top) {
        const LONG t = b->top;
        b->top = b->bottom;
        b->bottom = t;
    }
    return 0;
}

HIL_ID imm_turn_by_instance(HIL_LOCK lock, DWORD pixelType, DWORD code, DWORD* rotationCode)
{
    DWORD dummy = 0;
    // A failure outside the rotation buffers returns -1 with this code still 0.
    DWORD& rc = rotationCode ? *rotationCode : dummy;
    rc = 0;
    DWORD w = 0, h = 0;
    imm_hil_size(lock, &w, &h);
    if (!w || !h)
        return -1;
    const bool quarter = code & 1;
    const DWORD nw = quarter ? h : w, nh = quarter ? w : h;
    const HIL_ID id = imm_hil_create(static_cast<LONG>(nw), static_cast<LONG>(nh), static_cast<LONG>(pixelType));
    if (id < 0)
        return -1;
    const HIL_LOCK dst = imm_hil_lock(id);
    if (!dst) {
        imm_hil_free(id);
        return -1;
    }
    // palette and text lines are bytes like grey ones
    const DWORD rotType = pixelType == IMM_PIXEL_BILEVEL || pixelType == IMM_PIXEL_RGB ? pixelType : DWORD(IMM_PIXEL_GREY);
    RTM_ROT_INST* inst = nullptr;
    rc = RTM_CreateRotInst(code, w, h, rotType, TRUE, &inst);
    bool ok = rc == 0 && inst;
    for (DWORD y = 0; ok && y < h; ++y) {
        const BYTE* line = HILIMG_GetLine(lock, static_cast<LONG>(y));
        ok = line && (rc = RTM_PutBuffer(inst, 1, line, 0)) == 0;
    }
    // Sent once after all source lines, before any turned line is fetched.
    ok = ok && (rc = RTM_PutBuffer(inst, 0, nullptr, 1)) == 0;
    const DWORD bpl = IMM_BytesPerLine(nw, pixelType);
    for (DWORD y = 0; ok && y < nh; ++y) {
        const void* src = RTM_GetBufferAddr(inst, y, 1);
        BYTE* line = HILIMG_GetLine(dst, static_cast<LONG>(y));
        ok = src && line;
        if (!src)
            rc = LTM_ERR_BAD_REQUEST; // the buffer gave no lines
        if (ok)
            std::memcpy(line, src, bpl);
    }
    // Reached on failure too, so a partly fed instance is still released.
    if (inst)
        RTM_DestroyRotInst(inst);
    imm_hil_unlock(dst);
    if (!ok) {
        imm_hil_free(id);
        return -1;
    }
    return id;
}
