/*
 * Runs a fixed table of checks against one loaded driver DLL and reports each broken answer as a
 * GoogleTest failure. The driver is bound once and shared by the checks; those that need an open
 * device make their own Device, which carries the context word from open to close, so no check
 * depends on the state another one left. Messages are zeroed blocks with a code in their header,
 * sent through the single entry point. Answers are compared by error code and function id, with 0
 * as success.
 */
#include "driver_conformance.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vlstest {

namespace {

// An error word holds the code in its upper 16 bits, the function id in bits 4 to 15 and a detail
// in the lowest four. 0x10040800 splits into code 0x1004 and function id 0x80.
DWORD code_of(OSU_ERROR_WORD w) { return w >> 16; }
DWORD fid_of(OSU_ERROR_WORD w) { return (w & 0xFFFF) >> 4; }

// The argument is usually a call that sends a message, so it is evaluated once into w_; a second
// evaluation would send it again and change the driver's state. The detail bits are not compared.
#define EXPECT_ERROR(w, fid, code)                                                                           \
    do {                                                                                                     \
        const OSU_ERROR_WORD w_ = (w);                                                                       \
        EXPECT_EQ(code_of(w_), DWORD(code)) << std::hex << "error word 0x" << w_;                            \
        EXPECT_EQ(fid_of(w_), DWORD(fid)) << std::hex << "error word 0x" << w_;                              \
    } while (0)

// T must begin with an SSD_BLOCK, since the code is written through that header. Everything else
// starts as zero, so a nonzero field after the call was written by the driver or set by the check.
template <class T>
T block_of(DWORD code)
{
    T b{};
    reinterpret_cast<SSD_BLOCK*>(&b)->code = code;
    return b;
}

// A zeroed block of the message's size, with the pointer fields aimed at
// buffers of the right size so that a driver that touches them stays safe.
struct AnyBlock {
    std::vector<BYTE> bytes;
    std::vector<BYTE> buffer;
    SSD_BLOCK* head() { return reinterpret_cast<SSD_BLOCK*>(bytes.data()); }
    explicit AnyBlock(DWORD code, DWORD bufferSize = 4096) : buffer(bufferSize, 0)
    {
        const SSD_MESSAGE_INFO* info = ssd_message_info(code);
        // A code without an entry in the message table gets the bare header, the least that can
        // carry a code.
        bytes.assign(info ? info->blockSize : sizeof(SSD_BLOCK), 0);
        head()->code = code;
        BYTE* data = buffer.data();
        // The size fields are 16 bits wide, so a larger buffer is announced as 0xFFFF instead of
        // being cut to its low bits; a size of 0x10000 would otherwise be announced as 0.
        const WORD size = static_cast<WORD>(bufferSize > 0xFFFF ? 0xFFFF : bufferSize);
        switch (code) {
        case SSD_READ:
            reinterpret_cast<SSD_READ_BLOCK*>(head())->buffer = data;
            break;
        case SSD_GET_DIALOG_NAMES:
        case SSD_SHOW_DIALOG: {
            auto* d = reinterpret_cast<SSD_DIALOG_BLOCK*>(head());
            d->text = reinterpret_cast<char*>(data);
            d->bufferSize = size;
            break;
        }
        case SSD_GET_ERROR_TEXT: {
            auto* e = reinterpret_cast<SSD_ERROR_TEXT_BLOCK*>(head());
            e->buffer = reinterpret_cast<char*>(data);
            e->bufferSize = size;
            break;
        }
        case SSD_APPLY_TONE: {
            auto* t = reinterpret_cast<SSD_TONE_BAND*>(head());
            // One pixel on one line with a stride of 1 keeps the band far inside the 4096 bytes of
            // the default buffer.
            t->pixelKind = 1;
            t->pixelsPerLine = 1;
            t->lines = 1;
            t->stride = 1;
            t->data = data;
            break;
        }
        default:
            break;
        }
    }
};

// One device: a context word opened with the profile's open block and
// closed at the end.
class Device {
public:
    // Both arguments are kept as references and must outlive the device.
    Device(const DriverUnderTest& driver, const DriverProfile& profile) : driver_(driver), profile_(profile) {}
    ~Device()
    {
        // Also runs when an ASSERT leaves a check early. The driver zeroes the word on a
        // successful close, so a check that closed the device itself causes no second close here.
        if (context_)
            close();
    }
    OSU_ERROR_WORD open()
    {
        SSD_OPEN_BLOCK open = block_of<SSD_OPEN_BLOCK>(SSD_OPEN);
        open.deviceId = profile_.deviceId;
        open.adapter = profile_.record.adapter;
        open.target = profile_.record.targetId;
        open.lun = profile_.record.lun;
        // The byte is passed on only together with a nonzero value; with openValue 0 both fields
        // stay zero, whatever openByte holds.
        if (profile_.openValue) {
            open.callerValue = profile_.openValue;
            open.callerByte = profile_.openByte;
        }
        return send(&open);
    }
    OSU_ERROR_WORD close()
    {
        SSD_BLOCK close = block_of<SSD_BLOCK>(SSD_CLOSE);
        return send(&close);
    }
    // The driver gets the address of the context word, so open and close change context_ directly
    // and it is not updated anywhere else.
    OSU_ERROR_WORD send(void* block) { return driver_.send(&context_, block); }
    OSU_ERROR_WORD set_window()
    {
        // Works on a copy, so the driver cannot alter the profile, and renews the header, so the
        // profile need not have filled it in.
        SSD_WINDOW w = profile_.window;
        w.head = SSD_BLOCK{};
        w.head.code = SSD_SET_WINDOW;
        return send(&w);
    }
    // The block is rebuilt on each call, so values left from an earlier start cannot pass for this
    // one's answer. Without a callback the progress fields are zero.
    OSU_ERROR_WORD start(SSD_START_BLOCK* s, OPM_PROGRESS_CALLBACK progress = nullptr, DWORD context = 0)
    {
        *s = block_of<SSD_START_BLOCK>(SSD_START);
        s->progress = progress;
        s->progressContext = context;
        return send(s);
    }
    // As with start, the counts from the previous read are cleared first. The buffer must hold
    // bytesPerLine * lines unless the read is expected to be refused.
    OSU_ERROR_WORD read(SSD_READ_BLOCK* r, BYTE* buffer, DWORD bytesPerLine, DWORD lines)
    {
        *r = block_of<SSD_READ_BLOCK>(SSD_READ);
        r->buffer = buffer;
        r->bytesPerLine = bytesPerLine;
        r->linesWanted = lines;
        return send(r);
    }
    DWORD context() const { return context_; }

private:
    const DriverUnderTest& driver_;
    const DriverProfile& profile_;
    DWORD context_ = 0;
};

// ---- the checks ----

void null_pointers(const DriverUnderTest& driver, const DriverProfile& p)
{
    SSD_BLOCK b = block_of<SSD_BLOCK>(SSD_GET_CAPS);
    EXPECT_ERROR(driver.send(nullptr, &b), p.entryFid, SSD_ERR_BAD_PARAMETER);
    DWORD context = 0;
    EXPECT_ERROR(driver.send(&context, nullptr), p.entryFid, SSD_ERR_BAD_PARAMETER);
    EXPECT_EQ(context, 0u);
}

// Gaps within the 0x500xx range, its lower edge, and values far outside it, including 0 and the
// largest DWORD. Each must be refused, so a code that becomes a message has to leave this list.
constexpr DWORD kUnassigned[] = {0x50003, 0x50007, 0x50008, 0x50009, 0x5000c, 0x5000d, 0x50011, 0x50015, 0x5001c,
                                 0x5001d, 0x5002a, 0x5002f, 0x50000, 0x50034, 0, 0x12345678, 0xFFFFFFFF};

void unknown_codes(const DriverUnderTest& driver, const DriverProfile& p)
{
    // The codes are tried without a context first and then on an open device, because a driver may
    // look at the context before the code; the refusal has to be the same in both cases.
    for (DWORD code : kUnassigned) {
        SCOPED_TRACE(code);
        DWORD context = 0;
        SSD_BLOCK b = block_of<SSD_BLOCK>(code);
        EXPECT_ERROR(driver.send(&context, &b), p.entryFid, SSD_ERR_BAD_PARAMETER);
        EXPECT_EQ(context, 0u);
    }
    Device dev(driver, p);
    ASSERT_EQ(dev.open(), 0u);
    const DWORD opened = dev.context();
    for (DWORD code : kUnassigned) {
        SCOPED_TRACE(code);
        SSD_BLOCK b = block_of<SSD_BLOCK>(code);
        EXPECT_ERROR(dev.send(&b), p.entryFid, SSD_ERR_BAD_PARAMETER);
        EXPECT_EQ(dev.context(), opened);
    }
    SSD_CAPS caps = block_of<SSD_CAPS>(SSD_GET_CAPS);
    EXPECT_EQ(dev.send(&caps), 0u) << "the device stays usable";
}

// Messages that work on a context answer "no context" with their own
// function id while the context word is 0.
struct NeedsContext {
    DWORD code;
    DWORD fid;
};
constexpr NeedsContext kNeedsContext[] = {
    {SSD_GET_CAPS, SSD_FID_GET_CAPS},         {SSD_SET_WINDOW, SSD_FID_SET_WINDOW},
    {SSD_START, SSD_FID_START},               {SSD_READ, SSD_FID_READ},
    {SSD_GET_WINDOW, SSD_FID_GET_WINDOW},     {SSD_GET_MAX_WINDOW, SSD_FID_GET_MAX_WINDOW},
    {SSD_GET_MIN_WINDOW, SSD_FID_GET_MIN_WINDOW}, {SSD_STOP, SSD_FID_STOP},
};

void before_open(const DriverUnderTest& driver, const DriverProfile&)
{
    for (const NeedsContext& m : kNeedsContext) {
        SCOPED_TRACE(m.code);
        DWORD context = 0;
        AnyBlock b(m.code);
        EXPECT_ERROR(driver.send(&context, b.head()), m.fid, SSD_ERR_NO_CONTEXT);
        EXPECT_EQ(context, 0u);
    }
    // every other message: any answer, but no context appears and nothing breaks
    for (const SSD_MESSAGE_INFO& m : SSD_MESSAGES) {
        // Open is the one message that may set the context word. The messages of the table above
        // come round again here, with just the word checked.
        if (m.code == SSD_OPEN)
            continue;
        SCOPED_TRACE(m.name);
        DWORD context = 0;
        AnyBlock b(m.code);
        // The answer is deliberately ignored, since drivers may differ here. A fresh context word
        // per message keeps one failure from showing up again in the next.
        driver.send(&context, b.head());
        EXPECT_EQ(context, 0u);
    }
    // messages both drivers answer with 0 whatever the context
    for (DWORD code : {DWORD(SSD_END_JOB), DWORD(SSD_SET_ROTATED)}) {
        SCOPED_TRACE(code);
        DWORD context = 0;
        AnyBlock b(code);
        EXPECT_EQ(driver.send(&context, b.head()), 0u);
    }
    // the error class needs no context
    SSD_ERROR_CLASS_BLOCK ec = block_of<SSD_ERROR_CLASS_BLOCK>(SSD_ERROR_CLASS);
    // Here the return value is the class and not an error word, so it is compared directly: 1 for
    // this device error, 0 for the read without a start below.
    ec.functionId = SSD_FID_DEVICE;
    ec.error = (0x1003u << 16) | (SSD_FID_DEVICE << 4);
    DWORD context = 0;
    EXPECT_EQ(driver.send(&context, &ec), 1u);
    // The block is zeroed again so that paperFault cannot carry over from the first question.
    ec = block_of<SSD_ERROR_CLASS_BLOCK>(SSD_ERROR_CLASS);
    ec.functionId = SSD_FID_READ;
    ec.error = (SSD_ERR_NOT_STARTED << 16) | (SSD_FID_READ << 4);
    EXPECT_EQ(driver.send(&context, &ec), 0u);
    EXPECT_EQ(ec.paperFault, 0);
}

void double_open(const DriverUnderTest& driver, const DriverProfile& p)
{
    Device dev(driver, p);
    ASSERT_EQ(dev.open(), 0u);
    const DWORD first = dev.context();
    EXPECT_NE(first, 0u);
    // The refusal must come from the word already being set, and must neither replace nor clear
    // it: a lost word would leave the first device open with nothing to close it by.
    EXPECT_ERROR(dev.open(), SSD_FID_OPEN, SSD_ERR_ALREADY_OPEN);
    EXPECT_EQ(dev.context(), first) << "the first context stays";
    SSD_CAPS caps = block_of<SSD_CAPS>(SSD_GET_CAPS);
    EXPECT_EQ(dev.send(&caps), 0u);
    EXPECT_EQ(dev.close(), 0u);
    EXPECT_EQ(dev.context(), 0u);
    // the same word opens again
    ASSERT_EQ(dev.open(), 0u);
    // This second opening is left for the destructor to close.
    EXPECT_NE(dev.context(), 0u);
}

// Walks one device through starts and reads at the edge of the page. A refused read ends the scan,
// so every case begins with a new start, while the window is set once and survives all of them.
// The order matters at the top: the first start must come before any window, and the first read
// before any start.
void scan_limits(const DriverUnderTest& driver, const DriverProfile& p)
{
    Device dev(driver, p);
    ASSERT_EQ(dev.open(), 0u);
    const SSD_WINDOW& w = p.window;
    ASSERT_GE(w.height, 2u) << "the profile's window needs two lines";
    const DWORD bpl = ssd_bytes_per_line(w.bitsPerPixel, w.width);
    const DWORD h = w.height;
    // Room for one line more than the page plus 16 bytes, filled with a marker. For a grey window
    // of 16 x 4 that is 16 * 5 + 16 = 96 bytes, of which a full read may change only the first 64.
    std::vector<BYTE> buffer(bpl * (h + 1) + 16, 0xA5);
    SSD_START_BLOCK start;
    SSD_READ_BLOCK read;

    EXPECT_ERROR(dev.start(&start), SSD_FID_START, SSD_ERR_NO_WINDOW);
    ASSERT_EQ(dev.set_window(), 0u);
    EXPECT_ERROR(dev.read(&read, buffer.data(), bpl, 1), SSD_FID_READ, SSD_ERR_NOT_STARTED);

    ASSERT_EQ(dev.start(&start), 0u);
    EXPECT_EQ(start.bytesPerLine, bpl);
    EXPECT_EQ(start.lines, h);
    EXPECT_EQ(start.totalBytes, bpl * h);
    EXPECT_EQ(start.pixelsPerLine, w.width);

    // more lines than the page has: refused, and the scan is over
    EXPECT_ERROR(dev.read(&read, buffer.data(), bpl, h + 1), SSD_FID_READ, SSD_ERR_TOO_MANY_LINES);
    EXPECT_ERROR(dev.read(&read, buffer.data(), bpl, 1), SSD_FID_READ, SSD_ERR_NOT_STARTED);

    // a line size one short: refused without reading
    ASSERT_EQ(dev.start(&start), 0u);
    // The marker is restored so that an unchanged first byte shows that the refused read delivered
    // nothing.
    std::fill(buffer.begin(), buffer.end(), 0xA5);
    EXPECT_ERROR(dev.read(&read, buffer.data(), bpl - 1, 1), SSD_FID_READ, SSD_ERR_BAD_PARAMETER);
    EXPECT_EQ(buffer[0], 0xA5);
    EXPECT_ERROR(dev.read(&read, buffer.data(), bpl, 1), SSD_FID_READ, SSD_ERR_NOT_STARTED);

    // one line past the end after part of the page
    ASSERT_EQ(dev.start(&start), 0u);
    // With a height of 4 this takes three lines and leaves one, so the two asked for next are one
    // too many. The limit therefore counts the lines remaining and not the height of the page.
    ASSERT_EQ(dev.read(&read, buffer.data(), bpl, h - 1), 0u);
    EXPECT_EQ(read.linesDelivered, h - 1);
    EXPECT_EQ(read.linesRemaining, 1u);
    EXPECT_ERROR(dev.read(&read, buffer.data(), bpl, 2), SSD_FID_READ, SSD_ERR_TOO_MANY_LINES);

    // exactly the rest: delivered, nothing remains, the scan ends
    ASSERT_EQ(dev.start(&start), 0u);
    std::fill(buffer.begin(), buffer.end(), 0xA5);
    ASSERT_EQ(dev.read(&read, buffer.data(), bpl, h), 0u);
    EXPECT_EQ(read.linesDelivered, h);
    EXPECT_EQ(read.linesRemaining, 0u);
    EXPECT_EQ(read.stopped, 0);
    for (size_t i = bpl * h; i < buffer.size(); ++i)
        ASSERT_EQ(buffer[i], 0xA5) << "written past the lines asked for, at " << i;
    EXPECT_ERROR(dev.read(&read, buffer.data(), bpl, 1), SSD_FID_READ, SSD_ERR_NOT_STARTED);
    SSD_BLOCK stop = block_of<SSD_BLOCK>(SSD_STOP);
    // Stopping is accepted even though the scan has already ended.
    EXPECT_EQ(dev.send(&stop), 0u);
}

void window_queries(const DriverUnderTest& driver, const DriverProfile& p)
{
    Device dev(driver, p);
    ASSERT_EQ(dev.open(), 0u);
    SSD_WINDOW got = block_of<SSD_WINDOW>(SSD_GET_WINDOW);
    EXPECT_ERROR(dev.send(&got), SSD_FID_GET_WINDOW, SSD_ERR_NO_WINDOW);

    // Index 0 holds the minimum and index 1 the maximum; the comparisons after the loop depend on
    // that order.
    SSD_WINDOW limits[2];
    const DWORD codes[2] = {SSD_GET_MIN_WINDOW, SSD_GET_MAX_WINDOW};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(codes[i]);
        SSD_WINDOW& w = limits[i];
        w = block_of<SSD_WINDOW>(codes[i]);
        // The kind and depth go in as the question and must come back unchanged, while the sizes
        // and resolutions start at zero and have to be filled in by the driver.
        w.kind = p.window.kind;
        w.bitsPerPixel = p.window.bitsPerPixel;
        ASSERT_EQ(dev.send(&w), 0u);
        EXPECT_EQ(w.kind, p.window.kind) << "kind kept in the answer";
        EXPECT_EQ(w.bitsPerPixel, p.window.bitsPerPixel);
        EXPECT_GT(w.width, 0u);
        EXPECT_GT(w.height, 0u);
        EXPECT_GT(w.xResolution, 0);
        EXPECT_GT(w.yResolution, 0);
        // a kind the driver does not offer
        SSD_WINDOW bad = block_of<SSD_WINDOW>(codes[i]);
        bad.kind = 9;
        bad.bitsPerPixel = 8;
        const DWORD c = code_of(dev.send(&bad));
        // Drivers may refuse an unknown kind as such or as a bad parameter, so either code passes.
        EXPECT_TRUE(c == SSD_ERR_BAD_KIND || c == SSD_ERR_BAD_PARAMETER) << c;
    }
    EXPECT_LE(limits[0].width, limits[1].width);
    EXPECT_LE(limits[0].height, limits[1].height);
    for (DWORD code : {DWORD(SSD_END_JOB), DWORD(SSD_SET_ROTATED), DWORD(SSD_SET_FEEDER)}) {
        SCOPED_TRACE(code);
        AnyBlock b(code);
        EXPECT_EQ(dev.send(b.head()), 0u);
    }
}

struct Progress {
    DWORD context = 0;
    std::vector<SHORT> codes;
    // What the callback returns to the driver: 1 lets the scan go on, 0 stops it.
    BYTE answer = 1;
};
// Shared between the callback and the check that starts the scan, as the callback is a plain
// function. It must be reset before each start, or codes from the previous scan would break the
// comparison of neighbours.
Progress g_progress;

BYTE VLSAPI progress(DWORD context, SHORT code, SHORT)
{
    g_progress.context = context;
    g_progress.codes.push_back(code);
    return g_progress.answer;
}

void progress_callback(const DriverUnderTest& driver, const DriverProfile& p)
{
    Device dev(driver, p);
    ASSERT_EQ(dev.open(), 0u);
    ASSERT_EQ(dev.set_window(), 0u);
    const DWORD bpl = ssd_bytes_per_line(p.window.bitsPerPixel, p.window.width);
    const DWORD h = p.window.height;
    std::vector<BYTE> buffer(bpl * h);
    SSD_START_BLOCK start;
    SSD_READ_BLOCK read;

    // going on: the percentages climb to 100 with the page read in two parts
    g_progress = Progress{};
    ASSERT_EQ(dev.start(&start, progress, 0xC0FFEE), 0u);
    ASSERT_EQ(dev.read(&read, buffer.data(), bpl, h / 2), 0u);
    // h - h / 2 also covers odd heights: 5 lines are read as 2 and 3. A height of at least two
    // keeps the first part from being empty.
    ASSERT_EQ(dev.read(&read, buffer.data(), bpl, h - h / 2), 0u);
    ASSERT_FALSE(g_progress.codes.empty());
    EXPECT_EQ(g_progress.context, 0xC0FFEEu);
    // Equal neighbours are allowed, so a driver may report the same percentage twice, but it must
    // not fall back when the second read begins.
    for (size_t i = 1; i < g_progress.codes.size(); ++i)
        EXPECT_LE(g_progress.codes[i - 1], g_progress.codes[i]);
    EXPECT_EQ(g_progress.codes.back(), 100);
    EXPECT_EQ(read.stopped, 0);

    // stop on the first call: the read succeeds, says so, and the scan is over
    g_progress = Progress{};
    g_progress.answer = 0;
    ASSERT_EQ(dev.start(&start, progress, 1), 0u);
    // A stop asked for by the callback is not an error: the read returns 0 with its line
    // delivered, and only the stopped flag tells the caller that no more will come.
    EXPECT_EQ(dev.read(&read, buffer.data(), bpl, 1), 0u);
    EXPECT_EQ(read.stopped, 1);
    EXPECT_EQ(read.linesDelivered, 1u);
    EXPECT_ERROR(dev.read(&read, buffer.data(), bpl, 1), SSD_FID_READ, SSD_ERR_NOT_STARTED);
}

void failures_keep_the_context(const DriverUnderTest& driver, const DriverProfile& p)
{
    Device dev(driver, p);
    ASSERT_EQ(dev.open(), 0u);
    SSD_WINDOW bad = p.window;
    bad.head = block_of<SSD_BLOCK>(SSD_SET_WINDOW);
    bad.xResolution = 0;
    EXPECT_ERROR(dev.send(&bad), SSD_FID_SET_WINDOW, SSD_ERR_BAD_PARAMETER);
    bad = p.window;
    bad.head = block_of<SSD_BLOCK>(SSD_SET_WINDOW);
    bad.kind = 9;
    // Only the code is compared, because the function id of this refusal is the driver's own
    // choice; the test driver, for one, uses a separate id for its kind check.
    EXPECT_EQ(code_of(dev.send(&bad)), DWORD(SSD_ERR_BAD_KIND));
    // nothing was set: no window to start from
    SSD_START_BLOCK start;
    // Shows that neither refused window was stored in part. The good window afterwards must then
    // work on the same context, without a new open.
    EXPECT_ERROR(dev.start(&start), SSD_FID_START, SSD_ERR_NO_WINDOW);
    EXPECT_EQ(dev.set_window(), 0u);
    EXPECT_EQ(dev.start(&start), 0u);
    EXPECT_EQ(dev.close(), 0u);
    EXPECT_EQ(dev.context(), 0u);
}

} // namespace

DriverUnderTest::DriverUnderTest(const std::string& path)
    : lib_(LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH))
{
    if (lib_)
        entry_ = reinterpret_cast<SSD_ENTRY_PROC>(reinterpret_cast<void*>(GetProcAddress(lib_, SSD_ENTRY_NAME)));
}

DriverUnderTest::~DriverUnderTest()
{
    // Each object holds one reference to the library, and entry_ is invalid once that is released.
    // Devices must therefore be gone before their driver.
    if (lib_)
        FreeLibrary(lib_);
}

const std::vector<ConformanceCheck>& driver_conformance_checks()
{
    // Built on the first call and kept until the process ends, so the returned reference stays
    // valid. The names appear in the failure traces.
    static const std::vector<ConformanceCheck> checks = {
        {"null pointers", null_pointers},
        {"unknown codes", unknown_codes},
        {"messages before open", before_open},
        {"double open", double_open},
        {"window queries", window_queries},
        {"reads past the end", scan_limits},
        {"progress callback", progress_callback},
        {"failed messages keep the context", failures_keep_the_context},
    };
    return checks;
}

void check_driver_conformance(const DriverProfile& profile)
{
    DriverUnderTest driver(profile.dllPath);
    // Leaves before any check runs, since sending through an unbound driver would call a null
    // pointer.
    ASSERT_TRUE(driver.bound()) << profile.dllPath << ": not a driver (error " << GetLastError() << ")";
    for (const ConformanceCheck& c : driver_conformance_checks()) {
        SCOPED_TRACE(c.name);
        // An ASSERT that fails inside a check returns from that check only, so the loop still runs
        // the rest on the same loaded driver.
        c.run(driver, profile);
    }
}

} // namespace vlstest
