// Message text files: lookups, slots, keys, corrupt files, sharing between
// processes, dialog texts and fonts, and font lines.  Each case writes its
// own message file and points a text key's registry value at it, so these
// run alone in their prefix.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "osu.h"
#include "vls_test.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A key no component of the suite uses, so its value is ours to point.
constexpr const char* kKey = "VLS-7184 Text";

// An error word packs three fields: the code in the upper 16 bits, the function number in bits 4
// to 15 and a detail in the low 4 bits. The word 0x14080060 seen further down splits into code
// 0x1408, function 6, detail 0.
DWORD code(OSU_ERROR_WORD w) { return w >> 16; }
DWORD fid(OSU_ERROR_WORD w) { return (w & 0xFFFF) >> 4; }
DWORD detail(OSU_ERROR_WORD w) { return w & 0xF; }

// Offsets need no alignment, since the value goes in by memcpy; the entry at 33 in the
// corrupt-file case relies on this. A field past the end grows the buffer, with zeros filling the
// gap.
void put32(Bytes& b, size_t off, DWORD v)
{
    if (b.size() < off + 4)
        b.resize(off + 4);
    std::memcpy(b.data() + off, &v, 4);
}

// A well-formed file: header, index, then each text with its terminator.
Bytes text_file(const std::vector<std::string>& texts)
{
    Bytes b;
    put32(b, 0, 0x58544C56);
    put32(b, 4, static_cast<DWORD>(texts.size()));
    put32(b, 8, 12);
    // Entries begin right behind the index. Three texts give 12 + 12 = 24, so "zero" has its
    // length at 24 and its characters at 28 to 32, which puts the next entry at 33.
    size_t entry = 12 + 4 * texts.size();
    for (size_t i = 0; i < texts.size(); ++i) {
        put32(b, 12 + 4 * i, static_cast<DWORD>(entry));
        const std::string& t = texts[i];
        // The stored length counts the terminator, so "zero" is stored as 5. Writing it also
        // extends the buffer exactly to the end of the length field, which is why the characters
        // can simply be appended.
        put32(b, entry, static_cast<DWORD>(t.size() + 1));
        b.insert(b.end(), t.begin(), t.end());
        b.push_back(0);
        // No padding follows the terminator, so later entries may start at odd offsets.
        entry = b.size();
    }
    return b;
}

// Frees its slot at the end of the scope.
struct Text {
    // Must stay declared before rc: members are initialised in this order, and rc's initialiser
    // makes the load write into h. The other way round, the 99 would overwrite the handle just
    // obtained.
    OSU_TEXT_HANDLE h = 99;
    OSU_ERROR_WORD rc;
    explicit Text(const char* key = kKey) : rc(OSU_LoadText(&h, key)) {}
    ~Text()
    {
        // A refused load owns no slot, so there is nothing to give back.
        if (rc == 0)
            OSU_FreeText(h);
    }
    // A copy would free the same slot a second time.
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    // Any non-zero word gives an empty string, even a truncation that left characters in the
    // buffer. Pass w where an empty text must be told from a failure.
    std::string get(DWORD number, WORD size = 300, OSU_ERROR_WORD* w = nullptr) const
    {
        // One zero byte more than the library is told about, so the string ends inside the buffer
        // whatever the call writes within its size.
        std::vector<char> buf(size + 1u, 0);
        const OSU_ERROR_WORD r = OSU_GetString(h, number, size, buf.data());
        if (w)
            *w = r;
        return r == 0 ? std::string(buf.data()) : std::string();
    }
};

// Brackets each case: the key's registry value is read before the case and put back after it, so a
// case may repoint the key as often as it likes through use().
class Texts : public ::testing::Test {
protected:
    void SetUp() override { saved_ = vlstest::get_user_string(OSU_SUITE_KEY, kKey); }
    void TearDown() override
    {
        // An empty saved value counts as absent, so the value is deleted rather than written back
        // as an empty string.
        if (saved_.empty())
            vlstest::delete_user_value(OSU_SUITE_KEY, kKey);
        else
            vlstest::set_user_string(OSU_SUITE_KEY, kKey, saved_);
    }
    // Writes a file of the case's own and points the key at it.
    std::string use(const Bytes& file, const std::string& name = "texts.msg")
    {
        // A second call with the same name rewrites that file; cases that need several files at
        // once pass names of their own.
        const std::string path = tmp_.file(name);
        vlstest::write_file(path, file);
        vlstest::set_user_string(OSU_SUITE_KEY, kKey, path);
        return path;
    }

    vlstest::TempDir tmp_;
    std::string saved_;
};

// --- lookups ---

TEST_F(Texts, ThreeEntriesAnswerZeroToTwoAndRefuseThree)
{
    use(text_file({"zero", "one", "two"}));
    Text t;
    ASSERT_EQ(t.rc, 0u);
    EXPECT_EQ(t.h, 0);
    EXPECT_EQ(t.get(0), "zero");
    EXPECT_EQ(t.get(1), "one");
    EXPECT_EQ(t.get(2), "two");
    char buf[8] = "unused";
    // The count itself, the next number and the largest DWORD. The last would slip through a check
    // that compared signed values or added one before comparing.
    for (DWORD number : {3u, 4u, 0xFFFFFFFFu}) {
        const OSU_ERROR_WORD w = OSU_GetString(t.h, number, sizeof buf, buf);
        EXPECT_EQ(code(w), unsigned(OSU_ERR_TEXT_INDEX)) << number;
        EXPECT_EQ(fid(w), 6u);
        EXPECT_STREQ(buf, "unused");
    }
}

TEST_F(Texts, CopiesWholeOrTruncatedAndTerminated)
{
    Bytes f = text_file({"zero", "123456789", "", "\x82\xa0\x82\xa2 DBCS", "x"});
    // entry 4 stored with length 0
    const size_t e4 = f.size() - 6;
    // The last entry takes 6 bytes: a 4-byte length, 'x' and the terminator. Six back from the end
    // is therefore its length field, which changes from 2 to 0.
    put32(f, e4, 0);
    use(f);
    Text t;
    ASSERT_EQ(t.rc, 0u);

    // the size is a 16-bit argument: the upper half of its stack slot is not read
    using GetStringSlot = OSU_ERROR_WORD(WINAPI*)(int, DWORD, DWORD, char*);
    // Calling through a type with a DWORD size lets the cases put bits in the upper half. 0x10005
    // must act as 5 and cut the text, while 0x1000A must act as 10 and hold all nine characters
    // with their terminator.
    auto getString = reinterpret_cast<GetStringSlot>(reinterpret_cast<void*>(&OSU_GetString));
    // The '#' in an expectation is the fill that must survive. Size 5 leaves "1234", a terminator
    // and then an untouched byte, so 6 bytes are compared. An empty text in a buffer of 1 fits
    // exactly and is no truncation, whereas size 0 or a stored length of 0 leaves the buffer
    // alone.
    struct Case {
        DWORD number, size, code;
        const char* expect; // the buffer's first bytes afterwards
        size_t expectLen;
    } cases[] = {
        {1, 10, 0, "123456789\0", 10},
        {1, 300, 0, "123456789\0", 10},
        {1, 5, OSU_ERR_TEXT_TRUNCATED, "1234\0#", 6},
        {1, 0x10005, OSU_ERR_TEXT_TRUNCATED, "1234\0#", 6},
        {1, 0x1000A, 0, "123456789\0", 10},
        {1, 1, OSU_ERR_TEXT_TRUNCATED, "\0#", 2},
        {1, 0, OSU_ERR_ZERO_LENGTH, "####", 4},
        {2, 1, 0, "\0#", 2},
        {3, 300, 0, "\x82\xa0\x82\xa2 DBCS\0", 10},
        {4, 300, OSU_ERR_ZERO_LENGTH, "####", 4},
        {5, 300, OSU_ERR_TEXT_INDEX, "####", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "number " << c.number << " size " << std::hex << c.size);
        char buf[400];
        std::memset(buf, '#', sizeof buf);
        const OSU_ERROR_WORD w = getString(t.h, c.number, c.size, buf);
        EXPECT_EQ(code(w), c.code);
        if (c.code == OSU_ERR_TEXT_TRUNCATED) {
            EXPECT_EQ(fid(w), 6u);
        }
        // Both sides are built with an explicit length, because the expected bytes contain
        // terminators that would end an ordinary string comparison. expectLen must not exceed the
        // literal.
        EXPECT_EQ(std::string(buf, c.expectLen), std::string(c.expect, c.expectLen));
    }
    // Address 16 lies in the low range that Windows keeps inaccessible, so the call has to report
    // the pointer instead of faulting on it.
    EXPECT_EQ(code(OSU_GetString(t.h, 1, 10, reinterpret_cast<char*>(16))), unsigned(OSU_ERR_BAD_POINTER));
}

// --- slots and handles ---

TEST_F(Texts, SeventeenSlotsThenRefusedAndReused)
{
    use(text_file({"a", "b"}));
    std::vector<OSU_TEXT_HANDLE> handles;
    for (int i = 0; i < OSU_TEXT_SLOTS; ++i) {
        // Set to 99 anew for each load, so the handle check proves that this call wrote it.
        OSU_TEXT_HANDLE h = 99;
        ASSERT_EQ(OSU_LoadText(&h, kKey), 0u) << i;
        EXPECT_EQ(h, i); // first unused slot; the same key in several slots
        handles.push_back(h);
    }
    // One load more than there are slots. The refusal stores -1 in the handle, and the slots
    // already taken go on answering below.
    OSU_TEXT_HANDLE h = 99;
    const OSU_ERROR_WORD w = OSU_LoadText(&h, kKey);
    EXPECT_EQ(code(w), unsigned(OSU_ERR_NO_TEXT_SLOT));
    EXPECT_EQ(fid(w), 7u);
    EXPECT_EQ(h, -1);
    char buf[4];
    for (OSU_TEXT_HANDLE k : handles)
        EXPECT_EQ(OSU_GetString(k, 1, sizeof buf, buf), 0u) << k;

    // A gap in the middle shows that the next load takes the lowest unused slot and not the one
    // after the last.
    ASSERT_EQ(OSU_FreeText(5), 0u);
    ASSERT_EQ(OSU_LoadText(&h, kKey), 0u);
    EXPECT_EQ(h, 5);
    // The reload got 5 again, so the list still names each loaded slot exactly once.
    for (OSU_TEXT_HANDLE k : handles)
        EXPECT_EQ(OSU_FreeText(k), 0u);
}

TEST_F(Texts, HandlesThatAreNoLoadedSlotAreRefused)
{
    use(text_file({"a"}));
    OSU_TEXT_HANDLE freed;
    {
        // The inner scope ends the Text, whose destructor frees the slot and leaves its number
        // stale.
        Text t;
        ASSERT_EQ(t.rc, 0u);
        freed = t.h;
    }
    // The freed slot, a negative, a slot in range that was never loaded, the first number past the
    // table, and the two ends of the int range.
    for (OSU_TEXT_HANDLE h : {freed, -1, 1, OSU_TEXT_SLOTS, 0x7FFFFFFF, int(0x80000000)}) {
        SCOPED_TRACE(h);
        char buf[4] = "abc";
        const OSU_ERROR_WORD g = OSU_GetString(h, 0, sizeof buf, buf);
        EXPECT_EQ(code(g), unsigned(OSU_ERR_BAD_HANDLE));
        EXPECT_EQ(fid(g), 6u);
        EXPECT_STREQ(buf, "abc");
        // Both calls refuse the handle with the same code, but each names itself: 6 for the
        // lookup, 8 for the free.
        const OSU_ERROR_WORD f = OSU_FreeText(h);
        EXPECT_EQ(code(f), unsigned(OSU_ERR_BAD_HANDLE));
        EXPECT_EQ(fid(f), 8u);
    }
}

// --- keys and files that cannot be loaded ---

TEST_F(Texts, UnknownKeysAreRefusedWithoutABox)
{
    // The real key has a readable file, so the refusals below can only come from the names passed
    // in.
    use(text_file({"a"}));
    // Boxes left by earlier cases in this process may still be up, so only the difference counts.
    const size_t boxesBefore = vlstest::boxes_of(GetCurrentProcessId()).size();
    // The first two differ from the real key only in letter case and in a trailing space: names
    // have to match exactly. A null pointer is refused like an unknown name.
    for (const char* key : {"vls-7184 text", "VLS-7184 Text ", "", "Vellomar S Registry", "VLS-Location", (const char*)nullptr}) {
        SCOPED_TRACE(key ? key : "(null)");
        OSU_TEXT_HANDLE h = 99;
        const OSU_ERROR_WORD w = OSU_LoadText(&h, key);
        EXPECT_EQ(code(w), unsigned(OSU_ERR_TEXT_KEY));
        EXPECT_EQ(fid(w), 7u);
        EXPECT_EQ(h, -1);
    }
    EXPECT_EQ(vlstest::boxes_of(GetCurrentProcessId()).size(), boxesBefore);
}

TEST_F(Texts, MissingValueShowsTheRegistryBox)
{
    const size_t boxesBefore = vlstest::boxes_of(GetCurrentProcessId()).size();
    // The name is a known one but has no value. The error code equals that of an unknown key; the
    // box is what sets the two apart.
    vlstest::delete_user_value(OSU_SUITE_KEY, kKey);
    OSU_TEXT_HANDLE h = 99;
    const OSU_ERROR_WORD w = OSU_LoadText(&h, kKey);
    EXPECT_EQ(code(w), unsigned(OSU_ERR_TEXT_KEY));
    EXPECT_EQ(h, -1);
    // The load has already returned when the box is looked for, so showing it does not hold up the
    // caller.
    auto boxes = vlstest::boxes_of(GetCurrentProcessId(), 5000);
    // An assertion, not an expectation, because back() on an empty list is undefined.
    ASSERT_EQ(boxes.size(), boxesBefore + 1);
    EXPECT_EQ(boxes.back().caption, "Vellomar S");
    EXPECT_EQ(boxes.back().text, "Registry has been broken. Please reinstall Vellomar S.");
}

TEST_F(Texts, MissingOrEmptyFileFailsTheMappingAndLeavesNothingOpen)
{
    const std::string empty = use(Bytes{}, "empty.msg");
    // Only a path is formed here; nothing is written to it. Windows refuses to map a file of zero
    // length, so the empty file ends in the same error as the missing one.
    const std::string missing = tmp_.file("missing.msg");
    for (const std::string& path : {missing, empty}) {
        SCOPED_TRACE(path);
        vlstest::set_user_string(OSU_SUITE_KEY, kKey, path);
        OSU_TEXT_HANDLE h = 99;
        const OSU_ERROR_WORD w = OSU_LoadText(&h, kKey);
        EXPECT_EQ(code(w), unsigned(OSU_ERR_TEXT_MAP));
        EXPECT_EQ(detail(w), 1u);
        EXPECT_EQ(fid(w), 7u);
        EXPECT_EQ(h, -1);
    }
    // the empty file is not held open, and no slot was taken
    HANDLE f = CreateFileA(empty.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // Share mode 0 asks for sole access, so this open would fail if the refused load still had the
    // file open.
    EXPECT_NE(f, INVALID_HANDLE_VALUE);
    CloseHandle(f);
    use(text_file({"a"}));
    Text t;
    EXPECT_EQ(t.rc, 0u);
    // Slot 0 is still the first free one after two failed loads.
    EXPECT_EQ(t.h, 0);
}

// --- corrupt files ---

TEST_F(Texts, CorruptFilesAreRefusedCleanly)
{
    const Bytes good = text_file({"zero", "one", "two"}); // entries at 24, 33, 41
    // Overwrites one 32-bit field of the good file. Offset 8 holds the index offset, 16 the index
    // field of entry 1 and 33 the length of entry 1.
    auto with = [&](size_t off, DWORD v) {
        Bytes b = good;
        put32(b, off, v);
        return b;
    };
    auto cut = [&](size_t n) { return Bytes(good.begin(), good.begin() + n); };
    Bytes unterminated = good;
    // The last byte is the terminator of "two", so that text now fills its stored length without
    // ending.
    unterminated.at(unterminated.size() - 1) = 'o';
    Bytes huge = text_file({"zero"});
    // With this count the number 0x40000000 is in range, but four times it wraps to 0 in 32 bits.
    // An unguarded sum would land on the index field of entry 0 and answer "zero".
    put32(huge, 4, 0xFFFFFFFF);

    // Each row breaks one bound. A length of 13 at 33 puts the end at 37 + 13 = 50, one past the
    // 49-byte file, while 0xFFFFFFFD makes the same sum wrap to 34. Cut at 43, entry 2 keeps two
    // of its four length bytes. In rows where the header, the index offset or entry 0 itself is
    // lost, "zero" must fail as well.
    struct Case {
        const char* name;
        Bytes file;
        DWORD number;
        bool zeroAnswers; // entry 0 is whole and still answers
    } cases[] = {
        {"shorter than the header", cut(8), 0, false},
        {"header only", cut(12), 0, false},
        {"cut inside the index", cut(18), 1, false},
        {"cut inside an entry's length", cut(43), 2, true},
        {"cut inside an entry's text", cut(47), 2, true},
        {"index past the end", with(8, 4096), 0, false},
        {"index offset that wraps", with(8, 0xFFFFFFFC), 1, false},
        {"entry past the end", with(16, 0x10000), 1, true},
        {"entry offset that wraps", with(16, 0xFFFFFFFE), 1, true},
        {"length past the end", with(33, 13), 1, true},
        {"length that wraps", with(33, 0xFFFFFFFD), 1, true},
        {"text without its terminator", unterminated, 2, true},
        {"count whose index wraps", huge, 0x40000000, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        use(c.file, "corrupt" + std::to_string(n++) + ".msg");
        Text t;
        // Loading succeeds even for the 8-byte file: the contents are checked at each lookup, not
        // at the load.
        ASSERT_EQ(t.rc, 0u);
        char buf[64];
        std::memset(buf, '#', sizeof buf);
        const OSU_ERROR_WORD w = OSU_GetString(t.h, c.number, sizeof buf, buf);
        EXPECT_EQ(code(w), unsigned(OSU_ERR_TEXT_INDEX));
        EXPECT_EQ(fid(w), 6u);
        EXPECT_EQ(buf[0], '#');
        OSU_ERROR_WORD zero = 0;
        // Damage to one entry must not spoil the others; entry 0 answers wherever its own bytes
        // and its index field are whole.
        EXPECT_EQ(t.get(0, 64, &zero), c.zeroAnswers ? "zero" : "");
        if (!c.zeroAnswers) {
            EXPECT_EQ(code(zero), unsigned(OSU_ERR_TEXT_INDEX));
        }
    }
    // a cut file still answers what lies before the cut
    use(cut(47), "cut.msg");
    Text t;
    EXPECT_EQ(t.get(1), "one");
}

// --- several processes ---

struct Event {
    HANDLE h;
    // Manual reset, initially unset: once signalled it stays so, and a wait that starts late still
    // gets through.
    explicit Event(const char* name) : h(CreateEventA(nullptr, TRUE, FALSE, name)) {}
    ~Event() { CloseHandle(h); }
};

// The mapping carries the key's own name. The handle is closed at once, because holding it would
// keep the mapping alive and falsify later checks.
bool mapping_exists(const char* key)
{
    HANDLE m = OpenFileMappingA(FILE_MAP_READ, FALSE, key);
    if (m)
        CloseHandle(m);
    return m != nullptr;
}

// The key contains a space and needs the quotes to reach the child as one argument.
const std::string kQuotedKey = std::string("\"") + kKey + "\"";

TEST_F(Texts, SecondProcessGetsTheTextsThroughTheNamedMapping)
{
    use(text_file({"zero", "shared text"}));
    {
        Text t;
        ASSERT_EQ(t.rc, 0u);
        // this process holds the file and made the mapping
        EXPECT_TRUE(mapping_exists(kKey));
        // The child asks for the mapping before loading, so "mapping 1" is the parent's doing. Its
        // handle is 0 as well, since slots are counted per process. A size of 6 leaves "share" and
        // a terminator, with the truncation code.
        auto r = vlstest::run_child("osu_text_child.exe", "mapping " + kQuotedKey + " load " + kQuotedKey + " get 0 1 64 get 0 1 6");
        EXPECT_EQ(r.out, "mapping 1\nload 00000000 0\nget 00000000 shared text\nget 14080060 share\n");
        // The child has come and gone, and this process's view still answers.
        EXPECT_EQ(t.get(1), "shared text");
    }
    // nobody holds it now: the mapping is gone and the next process opens the file
    EXPECT_FALSE(mapping_exists(kKey));
    // "mapping 0" before the load confirms that nothing was left behind, so this child has to open
    // the file itself.
    auto r = vlstest::run_child("osu_text_child.exe", "mapping " + kQuotedKey + " load " + kQuotedKey + " get 0 1 64");
    EXPECT_EQ(r.out, "mapping 0\nload 00000000 0\nget 00000000 shared text\n");
}

TEST_F(Texts, FileHeldByAnotherProcessIsReadThroughItsMappingAndChecked)
{
    // cut inside entry 2: the size comes from the file, not the view's pages
    const Bytes good = text_file({"zero", "one", "two"});
    // Bytes 0 to 46 remain, ending in "tw". Windows fills the rest of a view's last page with
    // zeros, so entry 2 would look like a terminated text to code that went by the view's size.
    use(Bytes(good.begin(), good.begin() + 47));
    Event ready("vls_text_ready"), done("vls_text_done");
    // Both events exist before the child starts. It loads the key, signals, and then sits on the
    // file and mapping until told to go on.
    vlstest::Child holder("osu_text_child.exe", "load " + kQuotedKey + " signal vls_text_ready wait vls_text_done");
    ASSERT_EQ(WaitForSingleObject(ready.h, 20000), WAIT_OBJECT_0);
    {
        // Lives entirely between the child's signal and the event that lets it finish, so the
        // child holds the file during every lookup here.
        Text t;
        ASSERT_EQ(t.rc, 0u);
        EXPECT_EQ(t.get(0), "zero");
        EXPECT_EQ(t.get(1), "one");
        OSU_ERROR_WORD w = 0;
        t.get(2, 64, &w);
        EXPECT_EQ(code(w), unsigned(OSU_ERR_TEXT_INDEX));
    }
    SetEvent(done.h);
    auto h = holder.finish();
    EXPECT_EQ(h.out, "load 00000000 0\nsignal 0\nwait 0\n");
}

// --- dialog texts and fonts ---

// A dialog template in memory: caption "template", a static (101), a
// button (102) and an edit (103).
class DialogTemplate {
public:
    // The order of these calls is the binary layout: header, title, font size and face, then the
    // controls. The size and face are present only because the style has DS_SETFONT, and the count
    // of 3 must match the item calls.
    DialogTemplate()
    {
        header(WS_POPUP | WS_CAPTION | DS_SETFONT, 3, 0, 0, 200, 100);
        text("template");
        words({8});
        text("MS Sans Serif");
        // The second argument is the predefined class number: 0x0080 button, 0x0081 edit, 0x0082
        // static.
        item(101, 0x0082, "static", SS_LEFT);
        item(102, 0x0080, "button", BS_PUSHBUTTON);
        item(103, 0x0081, "edit", ES_LEFT | WS_BORDER);
    }
    // The pointer is into the vector, so it holds only as long as this object does.
    const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(w_.data()); }

private:
    void words(std::initializer_list<WORD> ws) { w_.insert(w_.end(), ws); }
    void dword(DWORD d) { words({LOWORD(d), HIWORD(d)}); }
    // Widens byte by byte, which suits the plain ASCII captions used here.
    void text(const char* s)
    {
        while (*s)
            w_.push_back(static_cast<WORD>(*s++));
        w_.push_back(0);
    }
    void header(DWORD style, WORD items, short x, short y, short cx, short cy)
    {
        dword(style);
        dword(0);
        words({items, WORD(x), WORD(y), WORD(cx), WORD(cy), 0, 0}); // no menu, default class
    }
    void item(WORD id, WORD cls, const char* caption, DWORD style)
    {
        // The vector counts 16-bit words, so an odd size means the next item would start off a
        // DWORD boundary.
        if (w_.size() % 2)
            w_.push_back(0); // items are DWORD aligned
        dword(style | WS_CHILD | WS_VISIBLE);
        dword(0);
        // Controls stand 20 units apart by their id: y is 10, 30 and 50 for 101 to 103. The 0xFFFF
        // announces a class number instead of a class name.
        words({10, WORD(10 + 20 * (id - 101)), 80, 14, id, 0xFFFF, cls});
        text(caption);
        // A zero size for creation data ends the item.
        words({0});
    }
    std::vector<WORD> w_;
};

// The font the dialog window itself was last given, and whether to redraw.
HFONT g_dialogFont;
LPARAM g_dialogFontRedraw;

// Returning FALSE leaves each message to the default handling. The template's own font also
// arrives through WM_SETFONT at creation, so the globals are filled before a case sets anything.
INT_PTR CALLBACK quiet_proc(HWND, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_SETFONT) {
        g_dialogFont = reinterpret_cast<HFONT>(wp);
        g_dialogFontRedraw = lp;
    }
    return FALSE;
}

std::string window_text(HWND w)
{
    char buf[512] = "";
    GetWindowTextA(w, buf, sizeof buf);
    return buf;
}

class Dialogs : public Texts {
protected:
    void SetUp() override
    {
        // First, so that the registry value is saved before use() replaces it.
        Texts::SetUp();
        // Texts not filled in stay empty, and 99 lies past the 30 entries, so the cases use it as
        // the missing text.
        std::vector<std::string> texts(30);
        texts[10] = "Dialog caption";
        texts[11] = "Static text";
        texts[12] = "Button text";
        texts[13] = std::string(400, 'L');
        texts[20] = "Arial";
        texts[21] = "12";
        texts[22] = "Y";
        texts[23] = "N";
        texts[24] = "Courier New";
        use(text_file(texts));
        // The template has no WS_VISIBLE, so the dialog is created without appearing on the
        // screen.
        dialog_ = CreateDialogIndirectParamA(GetModuleHandleA(nullptr), tmpl_.get(), nullptr, quiet_proc, 0);
        ASSERT_NE(dialog_, nullptr) << GetLastError();
    }
    void TearDown() override
    {
        // Null when creation failed or when a case has destroyed the dialog itself.
        if (dialog_)
            DestroyWindow(dialog_);
        Texts::TearDown();
    }
    HWND item(int id) const { return GetDlgItem(dialog_, id); }
    HFONT font_of(HWND w) const { return reinterpret_cast<HFONT>(SendMessageA(w, WM_GETFONT, 0, 0)); }

    DialogTemplate tmpl_;
    HWND dialog_ = nullptr;
};

LOGFONTA logfont_of(HFONT f)
{
    LOGFONTA lf{};
    GetObjectA(f, sizeof lf, &lf);
    return lf;
}

// Expected heights are worked out from the real screen: at 96 dots per inch, 12 points give
// MulDiv(12, 96, 72) = 16, and the font height is -16.
int screen_ppi()
{
    HDC dc = GetDC(nullptr);
    const int ppi = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(nullptr, dc);
    return ppi;
}

TEST_F(Dialogs, TableSetsCaptionTextsAndFont)
{
    HFONT font = nullptr;
    ASSERT_EQ(fsOSU_CreateDlgFont(kKey, 24, 21, 23, &font), 0u);
    ASSERT_NE(font, nullptr);
    const HFONT templateFont = font_of(item(103));
    // Each row pairs a control id with a text number. Id 0 is the dialog itself, text 0 means font
    // only, and id -1 ends the table. Text 99 fails for control 103, but the row after it reads
    // its text and so replaces the error.
    const OSU_DLG_MSG_ENTRY table[] = {{0, 10}, {101, 11}, {102, 0}, {103, 99}, {104, 12}, {-1, 0}};
    // the last text read (control 104 does not exist) decides the result
    EXPECT_EQ(fsOSU_SetDlgMsg(kKey, dialog_, table, font), 0u);
    EXPECT_EQ(window_text(dialog_), "Dialog caption");
    EXPECT_EQ(window_text(item(101)), "Static text");
    EXPECT_EQ(window_text(item(102)), "button"); // font only
    EXPECT_EQ(window_text(item(103)), "edit");   // its text is missing
    // The font reaches every existing control in the table, including the one without a text and
    // the one whose text failed.
    for (int id : {101, 102, 103})
        EXPECT_EQ(font_of(item(id)), font) << id;
    EXPECT_EQ(g_dialogFont, font);
    EXPECT_EQ(g_dialogFontRedraw, FALSE);
    EXPECT_NE(templateFont, font);

    // no font: texts only; a missing last text is the result; a long one is cut
    const OSU_DLG_MSG_ENTRY second[] = {{101, 13}, {102, 12}, {103, 99}, {-1, 0}};
    // Text 13 is cut on the way, yet the result is the index error of text 99, which was read
    // last.
    const OSU_ERROR_WORD w = fsOSU_SetDlgMsg(kKey, dialog_, second, nullptr);
    EXPECT_EQ(code(w), unsigned(OSU_ERR_TEXT_INDEX));
    EXPECT_EQ(window_text(item(101)), std::string(OSU_DLG_TEXT_MAX - 1, 'L'));
    EXPECT_EQ(window_text(item(102)), "Button text");
    // A null font leaves the one from the first call in place.
    EXPECT_EQ(font_of(item(102)), font);
    EXPECT_EQ(window_text(dialog_), "Dialog caption");

    // the key cannot be loaded: nothing changes
    const OSU_DLG_MSG_ENTRY third[] = {{0, 11}, {-1, 0}};
    EXPECT_EQ(code(fsOSU_SetDlgMsg("No Such Text", dialog_, third, nullptr)), unsigned(OSU_ERR_TEXT_KEY));
    EXPECT_EQ(window_text(dialog_), "Dialog caption");

    // the key was released after each call
    Text t;
    EXPECT_EQ(t.h, 0);
    // The controls still refer to the font, so the windows go before it is deleted. Clearing
    // dialog_ keeps TearDown from destroying the window twice.
    DestroyWindow(dialog_);
    dialog_ = nullptr;
    DeleteObject(font);
}

TEST_F(Dialogs, FontFromFaceSizeAndCharacterSetTexts)
{
    const int ppi = screen_ppi();
    // The first three fields are text numbers. Only the face text decides the result: without a
    // size text the height is 0, and without a character-set text the set is 0, both with success.
    // "Y" selects set 128 and "N" set 0.
    struct Case {
        int face, size, charset;
        DWORD code;
        const char* faceName;
        LONG height;
        BYTE charSet;
    } cases[] = {
        {20, 21, 22, 0, "Arial", -MulDiv(12, ppi, 72), 128},
        {24, 21, 23, 0, "Courier New", -MulDiv(12, ppi, 72), 0},
        {20, 21, 99, 0, "Arial", -MulDiv(12, ppi, 72), 0},      // no character-set text
        {20, 99, 23, 0, "Arial", 0, 0},                          // no size text
        {99, 21, 22, OSU_ERR_TEXT_INDEX, "", -MulDiv(12, ppi, 72), 128}, // made all the same
        {13, 21, 23, OSU_ERR_TEXT_TRUNCATED, "LLLLLLLLLLLLLLLLLLLLLLLLLLLLLLL", -MulDiv(12, ppi, 72), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.face << " " << c.size << " " << c.charset);
        // A value that is neither null nor a font, so a call that stored nothing would be noticed.
        HFONT font = reinterpret_cast<HFONT>(1);
        const OSU_ERROR_WORD w = fsOSU_CreateDlgFont(kKey, c.face, c.size, c.charset, &font);
        EXPECT_EQ(code(w), c.code);
        ASSERT_NE(font, nullptr);
        const LOGFONTA lf = logfont_of(font);
        EXPECT_STREQ(lf.lfFaceName, c.faceName);
        EXPECT_EQ(lf.lfHeight, c.height);
        EXPECT_EQ(lf.lfCharSet, c.charSet);
        EXPECT_EQ(lf.lfWeight, 400);
        EXPECT_EQ(lf.lfOutPrecision, OUT_STRING_PRECIS);
        EXPECT_EQ(lf.lfClipPrecision, CLIP_STROKE_PRECIS);
        EXPECT_EQ(lf.lfQuality, DRAFT_QUALITY);
        EXPECT_EQ(lf.lfPitchAndFamily, 0);
        DeleteObject(font);
    }
    HFONT font = reinterpret_cast<HFONT>(1);
    EXPECT_EQ(code(fsOSU_CreateDlgFont("No Such Text", 20, 21, 22, &font)), unsigned(OSU_ERR_TEXT_KEY));
    // Failure stores null over the 1 instead of leaving the variable as it was.
    EXPECT_EQ(font, nullptr);
    Text t; // every call released its key
    EXPECT_EQ(t.h, 0);
}

// --- font lines ---

TEST_F(Texts, FontLines)
{
    // A full line is thirteen numbers and a face name, thirteen commas in all.
    const char* lines[] = {
        "-13,0,0,0,700,0,0,0,128,0,0,0,0,Arial",
        "Arial",
        "-13,0,0,0,700,0,0,0,128,0,0,0,Arial", // 12 commas
        "-11,2,3,4,400,1,1,1,0,3,2,1,34,Foo, Bar Sans,x",
        "1,2,3,4,5,6,7,8,9,10,11,12,13,",
        "10,0,0,0,0,0,0,0,300,0,0,0,0,A Face Name Longer Than Thirty-One Bytes",
        " -8 ,0,0,0, 400,0,0,0,0,0,0,0,0, Spaced Face",
        "-9,0,0,0,400,0,0,0,0,0,0,0,0,Face With A Line That Is Far Too Long For The Eighty Byte Buffer",
    };
    std::vector<std::string> texts(std::begin(lines), std::end(lines));
    use(text_file(texts));
    Text t;
    ASSERT_EQ(t.rc, 0u);

    // The face is everything behind the thirteenth comma, further commas and a leading space
    // included, cut to 31 characters. A character set of 300 keeps its low byte, 44. A lookup
    // failure is passed on as the lookup's own word, hence function 6, and every failing row
    // expects a zeroed structure.
    struct Case {
        int number;
        DWORD result;
        LONG height, width, esc, orient, weight;
        BYTE italic, underline, strike, charset, out, clip, quality, pitch;
        const char* face;
    } cases[] = {
        {0, 0, -13, 0, 0, 0, 700, 0, 0, 0, 128, 0, 0, 0, 0, "Arial"},
        {1, OSU_FONT_LINE_SHORT, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, ""},
        {2, OSU_FONT_LINE_SHORT, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, ""},
        {3, 0, -11, 2, 3, 4, 400, 1, 1, 1, 0, 3, 2, 1, 34, "Foo, Bar Sans,x"},
        {4, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, ""},
        {5, 0, 10, 0, 0, 0, 0, 0, 0, 0, 300 & 0xFF, 0, 0, 0, 0, "A Face Name Longer Than Thirty-"},
        {6, 0, -8, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, " Spaced Face"},
        {7, (OSU_ERR_TEXT_TRUNCATED << 16) | 0x60, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, ""},
        {99, (OSU_ERR_TEXT_INDEX << 16) | 0x60, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        LOGFONTA lf;
        // A non-zero fill, so each zero checked below must have been written by the call, also
        // when it fails.
        std::memset(&lf, 0xCC, sizeof lf);
        EXPECT_EQ(fsOSU_GetFont(t.h, c.number, &lf), c.result);
        EXPECT_EQ(lf.lfHeight, c.height);
        EXPECT_EQ(lf.lfWidth, c.width);
        EXPECT_EQ(lf.lfEscapement, c.esc);
        EXPECT_EQ(lf.lfOrientation, c.orient);
        EXPECT_EQ(lf.lfWeight, c.weight);
        EXPECT_EQ(lf.lfItalic, c.italic);
        EXPECT_EQ(lf.lfUnderline, c.underline);
        EXPECT_EQ(lf.lfStrikeOut, c.strike);
        EXPECT_EQ(lf.lfCharSet, c.charset);
        EXPECT_EQ(lf.lfOutPrecision, c.out);
        EXPECT_EQ(lf.lfClipPrecision, c.clip);
        EXPECT_EQ(lf.lfQuality, c.quality);
        EXPECT_EQ(lf.lfPitchAndFamily, c.pitch);
        EXPECT_EQ(std::string(lf.lfFaceName), c.face);
        EXPECT_EQ(std::string(lf.lfFaceName, sizeof lf.lfFaceName).find_first_not_of('\0', std::strlen(lf.lfFaceName)),
                  std::string::npos); // zeroed behind the name
    }
    LOGFONTA lf;
    std::memset(&lf, 0xCC, sizeof lf);
    EXPECT_EQ(code(fsOSU_GetFont(-1, 0, &lf)), unsigned(OSU_ERR_BAD_HANDLE));
    EXPECT_EQ(lf.lfHeight, 0);
}

} // namespace
