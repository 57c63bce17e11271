// The configuration program VLS_CFG: shared declarations of its parts.
// Failures travel up as a message text number of "Vellomar S Config" (with
// an optional detail for texts that name what failed) and become a message
// box only at the edge: the configuration sequence and the dialogs.
#ifndef CFG_H
#define CFG_H

#include <windows.h>

#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cfg_records.h"
#include "osu_text.h"

namespace cfg {

// Message texts of "Vellomar S Config".
enum Text : int {
    T_NONE = 0,
    T_CAPTION = 1,
    T_INSTALL_SOURCE_HINT = 2,
    T_FILTER_DRIVER = 3,
    T_TITLE_DRIVER = 4,
    T_FILTER_SOURCE = 5,
    T_TITLE_SOURCE = 6,
    T_LOAD_FAILED = 9,
    T_AUTO_DONE = 10,
    T_WRITE_FAILED = 11,
    T_ALREADY_RUNNING = 12,
    T_PRINTER_NOT_STORED = 13,
    T_NO_SCANNER = 15,
    T_NO_MEMORY = 16,
    T_REMOVE_FAILED = 17,
    T_NO_DRIVER = 18,
    T_NO_FILE_TITLE = 19,
    T_DEVMODE_TOO_LARGE = 20,
    T_FILE_MISSING = 21,
    T_COPY_FAILED = 22,
    T_TABLE_NOT_OPENED = 23,
    T_SECTION_EMPTY = 24,
    T_NO_TWAIN_FOLDER = 26,
    T_ID_NOT_CREATED = 27,
    T_ID_NOT_WRITTEN = 28,
    T_DESCRIPTOR_FAILED = 29,
    T_ENUM_FAILED = 30,
    T_SCANNER_IN_USE = 31,
    T_FONT_FACE = 32,
    T_FONT_SIZE = 33,
    T_FONT_CHARSET = 34,
    T_BAD_ARGUMENT = 35,
    T_DETECT_FAILED = 70,
    T_VALUE_TOO_LONG = 71,
    T_PAPER_BAD = 72,
    T_WRONG_FILE_KIND = 73,
};

struct Fault {
    int text = T_NONE;
    std::string detail; // put into the text where it holds "%s"
    explicit operator bool() const { return text != T_NONE; }
};
inline Fault fault(int text, std::string detail = {}) { return Fault{text, std::move(detail)}; }

inline constexpr char kTextKey[] = OSU_TEXT_KEY_CONFIG;
inline constexpr char kTableFileName[] = "MorvVell.dat";
inline constexpr char kSourceFile[] = "MORVZ4TR.DS";
inline constexpr char kDeviceIdFile[] = "DEVICE.ID";
inline constexpr char kSourceFolderBase[] = "Morvane Trelvik Z4TR";
inline constexpr char kWindowClass[] = "VLPT_WCC_CONFIG";
inline constexpr DWORD kLpt1Adapter = CFG_PARALLEL_PORT_BASE + 1;

// Sections of the table file.
inline constexpr char kSecDrivers[] = "Vellomar Driver Table";
inline constexpr char kSecOutputs[] = "Vellomar Output Devices";
inline constexpr char kSecFileScanner[] = "Vellomar File Scanner";
inline constexpr char kSecAliases[] = "Vellomar Aliases";
inline constexpr char kSecTintwise[] = "Vellomar Tintwise Data";
inline constexpr char kSecProfileIds[] = "Vellomar Device Profile ID";
inline constexpr char kSecPaper[] = "Vellomar Copier Paper";
inline constexpr char kDefaultMonitorKey[] = "Default Monitor";

#pragma pack(push, 1)
// The copier's output record; the configuration program fills the sizes and
// their number and leaves the rest 0.
struct CFG_PAPER_ENTRY {
    char name[40];
    DWORD width;  // micrometres
    DWORD height; // micrometres
};
struct CFG_COPIER_OUTPUT_RECORD {
    CFG_PAPER_ENTRY sizes[20];
    DWORD count;
    LONG chosen;
    DWORD resolution;
    DWORD position;
    DWORD orientation;
    DWORD unit;
    DWORD custom;
    DWORD device1;
    DWORD device2;
};
#pragma pack(pop)
static_assert(sizeof(CFG_PAPER_ENTRY) == 48);
static_assert(sizeof(CFG_COPIER_OUTPUT_RECORD) == CFG_COPIER_OUTPUT_SIZE);
static_assert(offsetof(CFG_COPIER_OUTPUT_RECORD, count) == 960);
static_assert(offsetof(CFG_COPIER_OUTPUT_RECORD, device2) == 992);

// ---- table file (cfg_table.cpp) ----------------------------------------

struct Entry {
    std::string key, value;
};

// The line reader: the section starts at the first line holding "[name]"
// (case-sensitive, anywhere in the line); its entries are the following
// key=value lines, split at the first "=", untrimmed, up to the first line
// without "=".  At most maxEntries are kept.  T_TABLE_NOT_OPENED when the
// file cannot be read, T_SECTION_EMPTY when the section has no entry.
Fault read_section(const std::string& path, const char* section, std::vector<Entry>* out, size_t maxEntries = 1000);
Fault read_section_text(std::string_view text, const char* section, std::vector<Entry>* out, size_t maxEntries);
// The first entry whose key equals `key` ignoring case, or nullptr.
const Entry* find_entry(const std::vector<Entry>& entries, std::string_view key);

// The private-profile reader (sections and keys without regard to case).
// Empty when the key is missing.  T_VALUE_TOO_LONG when the value has more
// than maxChars characters.
Fault profile_value(const std::string& path, const char* section, const char* key, size_t maxChars, std::string* out);
// Keys of a section in file order.
std::vector<std::string> profile_keys(const std::string& path, const char* section);

// Copies `value` into a NUL-padded field of `width` bytes; refuses (with the
// value's key in the detail) what does not fit with its terminator.
Fault put_field(char* field, size_t width, std::string_view value, std::string_view what);
template <size_t N>
Fault put_field(char (&field)[N], std::string_view value, std::string_view what)
{
    return put_field(field, N, value, what);
}

// The 13 colour-fidelity values: exactly 12 ";", each a whole number (values
// 1-5 and 10-13) or a decimal number (6-9).
Fault parse_tintwise(std::string_view value, CFG_TINTWISE_VALUES* out, std::string_view what);
// "width,height" in millimetres (up to three decimals) to micrometres.
Fault parse_paper(std::string_view value, DWORD* width, DWORD* height, std::string_view what);

// ---- names (cfg_names.cpp) ---------------------------------------------

bool equal_nocase(std::string_view a, std::string_view b);
// Vendor and product with their trailing blanks removed, joined by a blank.
std::string device_name(std::string_view vendor, std::string_view product);
// `base`, then "-2", "-3" ... until no row before `row` of the table holds
// it; the base is cut so that base and suffix fit a 32-byte field.
std::string unique_alias(const CFG_DEVICE_TABLE_RECORD& table, int row, std::string_view base);
// Folder of the data source of configured row n (with a final backslash).
std::string source_folder(std::string_view windowsDir, int row);
// The host column of a device line.
std::string host_text(const OSU_DEVICE_RECORD& d, std::string_view portName);
std::string device_line(const OSU_DEVICE_RECORD& d, std::string_view portName, bool withAlias);
// Rows up to the first empty device name.
int configured_count(const CFG_DEVICE_TABLE_RECORD& table);

// Device ids: tick count XOR the runtime's generator, never 0 and never one
// already in use.
class IdMaker {
public:
    void reserve(DWORD id);
    DWORD next();

private:
    std::vector<DWORD> used_;
};

// ---- the store --------------------------------------------------------

Fault read_record(DWORD id, void* buf, DWORD size);
bool record_exists(DWORD id, void* buf, DWORD size);
Fault write_record(DWORD id, const void* data, DWORD size);

// Records built first and written together, so that a refused table file
// stores nothing.
class Batch {
public:
    template <class T>
    void put(DWORD id, const T& rec)
    {
        put_bytes(id, &rec, sizeof rec);
    }
    void put_bytes(DWORD id, const void* data, DWORD size);
    Fault commit(); // T_WRITE_FAILED at the first refused write
    void clear() { items_.clear(); }

private:
    std::vector<std::pair<DWORD, std::vector<BYTE>>> items_;
};

// ---- program state (cfg_main.cpp) ---------------------------------------

struct Program {
    HINSTANCE instance = nullptr;
    OSU_TEXT_HANDLE text = OSU_NO_TEXT;
    HFONT font = nullptr;
    std::string exePath;   // the program itself
    std::string dir;       // its folder, with a final backslash
    std::string tablePath; // MorvVell.dat beside it
    bool automatic = false;
};
Program& program();

std::string text(int number);
// A system-modal box; icon 0 picks question (with buttons) or information.
int box(HWND owner, int number, UINT style, const std::string& detail = {});
void show(HWND owner, const Fault& f, UINT icon = MB_ICONERROR);
void set_dialog_texts(HWND dlg, const OSU_DLG_MSG_ENTRY* table);

bool file_exists(const std::string& path);
std::string windows_dir();
std::string port_name(); // the scanner's "PortName" registry value

// ---- the steps ------------------------------------------------------------

// cfg_detect.cpp: the sheet-fed scanner on LPT1.  The row found (or -1) is
// returned in *parallelRow; the caller writes CFG_PARALLEL_SCANNER.
Fault detect(CFG_DEVICE_TABLE_RECORD* detected, LONG* parallelRow);

// cfg_profile.cpp: colour profiles through UCS32.
struct ProfileFound {
    BYTE info[80] = {};
    DWORD value = 0;       // the 32-bit value at offset 52 of the information
    std::string description;
};
// By id: class, maker "MORV" and the id's first four characters as model.
bool find_profile_by_id(DWORD deviceClass, std::string_view id, ProfileFound* out, HWND owner);
bool find_profile_by_description(DWORD deviceClass, std::string_view description, ProfileFound* out, HWND owner);
std::vector<std::string> profile_descriptions(DWORD deviceClass, HWND owner);

// cfg_printer.cpp
Fault default_printer(CFG_PRINTER_RECORD* rec, bool* found);
void printer_setup(HWND owner, DWORD recordId);

// cfg_source.cpp: the data-source folder of a configured row.
Fault register_source(int row, DWORD deviceId);
bool remove_source(int row); // false when the folder stays behind

// cfg_install.cpp: the install-from-disk dialog; a driver when `fileName`
// is given, else the data source.  False when cancelled.
bool install_from_disk(HWND owner, const std::string& fileName, std::string* installed);

// cfg_device.cpp: the working copies of the device tables.
struct Tables {
    CFG_DRIVER_TABLE_RECORD drivers{};
    CFG_DEVICE_TABLE_RECORD configured{};
    CFG_SCANNER_PROFILES_RECORD profiles{};
    CFG_TINTWISE_RECORD tintwise{};
    IdMaker ids;
};
// Completes `device` into row `row` of t.configured (driver, id, alias,
// profile and colour-fidelity entries).  False when it cannot be added; its
// failure has been shown then.
bool complete_device(HWND owner, Tables& t, const OSU_DEVICE_RECORD& device, int row);

// cfg_auto.cpp
bool table_load(HWND owner);
bool automatic_configuration(HWND owner);
Fault driver_table_and_file_source(Batch& batch, CFG_DRIVER_TABLE_RECORD* drivers, IdMaker& ids);

// dialogs
void main_dialog();
int devices_dialog(HWND owner);
int monitor_dialog(HWND owner);

} // namespace cfg

#endif
