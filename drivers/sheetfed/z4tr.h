/* The sheet-fed scanner's driver: context, function ids and the pieces the
 * source files share.  Private to VLS_Z4TR.DRV. */
#ifndef Z4TR_H
#define Z4TR_H

#include <cstddef>

#include "cfg_driver_settings.h"
#include "osu.h"
#include "plw.h"
#include "ssd_protocol.h"

namespace z4tr {

/* Function ids of the driver's inner steps; the message handlers use the
 * protocol's SSD_FID_* ids. */
enum : DWORD {
    FID_BUILD_WINDOW = 50,
    FID_READ_WINDOW = 51,
    FID_BAND = 100,
    FID_ALLOC = 103,
    FID_ENTRY = 106,
    FID_LOCK = 108,
    FID_RELEASE = 109,
    FID_CONNECTED = 111,
    FID_MAX_KIND = 113,
    FID_ALIGN = 114,
    FID_DIALOGS = 115,
    FID_DIALOG_CONTEXT = 116,
    FID_KIND = 120,
    FID_BAND_SIZE = 121,
    FID_WINDOW_BACK = 122,
    FID_FIT = 124,
    FID_HELP = 127,
    FID_PORT = 129
};

/* Codes of the device family used inside the driver only. */
enum : WORD { DEV_PAGE_ENDED = 68, DEV_PAPER_FAULT = 69 };

constexpr DWORD kTransferSize = 0xFFE0;
constexpr DWORD kTransferExtra = 0x8000;
constexpr DWORD kMaxBand = 200;
constexpr DWORD kPaperWaitMs = 3000;
constexpr DWORD kReopenDelayMs = 1000;
constexpr DWORD kSensorClearMs = 3000; /* bound of the open's wait for the sensor to clear */
constexpr WORD kOptical = 300;
constexpr LONG kDeviceWidth = 2550, kDeviceHeight = 4200;
constexpr LONG kMaxPaperWidth = 2552;

struct Connection {
    WORD portId; /* 1001 LPT1, 1002 LPT2 */
    WORD target;
    WORD lun;
    PL_DEVICE* device;
    DWORD transferSize;
};

/* One open device.  Allocated zero-filled through the platform services. */
struct Context {
    OSU_TEXT_HANDLE text;
    WORD lastCode, lastFid, lastDetail;
    DWORD x, y, width;
    DWORD bytesPerLine, callerBytesPerLine, windowBytesPerLine;
    DWORD height;
    DWORD remaining;
    WORD xRes, yRes;
    WORD kind;
    WORD bwMode;
    WORD bits;
    BYTE windowSet;
    BYTE scanning;
    BYTE secondPass;
    BYTE* band;
    DWORD bandSize;
    DWORD held;
    DWORD heldIndex;
    OPM_PROGRESS_CALLBACK progress;
    DWORD progressContext;
    BYTE* transfer;
    DWORD transferBufferSize;
    SSD_CAPS caps;
    int lockIndex;
    DWORD lockToken;
    Connection link;
    WORD paperIndex;
    BYTE toneOn;
    BYTE tone[256];
    WORD curveId;
    PL_TRANSFER xfer;
    DWORD effectiveWidth;
    DWORD linesRead;
    DWORD imageType;
    BYTE pageOption;
    BYTE colourOption;
    BYTE thirdOption;
    /* the window as the caller set it, for the read-back */
    BYTE deviceTone;
    DWORD colourMatching;
    DWORD deviceId;
};

/* Process-wide state: one process drives one scanner at a time. */
struct Process {
    HINSTANCE module;
    OSU_TEXT_HANDLE text = OSU_NO_TEXT; /* of the most recent open */
    bool raw;
    bool textMode;
    bool whitePadding;
    BYTE portMode;
    DWORD lastClose; /* tick count, 0 = never */
    int paperCount = -1;
    WORD resolutions[6];
};
extern Process g;

/* error words, recorded as the context's last error */
OSU_ERROR_WORD fail(Context* c, DWORD fid, DWORD code, DWORD detail = 0);
inline OSU_ERROR_WORD device_error(Context* c, PL_RESULT r) { return r ? fail(c, SSD_FID_DEVICE, r) : 0; }

template <class T>
T* as(SSD_BLOCK* b)
{
    return reinterpret_cast<T*>(b);
}

/* DrvPlov.cpp: the scanner through the command library */
OSU_ERROR_WORD connect(Context& c, const SSD_OPEN_BLOCK& open);
OSU_ERROR_WORD disconnect(Context& c);
OSU_ERROR_WORD open_port(Context& c);
OSU_ERROR_WORD read_caps(Context& c, SSD_OPEN_BLOCK* open);
bool kind_offered(const Context& c, BYTE kind, BYTE bits);
OSU_ERROR_WORD max_window(Context& c, SSD_WINDOW* w);
void min_window(SSD_WINDOW* w);
OSU_ERROR_WORD prepare_window(Context& c, const SSD_WINDOW& w);
OSU_ERROR_WORD read_window_back(Context& c, SSD_WINDOW* out);
OSU_ERROR_WORD start_device(Context& c);
struct TransferStatus {
    DWORD deviceBytesPerLine;
    DWORD pageLines; /* 999999 until the scanner reported the page's end */
};
TransferStatus transfer_status(const Context& c);
void cancel_device(Context& c);
OSU_ERROR_WORD band_transfer(Context& c, BYTE* dst, DWORD bytes);
OSU_ERROR_WORD command(Context& c, SSD_COMMAND_BLOCK* b);
OSU_ERROR_WORD feeder_status(Context& c, SSD_FEEDER_BLOCK* f);
OSU_ERROR_WORD paper_status(Context& c, BYTE* bits);

/* window arithmetic, kept apart from the scanner for its tests */
struct Fit {
    LONG x, y, width, height; /* at the optical resolution */
};
Fit fit_window(DWORD x, DWORD y, DWORD width, DWORD height, WORD xRes, WORD yRes, WORD bits, bool roundWidth);
LONG bw_scanner_width(LONG width300, WORD xRes);

/* z4tr_scan.cpp: the scan session */
OSU_ERROR_WORD start_scan(Context& c, SSD_START_BLOCK* s);
OSU_ERROR_WORD read_scan(Context& c, SSD_READ_BLOCK* r);
void end_session(Context& c, bool cancel);
void apply_tone(const Context& c, SSD_TONE_BAND* b);

/* z4tr_text.cpp: texts and paper sizes */
OSU_ERROR_WORD error_text(SSD_ERROR_TEXT_BLOCK* b);
void driver_text(DWORD number, char* buf, WORD size);
struct Paper {
    char name[64];
    LONG width, height; /* pixels at 300 dpi */
};
int paper_count();
bool paper(const Context& c, int index, Paper* out);
int paper_index(int index); /* 0 or past the custom size: 6 */

/* z4tr_settings.cpp: the settings record and the calibration reminder */
enum Setting : int {
    SET_WIDTH = 2, SET_HEIGHT = 3, SET_UNIT = 4, SET_PAPER = 5, SET_BW_MODE = 6, SET_THRESHOLD = 7,
    SET_1 = 1, SET_FEEDER = 8, SET_LIMIT_RES = 9, SET_10 = 10, SET_12 = 12, SET_13 = 13, SET_14 = 14,
    SET_15 = 15, SET_16 = 16, SET_17 = 17, SET_18 = 18, SET_19 = 19, SET_20 = 20, SET_21 = 21, SET_22 = 22,
    SET_24 = 24, SET_25 = 25, SET_26 = 26, SET_27 = 27, SET_35 = 35, SET_CURVE_MODE = 36,
    SET_USER_GAMMA = 31, SET_PRESET = 32, SET_AUTO_WIDTH = 40
};
int device_row(const Context& c);
float get_setting(const Context& c, int n);
int set_setting(const Context& c, int n, float value);
OSU_ERROR_WORD load_settings(Context& c);
OSU_ERROR_WORD reset_slot(Context& c);
OSU_ERROR_WORD read_settings_record(CFG_DRIVER_SETTINGS_RECORD* r);
void count_scan();
OSU_ERROR_WORD calibration_due(bool* due);
OSU_ERROR_WORD reset_counter();

/* z4tr_calib.cpp */
int calibration_run(Context& c, HWND parent, int kind, OSU_ERROR_WORD* error);
OSU_ERROR_WORD check_calibration(Context& c, SSD_COMMAND_BLOCK* b);

/* z4tr_tone.cpp */
int exponent_of(int g);
void build_table(int g, BYTE* table);
int clamp_gamma(int v);
void format_gamma(int g, char* buf, size_t size);
void format_exponent(int e, char* buf, size_t size);
int preset_gamma(int preset);
OSU_ERROR_WORD build_default_table(Context& c);
int tone_dialog(Context& c, HWND parent);

/* z4tr_paper.cpp, z4tr_threshold.cpp, z4tr_about.cpp */
int paper_dialog(Context& c, HWND parent);
int threshold_dialog(Context& c, HWND parent);
int about_dialog(Context& c, HWND parent);

/* z4tr_dialogs.cpp */
OSU_ERROR_WORD dialog_names(SSD_DIALOG_BLOCK* b);
OSU_ERROR_WORD show_dialog(Context* c, SSD_DIALOG_BLOCK* b);

} // namespace z4tr

#endif
