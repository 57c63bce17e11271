// Support for the suite's tests: child processes, the message-box log,
// registry values, temporary folders and binding exports by ordinal.
#ifndef VLS_TEST_H
#define VLS_TEST_H

#include <windows.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vlstest {

// Folder of the running test program (the build's output folder).
std::string exe_dir();

struct ChildResult {
    DWORD exitCode = 0xFFFFFFFF;
    std::string out; // standard output and error
    DWORD pid = 0;
    bool timedOut = false;
};

// Runs a program of the output folder with the given arguments.
ChildResult run_child(const std::string& program, const std::string& args, DWORD timeoutMs = 30000);

// A child left running; its standard output is read at finish().
class Child {
public:
    Child(const std::string& program, const std::string& args);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    DWORD pid() const { return pi_.dwProcessId; }
    ChildResult finish(DWORD timeoutMs = 30000);

private:
    PROCESS_INFORMATION pi_{};
    HANDLE out_ = nullptr;
};

struct Box {
    DWORD pid;
    std::string caption;
    std::string text;
};

// Boxes the watcher answered for a process, waiting up to waitMs for one;
// for a child started here, only those since its start.
std::vector<Box> boxes_of(DWORD pid, DWORD waitMs = 0);

// HKEY_CURRENT_USER string values.
void set_user_string(const std::string& key, const std::string& name, const std::string& value);
void delete_user_value(const std::string& key, const std::string& name);
std::string get_user_string(const std::string& key, const std::string& name);

// Points the suite's configuration store at a file of the test's own for the
// object's life, and back at the installed one after; the libraries must be
// loaded after it is made.
class StoreRedirect {
public:
    explicit StoreRedirect(const std::string& path);
    ~StoreRedirect();
    StoreRedirect(const StoreRedirect&) = delete;
    StoreRedirect& operator=(const StoreRedirect&) = delete;

private:
    std::string saved_;
};

// A fresh folder under the system's temporary folder, removed at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "\\" + name; }

private:
    std::string path_;
};

std::vector<unsigned char> read_file(const std::string& path);
void write_file(const std::string& path, const std::vector<unsigned char>& bytes);

// Copies a file of the build into the install folder.  A copy that is still
// loaded by a program of an earlier test may be busy for a moment; the same
// build's file of the same size already there counts as installed.
bool install_copy(const std::string& name, const std::string& location);

// The rig's PDF printer: the folder its PDFs of this run land in, as
// Windows sees it ("" without the rig), and the PDFs in a folder.
std::string pdf_dir();
std::set<std::string> pdfs_in(const std::string& dir);
// The PDFs not in `before` that are written whole, once `expected` of
// them are there or waitMs have passed.
std::vector<std::string> new_pdfs(const std::set<std::string>& before, size_t expected, DWORD waitMs = 30000);

// A library loaded at run time whose exports are bound by number.
class OrdinalLib {
public:
    explicit OrdinalLib(const std::string& path);
    ~OrdinalLib();
    OrdinalLib(const OrdinalLib&) = delete;
    OrdinalLib& operator=(const OrdinalLib&) = delete;
    bool loaded() const { return h_ != nullptr; }
    DWORD loadError() const { return err_; }
    template <class F>
    F bind(int ordinal) const
    {
        return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(h_, MAKEINTRESOURCEA(ordinal))));
    }

private:
    HMODULE h_;
    DWORD err_ = 0;
};

} // namespace vlstest

#endif
