/*
 * Turns chained calls into a text script for a scripted driver and reads back the log that driver
 * leaves. Both files lie in the object's own temporary directory, and their paths travel through
 * two environment variables, set on construction and removed on destruction. Changes to the
 * directives rewrite the whole script, so the file on disk matches the list in memory. On the way
 * back, lines() splits the log into fields, messages() decodes the "msg" lines among them and
 * codes() reduces those to their codes.
 */
#include "test_driver.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "ssd_protocol.h"

namespace vlstest {

namespace {

// Two lower-case digits a byte without separators: {0x0A, 0xFF} gives "0aff". messages() decodes
// the block bytes from the same form.
std::string hex(const std::vector<unsigned char>& bytes)
{
    std::string s;
    char b[3];
    for (unsigned char c : bytes) {
        std::snprintf(b, sizeof b, "%02x", c);
        s += b;
    }
    return s;
}

std::string hex_word(DWORD v)
{
    char b[12];
    std::snprintf(b, sizeof b, "%lx", v);
    return b;
}

// Builds one line, such as "answer 0x12 0x0 nth 3 set 4 01" for code 0x12, error 0, the third call
// and one byte patched at offset 4. An nth of 0 leaves that part out.
std::string rule(const char* word, DWORD code, DWORD error, const std::vector<BlockPatch>& patches, DWORD nth)
{
    char head[64];
    std::snprintf(head, sizeof head, "%s 0x%lx 0x%lx", word, code, error);
    std::string line = head;
    if (nth)
        line += " nth " + std::to_string(nth);
    for (const BlockPatch& p : patches)
        line += " set " + std::to_string(p.offset) + " " + hex(p.bytes);
    return line;
}

} // namespace

TestDriver::TestDriver() : script_(dir_.file("script.txt")), log_(dir_.file("log.txt"))
{
    // The script exists, still empty, before the environment names it.
    write();
    SetEnvironmentVariableA(TESTDRV_SCRIPT_VAR, script_.c_str());
    SetEnvironmentVariableA(TESTDRV_LOG_VAR, log_.c_str());
}

TestDriver::~TestDriver()
{
    SetEnvironmentVariableA(TESTDRV_SCRIPT_VAR, nullptr);
    SetEnvironmentVariableA(TESTDRV_LOG_VAR, nullptr);
}

void TestDriver::write() const
{
    // The stream closes on return, so the complete script is on disk before the caller's next
    // step.
    std::ofstream out(script_, std::ios::trunc);
    for (const std::string& d : directives_)
        out << d << "\n";
}

TestDriver& TestDriver::image(DWORD width, DWORD height, WORD resolution)
{
    directives_.push_back("image " + std::to_string(width) + " " + std::to_string(height) + " " +
                          std::to_string(resolution));
    write();
    return *this;
}

TestDriver& TestDriver::caps(BlockPatch patch)
{
    directives_.push_back("caps " + std::to_string(patch.offset) + " " + hex(patch.bytes));
    write();
    return *this;
}

TestDriver& TestDriver::answer(DWORD code, DWORD error, std::vector<BlockPatch> patches, DWORD nth)
{
    directives_.push_back(rule("answer", code, error, patches, nth));
    write();
    return *this;
}

TestDriver& TestDriver::refuse(DWORD code, DWORD error, std::vector<BlockPatch> patches, DWORD nth)
{
    directives_.push_back(rule("refuse", code, error, patches, nth));
    write();
    return *this;
}

TestDriver& TestDriver::command_answer(DWORD subCode, DWORD value)
{
    // The patch holds the value's bytes as they lie in memory: 1 is written as "01000000".
    const BlockPatch answer = patch_of(offsetof(SSD_COMMAND_BLOCK, answer), value);
    directives_.push_back("answer 0x" + hex_word(SSD_COMMAND) + " 0 sub " + std::to_string(subCode) + " set " +
                          std::to_string(answer.offset) + " " + hex(answer.bytes));
    write();
    return *this;
}

TestDriver& TestDriver::reset()
{
    directives_.clear();
    write();
    return *this;
}

std::vector<DriverLogLine> TestDriver::lines() const
{
    std::vector<DriverLogLine> out;
    // A log that does not exist yet fails the first read and gives an empty list.
    std::ifstream in(log_);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        DriverLogLine l;
        words >> l.module >> l.pid >> l.kind;
        std::getline(words, l.rest);
        // The read of the remainder starts at the separating blank; just that one is dropped.
        if (!l.rest.empty() && l.rest[0] == ' ')
            l.rest.erase(0, 1);
        out.push_back(l);
    }
    return out;
}

std::vector<DriverMessage> TestDriver::messages() const
{
    std::vector<DriverMessage> out;
    for (const DriverLogLine& l : lines()) {
        if (l.kind != "msg")
            continue;
        std::istringstream words(l.rest);
        std::string code, ctx, result, bytes;
        words >> code >> ctx >> result >> bytes;
        DriverMessage m;
        m.module = l.module;
        m.pid = l.pid;
        // A "-" also converts to code 0, so this flag is what tells a null block from a real code
        // 0.
        m.nullBlock = code == "-";
        m.code = std::strtoul(code.c_str(), nullptr, 16);
        m.context = ctx.empty() ? '?' : ctx[0];
        m.result = std::strtoul(result.c_str(), nullptr, 16);
        // Takes whole pairs of digits; a missing field or "-" leaves the block empty.
        for (size_t i = 0; i + 1 < bytes.size() && bytes != "-"; i += 2)
            m.in.push_back(static_cast<unsigned char>(std::strtoul(bytes.substr(i, 2).c_str(), nullptr, 16)));
        out.push_back(m);
    }
    return out;
}

std::vector<DWORD> TestDriver::codes() const
{
    std::vector<DWORD> out;
    for (const DriverMessage& m : messages())
        out.push_back(m.code);
    return out;
}

void TestDriver::clear_log() { DeleteFileA(log_.c_str()); }

} // namespace vlstest
