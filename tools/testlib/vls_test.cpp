/*
 * Runs programs as child processes, gathers their output and the message boxes logged for them,
 * and prepares registry values, folders and files for a test. Starting a child stores the box
 * log's size under its process id, and boxes_of later reads the log from that offset, so the two
 * share one map behind a mutex. Waits for children, boxes and PDFs poll against GetTickCount up to
 * the caller's limit. Child, StoreRedirect, TempDir and OrdinalLib do their clean-up in
 * destructors, so scope sets how long their effect lasts.
 */
#include "vls_test.h"

#include "osu.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace vlstest {

namespace {

// Process ids come round again while the watcher's log lives: a child's
// boxes are the ones logged since it started.
std::map<DWORD, std::streamoff> g_boxLogStart;
std::mutex g_boxLogLock;

// A log that is unset or cannot be opened counts as 0, so a child started before the first box has
// the log read from the beginning.
std::streamoff box_log_size()
{
    const char* log = std::getenv("VLS_BOX_LOG");
    if (!log)
        return 0;
    std::ifstream in(log, std::ios::binary | std::ios::ate);
    return in ? static_cast<std::streamoff>(in.tellg()) : 0;
}

} // namespace

std::string exe_dir()
{
    char buf[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, buf, MAX_PATH);
    std::string s = buf;
    return s.substr(0, s.find_last_of('\\'));
}

Child::Child(const std::string& program, const std::string& args)
{
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE writeEnd = nullptr;
    CreatePipe(&out_, &writeEnd, &sa, 0);
    SetHandleInformation(out_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = writeEnd;
    si.hStdError = writeEnd;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    std::string path = exe_dir() + "\\" + program;
    std::string cmd = "\"" + path + "\" " + args;
    // Taken before the child exists: a size read after the start could already include a box the
    // child raised at once, and boxes_of would skip it.
    const std::streamoff logged = box_log_size();
    if (!CreateProcessA(path.c_str(), cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi_)) {
        // Null handles mark a child that did not start; finish() and the destructor test for them.
        pi_ = PROCESS_INFORMATION{};
    } else {
        std::lock_guard<std::mutex> hold(g_boxLogLock);
        g_boxLogStart[pi_.dwProcessId] = logged;
    }
    // The child holds its inherited copy. Kept open here, this one would stop the pipe from
    // breaking when the child ends.
    CloseHandle(writeEnd);
}

Child::~Child()
{
    if (pi_.hProcess) {
        TerminateProcess(pi_.hProcess, 1);
        CloseHandle(pi_.hProcess);
        CloseHandle(pi_.hThread);
    }
    if (out_)
        CloseHandle(out_);
}

// Alternates between draining the pipe and waiting 10 ms for the exit. Draining goes on while the
// child runs, since a child that fills the pipe blocks in its write and would not exit. A child
// that never started gives exit code 0xFFFFFFFF and pid 0.
ChildResult Child::finish(DWORD timeoutMs)
{
    ChildResult r;
    if (!pi_.hProcess)
        return r;
    r.pid = pi_.dwProcessId;
    const DWORD start = GetTickCount();
    char buf[4096];
    for (;;) {
        DWORD avail = 0;
        // ReadFile on an empty pipe would block past the time limit, so it is called only when the
        // peek reports bytes.
        while (PeekNamedPipe(out_, nullptr, 0, nullptr, &avail, nullptr) && avail) {
            DWORD got = 0;
            if (!ReadFile(out_, buf, sizeof buf, &got, nullptr) || !got)
                break;
            r.out.append(buf, got);
        }
        if (WaitForSingleObject(pi_.hProcess, 10) == WAIT_OBJECT_0)
            break;
        // Unsigned subtraction stays right when the tick count wraps: start 0xFFFFFFF0 and now
        // 0x10 give 32 ms.
        if (GetTickCount() - start > timeoutMs) {
            r.timedOut = true;
            TerminateProcess(pi_.hProcess, 1);
            // TerminateProcess does not wait for the process to end; until it has, the exit code
            // could still read as STILL_ACTIVE.
            WaitForSingleObject(pi_.hProcess, INFINITE);
            break;
        }
    }
    // Picks up what the child wrote between the last drain and its exit.
    DWORD got = 0;
    while (PeekNamedPipe(out_, nullptr, 0, nullptr, &got, nullptr) && got && ReadFile(out_, buf, sizeof buf, &got, nullptr) && got)
        r.out.append(buf, got);
    GetExitCodeProcess(pi_.hProcess, &r.exitCode);
    std::string plain; // text-mode output: compare lines without their CR
    for (char c : r.out)
        if (c != '\r')
            plain += c;
    r.out = plain;
    return r;
}

ChildResult run_child(const std::string& program, const std::string& args, DWORD timeoutMs)
{
    Child c(program, args);
    return c.finish(timeoutMs);
}

// Each round reads the log again from the child's offset, and the first round that finds a box
// ends the wait, so boxes raised later need another call. With waitMs 0 the log is read once.
std::vector<Box> boxes_of(DWORD pid, DWORD waitMs)
{
    const char* log = std::getenv("VLS_BOX_LOG");
    std::vector<Box> found;
    if (!log)
        return found;
    std::streamoff from = 0;
    {
        std::lock_guard<std::mutex> hold(g_boxLogLock);
        const auto known = g_boxLogStart.find(pid);
        if (known != g_boxLogStart.end())
            from = known->second;
    }
    const DWORD start = GetTickCount();
    do {
        found.clear();
        std::ifstream in(log, std::ios::binary);
        in.seekg(from);
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            std::istringstream fields(line);
            std::string p, caption, text;
            std::getline(fields, p, '\t');
            std::getline(fields, caption, '\t');
            std::getline(fields, text);
            if (std::strtoul(p.c_str(), nullptr, 10) == pid)
                found.push_back({pid, caption, text});
        }
        if (!found.empty())
            break;
        Sleep(20);
    } while (GetTickCount() - start < waitMs);
    return found;
}

void set_user_string(const std::string& key, const std::string& name, const std::string& value)
{
    HKEY h;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr) == ERROR_SUCCESS) {
        // REG_SZ data counts its terminating null: abc is stored as 4 bytes.
        RegSetValueExA(h, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), value.size() + 1);
        RegCloseKey(h);
    }
}

void delete_user_value(const std::string& key, const std::string& name)
{
    HKEY h;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, KEY_ALL_ACCESS, &h) == ERROR_SUCCESS) {
        RegDeleteValueA(h, name.c_str());
        RegCloseKey(h);
    }
}

std::string get_user_string(const std::string& key, const std::string& name)
{
    char buf[1024] = "";
    // Registry strings may be stored without a null; the byte held back in the zeroed buffer ends
    // them. A missing key or value gives an empty string.
    DWORD size = sizeof buf - 1;
    HKEY h;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &h) == ERROR_SUCCESS) {
        RegQueryValueExA(h, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size);
        RegCloseKey(h);
    }
    return buf;
}

// The initializer reads the old value before the body overwrites it. Nested redirects have to end
// in reverse order for the first value to come back.
StoreRedirect::StoreRedirect(const std::string& path)
    : saved_(get_user_string(OSU_SUITE_KEY, OSU_REGISTRY_VALUE))
{
    set_user_string(OSU_SUITE_KEY, OSU_REGISTRY_VALUE, path);
}

StoreRedirect::~StoreRedirect() { set_user_string(OSU_SUITE_KEY, OSU_REGISTRY_VALUE, saved_); }

namespace {
// Works depth first, because RemoveDirectoryA takes only an empty folder. Without the skip of ..
// the walk would climb into the parent.
void remove_tree(const std::string& dir)
{
    WIN32_FIND_DATAA fd;
    HANDLE f = FindFirstFileA((dir + "\\*").c_str(), &fd);
    if (f != INVALID_HANDLE_VALUE) {
        do {
            std::string n = fd.cFileName;
            if (n == "." || n == "..")
                continue;
            std::string p = dir + "\\" + n;
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                remove_tree(p);
            else
                DeleteFileA(p.c_str());
        } while (FindNextFileA(f, &fd));
        FindClose(f);
    }
    RemoveDirectoryA(dir.c_str());
}
} // namespace

TempDir::TempDir()
{
    char base[MAX_PATH];
    GetTempPathA(MAX_PATH, base);
    static LONG counter = 0;
    for (;;) {
        char name[MAX_PATH];
        std::snprintf(name, sizeof name, "%svlst%lx_%lx_%lx", base, GetCurrentProcessId(), GetTickCount(),
                      static_cast<unsigned long>(InterlockedIncrement(&counter)));
        // CreateDirectoryA fails on a name that exists, so success means the folder is new;
        // otherwise the counter gives the next try another name.
        if (CreateDirectoryA(name, nullptr)) {
            path_ = name;
            return;
        }
    }
}

TempDir::~TempDir() { remove_tree(path_); }

std::vector<unsigned char> read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

bool install_copy(const std::string& name, const std::string& location)
{
    const std::string from = exe_dir() + "\\" + name, to = location + "\\" + name;
    for (int i = 0; i < 50; ++i) {
        if (CopyFileA(from.c_str(), to.c_str(), FALSE))
            return true;
        Sleep(100);
    }
    WIN32_FILE_ATTRIBUTE_DATA a{}, b{};
    return GetFileAttributesExA(from.c_str(), GetFileExInfoStandard, &a) &&
           GetFileAttributesExA(to.c_str(), GetFileExInfoStandard, &b) && a.nFileSizeLow == b.nFileSizeLow &&
           a.nFileSizeHigh == b.nFileSizeHigh;
}

// Takes the folder from the rig's pdf-dir file and turns it into a Windows path: /tmp/out with a
// line end becomes Z:\tmp\out.
std::string pdf_dir()
{
    char rig[MAX_PATH] = "";
    GetEnvironmentVariableA("VLS_RIG", rig, sizeof rig);
    const std::vector<unsigned char> named = read_file(std::string("Z:") + rig + "/pdf-dir");
    std::string dir(named.begin(), named.end());
    while (!dir.empty() && (dir.back() == '\n' || dir.back() == '\r'))
        dir.pop_back();
    for (char& c : dir)
        if (c == '/')
            c = '\\';
    return dir.empty() ? "" : "Z:" + dir;
}

std::set<std::string> pdfs_in(const std::string& dir)
{
    std::set<std::string> names;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((dir + "\\*.pdf").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE)
        return names;
    do
        names.insert(fd.cFileName);
    while (FindNextFileA(h, &fd));
    FindClose(h);
    return names;
}

// Looks at least once, even with waitMs 0. Reaching expected ends the wait but does not cap the
// result, and after a timeout there may be fewer.
std::vector<std::string> new_pdfs(const std::set<std::string>& before, size_t expected, DWORD waitMs)
{
    const std::string dir = pdf_dir();
    std::vector<std::string> fresh;
    const DWORD start = GetTickCount();
    for (;;) {
        fresh.clear();
        for (const std::string& n : pdfs_in(dir)) {
            if (before.count(n))
                continue;
            // cups-pdf writes the file in pieces: whole once it ends in %%EOF
            const std::vector<unsigned char> bytes = read_file(dir + "\\" + n);
            // The last 16 bytes leave room for line ends after the 5-character marker; the min
            // keeps the range valid for a shorter or unreadable file.
            const std::string tail(bytes.end() - std::min<size_t>(bytes.size(), 16), bytes.end());
            if (tail.find("%%EOF") != std::string::npos)
                fresh.push_back(n);
        }
        if (fresh.size() >= expected || GetTickCount() - start >= waitMs)
            return fresh;
        Sleep(50);
    }
}

OrdinalLib::OrdinalLib(const std::string& path) : h_(LoadLibraryA(path.c_str()))
{
    if (!h_)
        err_ = GetLastError();
}

OrdinalLib::~OrdinalLib()
{
    // Pointers got from bind() must not be called once the library is unloaded.
    if (h_)
        FreeLibrary(h_);
}

} // namespace vlstest
