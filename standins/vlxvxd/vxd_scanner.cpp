/* The emulated sheet-fed scanner: its command protocol, paper path and
 * page transfer. */
#include <cstring>

#include "vxd_shared.h"

namespace vxd {

namespace {

// The three status codes. Each goes out twice in a row at the start of an answer, as
// answer_status() lays it out.
constexpr BYTE kAccepted = 0x06;
constexpr BYTE kBusy = 0x14;
constexpr BYTE kRefused = 0x15;

/* Sense codes this scanner gives (key, additional sense code). */
struct Sense {
    BYTE key;
    // High byte is the additional sense code, low byte its qualifier: 0x2690 goes out as 0x26,
    // 0x90.
    WORD code;
};
constexpr Sense kBadOpcode{5, 0x2000};
constexpr Sense kBadCdbField{5, 0x2400};
constexpr Sense kBadParameter{5, 0x2600};
constexpr Sense kBadChecksum{5, 0x2690};
constexpr Sense kSequence{5, 0x2C00};
constexpr Sense kNoPaper{3, 0x3A00};
constexpr Sense kJam{3, 0x3B05};
constexpr Sense kBadSheet{4, 0x6000};
constexpr Sense kNotCalibrated{2, 0x0401};

// Exactly as long as a command block and without a terminating zero, so it is compared with memcmp
// and never as a C string.
constexpr char kCloseString[10] = {0x1B, '*', 'S', 'C', 'A', 'N', 'E', 'N', 'D', 0x0D};

DWORD be16(const BYTE* p) { return DWORD(p[0]) << 8 | p[1]; }
DWORD be32(const BYTE* p) { return be16(p) << 16 | be16(p + 2); }
void put16(BYTE* p, DWORD v)
{
    p[0] = BYTE(v >> 8);
    p[1] = BYTE(v);
}
void put32(BYTE* p, DWORD v)
{
    put16(p, v >> 16);
    put16(p + 2, v);
}
// Gives the byte that brings the sum to zero modulo 256. For 0x10, 0x20 the sum is 0x30 and the
// result 0xD0, since 0x30 + 0xD0 = 0x100.
BYTE checksum(const BYTE* p, DWORD n)
{
    BYTE sum = 0;
    for (DWORD i = 0; i < n; ++i)
        sum = BYTE(sum + p[i]);
    return BYTE(0 - sum);
}
// Works on a block that already includes its checksum byte: a zero sum negated is still zero.
bool sums_to_zero(const BYTE* p, DWORD n) { return checksum(p, n) == 0; }

/* One command being answered. */
struct Exchange {
    Shared* s;
    const BYTE* cdb;
    const BYTE* params;
    DWORD paramLength;
    WORD status = 0; /* answered status, first byte low; 0 = none */
    bool answered = false;
};

// Starts a new answer at the front of the buffer and so discards what the host left unread. Code
// 0x15 becomes bytes 15 15 and the logged status 0x1515.
void answer_status(Exchange& x, BYTE code)
{
    Shared* s = x.s;
    s->outPos = 0;
    s->out[0] = s->out[1] = code;
    s->outLen = 2;
    x.status = WORD(code | code << 8);
    x.answered = true;
}

/* Accepts and queues `n` answer bytes; a checksummed answer may be spoilt
 * by a fault. */
void accept(Exchange& x, const BYTE* data, DWORD n, bool checksummed)
{
    // Has to come first, as it sets outLen to 2 and would otherwise cut the data off again.
    answer_status(x, kAccepted);
    Shared* s = x.s;
    if (n > kOutMax - 2)
        n = kOutMax - 2;
    if (n)
        std::memcpy(s->out + 2, data, n);
    s->outLen = 2 + n;
    // The last byte is the checksum, and flipping bits in it is enough to stop the block summing
    // to zero.
    if (checksummed && n && take_fault(s, VLXEMU_FAULT_BAD_CHECKSUM, x.cdb[0], x.cdb[1]))
        s->out[2 + n - 1] ^= 0x5A;
}

/* `byte2` is sense byte 2 whole: the key, and for injected faults the
 * flag bits above it. */
void refuse(Exchange& x, BYTE byte2, WORD code, BYTE status = kRefused)
{
    Shared* s = x.s;
    std::memset(s->sense, 0, sizeof s->sense);
    // Fixed-format sense data: 0x70 marks a current error, and the 8 in byte 7 is the length that
    // follows it. The host collects it with command 0xFF.
    s->sense[0] = 0x70;
    s->sense[2] = byte2;
    s->sense[7] = 8;
    s->sense[12] = BYTE(code >> 8);
    s->sense[13] = BYTE(code);
    s->sensePending = 1;
    // An injected fault may leave its status at 0, which stands for the ordinary refusal.
    answer_status(x, status ? status : kRefused);
}
void refuse(Exchange& x, Sense sense) { refuse(x, sense.key, sense.code); }

/* Sheets: drawn from the tray to the sensor, then into scan position. */
void feed(Shared* s)
{
    // An empty tray leaves the state at none, so each later poll looks again. Nothing runs in the
    // background; sheets advance only when some command or paper query calls feed().
    if (s->sheetState == SHEET_NONE) {
        char path[MAX_PATH];
        if (!first_sheet(s, path))
            return;
        std::strcpy(s->sheet, path);
        s->sheetState = SHEET_AT_SENSOR;
        s->sensorSince = now_ms();
        VLXEMU_LOG_ENTRY e{};
        e.kind = VLXEMU_LOG_SHEET;
        e.code = 1;
        const char* name = std::strrchr(path, '\\');
        lstrcpynA(e.name, name ? name + 1 : path, sizeof e.name);
        log_entry(s, e);
    }
    // Follows in the same call, so a load delay of 0 puts a new sheet in position at once. With
    // 200, a sheet sensed at tick 1000 is in position at the first call from tick 1200 on.
    if (s->sheetState == SHEET_AT_SENSOR && now_ms() - s->sensorSince >= option(s, VLXEMU_OPT_LOAD_DELAY))
        s->sheetState = SHEET_IN_POSITION;
}

void end_page(Shared* s)
{
    s->pageActive = 0;
    s->jamLine = ~0u;
}

/* Calibration runs while the scanner answers busy; its end is noticed by
 * the next command. */
void tick(Shared* s)
{
    // The signed difference survives the tick counter's wrap: at 0xFFFFFFF0 with an end of 0x10 it
    // is -32, so the wait goes on.
    if (s->calibrating && LONG(now_ms() - s->busyUntil) >= 0) {
        s->calibrating = 0;
        s->calibrated = 1;
        // A repeatable pattern from 0xE0 to 0xFE, the same after each run.
        for (DWORD i = 0; i < kCalibBytes; ++i)
            s->calib[i] = BYTE(0xE0 + (i * 7) % 31);
        // The run uses up its sheet, so the page to be scanned must be a new one.
        scanner_eject(s);
    }
}

/* ---- command handlers ---- */

void cmd_sense(Exchange& x)
{
    BYTE sense[kSenseBytes] = {};
    if (x.s->sensePending)
        std::memcpy(sense, x.s->sense, sizeof sense);
    else
        sense[0] = 0x70, sense[7] = 8;
    // Sense is handed out once. A second request gets the empty form, with just bytes 0 and 7 set.
    x.s->sensePending = 0;
    accept(x, sense, sizeof sense, false);
}

void cmd_inquiry(Exchange& x)
{
    // Byte 4 counts the bytes after it: 38 - 5 = 33. The last of them is the checksum over the
    // other 37.
    BYTE a[38] = {0x06, 0x00, 0x02, 0x02, 33};
    std::memcpy(a + 8, "MORVANE ", 8);
    std::memcpy(a + 16, "RQ-07294B       ", 16);
    std::memcpy(a + 32, "1.03", 4);
    a[37] = checksum(a, 37);
    accept(x, a, sizeof a, true);
}

void cmd_caps(Exchange& x)
{
    BYTE a[76] = {0x06, 0x00, 0x02, 0x02, 71};
    // The low 12 bits hold the resolution, the same part cmd_window() keeps when it masks with
    // 0x0FFF. The limits of 12 and 600 must agree with the checks there.
    put16(a + 5, 0x1000 | 300); /* optical resolutions */
    put16(a + 7, 0x1000 | 300);
    a[9] = 0x11;
    put16(a + 10, 0x1000 | 12); /* smallest and largest resolutions */
    put16(a + 12, 0x1000 | 12);
    put16(a + 14, 0x1000 | 600);
    put16(a + 16, 0x1000 | 600);
    put32(a + 20, kMaxWidth300);
    put32(a + 24, kMaxLength300);
    a[28] = 0x07; /* binary, grey, colour */
    put32(a + 30, kMaxWidth300);
    put32(a + 34, kMaxLength300);
    a[41] = 1, a[42] = 8, a[43] = 8, a[44] = 8;
    a[48] = 1;
    a[49] = 0x03;
    a[50] = 0x12;
    a[51] = 0x08;
    a[52] = 0x11;
    a[58] = 1;
    a[60] = 1;
    a[66] = 2;
    a[75] = checksum(a, 75);
    accept(x, a, sizeof a, true);
}

void cmd_status(Exchange& x)
{
    Shared* s = x.s;
    // Polling the status is what moves the paper along, so a host waiting for a sheet gets there
    // by asking again.
    feed(s);
    BYTE a[12] = {};
    a[0] = BYTE((s->pageActive ? 0x01 : 0) | (s->calibrating ? 0x02 : 0));
    BYTE paper = 0;
    // Bit 0 means not ready to scan, whatever the reason, so a jam reports both bits, 0x03.
    if (s->sheetState != SHEET_IN_POSITION)
        paper |= 0x01;
    if (s->sheetState == SHEET_JAMMED)
        paper |= 0x02;
    a[1] = paper;
    put16(a + 2, s->paperWidth);
    // Held at 0xFFFF because the field has 16 bits; a plain cut would make a large count look
    // small.
    put16(a + 4, s->sent > 0xFFFF ? 0xFFFF : s->sent);
    a[7] = s->calibrated ? 0x08 : 0x00;
    a[11] = checksum(a, 11);
    accept(x, a, sizeof a, true);
}

void cmd_sensor(Exchange& x)
{
    feed(x.s);
    // True only between sensing and positioning. Once the load delay has passed the answer drops
    // back to 0 though the sheet is still there.
    BYTE a[2] = {BYTE(x.s->sheetState == SHEET_AT_SENSOR ? 1 : 0), 0};
    a[1] = checksum(a, 1);
    accept(x, a, sizeof a, true);
}

void cmd_paper_width(Exchange& x)
{
    Shared* s = x.s;
    if (x.paramLength != 10)
        return refuse(x, kBadCdbField);
    if (!sums_to_zero(x.params, 10))
        return refuse(x, kBadChecksum);
    BYTE kind = x.params[5];
    // Kind 1 takes the full width without touching paper; kind 2 measures the current sheet.
    if (kind != 1 && kind != 2)
        return refuse(x, kBadParameter);
    DWORD width = kMaxWidth300;
    if (kind == 2) {
        feed(s);
        SheetInfo info{};
        width = 0;
        if (s->sheetState != SHEET_NONE && load_sheet(s->sheet, &info)) {
            // Converted to 300ths of an inch: 1700 pixels at 200 dpi give 2550. With no readable
            // sheet the width stays 0 and the command is still accepted; the host learns the
            // result from cmd_status().
            width = DWORD((unsigned long long)info.width * 300 / info.dpiX);
            if (width > kMaxWidth300)
                width = kMaxWidth300;
        }
    }
    s->paperWidth = width;
    accept(x, nullptr, 0, false);
}

void cmd_window(Exchange& x)
{
    Shared* s = x.s;
    if (x.paramLength != 46)
        return refuse(x, kBadCdbField);
    const BYTE* p = x.params;
    if (!sums_to_zero(p, 46))
        return refuse(x, kBadChecksum);
    if (s->pageActive)
        return refuse(x, kSequence);
    // Built aside and stored only after the last check, so a refused window leaves the previous
    // one in force.
    Window w{};
    w.baseX = WORD(be16(p) & 0x0FFF);
    w.baseY = WORD(be16(p + 2) & 0x0FFF);
    w.resX = WORD(be16(p + 4) & 0x0FFF);
    w.resY = WORD(be16(p + 6) & 0x0FFF);
    w.x = be32(p + 8);
    w.y = be32(p + 12);
    w.width = be32(p + 16);
    w.length = be32(p + 20);
    std::memcpy(w.bytes, p + 24, 9);
    /* Nothing here is divided by before it is known to be non-zero. */
    if (w.baseX == 0 || w.baseY == 0 || w.resX < 12 || w.resX > 600 || w.resY < 12 || w.resY > 600)
        return refuse(x, kBadParameter);
    if (w.width == 0 || w.length == 0 || w.width > 0x7FFFFFFF || w.length > 0x7FFFFFFF)
        return refuse(x, kBadParameter);
    // Bounds are compared by cross-multiplying in 64 bits, which avoids both rounding and
    // overflow. At a base of 600, a right edge of twice kMaxWidth300 is just allowed.
    unsigned long long right = (unsigned long long)w.x + w.width, bottom = (unsigned long long)w.y + w.length;
    if (right * 300 > (unsigned long long)kMaxWidth300 * w.baseX ||
        bottom * 300 > (unsigned long long)kMaxLength300 * w.baseY)
        return refuse(x, kBadParameter);
    // Accepted pairs are 1 with one bit, and 4, 8 or 0x88 with eight bits.
    BYTE comp = w.bytes[0], bits = w.bytes[1];
    bool colour = comp == 8 || comp == 0x88;
    if (!(comp == 1 && bits == 1) && !((comp == 4 || colour) && bits == 8))
        return refuse(x, kBadParameter);
    // A width of 2550 at base 300 and resolution 200 gives 1700 pixels: 213 bytes a line in
    // binary, 1700 in grey and 5100 in colour.
    w.pixels = DWORD((unsigned long long)w.width * w.resX / w.baseX);
    w.lines = DWORD((unsigned long long)w.length * w.resY / w.baseY);
    w.bytesPerLine = comp == 1 ? (w.pixels + 7) / 8 : colour ? 3 * w.pixels : w.pixels;
    // A tiny window can round down to nothing: width 1 in the example above gives 0 pixels. The
    // upper limit is there because cmd_start() reports both values in 16 bits.
    if (w.pixels == 0 || w.lines == 0 || w.bytesPerLine > 0xFFFF || w.lines > 0xFFFF)
        return refuse(x, kBadParameter);
    s->window = w;
    accept(x, nullptr, 0, false);
}

bool gamma_channel(Exchange& x, DWORD* channel)
{
    *channel = be16(x.cdb + 4);
    // Callers subtract 1 to index the table, so 0 must be refused here.
    return *channel >= 1 && *channel <= 3;
}

void cmd_gamma_write(Exchange& x)
{
    DWORD channel;
    // 256 table bytes, one byte that is not stored, and the checksum.
    if (x.paramLength != 258 || !gamma_channel(x, &channel))
        return refuse(x, kBadCdbField);
    if (!sums_to_zero(x.params, 258))
        return refuse(x, kBadChecksum);
    std::memcpy(x.s->gamma[channel - 1], x.params, 256);
    accept(x, nullptr, 0, false);
}

void cmd_gamma_read(Exchange& x)
{
    DWORD channel;
    // For a read this field is the size of the answer the host expects, and only the full table is
    // offered.
    if (be16(x.cdb + 7) != 258 || !gamma_channel(x, &channel))
        return refuse(x, kBadCdbField);
    BYTE a[258] = {};
    std::memcpy(a, x.s->gamma[channel - 1], 256);
    a[257] = checksum(a, 257);
    accept(x, a, sizeof a, true);
}

void cmd_calib_upload(Exchange& x)
{
    if (x.paramLength != kCalibBytes)
        return refuse(x, kBadCdbField);
    std::memcpy(x.s->calib, x.params, kCalibBytes);
    // Uploaded data counts as a calibration, so the host can restore an earlier one without
    // running a sheet through.
    x.s->calibrated = 1;
    accept(x, nullptr, 0, false);
}

void cmd_calib_read(Exchange& x)
{
    if (be16(x.cdb + 7) != kCalibBytes)
        return refuse(x, kBadCdbField);
    if (!x.s->calibrated)
        return refuse(x, kNotCalibrated);
    accept(x, x.s->calib, kCalibBytes, false);
}

void cmd_calibrate(Exchange& x)
{
    Shared* s = x.s;
    feed(s);
    if (s->sheetState == SHEET_JAMMED)
        return refuse(x, kJam);
    if (s->sheetState != SHEET_IN_POSITION || s->pageActive)
        return refuse(x, s->pageActive ? kSequence : kNoPaper);
    // Accepted at once; the work is only a deadline. Until it passes execute() answers busy to
    // commands other than 0xFF, and tick() then finishes the run.
    s->calibrating = 1;
    s->calibrated = 0;
    s->busyUntil = now_ms() + option(s, VLXEMU_OPT_CALIB_TIME);
    accept(x, nullptr, 0, false);
}

void cmd_start(Exchange& x)
{
    Shared* s = x.s;
    if (s->pageActive)
        return refuse(x, kSequence);
    feed(s);
    if (s->sheetState == SHEET_JAMMED)
        return refuse(x, kJam);
    if (s->sheetState != SHEET_IN_POSITION)
        return refuse(x, kNoPaper);
    SheetInfo info{};
    if (!load_sheet(s->sheet, &info)) {
        /* An unreadable sheet is a misfeed: it is put out so that the
         * next one can come. */
        scanner_eject(s);
        return refuse(x, kBadSheet);
    }
    const Window& w = s->window;
    // Counts the output lines whose middle falls on the sheet, rounding up in whole numbers. A
    // sheet of 1000 rows at 300 dpi, with base 300, resolution 150 and y 0, gives L 45000000, K
    // 45000 and S 90000, hence 500 lines. A window that starts below the sheet gives 0.
    unsigned long long L = (unsigned long long)info.height * w.baseY * w.resY;
    unsigned long long K = ((unsigned long long)w.y * w.resY + w.baseY / 2) * info.dpiY;
    unsigned long long S = (unsigned long long)w.baseY * info.dpiY;
    unsigned long long sheetLines = L > K ? (L - K + S - 1) / S : 0;
    // Beyond the page the exact figure no longer matters, only that the sheet is not short, so the
    // value is cut to fit.
    s->sheetLines = sheetLines > w.lines ? w.lines + 1 : DWORD(sheetLines);
    s->pageLines = w.lines;
    s->sent = 0;
    s->jamLine = ~0u;
    if (const VLXEMU_FAULT* f = take_fault(s, VLXEMU_FAULT_JAM, 0xF3, 0x21))
        s->jamLine = f->line;
    s->pageActive = 1;
    BYTE a[6] = {};
    put16(a, w.bytesPerLine);
    put16(a + 2, w.lines);
    a[5] = checksum(a, 5);
    accept(x, a, sizeof a, true);
}

/* One block of whole lines, always one block ahead of what the host has
 * handed over: the end of the sheet or a jam is told in the header after
 * the block that passed it, with the number of its bytes to drop. */
void cmd_block(Exchange& x)
{
    Shared* s = x.s;
    if (!s->pageActive)
        return refuse(x, kSequence);
    const DWORD bpl = s->window.bytesPerLine;
    DWORD length = be16(x.cdb + 7);
    // The length asked for includes the 4 header bytes and must leave room for at least one line.
    // With 5100 bytes a line, 65535 allows 12 whole lines.
    if (bpl == 0 || length < 4 + bpl)
        return refuse(x, kBadCdbField);
    DWORD blockLines = (length - 4) / bpl;
    DWORD page = s->pageLines;
    DWORD jam = s->jamLine;
    // A jam counts only if it comes before the page ends and no later than the end of the sheet;
    // otherwise it would never be reached.
    bool jams = jam < page && jam <= s->sheetLines;
    bool shortSheet = !jams && s->sheetLines < page;
    DWORD valid = jams ? jam : shortSheet ? s->sheetLines : page;
    BYTE endFlag = jams ? 0x04 : shortSheet ? 0x02 : 0x10;
    BYTE head[4] = {};
    DWORD lines = 0;
    bool ends = false;
    if (s->sent > 0 && s->sent >= valid && endFlag != 0x10) {
        head[0] = endFlag;
        DWORD past = (s->sent - valid) * bpl;
        if (const VLXEMU_FAULT* f = take_fault(s, VLXEMU_FAULT_END_COUNT, 0, 0))
            past = past + f->line > 0xFFFF ? 0xFFFF : past + f->line;
        put16(head + 2, past);
        ends = true;
    } else {
        DWORD left = page - s->sent;
        lines = blockLines < left ? blockLines : left;
        // No earlier block can carry the news here, so the first block stops exactly at the end
        // and says so itself. This also covers a sheet with no lines at all, which gives an empty
        // block.
        if (s->sent == 0 && valid <= lines) {
            lines = valid;
            head[0] = endFlag;
            ends = true;
        } else if (endFlag == 0x10 && s->sent + lines == page) {
            head[0] = 0x10;
            ends = true;
        }
        put16(head + 2, lines * bpl);
    }
    // Layout is two status bytes, four header bytes, then the lines. The length came from a 16-bit
    // field, so the whole answer is at most 65537 bytes.
    answer_status(x, kAccepted);
    std::memcpy(s->out + 2, head, 4);
    // Needs the count before this block is added, since that is the index of its first line.
    render_lines(s, s->sent, lines, s->out + 6);
    s->outLen = 6 + lines * bpl;
    s->sent += lines;
    if (ends) {
        // A jammed sheet stays in the path and blocks calibration and start until abort_page()
        // puts it out. In the other cases the sheet leaves now and the next can be fed.
        end_page(s);
        if (head[0] == 0x04)
            s->sheetState = SHEET_JAMMED;
        else
            scanner_eject(s);
    }
}

/* Cancel, release and the close string end a page and put out a sheet
 * that was being scanned or is stuck. */
void abort_page(Shared* s)
{
    // Must be read before end_page() clears pageActive. A sheet merely waiting at the sensor or in
    // position is left where it is.
    bool scanning = s->pageActive || s->sheetState == SHEET_JAMMED;
    end_page(s);
    if (scanning)
        scanner_eject(s);
}

void cmd_cancel(Exchange& x)
{
    abort_page(x.s);
    accept(x, nullptr, 0, false);
}

void cmd_probe(Exchange& x) { accept(x, nullptr, 0, false); }

using Handler = void (*)(Exchange&);

struct Command {
    BYTE opcode, sub;
    // Tells parameter_bytes() whether data follows the command; a wrong value here would put the
    // whole input stream out of step.
    bool carriesParameters;
    Handler handler;
};

constexpr Command kCommands[] = {
    {0xC6, 0x20, false, cmd_calibrate},    {0xD4, 0x20, false, cmd_block},
    {0xDD, 0x20, true, cmd_paper_width},   {0xDE, 0x20, true, cmd_window},
    {0xEA, 0x20, true, cmd_gamma_write},   {0xEB, 0x20, true, cmd_calib_upload},
    {0xEC, 0x20, false, cmd_probe},        {0xED, 0x20, false, cmd_cancel},
    {0xEF, 0x20, false, cmd_cancel},       {0xF3, 0x20, false, cmd_status},
    {0xF3, 0x21, false, cmd_start},        {0xF7, 0x20, false, cmd_sensor},
    {0xFA, 0x20, false, cmd_gamma_read},   {0xFB, 0x20, false, cmd_calib_read},
    {0xFE, 0x20, false, cmd_inquiry},      {0xFE, 0x21, false, cmd_caps},
    {0xFF, 0x20, false, cmd_sense},
};

const Command* find(const BYTE* cdb)
{
    for (const Command& c : kCommands)
        if (c.opcode == cdb[0] && c.sub == cdb[1])
            return &c;
    return nullptr;
}

bool is_close_string(const BYTE* cdb) { return std::memcmp(cdb, kCloseString, sizeof kCloseString) == 0; }

DWORD parameter_bytes(const BYTE* cdb)
{
    const Command* c = find(cdb);
    // In read commands the same two bytes give the wanted answer size, so they count as incoming
    // data only where the table says so. Unknown commands and the close string take none.
    return c && c->carriesParameters ? be16(cdb + 7) : 0;
}

void execute(Shared* s, const BYTE* cdb, const BYTE* params, DWORD paramLength)
{
    Exchange x{s, cdb, params, paramLength};
    ++s->commands;
    // Comes before the busy test, so the first command after the deadline is served instead of
    // being told busy once more.
    tick(s);
    BYTE op = cdb[0], sub = cdb[1];
    // Sense describes only the latest command; anything but the request for it makes it stale.
    if (op != 0xFF)
        s->sensePending = 0;
    const VLXEMU_FAULT* f = nullptr;
    // The order of these tests decides which one wins, and as each fault test may use its fault
    // up, a later one is not consulted once an earlier has matched.
    if (s->hung) {
        /* no answer at all */
    } else if ((f = take_fault(s, VLXEMU_FAULT_LOST, op, sub))) {
        DWORD port = option(s, VLXEMU_OPT_SCANNER_PORT);
        if (port >= 1 && port <= VLX_MAX_PORTS)
            s->ports[port].lost = 1;
    } else if ((f = take_fault(s, VLXEMU_FAULT_TIMEOUT, op, sub))) {
        // Lasts past this command: further writes time out until a port reset clears it.
        s->hung = 1;
    } else if (take_fault(s, VLXEMU_FAULT_BUSY, op, sub) || (s->calibrating && op != 0xFF)) {
        answer_status(x, kBusy);
    } else if ((f = take_fault(s, VLXEMU_FAULT_REFUSE, op, sub))) {
        // The injected key may carry the flag bits of sense byte 2, so it goes through whole.
        refuse(x, f->key, WORD(f->asc << 8 | f->ascq), f->status);
    } else if (is_close_string(cdb)) {
        abort_page(s);
        accept(x, nullptr, 0, false);
    } else if (const Command* c = find(cdb)) {
        c->handler(x);
    } else {
        refuse(x, kBadOpcode);
    }
    if (!x.answered) {
        // Drops any unread bytes of the previous answer, which the host would otherwise take for
        // the reply to this command.
        s->outLen = s->outPos = 0;
    }
    VLXEMU_LOG_ENTRY e{};
    e.kind = VLXEMU_LOG_COMMAND;
    e.code = op;
    std::memcpy(e.cdb, cdb, sizeof e.cdb);
    e.extra[0] = paramLength;
    // Only a refusal has fresh sense bytes; for other answers the buffer may still hold those of
    // an older command.
    if (x.answered && (x.status & 0xFF) == kRefused) {
        e.extra[1] = s->sense[2];
        e.extra[2] = DWORD(s->sense[12]) << 8 | s->sense[13];
    }
    e.status = x.answered ? x.status : 0xFFFFFFFFu;
    log_entry(s, e, params, paramLength);
}

} // namespace

void scanner_receive(Shared* s, const BYTE* data, DWORD n)
{
    if (n > kInMax - s->inLen)
        n = kInMax - s->inLen;
    std::memcpy(s->in + s->inLen, data, n);
    s->inLen += n;
    // Writes need not match commands: one write may hold several, or one may come in pieces. A
    // window command needs 10 + 46 = 56 bytes, so after 40 it waits and runs when 16 more arrive.
    while (s->inLen >= 10) {
        DWORD params = parameter_bytes(s->in);
        // Without this test the loop would wait for bytes that can never fit, and the input would
        // stay blocked.
        if (10 + params > kInMax) {
            /* More than the scanner can take: drop the command. */
            s->inLen = 0;
            break;
        }
        if (s->inLen < 10 + params)
            break;
        // The handlers read the command in place, so the buffer may be shifted only after this
        // returns.
        execute(s, s->in, s->in + 10, params);
        DWORD used = 10 + params;
        std::memmove(s->in, s->in + used, s->inLen - used);
        s->inLen -= used;
    }
}

// Empties both directions of the link and nothing else: an active page, the paper and the window
// survive.
void scanner_reset_interface(Shared* s)
{
    s->inLen = 0;
    s->outLen = s->outPos = 0;
}

void scanner_eject(Shared* s)
{
    if (s->sheetState == SHEET_NONE)
        return;
    // The name in s->sheet is needed here and for the log entry, so it is cleared last. Ending an
    // active page is left to the caller.
    put_out_sheet(s, s->sheet);
    VLXEMU_LOG_ENTRY e{};
    e.kind = VLXEMU_LOG_SHEET;
    e.code = 2;
    const char* name = std::strrchr(s->sheet, '\\');
    lstrcpynA(e.name, name ? name + 1 : s->sheet, sizeof e.name);
    log_entry(s, e);
    ++s->sheetsFed;
    s->sheetState = SHEET_NONE;
    s->sheet[0] = '\0';
}

void scanner_update_paper(Shared* s) { feed(s); }

} // namespace vxd
