/* The settings file vlx.ini, read from the Windows directory. */
#include "pmg_state.h"

namespace pmg {

namespace {

/* Each value is read into 9 bytes; an empty value counts as missing. */
bool read_value(const char* section, const char* key, char (&buf)[9])
{
    // Nine bytes hold eight characters and the terminator, so a longer value is cut: "123456789"
    // reads as "12345678".
    buf[0] = '\0';
    GetPrivateProfileStringA(section, key, "", buf, sizeof buf, VLX_INI_FILE);
    return buf[0] != '\0';
}

// Stops at the first character that is no digit: "12ab" gives 12, "abc" gives 0. A minus sign
// wraps, so "-1" becomes 0xFFFFFFFF.
DWORD parse_decimal(const char* s)
{
    bool negative = *s == '-';
    if (*s == '-' || *s == '+')
        ++s;
    DWORD v = 0;
    for (; *s >= '0' && *s <= '9'; ++s)
        v = v * 10 + DWORD(*s - '0');
    return negative ? DWORD(0) - v : v;
}

/* Hexadecimal digits until the first other character. */
WORD parse_hex(const char* s)
{
    DWORD v = 0;
    for (;; ++s) {
        int d;
        if (*s >= '0' && *s <= '9')
            d = *s - '0';
        else if (*s >= 'A' && *s <= 'F')
            d = *s - 'A' + 10;
        else if (*s >= 'a' && *s <= 'f')
            d = *s - 'a' + 10;
        else
            break;
        v = (v << 4) | DWORD(d);
    }
    // Keeps the low 16 bits: "10378" gives 0x0378. A "0x" prefix stops the loop at the x and
    // leaves 0.
    return WORD(v);
}

// The fallback covers only a missing or empty value; text without digits gives 0.
DWORD decimal_or(const char* section, const char* key, DWORD fallback)
{
    char buf[9];
    return read_value(section, key, buf) ? parse_decimal(buf) : fallback;
}

} // namespace

// Out of range means 4, which also catches negative values, as they have wrapped to large ones.
DWORD normalise_timer(DWORD timer) { return (timer >= 1 && timer <= 99) ? timer : 4; }

DWORD normalise_dos_mode(DWORD mode) { return mode == 1 ? 1 : 0; }

bool read_scanset(Settings* out)
{
    static const char section[] = "SCANSET";
    // Filled locally and copied at the end, so *out is untouched when a required key is missing.
    Settings s;
    char buf[9];
    if (!read_value(section, "MACHINE", buf))
        return false;
    s.machine = parse_decimal(buf);
    if (!read_value(section, "DOSVMODE", buf))
        return false;
    s.dosMode = normalise_dos_mode(parse_decimal(buf));
    if (!read_value(section, "VXDTIMER", buf))
        return false;
    s.timer = normalise_timer(parse_decimal(buf));
    // Only the first character counts, so "10" switches it on too. Without it the addresses stay
    // 0.
    s.portSet = read_value(section, "PORTSET", buf) && buf[0] == '1';
    if (s.portSet) {
        static const char* const keys[VLX_MAX_PORTS] = {"PORTADD1", "PORTADD2", "PORTADD3"};
        for (int i = 0; i < VLX_MAX_PORTS; ++i)
            s.portAdd[i] = read_value(section, keys[i], buf) ? parse_hex(buf) : 0;
    }
    s.ifMode = decimal_or(section, "IFMODE", 0);
    s.debug = decimal_or(section, "DEBUG", 0);
    s.dontOpen = decimal_or(section, "DONTOPEN", 0);
    *out = s;
    return true;
}

// Read afresh on each call, so an edited file takes effect with the next pass-through request.
PlovTimes read_plovset()
{
    static const char section[] = "PLOVSET";
    return {decimal_or(section, "PL_TIME1", 10), decimal_or(section, "PL_TIME2", 10),
            decimal_or(section, "PL_TIME3", 20000)};
}

} // namespace pmg
