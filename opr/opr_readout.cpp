/* Read-out of a kept acquisition: lines into the caller's buffer, packed to
 * one bit a pixel for text pages, and the end of the read-out. */
#include "opr_private.h"

namespace opr {

namespace {

constexpr DWORD kBitsPerByte = 8;

/* Each group of 8 source bytes becomes one byte, the first source byte in
 * the top bit, a bit set for every non-zero byte. */
void pack_line(const BYTE* src, BYTE* dst, DWORD bytes)
{
    for (DWORD k = 0; k < bytes; ++k) {
        BYTE v = 0;
        for (DWORD bit = 0; bit < kBitsPerByte; ++bit)
            if (src[k * kBitsPerByte + bit] != 0)
                v |= static_cast<BYTE>(0x80u >> bit);
        dst[k] = v;
    }
}

void copy_answer(OPM_LINE_REQUEST& b, const IMM_READ_LINES_BLOCK& r)
{
    b.head.status = r.head.status;
    b.linesDelivered = r.linesCopied;
    b.linesToCome = r.linesToCome;
}

OSU_ERROR_WORD read_text(const Call& c, OPM_LINE_REQUEST& b)
{
    /* the grey lines of 8 times the caller's stride must fit one block */
    const unsigned long long bytes =
        static_cast<unsigned long long>(b.linesWanted) * b.stride * kBitsPerByte;
    if (bytes > 0x7FFFFFFFull || (b.linesWanted != 0 && b.stride > 0x7FFFFFFFu / kBitsPerByte))
        return raise(c.session, R_PARAM, c.functionId, 3);
    if (bytes != 0 && OSU_IsBadPtr(b.buffer, b.linesWanted * b.stride, OSU_PROBE_WRITE))
        return raise(c.session, R_PARAM, c.functionId, 4);
    void* memory = nullptr;
    if (bytes != 0)
        if (OSU_ERROR_WORD w = OSU_AllocateMem(1, static_cast<DWORD>(bytes), &memory))
            return w;
    BYTE* grey = static_cast<BYTE*>(memory);

    auto r = imm_block<IMM_READ_LINES_BLOCK>(IMM_MSG_READ_LINES);
    r.linesWanted = b.linesWanted;
    r.dstStride = b.stride * kBitsPerByte;
    r.dst = grey;
    const OSU_ERROR_WORD w = imm(*c.item, &r);
    if (w == 0) {
        copy_answer(b, r);
        b.bytesPerLine = (r.bytesPerLine + 7) / kBitsPerByte;
        const DWORD lines = r.linesCopied < b.linesWanted ? r.linesCopied : b.linesWanted;
        for (DWORD j = 0; j < lines; ++j)
            pack_line(grey + static_cast<size_t>(j) * r.dstStride, b.buffer + static_cast<size_t>(j) * b.stride,
                      b.stride);
    }
    const OSU_ERROR_WORD freed = memory ? OSU_FreeMem(memory) : 0;
    return w ? w : freed;
}

} // namespace

OSU_ERROR_WORD op_read_lines(Call& c)
{
    auto& b = block_of<OPM_LINE_REQUEST>(c);
    DeviceItem& item = *c.item;
    if (!(item.stateBits & ITEM_KEPT))
        return raise(c.session, R_NOT_KEPT, c.functionId);
    if (item.textMode)
        return read_text(c, b);
    auto r = imm_block<IMM_READ_LINES_BLOCK>(IMM_MSG_READ_LINES);
    r.linesWanted = b.linesWanted;
    r.dstStride = b.stride;
    r.dst = b.buffer;
    if (OSU_ERROR_WORD w = imm(item, &r))
        return w;
    copy_answer(b, r);
    b.bytesPerLine = r.bytesPerLine;
    return 0;
}

OSU_ERROR_WORD op_end_read(Call& c)
{
    auto& b = block_of<OPM_LINE_REQUEST>(c);
    DeviceItem& item = *c.item;
    if (!(item.stateBits & ITEM_KEPT))
        return raise(c.session, R_NOT_KEPT, c.functionId);
    item.stateBits &= static_cast<WORD>(~ITEM_KEPT);
    auto f = imm_block<IMM_MMB>(IMM_MSG_FREE_ACQUIRED);
    if (OSU_ERROR_WORD w = imm(item, &f))
        return w;
    b.head.status = f.status;
    b.linesDelivered = 0;
    b.linesToCome = 0;
    b.bytesPerLine = 0;
    return 0;
}

} // namespace opr
