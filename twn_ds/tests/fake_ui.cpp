// A stand-in for the scanning interface, put in VLS_SCAN.DLL's place by the
// data source's own tests: it answers the triplets of a 100 x 50 page and
// the requests from a few fixed behaviours, and can answer what the real
// chain never would (strips that do not fit their buffer, strips without
// rows).  The behaviour is named by DSFAKE_MODE; each transaction is
// logged to the file DSFAKE_LOG.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "twain.h"
#include "ui_scan.h"

namespace {

// Plays the scanning interface for one fixed page, so a test can predict each byte. UI_DllStart
// picks the behaviour and must run first; every later call enters through TWAIN_HandleXaction,
// which logs and answers requests itself and passes triplets to triplet(). Answers travel back in
// the transaction record's return and condition codes. The negotiated mechanism and the count of
// delivered rows live in globals between calls, so the order of triplets matters.
constexpr DWORD kWidth = 100, kHeight = 50;

UI_NOTIFY_CALLBACK g_notify = nullptr;
// Kept from a MSG_SET of ICAP_XFERMECH for later gets; starting the interface again does not reset
// it.
WORD g_mech = TWSX_NATIVE;
// Rows of the page already handed out; the next strip begins at this row.
DWORD g_rowsDone = 0;
std::string g_mode;

// the user's final scan, a moment after the window came up
void CALLBACK scan_done(HWND, UINT, UINT_PTR id, DWORD)
{
    // A timer without a window repeats until it is killed by the id passed here; without this the
    // ready message would come again every 100 ms.
    KillTimer(nullptr, id);
    if (g_notify)
        g_notify(MSG_XFERREADY);
}

// Opens, appends and closes for each entry, so lines written so far survive if the process dies.
// Without DSFAKE_LOG it does nothing.
void note(const char* fmt, ...)
{
    const char* path = std::getenv("DSFAKE_LOG");
    if (!path)
        return;
    FILE* f = std::fopen(path, "a");
    if (!f)
        return;
    va_list a;
    va_start(a, fmt);
    std::vfprintf(f, fmt, a);
    va_end(a);
    std::fputc('\n', f);
    std::fclose(f);
}

bool mode(const char* m) { return g_mode == m; }

WORD pixel_type()
{
    if (mode("grey4") || mode("grey8"))
        return TWPT_GRAY;
    if (mode("bw"))
        return TWPT_BW;
    if (mode("palette"))
        return TWPT_PALETTE;
    if (mode("cmyk"))
        return TWPT_CMYK;
    return TWPT_RGB;
}

DWORD bits_per_pixel()
{
    switch (pixel_type()) {
    case TWPT_GRAY:
        return mode("grey4") ? 4 : 8;
    case TWPT_BW:
        return 1;
    case TWPT_PALETTE:
        return 8;
    case TWPT_CMYK:
        return 32;
    default:
        return 24;
    }
}

// Rows are padded to 4-byte multiples: 24 bits give 2400 / 8 = 300 bytes, 4 bits give 50 padded to
// 52.
DWORD row_bytes() { return (kWidth * bits_per_pixel() + 31) / 32 * 4; }

// the page the fake "scans": byte i of row y
BYTE page_byte(DWORD y, DWORD i) { return static_cast<BYTE>(i * 7 + y * 13 + (i * y >> 3)); }

WORD answer(TWAIN_XACTION* x, WORD rc, WORD cc = TWCC_SUCCESS)
{
    x->returnCode = rc;
    x->conditionCode = cc;
    return rc;
}

void capability(TWAIN_XACTION* x, TW_CAPABILITY* cap)
{
    BYTE* c = static_cast<BYTE*>(cap->hContainer);
    const SIZE_T size = GlobalSize(cap->hContainer);
    if (x->msg == MSG_SET) {
        auto* one = reinterpret_cast<TW_ONEVALUE*>(c);
        note("capset %u size=%lu item=%lu", cap->Cap, static_cast<unsigned long>(size), one->Item);
        // Must be read before the write-back below, or mechanism 2 would be stored as 1002.
        if (cap->Cap == ICAP_XFERMECH)
            g_mech = static_cast<WORD>(one->Item);
        one->Item += 1000; // an answer written back into the container
        answer(x, TWRC_SUCCESS, 0);
        return;
    }
    // Checked before the answer is written, since the answer goes into the same container.
    bool zeroed = true;
    for (SIZE_T i = 0; i < size; ++i)
        zeroed = zeroed && c[i] == 0;
    note("capget %u msg=%u size=%lu zeroed=%d", cap->Cap, x->msg, static_cast<unsigned long>(size), zeroed);
    if (cap->Cap == 0x9999) {
        answer(x, TWRC_FAILURE, TWCC_BADCAP);
        return;
    }
    auto* one = reinterpret_cast<TW_ONEVALUE*>(c);
    one->ItemType = TWTY_UINT16;
    // Any capability but the mechanism answers with its own number, so 0x1118 reads back as 4376.
    one->Item = cap->Cap == ICAP_XFERMECH ? g_mech : cap->Cap;
    cap->ConType = TWON_ONEVALUE;
    // a stale condition, as the TWAIN manager's record keeps one
    answer(x, TWRC_SUCCESS, TWCC_BADVALUE);
}

void image_info(TWAIN_XACTION* x, TW_IMAGEINFO* i)
{
    *i = TW_IMAGEINFO{};
    i->XResolution.Whole = i->YResolution.Whole = 300;
    i->ImageWidth = kWidth;
    i->ImageLength = kHeight;
    i->PixelType = static_cast<TW_INT16>(pixel_type());
    i->BitsPerPixel = static_cast<TW_INT16>(bits_per_pixel());
    i->SamplesPerPixel = pixel_type() == TWPT_RGB ? 3 : 1;
    for (int s = 0; s < i->SamplesPerPixel; ++s)
        i->BitsPerSample[s] = static_cast<TW_INT16>(i->BitsPerPixel / i->SamplesPerPixel);
    // Asking for the description in the middle of a page starts the page again at row 0.
    g_rowsDone = 0;
    answer(x, TWRC_SUCCESS);
}

void memory(TWAIN_XACTION* x, TW_IMAGEMEMXFER* m)
{
    const DWORD bpr = row_bytes();
    // Only whole rows are delivered: a 1000-byte buffer takes 3 rows of 300, so 50 rows need 17
    // strips, the last cut to 2 rows by the check below.
    DWORD rows = m->Memory.Length / bpr;
    if (rows > kHeight - g_rowsDone)
        rows = kHeight - g_rowsDone;
    // The row count then never advances and the transfer never reports done; the caller has to
    // stop it.
    if (mode("zerorows"))
        rows = 0;
    BYTE* out = static_cast<BYTE*>(m->Memory.TheMem);
    for (DWORD r = 0; r < rows; ++r)
        for (DWORD i = 0; i < bpr; ++i)
            out[r * bpr + i] = page_byte(g_rowsDone + r, i);
    m->Compression = TWCP_NONE;
    m->BytesPerRow = bpr;
    m->Columns = kWidth;
    m->Rows = rows;
    m->XOffset = 0;
    m->YOffset = g_rowsDone;
    m->BytesWritten = rows * bpr;
    // Only the reported count exceeds the buffer; no byte is written past its end.
    if (mode("overwrite"))
        m->BytesWritten = m->Memory.Length + 16;
    g_rowsDone += rows;
    note("strip rows=%lu length=%lu state=%lu", rows, m->Memory.Length, x->state);
    // In "short" mode the end is reported after the first strip to reach row 25: with 6 rows a
    // strip, that is after 30 rows of 50.
    const bool done = g_rowsDone >= kHeight || (mode("short") && g_rowsDone >= kHeight / 2);
    answer(x, done ? TWRC_XFERDONE : TWRC_SUCCESS);
    // Lets the next transfer start at the top even if no description is asked for first.
    if (done)
        g_rowsDone = 0;
}

// Returns 1 even for a refused triplet; the refusal is told by the codes in the record.
BYTE triplet(TWAIN_XACTION* x)
{
    void* data = reinterpret_cast<void*>(static_cast<UINT_PTR>(x->data));
    note("trip dg=%lu dat=%u msg=%u state=%lu size=%lu", x->dg, x->dat, x->msg, x->state,
        static_cast<unsigned long>(data ? GlobalSize(data) : 0));
    switch (x->dat) {
    case DAT_IDENTITY:
        answer(x, TWRC_SUCCESS);
        return 1;
    case DAT_CAPABILITY:
        capability(x, static_cast<TW_CAPABILITY*>(data));
        return 1;
    case DAT_IMAGEINFO:
        image_info(x, static_cast<TW_IMAGEINFO*>(data));
        return 1;
    case DAT_SETUPMEMXFER: {
        auto* s = static_cast<TW_SETUPMEMXFER*>(data);
        s->MinBufSize = 4096;
        s->MaxBufSize = 32768;
        // 100 bytes is less than one 300-byte RGB row, so a buffer of just that size would receive
        // no rows.
        s->Preferred = mode("smallpref") ? 100 : 2000;
        answer(x, TWRC_SUCCESS);
        return 1;
    }
    case DAT_IMAGEMEMXFER:
        memory(x, static_cast<TW_IMAGEMEMXFER*>(data));
        return 1;
    case DAT_IMAGEFILEXFER:
        answer(x, TWRC_XFERDONE);
        return 1;
    case DAT_PENDINGXFERS: {
        auto* p = static_cast<TW_PENDINGXFERS*>(data);
        p->Count = 0;
        answer(x, TWRC_SUCCESS);
        return 1;
    }
    case DAT_PALETTE8: {
        BYTE* p = static_cast<BYTE*>(data);
        p[0] = 0; // 256 elements, index and three channels each
        p[1] = 1;
        // Indexes run backwards, so a reader that ignores them gets the colours reversed: element
        // 0 is black for index 255, element 255 holds 255, 127, 63 for index 0.
        for (int e = 0; e < 256; ++e) {
            BYTE* el = p + 4 + e * 4;
            el[0] = static_cast<BYTE>(255 - e);
            el[1] = static_cast<BYTE>(e);
            el[2] = static_cast<BYTE>(e / 2);
            el[3] = static_cast<BYTE>(e / 4);
        }
        answer(x, TWRC_SUCCESS);
        return 1;
    }
    // Accepted without reading or changing the data.
    case DAT_GRAYRESPONSE:
    case DAT_RGBRESPONSE:
    case DAT_IMAGELAYOUT:
    case DAT_SETUPFILEXFER:
        answer(x, TWRC_SUCCESS);
        return 1;
    default:
        answer(x, TWRC_FAILURE, TWCC_BADPROTOCOL);
        return 1;
    }
}

} // namespace

// An unset DSFAKE_MODE gives an empty name, which selects the plain RGB page. The parameter hides
// the function mode() here, hence the direct comparison with g_mode. "nostart" reports failure
// after the start is logged.
extern "C" BOOL VLSAPI UI_DllStart(BYTE mode, UI_NOTIFY_CALLBACK notify, WORD row)
{
    const char* m = std::getenv("DSFAKE_MODE");
    g_mode = m ? m : "";
    g_notify = notify;
    note("start mode=%u row=%u", mode, row);
    return !(g_mode == "nostart");
}

extern "C" void VLSAPI UI_DllStop(void) { note("stop"); }

extern "C" BOOL VLSAPI UI_DllCreatUI(HWND host)
{
    note("createui");
    // Returns before the scan is announced; the timer fires only while this thread dispatches
    // messages.
    if (g_mode == "scanatonce")
        SetTimer(nullptr, 0, 100, scan_done);
    return TRUE;
}

extern "C" BOOL VLSAPI TWAIN_HandleMessage(MSG*) { return FALSE; }

extern "C" BYTE VLSAPI TWAIN_HandleXaction(TWAIN_XACTION* x)
{
    // Cleared first, so a request answered with a bare 1 carries no codes left from an earlier
    // call.
    x->returnCode = x->conditionCode = 0;
    if (x->kind == TWAIN_XACTION_REQUEST) {
        note("req %lu state=%lu", x->dg, x->state);
        // The comparison is false for a cancel, so the call returns 0 while the record holds
        // TWRC_CANCEL.
        if (x->dg == UI_REQ_START_XFER && g_mode == "cancelwait")
            return static_cast<BYTE>(answer(x, TWRC_CANCEL) == TWRC_SUCCESS);
        return 1;
    }
    if (x->kind == TWAIN_XACTION_TRIPLET)
        return triplet(x);
    answer(x, TWRC_FAILURE, TWCC_OPERATIONERROR);
    return 0;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
