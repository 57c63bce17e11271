/* Operations that are one driver message (two for the feeder): the block's
 * fields go into the driver's block and its answer comes back. */
#include "opr_private.h"

namespace opr {

namespace {

// Pairs of operation and driver code for the handlers that serve several operations. An operation
// newly routed to one of them needs a row here.
constexpr DWORD kDriverCodes[][2] = {
    {OPM_END_SCAN_JOB, SSD_END_SCAN_JOB},
    {OPM_SET_RAW_MODE, SSD_SET_RAW},
    {OPM_IS_CONNECTED, SSD_IS_CONNECTED},
    {OPM_GET_TONE_TABLE, SSD_GET_TONE_TABLE},
    {OPM_SET_TONE_TABLE, SSD_SET_TONE_TABLE},
    {OPM_GET_PAPER_SIZE, SSD_GET_PAPER_SIZE},
    {OPM_SET_PAPER_SIZE, SSD_SET_PAPER_SIZE},
    {OPM_GET_DIALOG_NAMES, SSD_GET_DIALOG_NAMES},
    {OPM_SHOW_DIALOG, SSD_SHOW_DIALOG},
};

// An operation without a row gives 0, and the callers send that on without a test.
DWORD driver_code_of(DWORD operation)
{
    for (const auto& pair : kDriverCodes)
        if (pair[0] == operation)
            return pair[1];
    return 0;
}

DWORD operation_of(const Call& c) { return block_of<OPM_BLOCK>(c).code; }

// Fills the whole block afresh before asking, so nothing the caller had in it survives.
OSU_ERROR_WORD feeder_status(const DeviceItem& item, SSD_FEEDER_BLOCK* f)
{
    *f = driver_block<SSD_FEEDER_BLOCK>(SSD_GET_FEEDER_STATUS);
    return driver(item, f);
}

} // namespace

OSU_ERROR_WORD op_end_job(Call& c)
{
    auto b = driver_block<SSD_END_JOB_BLOCK>(SSD_END_JOB);
    return driver(*c.item, &b);
}

// For operations whose message is a bare code: ending a scan job, raw mode and the connection
// test. The driver's return value is the whole answer.
OSU_ERROR_WORD op_head_only(Call& c)
{
    auto b = driver_block<SSD_BLOCK>(driver_code_of(operation_of(c)));
    return driver(*c.item, &b);
}

// The values travel both ways, and the client's are overwritten even if the driver reports an
// error. Each copy is sized by its destination, so the two arrays must have the same size.
OSU_ERROR_WORD op_exchange_values(Call& c)
{
    auto& b = block_of<OPM_EXCHANGE_BLOCK>(c);
    auto x = driver_block<SSD_EXCHANGE_BLOCK>(SSD_EXCHANGE_VALUES);
    std::memcpy(x.value, b.value, sizeof x.value);
    const OSU_ERROR_WORD w = driver(*c.item, &x);
    std::memcpy(b.value, x.value, sizeof b.value);
    return w;
}

OSU_ERROR_WORD op_driver_command(Call& c)
{
    auto& b = block_of<OPM_COMMAND_BLOCK>(c);
    // The client's block itself goes to the driver and keeps this code afterwards. To send it
    // through opm_Entry again, the operation code must be set anew.
    b.head.code = OPM_DRIVER_COMMAND_CODE;
    return driver(*c.item, &b);
}

// Set copies the client's fields in and get copies them out. A get starts from a zeroed block, and
// its fields are copied back even when the driver fails, so the client should look at the return
// value first.
OSU_ERROR_WORD op_tone_table(Call& c)
{
    auto& b = block_of<OPM_TONE_TABLE_BLOCK>(c);
    auto t = driver_block<SSD_TONE_TABLE>(driver_code_of(b.head.code));
    const bool get = b.head.code == OPM_GET_TONE_TABLE;
    if (!get) {
        t.on = b.on;
        t.curveId = b.curveId;
        std::memcpy(t.table, b.table, sizeof t.table);
    }
    const OSU_ERROR_WORD w = driver(*c.item, &t);
    if (get) {
        b.on = t.on;
        b.curveId = t.curveId;
        std::memcpy(b.table, t.table, sizeof b.table);
    }
    return w;
}

// Same pattern as op_tone_table: the index goes in for a set and comes out for a get, whatever the
// driver returns.
OSU_ERROR_WORD op_paper_size(Call& c)
{
    auto& b = block_of<OPM_PAPER_SIZE_BLOCK>(c);
    auto p = driver_block<SSD_PAPER_SIZE_BLOCK>(driver_code_of(b.head.code));
    const bool get = b.head.code == OPM_GET_PAPER_SIZE;
    if (!get)
        p.index = b.index;
    const OSU_ERROR_WORD w = driver(*c.item, &p);
    if (get)
        b.index = p.index;
    return w;
}

OSU_ERROR_WORD op_dialog(Call& c)
{
    const auto& b = block_of<OPM_DIALOG_BLOCK>(c);
    // Only showing the dialog is refused for a file source; asking for the dialog names still
    // reaches the driver.
    if (b.head.code == OPM_SHOW_DIALOG && c.item->sourceKind == OPM_SOURCE_FILE)
        return raise(c.session, R_DIALOG_ON_FILE, c.functionId);
    auto d = driver_block<SSD_DIALOG_BLOCK>(driver_code_of(b.head.code));
    d.parent = b.parent;
    d.text = b.text;
    d.bufferSize = b.bufferSize;
    // Copied in one direction only: changes the driver makes to these values in its own block do
    // not reach the client.
    std::memcpy(d.passThrough, b.values, sizeof d.passThrough);
    return driver(*c.item, &d);
}

OSU_ERROR_WORD op_error_text(Call& c)
{
    const auto& b = block_of<OPM_ERROR_TEXT_BLOCK>(c);
    auto t = driver_block<SSD_ERROR_TEXT_BLOCK>(SSD_GET_ERROR_TEXT);
    t.error = b.error;
    t.buffer = b.buffer;
    t.bufferSize = b.bufferSize;
    return driver(*c.item, &t);
}

/* The answer fields read 0 whatever happens after, even without an item. */
void pre_is_device_error(Call& c)
{
    auto& b = block_of<OPM_DEVICE_ERROR_BLOCK>(c);
    // Must be saved before the field is cleared, since op_is_device_error still needs the client's
    // function id.
    c.saved = b.functionId;
    b.functionId = 0;
    b.paperFault = 0;
}

// The driver's return value is the answer here, not a failure: it goes into functionId, and the
// operation itself returns 0. A client must read the block to learn the result.
OSU_ERROR_WORD op_is_device_error(Call& c)
{
    auto& b = block_of<OPM_DEVICE_ERROR_BLOCK>(c);
    auto e = driver_block<SSD_ERROR_CLASS_BLOCK>(SSD_ERROR_CLASS);
    e.functionId = c.saved;
    e.error = b.error;
    b.functionId = driver(*c.item, &e);
    b.paperFault = e.paperFault;
    return 0;
}

// Asks for the feeder before setting it. A missing one is reported in the head's status while the
// call returns 0, so the return value alone does not show that the setting took effect.
OSU_ERROR_WORD op_set_feeder(Call& c)
{
    auto& b = block_of<OPM_FEEDER_BLOCK>(c);
    SSD_FEEDER_BLOCK f{};
    if (OSU_ERROR_WORD w = feeder_status(*c.item, &f))
        return w;
    if (!f.present) {
        b.head.status = OPM_ERR_NO_FEEDER;
        return 0;
    }
    auto s = driver_block<SSD_FEEDER_BLOCK>(SSD_SET_FEEDER);
    s.status[1] = 0;
    // The client's two values land two places further on: value[0] in status[2] and value[1] in
    // status[3].
    s.status[2] = b.value[0];
    s.status[3] = b.value[1];
    return driver(*c.item, &s);
}

OSU_ERROR_WORD op_get_feeder_status(Call& c)
{
    auto& b = block_of<OPM_FEEDER_BLOCK>(c);
    SSD_FEEDER_BLOCK f{};
    if (OSU_ERROR_WORD w = feeder_status(*c.item, &f))
        return w;
    b.value[0] = f.present;
    b.value[1] = f.status[0];
    // Needs a feeder, a nonzero status[0] and at least one of status[2] and status[3]. With
    // present 1 and status 1, 0, 0, 1 the answer is 1; with status[0] at 0 it is 0.
    b.value[2] = ((f.status[2] || f.status[3]) && f.status[0] && f.present) ? 1 : 0;
    return 0;
}

} // namespace opr
