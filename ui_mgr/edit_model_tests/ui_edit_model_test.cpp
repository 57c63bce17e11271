// The edit dialogs' models on their own: the adjustment families and
// steps, the filter entries, the brightness fields, the rotate codes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ltm.h"
#include "ui_edit_model.h"

namespace {

// Builds a model that no thumbnail has been clicked on. The reset comes first, because entering a
// family varies around the values the model already holds: with ADJ_GAMMA and slider 5 the current
// choice is then (0, 0, 0) and thumbnail 0 is (5, 0, 0). The model is returned by value, so each
// test clicks on its own copy.
UI_ADJ_MODEL entered(DWORD family, LONG slider)
{
    UI_ADJ_MODEL m{};
    adj_ModelReset(m);
    adj_ModelEnter(m, family, slider);
    return m;
}

// Compares all three components of one thumbnail, where k is 0 to 5 for a variation or
// ADJ_CURRENT. What a component means depends on the family, so callers give the values in the
// model's order, not in the order of the finished edit.
void expect_values(const UI_ADJ_MODEL& m, int k, SHORT a, SHORT b, SHORT c)
{
    EXPECT_EQ(m.values[k][0], a) << "thumbnail " << k;
    EXPECT_EQ(m.values[k][1], b) << "thumbnail " << k;
    EXPECT_EQ(m.values[k][2], c) << "thumbnail " << k;
}

// Turns a dialog record back into the edit it carries. The kind has its own field and the rest is
// a plain byte block, so the bytes are copied into the union and then read through the member that
// fits the kind. Bytes that the dialog did not write come along unchanged.
IMM_EDIT edit_of(const UI_EDIT_DIALOG_RECORD& r)
{
    IMM_EDIT e{};
    e.kind = r.editKind;
    std::memcpy(e.u.raw, r.params, sizeof e.u.raw);
    return e;
}

// RGB and grey pages swap the same four radio buttons: the pair one shows is the pair the other
// hides. The remaining types offer no family, and their control ids and original type are 0.
// UI_TYPE_BW differs from palette and text in that open is false as well.
TEST(Adjust, FamiliesByPixelType)
{
    struct Case {
        DWORD type;
        bool open, offered;
        WORD checked;
        DWORD family, originalType;
        WORD shown[2], hidden[2];
    } cases[] = {
        {UI_TYPE_RGB, true, true, 1017, ADJ_GAMMA, IMM_PIXEL_ANY, {1115, 1017}, {1018, 1116}},
        {UI_TYPE_GREY, true, true, 1116, ADJ_GREY_GAMMA, IMM_PIXEL_GREY, {1018, 1116}, {1115, 1017}},
        {UI_TYPE_BW, false, false, 0, ADJ_NONE, 0, {0, 0}, {0, 0}},
        {UI_TYPE_PALETTE, true, false, 0, ADJ_NONE, 0, {0, 0}, {0, 0}},
        {UI_TYPE_TEXT, true, false, 0, ADJ_NONE, 0, {0, 0}, {0, 0}},
    };
    for (const Case& c : cases) {
        const UI_ADJ_FAMILIES f = adj_FamiliesFor(c.type);
        EXPECT_EQ(f.open, c.open) << c.type;
        EXPECT_EQ(f.offered, c.offered) << c.type;
        EXPECT_EQ(f.checked, c.checked) << c.type;
        EXPECT_EQ(f.family, c.family) << c.type;
        EXPECT_EQ(f.originalType, c.originalType) << c.type;
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(f.shown[i], c.shown[i]) << c.type;
            EXPECT_EQ(f.hidden[i], c.hidden[i]) << c.type;
        }
    }
    // Each of the four radio buttons selects one family. 1114 is no radio button, the window tests
    // press it as OK, so it has to give ADJ_NONE.
    EXPECT_EQ(adj_FamilyOfRadio(1017), ADJ_GAMMA);
    EXPECT_EQ(adj_FamilyOfRadio(1115), ADJ_BALANCE);
    EXPECT_EQ(adj_FamilyOfRadio(1116), ADJ_GREY_GAMMA);
    EXPECT_EQ(adj_FamilyOfRadio(1018), ADJ_HALFTONE);
    EXPECT_EQ(adj_FamilyOfRadio(1114), ADJ_NONE);
    // Both gamma families share 99, so a grey page reads the same labels as a colour page. The
    // three values lie six apart, as many as there are label controls.
    EXPECT_EQ(adj_LabelText(ADJ_GAMMA), 99);
    EXPECT_EQ(adj_LabelText(ADJ_GREY_GAMMA), 99);
    EXPECT_EQ(adj_LabelText(ADJ_BALANCE), 105);
    EXPECT_EQ(adj_LabelText(ADJ_HALFTONE), 111);
    // The controls are not numbered in one run: thumbnail 0 has 1104, while 1 to 5 have 1097 to
    // 1101. The id therefore can't be computed by adding k to a base.
    const WORD labels[6] = {1104, 1097, 1098, 1099, 1100, 1101};
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(adj_LabelControl(k), labels[k]);
    // One past the last label gives 0 instead of some other control's id.
    EXPECT_EQ(adj_LabelControl(6), 0);
}

// The step equals the slider position except at 0, which is raised to 1. With a step of 0 all six
// variations would equal the current choice and a click would change nothing.
TEST(Adjust, SliderStep)
{
    EXPECT_EQ(adj_GetSliderStep(0), 1);
    EXPECT_EQ(adj_GetSliderStep(1), 1);
    EXPECT_EQ(adj_GetSliderStep(5), 5);
    EXPECT_EQ(adj_GetSliderStep(10), 10);
}

// Each variation moves one component by one step and leaves the other two. Thumbnails k and k + 3
// are opposites in both families: with gamma 1 is (0, 5, 0) and 4 is (0, -5, 0), with balance 1 is
// (0, 0, -3) and 4 is (0, 0, 3). Only the order of components and signs differs.
TEST(Adjust, VariationsOfAFreshFamily)
{
    const UI_ADJ_MODEL g = entered(ADJ_GAMMA, 5);
    expect_values(g, 0, 5, 0, 0);
    expect_values(g, 1, 0, 5, 0);
    expect_values(g, 2, 0, 0, 5);
    expect_values(g, 3, -5, 0, 0);
    expect_values(g, 4, 0, -5, 0);
    expect_values(g, 5, 0, 0, -5);
    expect_values(g, ADJ_CURRENT, 0, 0, 0);
    // colour balance over blue, green, red: blue+, red-, green+, blue-, red+, green-
    const UI_ADJ_MODEL b = entered(ADJ_BALANCE, 3);
    expect_values(b, 0, 3, 0, 0);
    expect_values(b, 1, 0, 0, -3);
    expect_values(b, 2, 0, 3, 0);
    expect_values(b, 3, -3, 0, 0);
    expect_values(b, 4, 0, 0, 3);
    expect_values(b, 5, 0, -3, 0);
    // the balance edit carries red, green, blue
    const IMM_ADJUST a = adj_ThumbAdjust(b, 1);
    // The model's order is reversed on the way out: thumbnail 1 holds (0, 0, -3) and the edit gets
    // (-3, 0, 0). Passing the values straight through would swap red and blue.
    EXPECT_EQ(a.type, static_cast<DWORD>(IMM_ADJ_COLOR_BALANCE));
    EXPECT_EQ(a.value[0], -3);
    EXPECT_EQ(a.value[1], 0);
    EXPECT_EQ(a.value[2], 0);
    // Grey gamma varies in the same order as gamma, so thumbnail 4 lowers the middle component,
    // and it yields a tone curve too.
    const IMM_ADJUST t = adj_ThumbAdjust(entered(ADJ_GREY_GAMMA, 0), 4);
    EXPECT_EQ(t.type, static_cast<DWORD>(IMM_ADJ_TONE_CURVE));
    EXPECT_EQ(t.value[1], -1) << "slider 0 steps by 1";
}

// A click makes the thumbnail's values the current choice and lays out the variations around it
// again, so clicks add up: 5, 10, 15. Afterwards thumbnail 3 is 15 - 5 = 10 and thumbnail 1 is
// (15, 5, 0). The result carries the current choice.
TEST(Adjust, ThreeClicksOnVariationZeroAtStepFive)
{
    UI_ADJ_MODEL m = entered(ADJ_GAMMA, 5);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(adj_ModelClick(m, 0, 5));
    expect_values(m, ADJ_CURRENT, 15, 0, 0);
    expect_values(m, 3, 10, 0, 0);
    expect_values(m, 1, 15, 5, 0);
    UI_EDIT_DIALOG_RECORD r{};
    // Must hold before the record is decoded, since without a choice the record is not filled in.
    ASSERT_EQ(adj_ModelResult(m, &r), UI_EDIT_CHOSEN);
    const IMM_EDIT e = edit_of(r);
    EXPECT_EQ(e.kind, static_cast<DWORD>(IMM_EDIT_ADJUST));
    EXPECT_EQ(e.u.adjust.type, static_cast<DWORD>(IMM_ADJ_TONE_CURVE));
    EXPECT_EQ(e.u.adjust.value[0], 15);
    EXPECT_EQ(e.u.adjust.value[1], 0);
    EXPECT_EQ(e.u.adjust.value[2], 0);
}

// Moving the slider enters the same family again without a reset. The current (5, 5, 0) stays and
// only the distances change: with step 2, thumbnail 0 becomes (7, 5, 0) and thumbnail 5 becomes
// (5, 5, -2).
TEST(Adjust, ASliderChangeVariesAroundTheCurrentChoice)
{
    UI_ADJ_MODEL m = entered(ADJ_GAMMA, 5);
    adj_ModelClick(m, 0, 5);
    adj_ModelClick(m, 1, 5); // (5, 5, 0)
    adj_ModelEnter(m, ADJ_GAMMA, 2);
    expect_values(m, ADJ_CURRENT, 5, 5, 0);
    expect_values(m, 0, 7, 5, 0);
    expect_values(m, 5, 5, 5, -2);
    // The choice survives too, so OK straight after moving the slider still applies the earlier
    // clicks.
    EXPECT_TRUE(m.chosen);
}

TEST(Adjust, OkWithoutAClickAndAfterTheOriginal)
{
    UI_EDIT_DIALOG_RECORD r{};
    // An arbitrary mark that shows whether a result of 0 wrote to the record.
    r.editKind = 77;
    for (DWORD f : {ADJ_GAMMA, ADJ_BALANCE, ADJ_GREY_GAMMA, ADJ_HALFTONE}) {
        EXPECT_EQ(adj_ModelResult(entered(f, 5), &r), 0) << f;
        EXPECT_EQ(r.editKind, 77u) << "the record is left alone";
    }
    // the original (2008) resets the values and the choice
    UI_ADJ_MODEL m = entered(ADJ_GAMMA, 5);
    // This click has to be forgotten completely: if the reset cleared the values but not the
    // choice, OK would send an edit that changes nothing.
    adj_ModelClick(m, 2, 5);
    adj_ModelReset(m);
    adj_ModelEnter(m, ADJ_GAMMA, 5);
    expect_values(m, ADJ_CURRENT, 0, 0, 0);
    EXPECT_EQ(adj_ModelResult(m, &r), 0);
    // a click on the current choice alone counts as a choice
    m = entered(ADJ_GAMMA, 5);
    // Whether something was chosen is kept apart from the values, which are still all 0 here.
    EXPECT_TRUE(adj_ModelClick(m, ADJ_CURRENT, 5));
    EXPECT_EQ(adj_ModelResult(m, &r), UI_EDIT_CHOSEN);
}

// A grey page needs the conversion and the tone curve in one edit, so the kind differs and the
// adjustment sits in u.convert.adjust, not in u.adjust. One click on thumbnail 5 at step 4 gives
// (0, 0, -4).
TEST(Adjust, GreyGammaConvertsToGrey)
{
    UI_ADJ_MODEL m = entered(ADJ_GREY_GAMMA, 4);
    adj_ModelClick(m, 5, 4);
    UI_EDIT_DIALOG_RECORD r{};
    ASSERT_EQ(adj_ModelResult(m, &r), UI_EDIT_CHOSEN);
    const IMM_EDIT e = edit_of(r);
    EXPECT_EQ(e.kind, static_cast<DWORD>(IMM_EDIT_PIXEL_TYPE_ADJUST));
    EXPECT_EQ(e.u.convert.pixelType, static_cast<DWORD>(IMM_PIXEL_GREY));
    EXPECT_EQ(e.u.convert.adjust.type, static_cast<DWORD>(IMM_ADJ_TONE_CURVE));
    EXPECT_EQ(e.u.convert.adjust.value[2], -4);
}

// Halftone selects one of six patterns instead of adding up steps. Thumbnail k stands for method k
// with parameter 0, whatever the slider says.
TEST(Adjust, HalftonePatterns)
{
    UI_ADJ_MODEL m = entered(ADJ_HALFTONE, 5);
    UI_EDIT_DIALOG_RECORD r{};
    EXPECT_EQ(adj_ModelResult(m, &r), 0) << "no pattern selected";
    for (int k = 0; k < 6; ++k) {
        const IMM_ADJUST a = adj_ThumbAdjust(m, k);
        EXPECT_EQ(a.type, static_cast<DWORD>(IMM_ADJ_HALFTONE));
        EXPECT_EQ(a.method, static_cast<DWORD>(k));
        EXPECT_EQ(a.parameter, 0u);
    }
    // the current choice has no pattern of its own: a click on it is ignored
    EXPECT_FALSE(adj_ModelClick(m, ADJ_CURRENT, 5));
    EXPECT_EQ(m.pattern, ADJ_NO_PATTERN);
    // The return value tells whether the selection changed. A second click on the same pattern
    // gives false, while in the gamma family a repeated click is another step and gives true.
    EXPECT_TRUE(adj_ModelClick(m, 3, 5));
    EXPECT_FALSE(adj_ModelClick(m, 3, 5)) << "already selected";
    EXPECT_FALSE(adj_ModelClick(m, ADJ_CURRENT, 5));
    ASSERT_EQ(adj_ModelResult(m, &r), UI_EDIT_CHOSEN);
    const IMM_EDIT e = edit_of(r);
    EXPECT_EQ(e.kind, static_cast<DWORD>(IMM_EDIT_ADJUST));
    EXPECT_EQ(e.u.adjust.type, static_cast<DWORD>(IMM_ADJ_HALFTONE));
    EXPECT_EQ(e.u.adjust.method, 3u);
}

// The count includes entry 0, so kind 1 with count 5 accepts entries 0 to 4 and kind 3 with count
// 4 accepts 0 to 3.
TEST(Filter, KindsAndTheirLists)
{
    struct Case {
        DWORD kind;
        WORD caption, help;
        int count;
    } cases[] = {{1, 118, 60, 5}, {3, 121, 61, 4}, {4, 120, 62, 5}, {5, 119, 63, 5}, {6, 117, 64, 4}};
    for (const Case& c : cases) {
        const UI_FILTER_KIND* k = UI_FilterKindOf(c.kind);
        // The pointer is read in the lines below, so a missing kind has to end the test here.
        ASSERT_NE(k, nullptr) << c.kind;
        EXPECT_EQ(k->caption, c.caption);
        EXPECT_EQ(k->help, c.help);
        EXPECT_EQ(k->count, c.count);
        EXPECT_EQ(k->texts[0], 138) << "entry 0 is no filter";
    }
    // 0 and 7 lie outside the known kinds and 2 is a gap between them; callers get a null pointer
    // for all three.
    EXPECT_EQ(UI_FilterKindOf(0), nullptr);
    EXPECT_EQ(UI_FilterKindOf(2), nullptr);
    EXPECT_EQ(UI_FilterKindOf(7), nullptr);
}

// The entry number becomes an effect or a level by a rule of each kind: kind 1 subtracts 1 (entry
// 4 is effect 3), kind 3 adds 10 (entry 3 is effect 13), kind 4 uses a level one above the entry
// (4 gives 5), and kind 5 uses the entry itself. Kind 6 also looks at the direction button.
TEST(Filter, EntriesAndTheirEdits)
{
    struct Case {
        DWORD kind;
        int entry;
        // The id of a direction button, or 0 for none. For kind 6, entry 1, the value 0 gives
        // effect 9, the same as 1064; entry 3 gives effect 7 for both buttons tried.
        WORD direction;
        // 0 where no edit results: entry 0, an entry past the end of the list, or an unknown kind.
        // The effect can't serve for this, because effect 0 is a real one.
        DWORD editKind;
        DWORD effect;      // for effects
        DWORD type;        // for adjustments
        SHORT level;
    } cases[] = {
        {1, 0, 0, 0, 0, 0, 0},
        {1, 1, 0, IMM_EDIT_EFFECT, 0, 0, 0},
        {1, 4, 0, IMM_EDIT_EFFECT, 3, 0, 0},
        {1, 5, 0, 0, 0, 0, 0},
        {3, 1, 0, IMM_EDIT_EFFECT, 11, 0, 0},
        {3, 3, 0, IMM_EDIT_EFFECT, 13, 0, 0},
        {3, 4, 0, 0, 0, 0, 0},
        {4, 1, 0, IMM_EDIT_ADJUST, 0, IMM_ADJ_PIXELIZE, 2},
        {4, 4, 0, IMM_EDIT_ADJUST, 0, IMM_ADJ_PIXELIZE, 5},
        {5, 1, 0, IMM_EDIT_ADJUST, 0, IMM_ADJ_POSTERIZE, 1},
        {5, 4, 0, IMM_EDIT_ADJUST, 0, IMM_ADJ_POSTERIZE, 4},
        {6, 0, 1062, 0, 0, 0, 0},
        {6, 1, 1062, IMM_EDIT_EFFECT, 10, 0, 0},
        {6, 1, 1063, IMM_EDIT_EFFECT, 8, 0, 0},
        {6, 1, 1064, IMM_EDIT_EFFECT, 9, 0, 0},
        {6, 1, 0, IMM_EDIT_EFFECT, 9, 0, 0},
        {6, 2, 1062, IMM_EDIT_EFFECT, 6, 0, 0},
        {6, 2, 1063, IMM_EDIT_EFFECT, 4, 0, 0},
        {6, 2, 1064, IMM_EDIT_EFFECT, 5, 0, 0},
        {6, 3, 1062, IMM_EDIT_EFFECT, 7, 0, 0},
        {6, 3, 1063, IMM_EDIT_EFFECT, 7, 0, 0},
        {2, 1, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const std::string what = "kind " + std::to_string(c.kind) + " entry " + std::to_string(c.entry) +
                                 " button " + std::to_string(c.direction);
        const UI_FILTER_EDIT e = UI_FilterEdit(c.kind, c.entry, c.direction);
        EXPECT_EQ(e.kind, c.editKind) << what;
        UI_EDIT_DIALOG_RECORD r{};
        // The fill makes bytes that the result leaves alone recognisable afterwards.
        std::memset(r.params, 0xAB, sizeof r.params);
        const INT_PTR end = UI_FilterResult(e, &r);
        if (c.editKind == 0) {
            EXPECT_EQ(end, 0) << what;
            EXPECT_EQ(r.editKind, 0u) << what;
            continue;
        }
        EXPECT_EQ(end, UI_EDIT_CHOSEN) << what;
        const IMM_EDIT got = edit_of(r);
        EXPECT_EQ(got.kind, c.editKind) << what;
        if (c.editKind == IMM_EDIT_EFFECT) {
            EXPECT_EQ(got.u.effect, c.effect) << what;
            // The effect number takes the front of params, so the byte at index 4 still has to
            // carry the fill.
            EXPECT_EQ(r.params[4], 0xAB) << what << ": unused fields stay";
        } else {
            EXPECT_EQ(got.u.adjust.type, c.type) << what;
            // The first three values are 1 for each adjustment row; the chosen level goes into the
            // fourth.
            EXPECT_EQ(got.u.adjust.value[0], 1) << what;
            EXPECT_EQ(got.u.adjust.value[1], 1) << what;
            EXPECT_EQ(got.u.adjust.value[2], 1) << what;
            EXPECT_EQ(got.u.adjust.value[3], c.level) << what << " (offset 34 of the record)";
        }
    }
}

// Matches the edits above, where the button matters for entries 1 and 2 only. Entry 4 is past the
// end of kind 6 and shows no buttons either.
TEST(Filter, DirectionButtonsOnlyForTheFirstTwoReliefs)
{
    for (int entry = 0; entry < 5; ++entry) {
        EXPECT_EQ(UI_FilterShowsDirections(6, entry), entry == 1 || entry == 2) << entry;
        EXPECT_FALSE(UI_FilterShowsDirections(1, entry));
    }
}

// a field typed key by key, as EN_UPDATE sees it, the slider following
struct Field {
    std::string text;
    // Position 50 is the middle and stands for 0: the value is the position less 50, from -50 to
    // 50.
    WORD slider = 50;
    // Each key is added to the text as already corrected, not to the raw keys. With "70" the first
    // key is accepted as 7, and the second makes 70, which is replaced by 50 with the slider at
    // 100.
    void type(const std::string& keys)
    {
        for (char k : keys) {
            text += k;
            const UI_BC_CHANGE c = UI_BcFieldChanged(text.c_str(), slider);
            if (c.setText)
                text = c.text;
            if (c.moveSlider)
                slider = c.position;
        }
    }
    // Finishes what typing left open: a lone minus sign is kept while the user types and becomes 0
    // only here.
    void leave()
    {
        const UI_BC_CHANGE c = UI_BcFieldLeft(text.c_str());
        if (c.setText)
            text = c.text;
        if (c.moveSlider)
            slider = c.position;
    }
};

// A minus sign alone must stay, or no negative number could be typed; it puts the slider at 50. A
// minus after a digit is dropped, so "5-" stays 5. Text that is no number is replaced by the
// slider's value: "x" with the slider at 70 gives 20.
TEST(BrightContrast, FieldTexts)
{
    struct Case {
        WORD slider;
        const char* keys;
        const char* shown;
        WORD position;
        const char* afterLeaving;
    } cases[] = {
        {80, "-", "-", 50, "0"},
        {50, "70", "50", 100, "50"},
        {50, "-99", "-50", 0, "-50"},
        {50, "5-", "5", 55, "5"},
        {60, "-5-", "-5", 45, "-5"},
        {50, "12", "12", 62, "12"},
        {50, "x", "0", 50, "0"},
        {70, "x", "20", 70, "20"},
    };
    for (const Case& c : cases) {
        Field f;
        f.slider = c.slider;
        f.type(c.keys);
        EXPECT_EQ(f.text, c.shown) << c.keys;
        EXPECT_EQ(f.slider, c.position) << c.keys;
        f.leave();
        EXPECT_EQ(f.text, c.afterLeaving) << c.keys;
    }
    // an emptied field is left alone until the next key
    const UI_BC_CHANGE c = UI_BcFieldChanged("", 80);
    // Filling in the slider's value here, 30 for position 80, would put a number back while the
    // user is still clearing the field.
    EXPECT_FALSE(c.setText);
    EXPECT_FALSE(c.moveSlider);
}

// The return value is the number to use, and the change says whether the field's text has to be
// rewritten to match. The slider counts only when the text is no number: "30" with the slider at 0
// is 30, not -50.
TEST(BrightContrast, ReadingAField)
{
    UI_BC_CHANGE c{};
    EXPECT_EQ(UI_BcReadField("30", 0, &c), 30);
    EXPECT_FALSE(c.setText);
    EXPECT_EQ(UI_BcReadField("-80", 0, &c), -50);
    EXPECT_STREQ(c.text, "-50");
    EXPECT_EQ(UI_BcReadField("99", 0, &c), 50);
    EXPECT_STREQ(c.text, "50");
    EXPECT_EQ(UI_BcReadField("", 65, &c), 15) << "not a number: the slider's value";
    EXPECT_STREQ(c.text, "15");
    EXPECT_EQ(UI_BcReadField("-", 50, &c), 0);
}

// The calls build on each other, so their order matters. Apply and OK compare with the values last
// sent, and Cancel looks only at whether an Apply went out.
TEST(BrightContrast, ApplyOkAndCancel)
{
    UI_BC_MODEL m{};
    UI_BcOpen(m, 10, -5);
    EXPECT_FALSE(UI_BcOk(m, 10, -5)) << "OK without a change sends nothing";
    EXPECT_FALSE(UI_BcCancel(m)) << "Cancel without Apply sends nothing";
    EXPECT_FALSE(UI_BcApply(m, 10, -5)) << "Apply with the same values";
    EXPECT_FALSE(m.applied);
    EXPECT_TRUE(UI_BcApply(m, 20, -5));
    EXPECT_TRUE(m.applied);
    EXPECT_EQ(m.last[0], 20);
    EXPECT_FALSE(UI_BcOk(m, 20, -5)) << "OK after Apply with the same values";
    // Contrast 0 differs from the -5 sent by Apply, so one changed value is enough to send both
    // again.
    EXPECT_TRUE(UI_BcOk(m, 20, 0));
    EXPECT_TRUE(UI_BcCancel(m)) << "Apply then Cancel sends the opening values";
    // The opening values must survive Apply and OK, since Cancel restores the page from them.
    EXPECT_EQ(m.opening[0], 10);
    EXPECT_EQ(m.opening[1], -5);
}

TEST(Rotate, ButtonCodesAndTheEndCode)
{
    EXPECT_EQ(UI_RotateCode(1067), static_cast<DWORD>(RTM_ROT_90));
    EXPECT_EQ(UI_RotateCode(1066), static_cast<DWORD>(RTM_ROT_270));
    EXPECT_EQ(UI_RotateCode(1064), static_cast<DWORD>(RTM_ROT_MIRROR));
    EXPECT_EQ(UI_RotateCode(1063), static_cast<DWORD>(RTM_ROT_MIRROR_180));
    // 1065 lies between the mapped ids but stands for no turn, so it gives 0.
    EXPECT_EQ(UI_RotateCode(1065), 0u);
    // The end code depends on whether a button was pressed, not on the turn that results; without
    // a press it is 2.
    EXPECT_EQ(UI_RotateEndCode(false), 2);
    // four quarter turns compose to no turn, yet a press was made: OK gives 1
    EXPECT_EQ(UI_RotateEndCode(true), 1);
}

} // namespace
