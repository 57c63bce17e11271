/* The text path: a text page is scanned as 8-bit grey and leaves the
 * device-message step as lines of 0 (black) and 255 (white), made by the
 * line-transformation library's text enhancement unless the driver does it
 * itself. */
#include <algorithm>
#include <cstring>
#include <memory>

#include "imm_private.h"

namespace {

constexpr DWORD kExtraRows = 10; /* the enhancement looks past the last line */

struct MemFree {
    void operator()(BYTE* p) const { OSU_FreeMem(p); }
};
using Block = std::unique_ptr<BYTE, MemFree>;

Block allocate(std::uint64_t bytes)
{
    void* p = nullptr;
    if (bytes == 0 || bytes > 0x7FFF0000ull || OSU_AllocateMem(1, DWORD(bytes), &p))
        return nullptr;
    return Block(static_cast<BYTE*>(p));
}

bool driver_makes_text(IMM_MANAGER* m)
{
    SSD_COMMAND_BLOCK c{};
    c.head.code = SSD_COMMAND;
    c.head.tag = SSD_TAG_IMM;
    c.subCode = SSD_CMD_GET_TEXT_PROCESSING;
    // a driver that does not know the command leaves the work to us
    return OSU_DeviceIoctl(m->device, &c) == 0 && BYTE(c.answer) != 0;
}

/* The colour-fidelity parameters configured for the device; all zero
 * (the library's defaults) when none are. */
void device_params(DWORD deviceId, BYTE (&params)[LTM_TINTWISE_PARAMS_SIZE])
{
    std::memset(params, 0, sizeof params);
    static_assert(sizeof(CFG_TINTWISE_VALUES) == LTM_TINTWISE_PARAMS_SIZE, "the 52 parameter bytes");
    CFG_TINTWISE_ENTRY table[CFG_TINTWISE_DATA_SIZE / sizeof(CFG_TINTWISE_ENTRY)] = {};
    static_assert(sizeof table == CFG_TINTWISE_DATA_SIZE, "16 entries");
    if (OSU_ReadCfgData(CFG_TINTWISE_DATA, table, sizeof table, nullptr))
        return;
    for (const CFG_TINTWISE_ENTRY& e : table)
        if (e.deviceId == deviceId) {
            std::memcpy(params, &e.values, sizeof params);
            return;
        }
}

OSU_ERROR_WORD enhance(DWORD deviceId, const BYTE* params, const BYTE* src, BYTE* dst, DWORD paddedWidth,
                       DWORD lines)
{
    LTM_TEXT_BLOCK t{};
    t.head.code = LTM_MSG_TEXT_ENHANCE;
    t.deviceId = deviceId;
    t.params = params;
    t.paramsSize = LTM_TINTWISE_PARAMS_SIZE;
    t.src = src;
    t.dst = dst;
    t.paddedWidth = WORD(paddedWidth);
    t.lines = WORD(lines);
    return LTM_ProcessMMB(&t);
}

} // namespace

OSU_ERROR_WORD imm_text_read(IMM_MANAGER* m, IMM_IMAGE* image, SSD_READ_BLOCK* read)
{
    if (!read)
        return imm_error(IMM_FID_DRIVER_READ, IMM_ERR_BAD_ARGUMENT);
    const OSU_ERROR_WORD got = m->xResolution == m->yResolution ? OSU_DeviceIoctl(m->device, read)
                                                                : imm_resampled_read(m, image, read);
    if (got)
        return got;
    if (driver_makes_text(m))
        return 0;

    DWORD deviceId = 0;
    if (const OSU_ERROR_WORD rc = OSU_GetDeviceID(m->device, &deviceId))
        return rc;
    BYTE params[LTM_TINTWISE_PARAMS_SIZE];
    device_params(deviceId, params);

    const DWORD lines = std::min(read->linesDelivered, read->linesWanted);
    const DWORD stride = read->bytesPerLine;
    const DWORD width = image && image->bandFlag ? std::min(image->band.lineSize, stride) : stride;
    OSU_ERROR_WORD result = 0;
    if (lines && width && read->buffer) {
        const std::uint64_t padded = (std::uint64_t(width) + 31) / 32 * 32;
        if (padded > 0xFFFF)
            return imm_error(IMM_FID_DRIVER_READ, IMM_ERR_TOO_LARGE);
        Block src = allocate(padded * (lines + kExtraRows));
        Block dst = allocate(padded / 8 * (lines + kExtraRows));
        // without the buffers no line can be made: black lines would pass for a page
        if (!src || !dst)
            return imm_error(IMM_FID_DRIVER_READ, IMM_ERR_NO_MEMORY);
        for (DWORD j = 0; j < lines; ++j)
            std::memcpy(src.get() + j * padded, read->buffer + std::size_t(j) * stride, width);
        for (DWORD j = 0; j < lines; ++j)
            std::memset(read->buffer + std::size_t(j) * stride, 0, width);
        result = enhance(deviceId, params, src.get(), dst.get(), DWORD(padded), lines);
        if (!result)
            for (DWORD j = 0; j < lines; ++j) {
                const BYTE* bits = dst.get() + j * (padded / 8);
                BYTE* line = read->buffer + std::size_t(j) * stride;
                for (DWORD x = 0; x < width; ++x)
                    if (bits[x >> 3] & (0x80 >> (x & 7)))
                        line[x] = 255;
            }
    }
    enhance(deviceId, params, nullptr, nullptr, 0, 0);
    return result;
}
