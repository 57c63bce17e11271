/* Edits and undo, with the client's rectangles kept in step with the
 * image's orientation; undo queries, orientation, colour matching and the
 * stored adjustment. */
#include "opr_private.h"

namespace opr {

namespace {

// A value-initialised frame is 0 x 0; in op_edit_image the second pair stays so when the client
// gives no width2.
struct Frame {
    DWORD width, height;
};

// The exchange is its own inverse, so one function leads from display to device and back: 800 x
// 600 with turn set becomes 600 x 800, and a second pass restores it.
Frame exchanged_if(Frame f, bool turn) { return turn ? Frame{f.height, f.width} : f; }

// An empty list passes whatever its pointer is. Otherwise the whole array is probed before
// anything is touched, because map_list rewrites the rectangles in the client's memory.
bool list_ok(const RECT* list, WORD count)
{
    return count == 0 || (list && !OSU_IsBadPtr(list, static_cast<DWORD>(count) * sizeof(RECT), OSU_PROBE_BOTH));
}

// Converts in place and stops at the first error, so the rectangles before the failing one stay
// converted and the rest keep their old values.
OSU_ERROR_WORD map_list(const DeviceItem& item, RECT* list, WORD count, DWORD code, bool forward, Frame frame)
{
    for (WORD i = 0; i < count; ++i)
        if (OSU_ERROR_WORD w = map_rect(item, code, forward, frame.width, frame.height, &list[i]))
            return w;
    return 0;
}

// Indexed by the request's mode, so the entries must stay in the order of the mode values. The two
// modes that only convert rectangles do not reach this table.
constexpr DWORD kEditMessages[] = {IMM_MSG_APPLY_EDIT, IMM_MSG_UNDO_ALL, IMM_MSG_UNDO};

struct UndoFacts {
    bool canUndo;
    DWORD records;
};

// canUndo is true only for a return of exactly 1, so an error word from that first query reads as
// "cannot undo" and is not reported. Only the count query decides the returned error.
OSU_ERROR_WORD undo_facts(const Call& c, UndoFacts* f)
{
    const auto& b = block_of<OPM_FLAG_BLOCK>(c);
    auto can = imm_block<IMM_MMB>(IMM_MSG_CAN_UNDO, b.head.image);
    f->canUndo = imm(*c.item, &can) == 1;
    auto count = imm_block<IMM_VALUE_BLOCK>(IMM_MSG_COUNT_EDITS, b.head.image);
    const OSU_ERROR_WORD w = imm(*c.item, &count);
    f->records = count.value;
    return w;
}

} // namespace

// Works in three stages: rectangles from display to device, the edit or undo itself, then
// rectangles back to display. The orientation is asked for on both sides of the edit because the
// edit may change it. OPM_EDIT_TO_DEVICE stops after the first stage, and OPM_EDIT_TO_DISPLAY
// skips the first conversion and the edit.
OSU_ERROR_WORD op_edit_image(Call& c)
{
    auto& b = block_of<OPM_EDIT_REQUEST>(c);
    DeviceItem& item = *c.item;
    /* no client sends more; anything else would be taken for an edit */
    if (b.mode > OPM_EDIT_TO_DISPLAY)
        return raise(c.session, R_PARAM, c.functionId, 1);
    // The first count alone decides whether rectangles are handled; with count1 zero the second
    // list is ignored even if it has entries.
    const bool rects = b.count1 != 0;
    Frame display1{}, device1{}, display2{}, device2{};

    if (rects) {
        // Pixel type and resolution below come from the item's area, so converting rectangles
        // needs an area set earlier.
        if (!item.areaSet)
            return raise(c.session, R_NO_AREA, OPM_FID_EDIT_AREA);
        if (!list_ok(b.list1, b.count1) || !list_ok(b.list2, b.count2))
            return raise(c.session, R_PARAM, c.functionId, 2);
        /* the orientation query checks the image before its record is read */
        auto o = imm_block<IMM_VALUE_BLOCK>(IMM_MSG_GET_ORIENTATION, image_value(b.edit.head));
        if (OSU_ERROR_WORD w = imm(item, &o))
            return w;
        const DWORD before = o.value;

        // The area's pixel type is the default, and a given image replaces it with its own.
        DWORD pixelType = item.area.pixelType;
        if (b.edit.head.image)
            if (OSU_ERROR_WORD w = IMM_GetImageInfo(b.edit.head.image, IMM_INFO_PIXEL_TYPE, &pixelType))
                return w;
        // Both fields are set before refresh_caps, and maxWidth and maxHeight are read after it.
        item.info.pixelType = pixelType;
        item.info.resolution = item.area.resolution;
        if (OSU_ERROR_WORD w = refresh_caps(c, item))
            return w;

        const bool turn = turned(before);
        // Without a client width the device's maximum is the frame, and the display frame is
        // derived from it. With one it goes the other way: 1000 x 800 at an odd orientation gives
        // a device frame of 800 x 1000.
        if (b.width1 != 0) {
            display1 = {b.width1, b.height1};
            device1 = exchanged_if(display1, turn);
        } else {
            device1 = {item.info.maxWidth, item.info.maxHeight};
            display1 = exchanged_if(device1, turn);
        }
        if (b.width2 != 0) {
            display2 = {b.width2, b.height2};
            device2 = exchanged_if(display2, turn);
        }
        // The inverse mapping starts from display coordinates, so it takes the display frames; the
        // forward mapping further down takes the device frames.
        if (b.mode != OPM_EDIT_TO_DISPLAY) {
            if (OSU_ERROR_WORD w = map_list(item, b.list1, b.count1, before, false, display1))
                return w;
            if (OSU_ERROR_WORD w = map_list(item, b.list2, b.count2, before, false, display2))
                return w;
        }
    }
    if (b.mode == OPM_EDIT_TO_DEVICE)
        return 0;
    if (b.mode != OPM_EDIT_TO_DISPLAY) {
        b.edit.head.code = kEditMessages[b.mode];
        if (OSU_ERROR_WORD w = imm(item, &b))
            return w;
    }
    if (!rects)
        return 0;

    DWORD after = 0;
    if (OSU_ERROR_WORD w = get_orientation(item, &after))
        return w;
    if (OSU_ERROR_WORD w = map_list(item, b.list1, b.count1, after, true, device1))
        return w;
    // The second device frame as it appears after the edit: 800 x 600 is reported as 600 x 800 if
    // the new orientation is odd.
    const Frame shown2 = exchanged_if(device2, turned(after));
    for (WORD i = 0; i < b.count2; ++i) {
        if (OSU_ERROR_WORD w = map_rect(item, after, true, device2.width, device2.height, &b.list2[i]))
            return w;
        // Written inside the loop, so the client's second frame changes only if the second list
        // has at least one rectangle.
        b.width2 = shown2.width;
        b.height2 = shown2.height;
    }
    return 0;
}

// One record alone does not count as undoable: two records with canUndo set answer 1, one record
// answers 0.
OSU_ERROR_WORD op_can_undo(Call& c)
{
    UndoFacts f{};
    if (OSU_ERROR_WORD w = undo_facts(c, &f))
        return w;
    block_of<OPM_FLAG_BLOCK>(c).answer = (f.records >= 2 && f.canUndo) ? 1 : 0;
    return 0;
}

// With exactly two records this is the opposite of op_can_undo: the answer is 1 only if canUndo is
// false. From three records on it is 1 regardless of canUndo.
OSU_ERROR_WORD op_can_undo_all(Call& c)
{
    UndoFacts f{};
    if (OSU_ERROR_WORD w = undo_facts(c, &f))
        return w;
    block_of<OPM_FLAG_BLOCK>(c).answer = (f.records >= 3 || (f.records == 2 && !f.canUndo)) ? 1 : 0;
    return 0;
}

OSU_ERROR_WORD op_compose_orientation(Call& c)
{
    auto& b = block_of<OPM_ORIENTATION_BLOCK>(c);
    auto m = imm_block<IMM_VALUE_BLOCK>(IMM_MSG_COMPOSE_ORIENTATION);
    m.value = b.first;
    m.second = b.second;
    const OSU_ERROR_WORD w = imm(*c.item, &m);
    // The first operand doubles as the result and is overwritten even when the message fails.
    b.first = m.value;
    return w;
}

// Answered from the item's own state bits, with no message sent.
OSU_ERROR_WORD op_is_started(Call& c)
{
    block_of<OPM_FLAG_BLOCK>(c).answer = (c.item->stateBits & ITEM_SCANNED) ? 1 : 0;
    return 0;
}

// Serves both the set and the get code, told apart by m.set. The client's flag goes along in both
// cases and is replaced only on success.
OSU_ERROR_WORD op_color_matching(Call& c)
{
    auto& b = block_of<OPM_COLOR_MATCHING_BLOCK>(c);
    auto m = imm_block<IMM_COLOR_MATCHING_BLOCK>(IMM_MSG_COLOR_MATCHING);
    m.set = b.head.code == OPM_SET_COLOR_MATCHING ? 1 : 0;
    m.flag = b.flag;
    if (OSU_ERROR_WORD w = imm(*c.item, &m))
        return w;
    b.flag = m.flag;
    return 0;
}

OSU_ERROR_WORD op_set_adjustment(Call& c)
{
    const auto& b = block_of<OPM_ADJUST_BLOCK>(c);
    auto m = imm_block<IMM_ADJUST_BLOCK>(IMM_MSG_SET_ADJUST);
    m.adjust = b.adjust;
    return imm(*c.item, &m);
}

// The client's adjustment stays untouched if the message fails.
OSU_ERROR_WORD op_get_adjustment(Call& c)
{
    auto& b = block_of<OPM_ADJUST_BLOCK>(c);
    auto m = imm_block<IMM_ADJUST_BLOCK>(IMM_MSG_GET_ADJUST);
    if (OSU_ERROR_WORD w = imm(*c.item, &m))
        return w;
    b.adjust = m.adjust;
    return 0;
}

} // namespace opr
