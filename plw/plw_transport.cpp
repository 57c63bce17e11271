/* The command protocol: a 10-byte command (with its parameter bytes in the
 * same write), a 2-byte status, busy retries and request sense. */
#include <memory>
#include <new>

#include "plw_state.h"

namespace {

// Carries a command to the scanner and turns its answer into a result code. PlSendCommand writes
// the bytes, reads the status, resends while the scanner is busy and, on a refusal, has
// request_sense fill dev->sense; PlSenseToError then maps that sense to a result. pl_command wraps
// this with optional parameters and an answer whose checksum can be tested, while raw serves the
// exported Pl_CMD entry points. The sense in the handle is shared state that PlSendCommand clears
// first, so it must be read before the next command goes out.
constexpr int kMaxFurtherWrites = 99;
constexpr int kMaxStatuses = 200;
constexpr DWORD kBusyWaitMs = 500;
constexpr DWORD kPartialWriteWaitMs = 10;

// Marks the loss in the sense too, because PlSenseToError tests commFailure first and so answers
// PL_ERR_COMM whatever word is returned here. PlClearSense resets only the sense, so linkFailure
// outlives it.
WORD link_failure(PL_DEVICE* dev, WORD word)
{
    dev->sense.commFailure = 1;
    dev->linkFailure = 1;
    return word;
}

bool refused(WORD status)
{
    return status == 0x1515 || status == 0x9494 || status == 0x9595;
}

/* Writes all of `bytes`, topping up partial writes; the count of further
 * writes runs over the whole command including its busy resends. */
bool write_all(PL_DEVICE* dev, const BYTE* bytes, DWORD length, int& furtherWrites)
{
    DWORD done = 0;
    if (WritePort(static_cast<int>(dev->portIndex), bytes, length, &done) != 1)
        return false;
    // The count is capped at length, so a driver that reports more than it was given cannot push
    // `sent` past the end of the bytes.
    DWORD sent = done < length ? done : length;
    while (sent < length) {
        if (furtherWrites >= kMaxFurtherWrites)
            return false;
        ++furtherWrites;
        done = 0;
        const short r = WritePort(static_cast<int>(dev->portIndex), bytes + sent, length - sent, &done);
        PlDelay(kPartialWriteWaitMs);
        if (r != 1)
            return false;
        sent += done < length - sent ? done : length - sent;
    }
    return true;
}

bool read_status(PL_DEVICE* dev, WORD* status)
{
    BYTE b[2] = {};
    DWORD done = 0;
    if (ReadPort(static_cast<int>(dev->portIndex), b, 2, &done) != 1 || done < 2)
        return false;
    *status = static_cast<WORD>(b[0] | b[1] << 8);
    return true;
}

/* After a refusal: FF 20, status, 16 sense bytes into the handle. */
bool request_sense(PL_DEVICE* dev)
{
    // Sent directly rather than through PlSendCommand, which would clear the sense and could ask
    // for sense again on a refusal.
    static constexpr PL_CDB kSense = pl_cdb(PL_OP_REQUEST_SENSE, 0x20, kSenseLen);
    int further = 0;
    WORD status = 0;
    if (!write_all(dev, kSense.bytes, sizeof kSense.bytes, further) || !read_status(dev, &status))
        return false;
    if (!pl_accepted(status))
        return true; /* no sense to keep; the fields stay clear */
    BYTE s[kSenseLen] = {};
    DWORD done = 0;
    if (ReadPort(static_cast<int>(dev->portIndex), s, kSenseLen, &done) != 1 || done < kSenseLen)
        return false;
    // Bits 0x40 and 0x20 of byte 2 are flags and its low four bits the key: 0x23 gives
    // lengthIndicator 1 and key 3.
    dev->sense.commFailure = (s[2] & 0x40) ? 1 : 0;
    dev->sense.lengthIndicator = (s[2] & 0x20) ? 1 : 0;
    dev->sense.key = s[2] & 0x0F;
    dev->sense.code = s[12];
    dev->sense.qualifier = s[13];
    return true;
}

/* Sense key and code to result; the first matching row wins, then the
 * key's own default, then 0x10FF. */
struct SenseRule {
    BYTE key;
    WORD code;
    PL_RESULT result;
};

// The code joins sense bytes 12 and 13: 0x3A and 0x00 under key 3 match {3, 0x3A00}. Key 2 with a
// code other than 0x0403 falls to its row in kKeyDefaults, 0x1015.
constexpr SenseRule kSenseRules[] = {
    {1, 0x3700, 0x100E},
    {2, 0x0403, PL_ERR_NOT_READY},
    {3, 0x3A00, PL_ERR_NO_PAPER},
    {3, 0x3B05, PL_ERR_PAPER_JAM},
    {4, 0x0000, 0x1019},
    {4, 0x8004, 0x1019},
    {4, 0x6000, 0x1006},
    {4, 0x6200, 0x101A},
    {4, 0x8001, 0x1007},
    {4, 0x8002, 0x1008},
    {4, 0x8003, 0x1009},
    {5, 0x2000, 0x100B},
    {5, 0x2400, 0x100C},
    {5, 0x2500, 0x100D},
    {5, 0x2600, 0x100E},
    {5, 0x2680, 0x1012},
    {5, 0x2690, PL_ERR_CHECKSUM},
    {5, 0x2C00, 0x101B},
    {5, 0x3D00, 0x101C},
    {5, 0x8002, 0x1017},
    {6, 0x2900, PL_ERR_RESET},
    {11, 0x0000, 0x101D},
    {11, 0x2100, 0x101D},
    {11, 0x2180, 0x101D},
    {11, 0x4500, 0x101D},
    {11, 0x4700, 0x101D},
    {11, 0x4800, 0x101D},
    {11, 0x4900, 0x101D},
    {11, 0x8000, 0x1014},
};

struct KeyDefault {
    BYTE key;
    PL_RESULT result;
};

constexpr KeyDefault kKeyDefaults[] = {
    {2, 0x1015},
    {3, 0x1016},
    {6, PL_ERR_UNIT_ATTENTION},
};

} // namespace

bool pl_accepted(WORD status)
{
    return status == PL_STATUS_ACCEPTED || status == PL_STATUS_ACCEPTED_2;
}

void PlClearSense(PL_DEVICE* dev)
{
    dev->sense = PL_SENSE{};
}

BYTE PlChecksum(std::span<const BYTE> bytes)
{
    // The sum wraps at 256 and is negated, so a block plus its checksum adds up to 0: bytes 1 and
    // 2 give 0xFD.
    BYTE sum = 0;
    for (BYTE b : bytes)
        sum = static_cast<BYTE>(sum + b);
    return static_cast<BYTE>(-sum);
}

bool pl_checksum_ok(std::span<const BYTE> block)
{
    return !block.empty() && PlChecksum(block.first(block.size() - 1)) == block.back();
}

DWORD PlGetBE(const BYTE* p, int n)
{
    DWORD v = 0;
    for (int i = 0; i < n; ++i)
        v = v << 8 | p[i];
    return v;
}

void PlPutBE(BYTE* p, DWORD v, int n)
{
    for (int i = n - 1; i >= 0; --i, v >>= 8)
        p[i] = static_cast<BYTE>(v);
}

/* Holds the thread for `ms` like the scanner expects, without spinning the
 * processor flat out. */
void PlDelay(DWORD ms)
{
    const DWORD start = GetTickCount();
    // Unsigned subtraction gives the right elapsed time even when the tick count wraps to 0
    // between the two reads.
    while (GetTickCount() - start < ms)
        Sleep(1);
}

WORD PlSendCommand(PL_DEVICE* dev, const BYTE* bytes, DWORD length)
{
    PlClearSense(dev);
    int furtherWrites = 0;
    int statuses = 0;
    for (;;) {
        if (!write_all(dev, bytes, length, furtherWrites))
            return link_failure(dev, PL_ERR_COMM);
        WORD status = 0;
        if (!read_status(dev, &status))
            return link_failure(dev, PL_STATUS_LINK_FAILURE);
        ++statuses;
        // A busy scanner gets the whole command again after 500 ms. The 200th busy status, after
        // some 100 seconds of waiting, is no longer retried and is handled as a refusal below.
        if (status == PL_STATUS_BUSY) {
            PlDelay(kBusyWaitMs);
            if (statuses < kMaxStatuses)
                continue;
        }
        if (pl_accepted(status))
            return status;
        if (refused(status) || status == PL_STATUS_BUSY) {
            if (!request_sense(dev))
                return link_failure(dev, PL_STATUS_LINK_FAILURE);
            // Only the top bit goes: 0x9494 is returned as 0x1494. The cause is found in the
            // sense, not in this word.
            return static_cast<WORD>(status & 0x7FFF);
        }
        return link_failure(dev, PL_STATUS_LINK_FAILURE);
    }
}

WORD PlReadData(PL_DEVICE* dev, void* buffer, DWORD length)
{
    DWORD done = 0;
    if (ReadPort(static_cast<int>(dev->portIndex), buffer, length, &done) != 1 || done < length)
        return link_failure(dev, PL_STATUS_LINK_FAILURE);
    return PL_STATUS_ACCEPTED;
}

PL_RESULT PlSenseToError(const PL_DEVICE* dev)
{
    if (!dev)
        return PL_ERR_BAD_HANDLE;
    // The flags come before the table because after a link failure in PlSendCommand key and code
    // are clear and would otherwise end as PL_ERR_UNKNOWN_SENSE.
    if (dev->sense.commFailure)
        return PL_ERR_COMM;
    if (dev->sense.lengthIndicator)
        return PL_ERR_LENGTH;
    const BYTE key = dev->sense.key;
    const WORD code = static_cast<WORD>(dev->sense.code << 8 | dev->sense.qualifier);
    for (const SenseRule& r : kSenseRules)
        if (r.key == key && r.code == code)
            return r.result;
    for (const KeyDefault& d : kKeyDefaults)
        if (d.key == key)
            return d.result;
    return PL_ERR_UNKNOWN_SENSE;
}

PL_RESULT pl_command(PL_DEVICE* dev, const PL_CDB& cdb, std::span<const BYTE> params, std::span<BYTE> answer,
                     bool checked)
{
    if (params.size() > kMaxParamBytes)
        return PL_ERR_PARAMETER;
    const DWORD total = static_cast<DWORD>(sizeof cdb.bytes + params.size());
    // Commands with up to 502 parameter bytes are built on the stack; larger ones need the heap,
    // and nothrow turns a failed allocation into PL_ERR_RESOURCE.
    BYTE small[512];
    std::unique_ptr<BYTE[]> big;
    BYTE* out = small;
    if (total > sizeof small) {
        big.reset(new (std::nothrow) BYTE[total]);
        if (!big)
            return PL_ERR_RESOURCE;
        out = big.get();
    }
    std::memcpy(out, cdb.bytes, sizeof cdb.bytes);
    if (!params.empty())
        std::memcpy(out + sizeof cdb.bytes, params.data(), params.size());
    if (!pl_accepted(PlSendCommand(dev, out, total)))
        return PlSenseToError(dev);
    if (!answer.empty()) {
        if (PlReadData(dev, answer.data(), static_cast<DWORD>(answer.size())) != PL_STATUS_ACCEPTED)
            return PlSenseToError(dev);
        if (checked && !pl_checksum_ok(answer))
            return PL_ERR_CHECKSUM;
    }
    return PL_OK;
}

/* Raw commands: any non-NULL handle; the status word goes back as well. */
namespace {

PL_RESULT raw(PL_DEVICE* dev, const PL_CDB& cdb, const void* params, void* answer, WORD* status)
{
    if (!dev)
        return PL_ERR_BAD_HANDLE;
    // Cleared before the allocation so that PL_ERR_RESOURCE does not leave the previous command's
    // sense in the handle.
    PlClearSense(dev);
    // The command's one length field counts the parameters or the answer, whichever pointer is
    // given.
    const WORD length = pl_cdb_length(cdb);
    std::span<const BYTE> p;
    if (params)
        p = {static_cast<const BYTE*>(params), length};
    std::unique_ptr<BYTE[]> out(new (std::nothrow) BYTE[sizeof cdb.bytes + p.size()]);
    if (!out)
        return pl_finish(dev, PL_ERR_RESOURCE);
    std::memcpy(out.get(), cdb.bytes, sizeof cdb.bytes);
    if (!p.empty())
        std::memcpy(out.get() + sizeof cdb.bytes, p.data(), p.size());
    const WORD st = PlSendCommand(dev, out.get(), static_cast<DWORD>(sizeof cdb.bytes + p.size()));
    // Stored before the refusal is judged, so the caller gets the word for refused commands too; a
    // null handle or failed allocation leaves *status untouched.
    if (status)
        *status = st;
    if (!pl_accepted(st))
        return pl_finish(dev, PlSenseToError(dev));
    if (answer && length && PlReadData(dev, answer, length) != PL_STATUS_ACCEPTED)
        return pl_finish(dev, PlSenseToError(dev));
    return pl_finish(dev, PL_OK);
}

} // namespace

VLS_EXPORT PL_RESULT VLSAPI Pl_CMD(PL_DEVICE* dev, PL_CDB cdb, WORD* status)
{
    return raw(dev, cdb, nullptr, nullptr, status);
}

VLS_EXPORT PL_RESULT VLSAPI Pl_CMD_RTN(PL_DEVICE* dev, PL_CDB cdb, WORD* status, void* data)
{
    // Without a buffer raw would skip the read and report success with the answer never fetched. A
    // null dev passes on to raw, which returns PL_ERR_BAD_HANDLE.
    if (dev && !data && pl_cdb_length(cdb))
        return pl_finish(dev, PL_ERR_RESOURCE);
    return raw(dev, cdb, nullptr, data, status);
}

VLS_EXPORT PL_RESULT VLSAPI Pl_CMD_SP_RTN(PL_DEVICE* dev, PL_CDB cdb, const void* data, WORD* status)
{
    if (!dev)
        return PL_ERR_BAD_HANDLE;
    /* The whole write must fit the port's 64 KB: refuse before sending. */
    if (pl_cdb_length(cdb) > kMaxParamBytes)
        return pl_finish(dev, PL_ERR_PARAMETER);
    if (!data && pl_cdb_length(cdb))
        return pl_finish(dev, PL_ERR_RESOURCE);
    return raw(dev, cdb, data, nullptr, status);
}
