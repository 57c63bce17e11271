// The value and step models of the edit dialogs, without windows.
#include "ui_edit_model.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ltm.h"

// ---- adjustment ----

namespace {

// which of the three values variation k moves, and which way
struct Variation {
    // Index into a thumbnail's three values.
    int field;
    int sign;
};
// gamma and grey gamma: levels 1, 2, 3 up, then down
constexpr Variation kGamma[ADJ_VARIATIONS] = {{0, 1}, {1, 1}, {2, 1}, {0, -1}, {1, -1}, {2, -1}};
// colour balance over (blue, green, red): blue+, red-, green+, blue-, red+, green-
constexpr Variation kBalance[ADJ_VARIATIONS] = {{0, 1}, {2, -1}, {1, 1}, {0, -1}, {2, 1}, {1, -1}};

// label controls of thumbnails 0 to 5 (buttons 2001 to 2006)
constexpr WORD kLabels[ADJ_VARIATIONS] = {1104, 1097, 1098, 1099, 1100, 1101};

// Rebuilds thumbnails 0 to 5 from the current choice, each differing from it in one value. With
// gamma, a current choice of {2, 0, 0} and step 3, thumbnail 0 becomes {5, 0, 0} and thumbnail 3
// {-1, 0, 0}. Entries 6 and 7 are left as they are.
void vary(UI_ADJ_MODEL& m)
{
    const Variation* table = m.family == ADJ_BALANCE ? kBalance : kGamma;
    for (int k = 0; k < ADJ_VARIATIONS; ++k) {
        std::memcpy(m.values[k], m.values[ADJ_CURRENT], sizeof m.values[k]);
        m.values[k][table[k].field] = static_cast<SHORT>(m.values[k][table[k].field] + table[k].sign * m.step);
    }
}

} // namespace

UI_ADJ_FAMILIES adj_FamiliesFor(DWORD pixelType)
{
    UI_ADJ_FAMILIES f{};
    switch (pixelType) {
    case UI_TYPE_BW:
        break;
    case UI_TYPE_RGB:
        f = {true, true, {1115, 1017}, {1018, 1116}, 1017, ADJ_GAMMA, IMM_PIXEL_ANY};
        break;
    case UI_TYPE_GREY:
        f = {true, true, {1018, 1116}, {1115, 1017}, 1116, ADJ_GREY_GAMMA, IMM_PIXEL_GREY};
        break;
    default:
        // Open without being offered: the dialog appears but has no family. Black and white keeps
        // both flags false.
        f.open = true;
        break;
    }
    return f;
}

DWORD adj_FamilyOfRadio(WORD id)
{
    switch (id) {
    case 1017: return ADJ_GAMMA;
    case 1115: return ADJ_BALANCE;
    case 1116: return ADJ_GREY_GAMMA;
    case 1018: return ADJ_HALFTONE;
    default: return ADJ_NONE;
    }
}

// The six texts of a family are consecutive, so balance uses 105 to 110 and its thumbnail 2 takes
// 107.
WORD adj_LabelText(DWORD family)
{
    switch (family) {
    case ADJ_BALANCE: return 105;
    case ADJ_HALFTONE: return 111;
    default: return 99;
    }
}

WORD adj_LabelControl(int k) { return k >= 0 && k < ADJ_VARIATIONS ? kLabels[k] : 0; }

// A step of 0 would make all six variations equal to the current choice.
WORD adj_GetSliderStep(LONG position) { return static_cast<WORD>(position <= 0 ? 1 : position); }

// The family and step stay; adj_ModelEnter sets them.
void adj_ModelReset(UI_ADJ_MODEL& m)
{
    std::memset(m.values, 0, sizeof m.values);
    m.chosen = false;
    m.pattern = ADJ_NO_PATTERN;
}

// Entering does not clear the values or the chosen flag, so adj_ModelReset has to come first when
// a family is to start from 0.
void adj_ModelEnter(UI_ADJ_MODEL& m, DWORD family, LONG sliderPosition)
{
    m.family = family;
    if (family == ADJ_HALFTONE) {
        m.pattern = ADJ_NO_PATTERN;
        m.step = 0;
        return;
    }
    m.step = adj_GetSliderStep(sliderPosition);
    vary(m);
}

bool adj_ModelClick(UI_ADJ_MODEL& m, int k, LONG sliderPosition)
{
    // The last thumbnail, ADJ_ORIGINAL, is no choice and is refused here with the ids out of
    // range.
    if (k < 0 || k > ADJ_CURRENT)
        return false;
    if (m.family == ADJ_HALFTONE) {
        // the current choice shows a selected pattern, it has none of its own
        if (k == ADJ_CURRENT || m.pattern == k)
            return false;
        m.pattern = static_cast<WORD>(k);
        return true;
    }
    m.chosen = true;
    m.step = adj_GetSliderStep(sliderPosition);
    // The clicked values are set aside because the loop below also overwrites row k. Row
    // ADJ_CURRENT must hold them before vary() runs, as it builds from that row. From all 0 with
    // gamma and step 2, a click on thumbnail 1 makes the current choice {0, 2, 0}, thumbnail 1 {0,
    // 4, 0} and thumbnail 4 {0, 0, 0}.
    SHORT picked[3];
    std::memcpy(picked, m.values[k], sizeof picked);
    for (int i = 0; i <= ADJ_CURRENT; ++i)
        std::memcpy(m.values[i], picked, sizeof picked);
    vary(m);
    return true;
}

IMM_ADJUST adj_ThumbAdjust(const UI_ADJ_MODEL& m, int k)
{
    IMM_ADJUST a{};
    if (m.family == ADJ_HALFTONE) {
        a.type = IMM_ADJ_HALFTONE;
        // For halftone the thumbnail number itself is the method, so adj_ModelResult passes the
        // selected pattern as k.
        a.method = static_cast<DWORD>(k);
        return a;
    }
    const SHORT* v = m.values[k];
    if (m.family == ADJ_BALANCE) {
        a.type = IMM_ADJ_COLOR_BALANCE;
        // The model keeps blue first, the adjustment takes red first, hence the swap of the outer
        // two.
        a.value[0] = v[2]; // red
        a.value[1] = v[1];
        a.value[2] = v[0]; // blue
    } else {
        a.type = IMM_ADJ_TONE_CURVE;
        a.value[0] = v[0];
        a.value[1] = v[1];
        a.value[2] = v[2];
    }
    return a;
}

INT_PTR adj_ModelResult(const UI_ADJ_MODEL& m, UI_EDIT_DIALOG_RECORD* record)
{
    IMM_EDIT e{};
    switch (m.family) {
    case ADJ_GAMMA:
    case ADJ_BALANCE:
        if (!m.chosen)
            return 0;
        e.kind = IMM_EDIT_ADJUST;
        e.u.adjust = adj_ThumbAdjust(m, ADJ_CURRENT);
        break;
    case ADJ_GREY_GAMMA:
        if (!m.chosen)
            return 0;
        e.kind = IMM_EDIT_PIXEL_TYPE_ADJUST;
        e.u.convert.pixelType = IMM_PIXEL_GREY;
        e.u.convert.adjust = adj_ThumbAdjust(m, ADJ_CURRENT);
        break;
    case ADJ_HALFTONE:
        // ADJ_NO_PATTERN is 100 and so falls under this test too.
        if (m.pattern >= ADJ_VARIATIONS)
            return 0;
        e.kind = IMM_EDIT_ADJUST;
        e.u.adjust = adj_ThumbAdjust(m, m.pattern);
        break;
    default:
        return 0;
    }
    record->editKind = e.kind;
    std::memcpy(record->params, e.u.raw, sizeof record->params);
    return UI_EDIT_CHOSEN;
}

// ---- filter ----

namespace {

// Each count includes entry 0, whose text 138 is shared by all kinds; a 0 fills the unused place
// of the shorter lists.
constexpr UI_FILTER_KIND kFilterKinds[] = {
    {1, 118, 60, 5, {138, 141, 142, 139, 140}},
    {3, 121, 61, 4, {138, 139, 140, 143, 0}},
    {4, 120, 62, 5, {138, 145, 146, 147, 148}},
    {5, 119, 63, 5, {138, 149, 150, 151, 152}},
    {6, 117, 64, 4, {138, 153, 154, 155, 0}},
};

// low relief: the effect of entries 1 and 2 by direction 1062, 1063, 1064
constexpr DWORD kRelief[2][3] = {{10, 8, 9}, {6, 4, 5}};

UI_FILTER_EDIT effect(DWORD code)
{
    UI_FILTER_EDIT e{};
    e.kind = IMM_EDIT_EFFECT;
    e.effect = code;
    return e;
}

UI_FILTER_EDIT levels(DWORD type, SHORT level)
{
    UI_FILTER_EDIT e{};
    e.kind = IMM_EDIT_ADJUST;
    e.adjust.type = type;
    e.adjust.value[0] = e.adjust.value[1] = e.adjust.value[2] = 1;
    e.adjust.value[3] = level;
    return e;
}

} // namespace

const UI_FILTER_KIND* UI_FilterKindOf(DWORD kind)
{
    for (const UI_FILTER_KIND& k : kFilterKinds)
        if (k.kind == kind)
            return &k;
    return nullptr;
}

UI_FILTER_EDIT UI_FilterEdit(DWORD kind, int entry, WORD direction)
{
    const UI_FILTER_KIND* k = UI_FilterKindOf(kind);
    // Past this test an entry is at least 1 and below the count, which keeps the table index below
    // in range.
    if (!k || entry < 1 || entry >= k->count)
        return UI_FILTER_EDIT{};
    switch (kind) {
    // The first entry gives effect code 0, a real effect, so an empty edit is told by its kind and
    // not by its effect. Kind 3 starts higher: its entry 2 gives 12.
    case 1: return effect(static_cast<DWORD>(entry - 1));
    case 3: return effect(static_cast<DWORD>(10 + entry));
    // Pixelize entries 1 to 4 give levels 2 to 5, while posterize takes the entry number as it is.
    case 4: return levels(IMM_ADJ_PIXELIZE, static_cast<SHORT>(entry + 1));
    case 5: return levels(IMM_ADJ_POSTERIZE, static_cast<SHORT>(entry));
    default:
        if (entry == 3)
            return effect(7);
        // An unknown direction counts as 1064, so the column stays within 0 to 2. Entry 2 with
        // 1063 reads kRelief[1][1], which is 4.
        if (direction < FLT_DIR_1062 || direction > FLT_DIR_1064)
            direction = FLT_DIR_1064;
        return effect(kRelief[entry - 1][direction - FLT_DIR_1062]);
    }
}

bool UI_FilterShowsDirections(DWORD kind, int entry) { return kind == 6 && (entry == 1 || entry == 2); }

INT_PTR UI_FilterResult(const UI_FILTER_EDIT& edit, UI_EDIT_DIALOG_RECORD* record)
{
    if (edit.kind == 0)
        return 0;
    record->editKind = edit.kind;
    // parameter fields the filter does not use stay as the caller left them
    if (edit.kind == IMM_EDIT_EFFECT) {
        std::memcpy(record->params, &edit.effect, sizeof edit.effect);
    } else {
        std::memcpy(record->params, &edit.adjust.type, sizeof edit.adjust.type);
        // The values go to byte 4, right behind the four bytes of the type.
        std::memcpy(record->params + 4, edit.adjust.value, sizeof edit.adjust.value);
    }
    return UI_EDIT_CHOSEN;
}

// ---- brightness and contrast ----

namespace {

// a signed decimal at the start of the text; false when there is none
bool parse(const char* text, long* value)
{
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // strtol stops at the first character it cannot use, so "12abc" reads as 12; only a text
    // without a leading number fails.
    if (end == text)
        return false;
    *value = v;
    return true;
}

// Limits the long before narrowing it: 70000 gives 50, where a bare cast to SHORT would wrap to
// 4464.
SHORT clamp(long v) { return static_cast<SHORT>(v < BC_MIN ? BC_MIN : v > BC_MAX ? BC_MAX : v); }

void show(UI_BC_CHANGE& c, long value)
{
    c.setText = true;
    std::snprintf(c.text, sizeof c.text, "%ld", value);
}

} // namespace

// Text that is no number falls back to the slider: position 30 gives -20 and writes it into the
// field. A number out of range is replaced by its limit, so "80" becomes 50, and one in range
// leaves the text alone.
SHORT UI_BcReadField(const char* text, WORD position, UI_BC_CHANGE* change)
{
    UI_BC_CHANGE c{};
    long v = 0;
    SHORT value;
    if (!parse(text, &v)) {
        value = static_cast<SHORT>(static_cast<int>(position) - BC_OFFSET);
        show(c, value);
    } else {
        value = clamp(v);
        if (value != v)
            show(c, value);
    }
    if (change)
        *change = c;
    return value;
}

UI_BC_CHANGE UI_BcFieldChanged(const char* text, WORD position)
{
    char t[10];
    std::snprintf(t, sizeof t, "%s", text); // at most 9 characters
    UI_BC_CHANGE c{};
    if (t[0] == '\0') // an emptied field waits for the next key
        return c;
    // A lone minus is the start of a negative number: the slider goes to the middle, value 0, and
    // the text stays so that typing can go on.
    if (std::strcmp(t, "-") == 0) {
        c.moveSlider = true;
        c.position = BC_OFFSET;
        return c;
    }
    // A minus in second or third place is undone by showing the slider's value again: "-1-" at
    // position 49 becomes "-1". The test of t[1] keeps t[2] from being read behind the end of a
    // one-character text.
    if (t[1] == '-' || (t[1] != '\0' && t[2] == '-')) {
        show(c, static_cast<int>(position) - BC_OFFSET);
        return c;
    }
    const SHORT v = UI_BcReadField(t, position, &c);
    // Set after the call, since UI_BcReadField overwrites the whole change record.
    c.moveSlider = true;
    c.position = static_cast<WORD>(v + BC_OFFSET);
    return c;
}

UI_BC_CHANGE UI_BcFieldLeft(const char* text)
{
    long v = 0;
    // Unlike UI_BcReadField, this does not fall back to the slider. The text is rewritten even
    // when valid, so "007" becomes "7".
    if (!parse(text, &v))
        v = 0;
    UI_BC_CHANGE c{};
    const SHORT value = clamp(v);
    show(c, value);
    c.moveSlider = true;
    c.position = static_cast<WORD>(value + BC_OFFSET);
    return c;
}

void UI_BcOpen(UI_BC_MODEL& m, SHORT brightness, SHORT contrast)
{
    m.opening[0] = m.last[0] = brightness;
    m.opening[1] = m.last[1] = contrast;
    m.applied = false;
}

bool UI_BcApply(UI_BC_MODEL& m, SHORT brightness, SHORT contrast)
{
    // Compares with the values last sent, not the opening ones, so a second Apply without a change
    // sends nothing.
    if (brightness == m.last[0] && contrast == m.last[1])
        return false;
    m.applied = true;
    m.last[0] = brightness;
    m.last[1] = contrast;
    return true;
}

bool UI_BcOk(const UI_BC_MODEL& m, SHORT brightness, SHORT contrast)
{
    // After applying 10 over an opening 0, going back to 0 still differs from the last sent value
    // and is sent.
    return brightness != m.last[0] || contrast != m.last[1];
}

// Stays true once something was applied, even if a later Apply returned to the opening values.
bool UI_BcCancel(const UI_BC_MODEL& m) { return m.applied; }

// ---- rotate ----

DWORD UI_RotateCode(WORD button)
{
    switch (button) {
    case 1067: return RTM_ROT_90;
    case 1066: return RTM_ROT_270;
    case 1064: return RTM_ROT_MIRROR;
    case 1063: return RTM_ROT_MIRROR_180;
    default: return 0;
    }
}

INT_PTR UI_RotateEndCode(bool changed) { return changed ? 1 : 2; }
