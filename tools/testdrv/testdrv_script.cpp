/* The script: a few directives, read from the file the environment names. */
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "testdrv.h"

namespace {

// Base 0 takes the notation from the prefix: "32" gives 32, "0x1a" gives 26 and "010" gives 8. A
// missing or unreadable word gives 0.
DWORD number(const std::string& s) { return std::strtoul(s.c_str(), nullptr, 0); }

std::vector<BYTE> hex_bytes(const std::string& s)
{
    std::vector<BYTE> out;
    // Takes two digits per byte, so "ddccbb" gives dd, cc, bb. An odd last digit is dropped, and
    // the i + 1 form keeps an empty string out of the loop without an unsigned wrap.
    for (size_t i = 0; i + 1 < s.size(); i += 2)
        out.push_back(static_cast<BYTE>(std::strtoul(s.substr(i, 2).c_str(), nullptr, 16)));
    return out;
}

} // namespace

TestScript testdrv_read_script()
{
    TestScript script;
    char path[MAX_PATH];
    const DWORD n = GetEnvironmentVariableA(TESTDRV_SCRIPT_VAR, path, sizeof path);
    if (n == 0 || n >= sizeof path)
        return script;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (const size_t hash = line.find('#'); hash != std::string::npos)
            line.resize(hash);
        std::istringstream words(line);
        std::string word;
        if (!(words >> word))
            continue;
        if (word == "image") {
            // The numbers are read as words first, because extracting into an integer would take
            // decimal only and stop at the x of a hex value.
            std::string w, h, r;
            words >> w >> h >> r;
            script.width = number(w);
            script.height = number(h);
            script.resolution = static_cast<WORD>(number(r));
        } else if (word == "caps") {
            std::string off, hex;
            words >> off >> hex;
            script.caps.push_back({number(off), hex_bytes(hex)});
        } else if (word == "answer" || word == "refuse") {
            TestRule rule{};
            rule.instead = word == "refuse";
            std::string code, error;
            words >> code >> error;
            rule.code = number(code);
            rule.error = number(error);
            // Options may come in any order and "set" may repeat, each adding a patch. An operand
            // is consumed only after its keyword has matched; an unknown word is skipped.
            while (words >> word) {
                std::string a, b;
                if (word == "nth" && words >> a) {
                    rule.nth = number(a);
                } else if (word == "sub" && words >> a) {
                    rule.bySub = true;
                    rule.sub = number(a);
                } else if (word == "set" && words >> a >> b) {
                    rule.patches.push_back({number(a), hex_bytes(b)});
                }
            }
            script.rules.push_back(std::move(rule));
        }
    }
    return script;
}
