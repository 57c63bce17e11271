// The table file MorvVell.dat: its line reader, the private-profile reads and
// the value forms, each copied into its field with bounds.
#include "cfg.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace cfg {

// Collects the key=value lines after the header. The header is matched with its case and may stand
// anywhere in its line. The section ends at the first line without '=', such as a blank line or
// the next header, so entries after a blank line are not read. No entries at all is a fault,
// whether the header was absent or nothing followed it.
Fault read_section_text(std::string_view text, const char* section, std::vector<Entry>* out, size_t maxEntries)
{
    out->clear();
    const std::string header = std::string("[") + section + "]";
    bool inside = false;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        // Files with CR LF line ends would otherwise carry the CR into each value.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const bool last = end >= text.size();
        pos = end + 1;
        if (!inside) {
            inside = line.find(header) != std::string_view::npos;
        } else {
            // Split at the first '=', so "a=b=c" gives key "a" and value "b=c". Blanks around
            // either part are kept.
            const size_t eq = line.find('=');
            if (eq == std::string_view::npos)
                break;
            // Entries past the limit are dropped without a fault: with a limit of 16, a section of
            // 18 lines gives its first 16.
            if (out->size() < maxEntries)
                out->push_back(Entry{std::string(line.substr(0, eq)), std::string(line.substr(eq + 1))});
        }
        if (last)
            break;
    }
    return out->empty() ? fault(T_SECTION_EMPTY, section) : Fault{};
}

// Read in binary, so line ends arrive unchanged and read_section_text deals with the CR itself. An
// unopened file gives a different fault from an absent section.
Fault read_section(const std::string& path, const char* section, std::vector<Entry>* out, size_t maxEntries)
{
    out->clear();
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return fault(T_TABLE_NOT_OPENED, path);
    std::ostringstream all;
    all << in.rdbuf();
    return read_section_text(all.str(), section, out, maxEntries);
}

// The first of several equal keys wins, compared without case. The pointer leads into the vector
// and is valid only while that is unchanged.
const Entry* find_entry(const std::vector<Entry>& entries, std::string_view key)
{
    for (const Entry& e : entries)
        if (equal_nocase(e.key, key))
            return &e;
    return nullptr;
}

Fault profile_value(const std::string& path, const char* section, const char* key, size_t maxChars, std::string* out)
{
    // Room for one character more than allowed, plus the null, so that an over-long value is
    // noticed and not silently cut. With maxChars 2000 the buffer has 2002 bytes and a longer
    // value comes back as 2001 characters, which the test below refuses.
    std::vector<char> buf(maxChars + 2 > 1024 ? maxChars + 2 : 1024);
    const DWORD n = GetPrivateProfileStringA(section, key, "", buf.data(), static_cast<DWORD>(buf.size()),
                                             path.c_str());
    out->assign(buf.data(), n);
    if (out->size() > maxChars)
        return fault(T_VALUE_TOO_LONG, std::string(section) + ": " + key);
    return {};
}

std::vector<std::string> profile_keys(const std::string& path, const char* section)
{
    std::vector<char> buf(32768);
    // A null key asks for the key names, each ended by a null, with one more null after the last.
    const DWORD n =
        GetPrivateProfileStringA(section, nullptr, "", buf.data(), static_cast<DWORD>(buf.size()), path.c_str());
    std::vector<std::string> keys;
    // Steps from name to name: for "A" and "BC" n is 5, and i goes from 0 to 2 and then to 5,
    // where the loop ends.
    for (DWORD i = 0; i < n && buf[i];) {
        std::string k(&buf[i]);
        i += static_cast<DWORD>(k.size()) + 1;
        keys.push_back(std::move(k));
    }
    return keys;
}

// The width includes the ending null, so a field of 16 takes at most 15 characters. A longer value
// is refused before the field is touched.
Fault put_field(char* field, size_t width, std::string_view value, std::string_view what)
{
    if (value.size() + 1 > width)
        return fault(T_VALUE_TOO_LONG, std::string(what));
    // Clearing the whole field removes the rest of a longer earlier value and supplies the null.
    std::memset(field, 0, width);
    std::memcpy(field, value.data(), value.size());
    return {};
}

namespace {

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

bool whole_number(std::string_view s, LONG* out)
{
    const std::string t(trimmed(s));
    if (t.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(t.c_str(), &end, 10);
    // The whole text must be used up and in range: "12x" leaves end at the 'x' and is refused, and
    // an overflow sets errno, which is why that is cleared first.
    if (errno || *end)
        return false;
    *out = v;
    return true;
}

// Accepts whole numbers as well as decimals, since strtod reads both: "128" gives 128.0. Trailing
// text and values out of range are refused as in whole_number.
bool decimal_number(std::string_view s, float* out)
{
    const std::string t(trimmed(s));
    if (t.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(t.c_str(), &end);
    if (errno || *end)
        return false;
    *out = static_cast<float>(v);
    return true;
}

// Millimetres with up to three decimals, as micrometres.
bool millimetres(std::string_view s, DWORD* out)
{
    // Traced for "215.9": the digits before the point give 215, then 215000, and the 9 adds 900,
    // which makes 215900.
    s = trimmed(s);
    if (s.empty())
        return false;
    unsigned long long um = 0;
    size_t i = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        um = um * 10 + static_cast<unsigned>(s[i] - '0');
        // The cap keeps the sum far from overflow: 100000 mm with decimals stays below 100001000
        // micrometres, which fits a DWORD.
        if (um > 100000)
            return false;
    }
    // At least one digit must come before the point, so ".5" is refused.
    if (i == 0)
        return false;
    um *= 1000;
    if (i < s.size()) {
        if (s[i] != '.')
            return false;
        unsigned long long scale = 100;
        // The scale runs 100, 10, 1 and then 0, and the 0 refuses a fourth decimal. A point with
        // nothing after it passes: "210." is 210000.
        for (++i; i < s.size(); ++i, scale /= 10) {
            if (s[i] < '0' || s[i] > '9' || scale == 0)
                return false;
            um += scale * static_cast<unsigned>(s[i] - '0');
        }
    }
    if (um == 0)
        return false;
    *out = static_cast<DWORD>(um);
    return true;
}

} // namespace

// Splits at every semicolon before counting, so an empty part counts as a part and then fails as a
// number. *out is written only when all 13 parts are good.
Fault parse_tintwise(std::string_view value, CFG_TINTWISE_VALUES* out, std::string_view what)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        const size_t semi = value.find(';', start);
        parts.push_back(value.substr(start, semi == std::string_view::npos ? std::string_view::npos : semi - start));
        if (semi == std::string_view::npos)
            break;
        start = semi + 1;
    }
    CFG_TINTWISE_VALUES v{};
    bool ok = parts.size() == 13;
    // Parts 1 to 5 are whole numbers, 6 to 9 decimals and 10 to 13 whole again. Each group starts
    // at 0 in its own array, so i = 9 goes to v10to13[0].
    for (size_t i = 0; ok && i < 13; ++i) {
        if (i < 5)
            ok = whole_number(parts[i], &v.v1to5[i]);
        else if (i < 9)
            ok = decimal_number(parts[i], &v.v6to9[i - 5]);
        else
            ok = whole_number(parts[i], &v.v10to13[i - 9]);
    }
    if (!ok)
        return fault(T_SECTION_EMPTY, std::string(kSecTintwise) + ": " + std::string(what));
    *out = v;
    return {};
}

// "210,297" gives 210000 and 297000. The width is stored before the height is read, so after a
// fault neither output may be used.
Fault parse_paper(std::string_view value, DWORD* width, DWORD* height, std::string_view what)
{
    const size_t comma = value.find(',');
    if (comma == std::string_view::npos || !millimetres(value.substr(0, comma), width) ||
        !millimetres(value.substr(comma + 1), height))
        return fault(T_PAPER_BAD, std::string(what));
    return {};
}

} // namespace cfg
