// A TWAIN application of our own, as common ones use a source: it opens the
// system's source manager (twain_32.dll), picks the source, negotiates,
// enables it, pumps its window's messages through MSG_PROCESSEVENT and
// pulls the image.  Each argument is one step; each step prints one line
// ("step rc=.. cc=.. ...") on standard output.  A failed triplet is followed
// by DAT_STATUS, as applications do, unless the step is written with a
// leading '!'.
//
//   list | open | close | status | enable:SHOWUI | disable | wait:MS
//   cap:get|getcur|getdef|reset:ID           one capability, its container
//   set1:ID:TYPE:VALUE                       a one-value set
//   setenum:ID:CURRENT:V1,V2,...             a TWTY_UINT16 enumeration set
//   setrange:ID:MIN:MAX:CURRENT              a TWTY_FIX32 range set
//   setfreed:ID                              a set whose container was freed already
//   info | layout:get | layout:set:L:T:R:B (inches)
//   native:FILE.bmp | mem:LENGTH:FILE | memh:LENGTH:FILE | file:FILE.bmp
//   (a file name runs to the end of the step, drive colon and all)
//   end | pendreset | raw:DG:DAT:MSG | sleep:MS
//   time                                     milliseconds of the last transfer
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "twain.h"

namespace {

using DsmEntry = TW_UINT16(WINAPI*)(TW_IDENTITY*, TW_IDENTITY*, TW_UINT32, TW_UINT16, TW_UINT16, TW_MEMREF);

constexpr DWORD TWMF_APPOWNS = 0x1, TWMF_HANDLE = 0x4, TWMF_POINTER = 0x8;

#pragma pack(push, 2)
// The two-byte packing puts TWMessage right behind the pointer with no tail padding: 6 bytes with
// 4-byte pointers, where default packing would give 8. pEvent points at the MSG being offered, and
// the source writes its answer into TWMessage.
struct TwEvent {
    TW_MEMREF pEvent;
    TW_UINT16 TWMessage;
};
#pragma pack(pop)

// Filled by open_manager. main leaves before the first step when the manager cannot be opened, so
// the steps call it without a null check.
DsmEntry g_dsm = nullptr;
// Passed by non-const pointer because the manager writes the application's Id into it while
// opening. Later calls must pass this same object, not a fresh copy of the names.
TW_IDENTITY g_app{};
// Emptied and refilled by the "open" step. It keeps its contents after "close", so later triplets
// still carry the old identity.
TW_IDENTITY g_src{};
HWND g_window = nullptr;
// g_srcOpen decides whether pump_one offers messages to the source and whether main still has a
// source to close at the end.
bool g_dsmOpen = false, g_srcOpen = false;
// pump returns as soon as this is non-zero, so a caller that wants a new event has to zero it
// first.
WORD g_event = 0; // MSG_XFERREADY or MSG_CLOSEDSREQ once seen

// Flushes after each call, so the lines of finished steps are already out if a later triplet hangs
// or ends the process.
void out(const char* fmt, ...)
{
    va_list a;
    va_start(a, fmt);
    std::vprintf(fmt, a);
    va_end(a);
    std::fflush(stdout);
}

// Keeps empty fields and returns at least one part: "mem::x" gives "mem", "", "x", and an empty
// string gives one empty part. That is why step() can read a[0] without a check.
std::vector<std::string> split(const std::string& s, char sep)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t p = s.find(sep, start);
        parts.push_back(s.substr(start, p == std::string::npos ? std::string::npos : p - start));
        if (p == std::string::npos)
            return parts;
        start = p + 1;
    }
}

// Base 0 lets the prefix choose the radix: "0x10" is 16, "010" is 8 and "10" is 10. Text that is
// no number gives 0.
long num(const std::string& s) { return std::strtol(s.c_str(), nullptr, 0); }

// the step after its first n fields
std::string rest(const std::string& step, int n)
{
    // Used for file names, which split() would cut at the drive colon. "mem:4096:C:\a.bin" with n
    // = 2 skips two colons and returns "C:\a.bin". With too few fields the result is empty, which
    // the transfer steps take as "no file".
    size_t p = 0;
    for (int i = 0; i < n; ++i) {
        p = step.find(':', p);
        if (p == std::string::npos)
            return "";
        ++p;
    }
    return step.substr(p);
}

// Does not look at g_srcOpen, so a step given before "open" or after "close" still reaches the
// manager, and its return code is printed like any other.
TW_UINT16 to_src(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data)
{
    return g_dsm(&g_app, &g_src, dg, dat, msg, data);
}

WORD status_of_source()
{
    // The marker 0xEEEE is also what a failed query returns, so cc=61166 in the output means that
    // no condition code was obtained.
    TW_STATUS st{0xEEEE, 0};
    const TW_UINT16 rc = to_src(DG_CONTROL, DAT_STATUS, MSG_GET, &st);
    return rc == TWRC_SUCCESS ? st.ConditionCode : WORD(0xEEEE);
}

// With the query left out, the condition code of the failed triplet stays in the source for a
// later "status" step to read.
bool g_quiet = false; // the step does not ask DAT_STATUS after a failure

// "rc=.. cc=.." of a triplet to the source
std::string codes(TW_UINT16 rc)
{
    char buf[48];
    // Only TWRC_FAILURE has a condition code to fetch; other codes, such as TWRC_XFERDONE or
    // TWRC_CANCEL, print rc alone. This may send a triplet of its own, so it has to run straight
    // after the triplet it reports, before another one replaces the condition.
    if (rc == TWRC_FAILURE && !g_quiet)
        std::snprintf(buf, sizeof buf, "rc=%u cc=%u", rc, status_of_source());
    else
        std::snprintf(buf, sizeof buf, "rc=%u", rc);
    return buf;
}

LRESULT CALLBACK window_proc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(w, m, wp, lp); }

// one message through the source, as an application's loop does
void pump_one(const MSG& msg)
{
    if (g_srcOpen) {
        // TWMessage starts at 0, so a source that writes nothing leaves g_event as it was.
        TwEvent ev{const_cast<MSG*>(&msg), 0};
        const TW_UINT16 rc = to_src(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &ev);
        // Noted before rc is examined, so the event counts whether or not the source claims the
        // window message.
        if (ev.TWMessage == MSG_XFERREADY || ev.TWMessage == MSG_CLOSEDSREQ)
            g_event = ev.TWMessage;
        // The source has handled this message itself; dispatching it as well would process it
        // twice.
        if (rc == TWRC_DSEVENT)
            return;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
}

// pumps until an event of the source arrives or the time is up
bool pump(DWORD ms)
{
    // May wrap past zero. The signed difference below still holds: end = 0x10 and now = 0xFFFFFFF0
    // give 0x20, so 32 ms are left.
    const DWORD end = GetTickCount() + ms;
    for (;;) {
        MSG msg;
        // The null window takes messages for every window of this thread, the source's own
        // included. The queue is emptied before g_event is tested, so even pump(0) handles what is
        // already waiting, and the last event of a batch is the one kept.
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            pump_one(msg);
        if (g_event)
            return true;
        const DWORD now = GetTickCount();
        if (LONG(end - now) <= 0)
            return false;
        // Sleeps until input arrives, but for 50 ms at most: with 10000 ms left it waits 50, with
        // 20 left it waits 20. This avoids a busy loop and keeps the deadline.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, end - now < 50 ? end - now : 50, QS_ALLINPUT);
    }
}

void print_identity(const char* what, const TW_IDENTITY& id)
{
    out("%s id=%lu manufacturer=\"%s\" family=\"%s\" product=\"%s\" version=%u.%u lang=%u country=%u info=\"%s\" "
        "protocol=%u.%u groups=%lu\n",
        what, id.Id, id.Manufacturer, id.ProductFamily, id.ProductName, id.Version.MajorNum, id.Version.MinorNum,
        id.Version.Language, id.Version.Country, id.Version.Info, id.ProtocolMajor, id.ProtocolMinor,
        id.SupportedGroups);
}

// The distance between neighbouring items in an array or enumeration, where they are packed
// without padding. Types not listed give 0.
DWORD item_size(WORD type)
{
    switch (type) {
    case TWTY_INT8:
    case TWTY_UINT8:
        return 1;
    case TWTY_INT16:
    case TWTY_UINT16:
    case TWTY_BOOL:
        return 2;
    case TWTY_INT32:
    case TWTY_UINT32:
    case TWTY_FIX32:
        return 4;
    default:
        return 0;
    }
}

// Values are copied out with memcpy because container items start at offsets such as 2 or 14,
// which are not aligned for 4-byte reads.
std::string value_text(WORD type, const BYTE* p)
{
    char buf[32];
    switch (type) {
    case TWTY_INT8:
        std::snprintf(buf, sizeof buf, "%d", int(static_cast<signed char>(*p)));
        break;
    case TWTY_UINT8:
        std::snprintf(buf, sizeof buf, "%u", *p);
        break;
    case TWTY_INT16: {
        SHORT v;
        std::memcpy(&v, p, 2);
        std::snprintf(buf, sizeof buf, "%d", v);
        break;
    }
    case TWTY_UINT16:
    case TWTY_BOOL: {
        WORD v;
        std::memcpy(&v, p, 2);
        std::snprintf(buf, sizeof buf, "%u", v);
        break;
    }
    case TWTY_FIX32: {
        TW_FIX32 f;
        std::memcpy(&f, p, 4);
        // Frac is unsigned and always adds upwards, also below zero: Whole = -2 with Frac = 32768
        // prints -1.5000.
        std::snprintf(buf, sizeof buf, "%.4f", f.Whole + f.Frac / 65536.0);
        break;
    }
    // TWTY_INT32, TWTY_UINT32 and types not named above are shown as signed 32-bit numbers, so
    // 0xFFFFFFFF prints -1.
    default: {
        DWORD v;
        std::memcpy(&v, p, 4);
        std::snprintf(buf, sizeof buf, "%ld", long(v));
        break;
    }
    }
    return buf;
}

// container words: "one=V", "enum=C/D:V1,V2", "range=MIN..MAX/STEP:DEF,CUR", "array=V1,V2"
std::string container_text(WORD conType, HGLOBAL h)
{
    // The handle must be locked to get an address. A handle that cannot be locked is reported in
    // the line instead of ending the run.
    const BYTE* p = static_cast<const BYTE*>(GlobalLock(h));
    if (!p)
        return "nolock";
    std::string s;
    WORD type;
    // The containers read here all begin with a 2-byte item type, so it can be read before conType
    // is looked at.
    std::memcpy(&type, p, 2);
    const DWORD size = item_size(type);
    char head[64];
    // Reads a 4-byte field at a byte offset. The containers are packed to two bytes, so the fields
    // after the type sit at 2, 6, 10 and so on.
    auto at = [&](DWORD offset) {
        DWORD v;
        std::memcpy(&v, p + offset, 4);
        return v;
    };
    switch (conType) {
    case TWON_ONEVALUE:
        s = "type=" + std::to_string(type) + " one=" + value_text(type, p + 2);
        break;
    case TWON_ENUMERATION: {
        // Enumeration layout: count at 2, current index at 6, default index at 10, items from 14.
        // The third 2-byte item is thus at 14 + 2 * 2 = 18. The two numbers printed before the
        // colon are indexes into the list, not values.
        const DWORD n = at(2);
        std::snprintf(head, sizeof head, "type=%u enum=%lu/%lu:", type, at(6), at(10));
        s = head;
        // Prints 64 items at most, which keeps the line short and limits the reading when the
        // count is very large.
        for (DWORD i = 0; i < n && i < 64; ++i)
            s += (i ? "," : "") + value_text(type, p + 14 + i * size);
        break;
    }
    case TWON_ARRAY: {
        // An array has no current or default index, so its items follow the count directly at
        // offset 6.
        const DWORD n = at(2);
        s = "type=" + std::to_string(type) + " array=";
        for (DWORD i = 0; i < n && i < 64; ++i)
            s += (i ? "," : "") + value_text(type, p + 6 + i * size);
        break;
    }
    case TWON_RANGE:
        // Five 4-byte fields follow the type: minimum, maximum, step, default, current. They stay
        // 4 bytes wide whatever the item type is.
        s = "type=" + std::to_string(type) + " range=" + value_text(type, p + 2) + ".." + value_text(type, p + 6) +
            "/" + value_text(type, p + 10) + ":" + value_text(type, p + 14) + "," + value_text(type, p + 18);
        break;
    default:
        s = "con=" + std::to_string(conType);
        break;
    }
    GlobalUnlock(h);
    return s;
}

TW_FIX32 fix_of(double v)
{
    // Rounds to the nearest 1/65536, then splits the 32 bits. 1.5 becomes 98304, so Whole = 1 and
    // Frac = 32768. -0.25 becomes -16384, so Whole = -1 and Frac = 49152, which float_of turns
    // back into -1 + 0.75. The value must fit 16 signed bits before the point.
    const LONG f = LONG(v * 65536.0 + (v < 0 ? -0.5 : 0.5));
    return TW_FIX32{static_cast<TW_INT16>(f >> 16), static_cast<TW_UINT16>(f & 0xFFFF)};
}
double float_of(const TW_FIX32& f) { return f.Whole + f.Frac / 65536.0; }

void step_cap(const std::vector<std::string>& a)
{
    static const struct {
        const char* name;
        WORD msg;
    } kMsgs[] = {{"get", MSG_GET}, {"getcur", MSG_GETCURRENT}, {"getdef", MSG_GETDEFAULT}, {"reset", MSG_RESET},
                 {"getfirst", MSG_GETFIRST}, {"query", MSG_QUERYSUPPORT}};
    // A word missing from the table leaves 0, which is sent to the source as it is.
    WORD msg = 0;
    for (const auto& m : kMsgs)
        if (a[1] == m.name)
            msg = m.msg;
    // TWON_DONTCARE16 leaves the choice of container to the source, so the ConType it writes back
    // decides how the answer is read.
    TW_CAPABILITY cap{static_cast<TW_UINT16>(num(a[2])), TWON_DONTCARE16, nullptr};
    const TW_UINT16 rc = to_src(DG_CONTROL, DAT_CAPABILITY, msg, &cap);
    std::string line = "cap " + a[1] + " " + a[2] + " " + codes(rc);
    if (rc == TWRC_SUCCESS && cap.hContainer) {
        // GlobalSize gives the size of the block, which the heap may have rounded up beyond what
        // was asked for.
        line += " size=" + std::to_string(GlobalSize(cap.hContainer)) + " " + container_text(cap.ConType, cap.hContainer);
        // The source allocates the container of an answer, and the application has to free it.
        GlobalFree(cap.hContainer);
    }
    out("%s\n", line.c_str());
}

// Takes over h: the caller fills and unlocks it, and it is freed here whether the source accepted
// the set or not. The callers must not touch it afterwards.
void send_set(const std::string& what, WORD capId, WORD conType, HGLOBAL h)
{
    TW_CAPABILITY cap{capId, conType, h};
    const TW_UINT16 rc = to_src(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &cap);
    out("%s %u %s\n", what.c_str(), capId, codes(rc).c_str());
    GlobalFree(h);
}

void step_set1(const std::vector<std::string>& a)
{
    const WORD type = static_cast<WORD>(num(a[2]));
    // GHND gives a moveable block filled with zeros.
    HGLOBAL h = GlobalAlloc(GHND, sizeof(TW_ONEVALUE));
    auto* one = static_cast<TW_ONEVALUE*>(GlobalLock(h));
    one->ItemType = type;
    if (type == TWTY_FIX32) {
        const TW_FIX32 f = fix_of(std::atof(a[3].c_str()));
        // The fixed-point bits go into Item unchanged, Whole in the low half: 200.5 is stored as
        // 0x800000C8. A plain assignment would convert the number instead.
        std::memcpy(&one->Item, &f, 4);
    } else {
        // Smaller types use the low bytes of the 32-bit Item, which come first in memory, so a
        // 16-bit reader finds its value at the same place.
        one->Item = static_cast<TW_UINT32>(num(a[3]));
    }
    GlobalUnlock(h);
    send_set("set1", static_cast<WORD>(num(a[1])), TWON_ONEVALUE, h);
}

void step_setenum(const std::vector<std::string>& a)
{
    const std::vector<std::string> items = split(a[3], ',');
    // A 14-byte header plus 2 bytes for each value: three values need 20 bytes. The fields are
    // written by offset because the list has no fixed length.
    HGLOBAL h = GlobalAlloc(GHND, 14 + 2 * items.size());
    BYTE* p = static_cast<BYTE*>(GlobalLock(h));
    const WORD type = TWTY_UINT16;
    // CURRENT is an index into the list: "setenum:ID:1:0,2,4" selects the value 2. It is not
    // checked against the count, so an index past the end goes to the source unchanged. The
    // default is always the first item.
    const DWORD n = static_cast<DWORD>(items.size()), cur = static_cast<DWORD>(num(a[2])), def = 0;
    std::memcpy(p, &type, 2);
    std::memcpy(p + 2, &n, 4);
    std::memcpy(p + 6, &cur, 4);
    std::memcpy(p + 10, &def, 4);
    for (DWORD i = 0; i < n; ++i) {
        const WORD v = static_cast<WORD>(num(items[i]));
        std::memcpy(p + 14 + 2 * i, &v, 2);
    }
    GlobalUnlock(h);
    send_set("setenum", static_cast<WORD>(num(a[1])), TWON_ENUMERATION, h);
}

void step_setrange(const std::vector<std::string>& a)
{
    HGLOBAL h = GlobalAlloc(GHND, sizeof(TW_RANGE));
    auto* r = static_cast<TW_RANGE*>(GlobalLock(h));
    r->ItemType = TWTY_FIX32;
    // The step is fixed at 1.0, and the current value also serves as the default. The range fields
    // are 32-bit integers, so the fixed-point bits are copied in, not assigned.
    const TW_FIX32 lo = fix_of(std::atof(a[2].c_str())), hi = fix_of(std::atof(a[3].c_str())),
                   cur = fix_of(std::atof(a[4].c_str())), one = fix_of(1.0);
    std::memcpy(&r->MinValue, &lo, 4);
    std::memcpy(&r->MaxValue, &hi, 4);
    std::memcpy(&r->StepSize, &one, 4);
    std::memcpy(&r->DefaultValue, &cur, 4);
    std::memcpy(&r->CurrentValue, &cur, 4);
    GlobalUnlock(h);
    send_set("setrange", static_cast<WORD>(num(a[1])), TWON_RANGE, h);
}

// dib is a packed DIB: header, colour table and pixels in one block. Only the file header has to
// be put in front of it.
bool write_bmp(const std::string& path, const BYTE* dib, DWORD size)
{
    const auto* h = reinterpret_cast<const BITMAPINFOHEADER*>(dib);
    // For 8 bits and fewer, biClrUsed = 0 means a full table: 2 entries for 1 bit, 256 for 8 bits.
    // Deeper images are taken to have none.
    const DWORD colours = h->biBitCount <= 8 ? (h->biClrUsed ? h->biClrUsed : 1u << h->biBitCount) : 0;
    BITMAPFILEHEADER f{};
    // The letters "BM" in little-endian order.
    f.bfType = 0x4D42;
    f.bfSize = sizeof f + size;
    // Where the pixels start. With a 40-byte header, an 8-bit image with a full table gives 14 +
    // 40 + 256 * 4 = 1078, and a 24-bit one gives 54.
    f.bfOffBits = sizeof f + h->biSize + colours * 4;
    FILE* fp = std::fopen(path.c_str(), "wb");
    if (!fp)
        return false;
    const bool ok = std::fwrite(&f, sizeof f, 1, fp) == 1 && std::fwrite(dib, size, 1, fp) == 1;
    // fclose stands first so that the file is closed after a failed write too. Its result counts
    // because buffered data may only fail to reach the disk here.
    return std::fclose(fp) == 0 && ok;
}

// Set by step_native and step_mem and printed by "time". step_file does not touch it.
double g_lastMs = 0; // the time of the last transfer step

double ms_since(LARGE_INTEGER start)
{
    LARGE_INTEGER now, freq;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&freq);
    return double(now.QuadPart - start.QuadPart) * 1000.0 / double(freq.QuadPart);
}

void step_native(const std::string& path)
{
    TW_HANDLE h = nullptr;
    LARGE_INTEGER t0;
    QueryPerformanceCounter(&t0);
    const TW_UINT16 rc = to_src(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &h);
    // Taken before codes(), whose status query would otherwise be part of the measured time.
    g_lastMs = ms_since(t0);
    std::string line = "native " + codes(rc);
    // Tests the handle, not rc, because a finished native transfer answers TWRC_XFERDONE, not
    // TWRC_SUCCESS.
    if (h) {
        const BYTE* p = static_cast<const BYTE*>(GlobalLock(h));
        const DWORD size = static_cast<DWORD>(GlobalSize(h));
        const auto* bih = reinterpret_cast<const BITMAPINFOHEADER*>(p);
        line += " bytes=" + std::to_string(size) + " width=" + std::to_string(bih->biWidth) +
                " height=" + std::to_string(bih->biHeight) + " bits=" + std::to_string(bih->biBitCount) +
                " xppm=" + std::to_string(bih->biXPelsPerMeter);
        // Without a file name the image is still fetched, measured and described, but not stored.
        if (!path.empty() && !write_bmp(path, p, size))
            line += " nowrite";
        GlobalUnlock(h);
        // A DIB handed over by a native transfer belongs to the application.
        GlobalFree(h);
    }
    out("%s\n", line.c_str());
}

// strips into one buffer of the rows, written as they came (top row first)
void step_mem(const std::vector<std::string>& a, const std::string& path, bool handleForm)
{
    // "mem" and "mem::FILE" both use the 32768-byte buffer; the empty field keeps the file name in
    // its place.
    const DWORD length = a.size() > 1 && !a[1].empty() ? static_cast<DWORD>(num(a[1])) : 32768;
    std::vector<BYTE> all;
    std::vector<BYTE> own(length);
    HGLOBAL h = handleForm ? GlobalAlloc(GMEM_MOVEABLE, length) : nullptr;
    DWORD strips = 0, bytesPerRow = 0, rows = 0;
    bool handleKept = true, offsetsOk = true;
    TW_UINT16 rc = TWRC_SUCCESS;
    LARGE_INTEGER t0;
    QueryPerformanceCounter(&t0);
    // The limit ends the loop if the source keeps answering TWRC_SUCCESS and never reports the
    // last strip.
    for (int guard = 0; guard < 100000; ++guard) {
        TW_IMAGEMEMXFER x{};
        x.Compression = 0xFFFF;
        // All ones stand for "not written": a field the source leaves alone shows up in the
        // output, for example as bpr=4294967295. The record is set up afresh for each strip, so no
        // value is carried over from the one before.
        x.BytesPerRow = x.Columns = x.Rows = x.XOffset = x.YOffset = x.BytesWritten = 0xFFFFFFFF;
        x.Memory.Flags = TWMF_APPOWNS | (handleForm ? TWMF_HANDLE : TWMF_POINTER);
        x.Memory.Length = length;
        x.Memory.TheMem = handleForm ? static_cast<TW_MEMREF>(h) : own.data();
        rc = to_src(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &x);
        // Any other code brings no strip. rc is kept and reported after the loop.
        if (rc != TWRC_SUCCESS && rc != TWRC_XFERDONE)
            break;
        ++strips;
        if (handleForm && x.Memory.TheMem != h)
            handleKept = false;
        // Each strip has to start where the previous ones ended: with strips of 10 rows the
        // offsets are 0, 10, 20. A gap or an overlap marks the whole step with "badoffset".
        if (x.YOffset != rows)
            offsetsOk = false;
        bytesPerRow = x.BytesPerRow;
        rows += x.Rows;
        const BYTE* p = handleForm ? static_cast<const BYTE*>(GlobalLock(h)) : own.data();
        // Only the bytes the source says it wrote are kept, since the last strip may not fill the
        // buffer.
        all.insert(all.end(), p, p + x.BytesWritten);
        if (handleForm)
            GlobalUnlock(h);
        // TWRC_XFERDONE arrives together with the last strip, so the loop may end only after that
        // strip has been copied.
        if (rc == TWRC_XFERDONE)
            break;
    }
    g_lastMs = ms_since(t0);
    if (h)
        GlobalFree(h);
    // codes() sees the rc of the last call, so a complete transfer shows the code of
    // TWRC_XFERDONE, and a failed one still lists the strips received before it.
    std::string line = std::string(handleForm ? "memh " : "mem ") + codes(rc) + " strips=" + std::to_string(strips) +
                       " bpr=" + std::to_string(bytesPerRow) + " rows=" + std::to_string(rows) +
                       (handleKept ? "" : " handlechanged") + (offsetsOk ? "" : " badoffset");
    if (!path.empty()) {
        FILE* fp = std::fopen(path.c_str(), "wb");
        if (!fp || std::fwrite(all.data(), 1, all.size(), fp) != all.size())
            line += " nowrite";
        if (fp)
            std::fclose(fp);
    }
    out("%s\n", line.c_str());
}

void step_file(const std::string& path)
{
    // Without a name no setup is sent, and the source works with whatever file setup it already
    // has.
    if (!path.empty()) {
        TW_SETUPFILEXFER setup{};
        // Cuts a path that is too long for the fixed field and always terminates it.
        std::snprintf(setup.FileName, sizeof setup.FileName, "%s", path.c_str());
        setup.Format = TWFF_BMP;
        const TW_UINT16 rc = to_src(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup);
        out("setupfile %s\n", codes(rc).c_str());
    }
    // The triplet carries no data: the name and format travel in the setup above.
    const TW_UINT16 rc = to_src(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr);
    out("file %s\n", codes(rc).c_str());
}

void step_info()
{
    // Zeroed, so after a failure the fields the source did not write print as 0.
    TW_IMAGEINFO i{};
    const TW_UINT16 rc = to_src(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &i);
    out("info %s xres=%.2f yres=%.2f width=%ld length=%ld spp=%d bps=%d bpp=%d planar=%u type=%d comp=%u\n",
        codes(rc).c_str(), float_of(i.XResolution), float_of(i.YResolution), i.ImageWidth, i.ImageLength,
        i.SamplesPerPixel, i.BitsPerSample[0], i.BitsPerPixel, i.Planar, i.PixelType, i.Compression);
}

void step_layout(const std::vector<std::string>& a)
{
    TW_IMAGELAYOUT l{};
    // A set needs all four edges. With fewer, as in "layout:set:0:0:4", the step falls through to
    // the plain get below.
    if (a.size() > 1 && a[1] == "set" && a.size() > 5) {
        l.Frame.Left = fix_of(std::atof(a[2].c_str()));
        l.Frame.Top = fix_of(std::atof(a[3].c_str()));
        l.Frame.Right = fix_of(std::atof(a[4].c_str()));
        l.Frame.Bottom = fix_of(std::atof(a[5].c_str()));
        out("layout set %s\n", codes(to_src(DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &l)).c_str());
        return;
    }
    const TW_UINT16 rc = to_src(DG_IMAGE, DAT_IMAGELAYOUT, a.size() > 1 && a[1] == "reset" ? MSG_RESET : MSG_GET, &l);
    out("layout %s frame=%.4f,%.4f,%.4f,%.4f\n", codes(rc).c_str(), float_of(l.Frame.Left), float_of(l.Frame.Top),
        float_of(l.Frame.Right), float_of(l.Frame.Bottom));
}

bool open_manager()
{
    HMODULE m = LoadLibraryA("twain_32.dll");
    g_dsm = m ? reinterpret_cast<DsmEntry>(reinterpret_cast<void*>(GetProcAddress(m, "DSM_Entry"))) : nullptr;
    if (!g_dsm) {
        out("dsm missing\n");
        return false;
    }
    WNDCLASSA wc{};
    wc.lpfnWndProc = window_proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "TwainTestApp";
    RegisterClassA(&wc);
    // Never shown. It is the parent handed to the manager and to the source's interface.
    g_window = CreateWindowA("TwainTestApp", "TWAIN test application", WS_OVERLAPPEDWINDOW, 0, 0, 320, 200, nullptr,
                             nullptr, wc.hInstance, nullptr);
    // The identity must be complete before MSG_OPENDSM, because that call hands it to the manager.
    g_app.Version.MajorNum = 1;
    g_app.Version.Language = 13;
    g_app.Version.Country = 1;
    std::strcpy(g_app.Version.Info, "1.0");
    g_app.ProtocolMajor = 1;
    g_app.ProtocolMinor = 9;
    g_app.SupportedGroups = DG_CONTROL | DG_IMAGE;
    std::strcpy(g_app.Manufacturer, "Test");
    std::strcpy(g_app.ProductFamily, "Test");
    std::strcpy(g_app.ProductName, "TWAIN test application");
    HWND parent = g_window;
    // DAT_PARENT takes the address of a window handle, not the handle itself, hence the local
    // copy.
    const TW_UINT16 rc = g_dsm(&g_app, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &parent);
    g_dsmOpen = rc == TWRC_SUCCESS;
    if (!g_dsmOpen)
        out("opendsm rc=%u\n", rc);
    return g_dsmOpen;
}

void step(const std::string& raw)
{
    // Set anew for each step, so a '!' affects only its own step. It is removed before the split,
    // and the step name compares as usual.
    g_quiet = !raw.empty() && raw[0] == '!';
    const std::string plain = g_quiet ? raw.substr(1) : raw;
    const std::vector<std::string> a = split(plain, ':');
    const std::string& c = a[0];
    if (c == "list") {
        TW_IDENTITY id{};
        TW_UINT16 rc = g_dsm(&g_app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &id);
        int n = 0;
        while (rc == TWRC_SUCCESS) {
            print_identity("source", id);
            ++n;
            // Cleared so that no text of the previous source remains in fields the manager does
            // not fill.
            id = TW_IDENTITY{};
            rc = g_dsm(&g_app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &id);
        }
        out("list count=%d rc=%u\n", n, rc);
    } else if (c == "open") {
        g_src = TW_IDENTITY{};
        TW_IDENTITY id{};
        // the first source of ours, as a user would pick it
        for (TW_UINT16 rc = g_dsm(&g_app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &id); rc == TWRC_SUCCESS;
             rc = g_dsm(&g_app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &id)) {
            // The empty product name means that nothing has been picked yet, so the first match
            // stays even though the walk runs to the end of the list. Without a match g_src stays
            // empty, which asks the manager for its default source.
            if (std::strcmp(id.Manufacturer, "Morvane") == 0 && g_src.ProductName[0] == '\0')
                g_src = id;
            id = TW_IDENTITY{};
        }
        const TW_UINT16 rc = g_dsm(&g_app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &g_src);
        g_srcOpen = rc == TWRC_SUCCESS;
        std::string line = "open rc=" + std::to_string(rc);
        if (rc == TWRC_FAILURE && !g_quiet) {
            // the manager's own status after a failed open
            TW_STATUS st{0xEEEE, 0};
            // Sent without a destination, to the manager: after a failed open there is no source
            // to ask.
            g_dsm(&g_app, nullptr, DG_CONTROL, DAT_STATUS, MSG_GET, &st);
            line += " dsmcc=" + std::to_string(st.ConditionCode);
        }
        out("%s\n", line.c_str());
        if (g_srcOpen)
            print_identity("opened", g_src);
    } else if (c == "close") {
        const TW_UINT16 rc = g_dsm(&g_app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &g_src);
        // After a failed close the source still counts as open, and main tries again at the end.
        if (rc == TWRC_SUCCESS)
            g_srcOpen = false;
        out("close rc=%u\n", rc);
    } else if (c == "status") {
        TW_STATUS st{0xEEEE, 0};
        const TW_UINT16 rc = to_src(DG_CONTROL, DAT_STATUS, MSG_GET, &st);
        out("status rc=%u cc=%u\n", rc, st.ConditionCode);
    } else if (c == "enable") {
        // An event left from an earlier step would end the pump below at once.
        g_event = 0;
        TW_USERINTERFACE ui{static_cast<TW_BOOL>(num(a.at(1))), FALSE, g_window};
        const TW_UINT16 rc = to_src(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui);
        out("enable %s\n", codes(rc).c_str());
        // Without an interface the source is expected to report readiness by itself, so the step
        // waits up to 10 seconds. With one shown, the script has to add a "wait".
        if (rc == TWRC_SUCCESS && ui.ShowUI == FALSE) {
            const bool got = pump(10000);
            out("event %s\n", got ? (g_event == MSG_XFERREADY ? "xferready" : "closedsreq") : "none");
        }
    } else if (c == "wait") {
        g_event = 0;
        const bool got = pump(a.size() > 1 ? static_cast<DWORD>(num(a[1])) : 30000);
        out("event %s\n", got ? (g_event == MSG_XFERREADY ? "xferready" : "closedsreq") : "none");
    } else if (c == "disable") {
        TW_USERINTERFACE ui{FALSE, FALSE, g_window};
        out("disable %s\n", codes(to_src(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui)).c_str());
    } else if (c == "cap") {
        step_cap(a);
    } else if (c == "set1") {
        step_set1(a);
    } else if (c == "setenum") {
        step_setenum(a);
    } else if (c == "setfreed") {
        // Allocating and freeing first gives a handle value that was once real, unlike an invented
        // number.
        HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, sizeof(TW_ONEVALUE));
        GlobalFree(h);
        TW_CAPABILITY cap{static_cast<TW_UINT16>(num(a.at(1))), TWON_ONEVALUE, h};
        out("setfreed %s\n", codes(to_src(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &cap)).c_str());
    } else if (c == "setrange") {
        step_setrange(a);
    } else if (c == "info") {
        step_info();
    } else if (c == "layout") {
        step_layout(a);
    } else if (c == "native") {
        step_native(rest(plain, 1));
    } else if (c == "mem" || c == "memh") {
        step_mem(a, rest(plain, 2), c == "memh");
    } else if (c == "file") {
        step_file(rest(plain, 1));
    } else if (c == "end" || c == "pendreset" || c == "pendget") {
        // A count the source does not write prints as 61166.
        TW_PENDINGXFERS p{0xEEEE, 0};
        const WORD msg = c == "end" ? MSG_ENDXFER : c == "pendget" ? MSG_GET : MSG_RESET;
        const TW_UINT16 rc = to_src(DG_CONTROL, DAT_PENDINGXFERS, msg, &p);
        out("%s %s count=%u\n", c.c_str(), codes(rc).c_str(), p.Count);
    } else if (c == "raw") {
        // 1024 zeroed bytes stand in for whatever structure the triplet names.
        std::vector<BYTE> data(1024, 0);
        const TW_UINT16 rc = to_src(static_cast<TW_UINT32>(num(a.at(1))), static_cast<TW_UINT16>(num(a.at(2))),
                                    static_cast<TW_UINT16>(num(a.at(3))), data.data());
        out("raw %s %s\n", raw.c_str(), codes(rc).c_str());
    } else if (c == "time") {
        out("time ms=%.1f\n", g_lastMs);
    } else if (c == "sleep") {
        // the whole time, whatever the source sends meanwhile (kept for a wait)
        const WORD seen = g_event;
        WORD kept = 0;
        // pump returns early at each event, so it is started again for the rest of the time. If
        // the end passes between the test and the call, the wrapped difference still leads pump to
        // the same end time.
        for (const DWORD end = GetTickCount() + static_cast<DWORD>(num(a.at(1))); LONG(end - GetTickCount()) > 0;) {
            g_event = 0;
            pump(end - GetTickCount());
            if (g_event)
                kept = g_event;
        }
        // The last event seen during the sleep wins; without one, the earlier value is put back.
        g_event = kept ? kept : seen;
        out("sleep\n");
    } else {
        out("unknown %s\n", raw.c_str());
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (!open_manager())
        return 2;
    // A failed step only prints its codes, and the following ones still run.
    for (int i = 1; i < argc; ++i)
        step(argv[i]);
    // The source has to be closed before the manager, so a script that ends without "close" is
    // completed here.
    if (g_srcOpen)
        g_dsm(&g_app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &g_src);
    HWND parent = g_window;
    g_dsm(&g_app, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &parent);
    out("done\n");
    return 0;
}
