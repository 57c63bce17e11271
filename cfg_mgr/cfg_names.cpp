// Names the program makes: device names, aliases, folders, list lines, ids.
#include "cfg.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace cfg {

bool equal_nocase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

namespace {
std::string_view without_trailing_blanks(std::string_view s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0'))
        s.remove_suffix(1);
    return s;
}
} // namespace

std::string device_name(std::string_view vendor, std::string_view product)
{
    return std::string(without_trailing_blanks(vendor)) + " " + std::string(without_trailing_blanks(product));
}

std::string unique_alias(const CFG_DEVICE_TABLE_RECORD& table, int row, std::string_view base)
{
    constexpr size_t kMax = sizeof(OSU_DEVICE_RECORD::alias) - 1;
    auto taken = [&](const std::string& a) {
        for (int i = 0; i < row && i < CFG_MAX_DEVICES; ++i)
            if (std::string_view(table.rows[i].alias, strnlen(table.rows[i].alias, kMax + 1)) == a)
                return true;
        return false;
    };
    std::string alias(base.substr(0, kMax));
    for (int n = 2; taken(alias); ++n) {
        std::string suffix(1, '-');
        suffix += std::to_string(n);
        alias.assign(base.substr(0, kMax - suffix.size()));
        alias.append(suffix);
    }
    return alias;
}

std::string source_folder(std::string_view windowsDir, int row)
{
    std::string path(windowsDir);
    if (path.empty() || path.back() != '\\')
        path += '\\';
    path += "Twain_32\\";
    path += kSourceFolderBase;
    if (row > 0)
        path += std::to_string(row);
    path += '\\';
    return path;
}

std::string host_text(const OSU_DEVICE_RECORD& d, std::string_view portName)
{
    char buf[32];
    if (d.adapter < kLpt1Adapter) {
        std::snprintf(buf, sizeof buf, "AD:%u ID:%u", static_cast<unsigned>(d.adapter), static_cast<unsigned>(d.targetId));
    } else {
        unsigned lpt = 1;
        if (portName.size() >= 4 && std::isalnum(static_cast<unsigned char>(portName[3])))
            lpt = static_cast<unsigned>(portName[3] - '0');
        std::snprintf(buf, sizeof buf, "%u", lpt);
    }
    return buf;
}

std::string device_line(const OSU_DEVICE_RECORD& d, std::string_view portName, bool withAlias)
{
    std::string line(d.deviceName, strnlen(d.deviceName, sizeof d.deviceName));
    line += '\t';
    line += host_text(d, portName);
    if (withAlias) {
        line += '\t';
        line.append(d.alias, strnlen(d.alias, sizeof d.alias));
    }
    return line;
}

int configured_count(const CFG_DEVICE_TABLE_RECORD& table)
{
    int n = 0;
    while (n < CFG_MAX_DEVICES && table.rows[n].deviceName[0])
        ++n;
    return n;
}

void IdMaker::reserve(DWORD id)
{
    if (id)
        used_.push_back(id);
}

DWORD IdMaker::next()
{
    for (;;) {
        const DWORD id = GetTickCount() ^ static_cast<DWORD>(std::rand());
        if (id != 0 && std::find(used_.begin(), used_.end(), id) == used_.end()) {
            used_.push_back(id);
            return id;
        }
    }
}

} // namespace cfg
