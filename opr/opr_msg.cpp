/* Messages to the two neighbours of a device item: its driver through the
 * item's device slot, and its image manager. */
#include "opr_private.h"

namespace opr {

OSU_ERROR_WORD driver(const DeviceItem& item, void* block) { return OSU_DeviceIoctl(item.slot, block); }

OSU_ERROR_WORD imm(const DeviceItem& item, void* block) { return IMM_ProcessMMB(item.manager, block); }

// The code is written even on failure, so callers must test the return value first. No image is
// named in the message.
OSU_ERROR_WORD get_orientation(const DeviceItem& item, DWORD* code)
{
    auto b = imm_block<IMM_VALUE_BLOCK>(IMM_MSG_GET_ORIENTATION);
    const OSU_ERROR_WORD w = imm(item, &b);
    *code = b.value;
    return w;
}

// Works on a copy of the edges, and the caller's rectangle changes only on success.
OSU_ERROR_WORD map_rect(const DeviceItem& item, DWORD code, bool forward, DWORD width, DWORD height, RECT* r)
{
    auto b = imm_block<IMM_MAP_RECT_BLOCK>(IMM_MSG_MAP_RECT);
    b.width = width;
    b.height = height;
    b.left = r->left;
    b.top = r->top;
    b.right = r->right;
    b.bottom = r->bottom;
    b.code = code;
    b.forward = forward ? 1 : 0;
    const OSU_ERROR_WORD w = imm(item, &b);
    if (w == 0)
        *r = RECT{b.left, b.top, b.right, b.bottom};
    return w;
}

// Goes back through the public entry, which looks up session and item again from the word and the
// handle. The code is set for each call because op_driver_command replaces it in the block.
OSU_ERROR_WORD send_command(const Call& c, OPM_COMMAND_BLOCK* command)
{
    command->head.code = OPM_DRIVER_COMMAND;
    command->head.device = static_cast<OPM_HDEVICE>(reinterpret_cast<UINT_PTR>(c.item->manager));
    return opm_Entry(c.word, command);
}

} // namespace opr
