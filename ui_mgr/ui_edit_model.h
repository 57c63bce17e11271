/* The value and step models of the edit dialogs: adjustment, filter,
 * brightness and contrast, rotate.  They touch no window and no image: the
 * dialogs keep one of these, ask it what to send, and send it. */
#ifndef UI_EDIT_MODEL_H
#define UI_EDIT_MODEL_H

#include "ui_private.h"

/* the end code of the adjustment and filter dialogs when they leave an edit */
constexpr INT_PTR UI_EDIT_CHOSEN = 1093;

/* ---- adjustment dialog (198) ---- */
enum : DWORD { ADJ_NONE = 0, ADJ_BALANCE = 3, ADJ_GREY_GAMMA = 4, ADJ_GAMMA = 5, ADJ_HALFTONE = 6 };
constexpr int ADJ_THUMBS = 8;     /* buttons 2001 to 2008 */
constexpr int ADJ_VARIATIONS = 6; /* thumbnails 0 to 5 */
constexpr int ADJ_CURRENT = 6;    /* button 2007 */
constexpr int ADJ_ORIGINAL = 7;   /* button 2008 */
constexpr WORD ADJ_NO_PATTERN = 100;
constexpr WORD ADJ_FIRST_THUMB = 2001;

/* what an image's pixel type offers */
struct UI_ADJ_FAMILIES {
    bool open;         /* false: the dialog ends at once with 0 */
    bool offered;      /* false: text 285 and no family */
    WORD shown[2];     /* the two radio buttons shown, left to right */
    WORD hidden[2];
    WORD checked;      /* the radio button checked at opening */
    DWORD family;      /* the family entered at opening */
    DWORD originalType; /* pixel type of the original thumbnail's copy */
};
UI_ADJ_FAMILIES adj_FamiliesFor(DWORD pixelType);
/* the family of a radio button, ADJ_NONE for other ids */
DWORD adj_FamilyOfRadio(WORD id);
/* the first of the family's six label texts (text + k labels thumbnail k) */
WORD adj_LabelText(DWORD family);
/* the label control of thumbnail k (0 to 5) */
WORD adj_LabelControl(int k);

struct UI_ADJ_MODEL {
    DWORD family;
    WORD step;
    WORD pattern;      /* 0 to 5, ADJ_NO_PATTERN */
    bool chosen;       /* a variation was clicked since the last reset */
    SHORT values[ADJ_THUMBS][3]; /* gamma levels 1-3, or blue, green, red */
};
/* the slider's position as a step: 0 counts as 1 */
WORD adj_GetSliderStep(LONG position);
/* every value 0, no choice, no pattern */
void adj_ModelReset(UI_ADJ_MODEL& m);
/* enters a family with the slider at a position: the variations are made
 * around the current choice with the step (a fresh family has all 0) */
void adj_ModelEnter(UI_ADJ_MODEL& m, DWORD family, LONG sliderPosition);
/* a click on thumbnail k (0 to 6); true when the thumbnails are to be made
 * again (halftone: when thumbnail k's pattern became the selected one) */
bool adj_ModelClick(UI_ADJ_MODEL& m, int k, LONG sliderPosition);
/* the edit that makes thumbnail k from a copy of the original */
IMM_ADJUST adj_ThumbAdjust(const UI_ADJ_MODEL& m, int k);
/* writes the result into the record: UI_EDIT_CHOSEN, or 0 and the record
 * left alone */
INT_PTR adj_ModelResult(const UI_ADJ_MODEL& m, UI_EDIT_DIALOG_RECORD* record);

/* ---- filter dialog (271) ---- */
struct UI_FILTER_KIND {
    DWORD kind;        /* 1 edges, 3 lines, 4 pixelize, 5 posterize, 6 low relief */
    WORD caption;
    WORD help;
    int count;         /* list entries, entry 0 included */
    WORD texts[5];
};
const UI_FILTER_KIND* UI_FilterKindOf(DWORD kind); /* 0 for an unknown kind */
/* the low-relief direction buttons */
enum : WORD { FLT_DIR_1062 = 1062, FLT_DIR_1063 = 1063, FLT_DIR_1064 = 1064 };
/* the edit of entry n with a direction button; kind 0 (nothing) for
 * entry 0 and for entries the kind does not have */
struct UI_FILTER_EDIT {
    DWORD kind;        /* 0, IMM_EDIT_EFFECT or IMM_EDIT_ADJUST */
    DWORD effect;
    IMM_ADJUST adjust;
};
UI_FILTER_EDIT UI_FilterEdit(DWORD kind, int entry, WORD direction);
bool UI_FilterShowsDirections(DWORD kind, int entry);
/* writes a chosen edit into the record: UI_EDIT_CHOSEN, or 0 */
INT_PTR UI_FilterResult(const UI_FILTER_EDIT& edit, UI_EDIT_DIALOG_RECORD* record);

/* ---- brightness and contrast (199) ---- */
constexpr SHORT BC_MIN = -50, BC_MAX = 50;
constexpr WORD BC_OFFSET = 50; /* slider position = value + 50 */
struct UI_BC_CHANGE {
    bool setText;      /* the field takes `text` */
    char text[8];
    bool moveSlider;   /* the slider takes `position`, without notification */
    WORD position;
};
/* what a change of a field's text does, the slider at `position` */
UI_BC_CHANGE UI_BcFieldChanged(const char* text, WORD position);
/* reading a field when a button is handled: its value clamped; `change`
 * says what to write back */
SHORT UI_BcReadField(const char* text, WORD position, UI_BC_CHANGE* change);
/* leaving a field: its value (0 when not a number) clamped, shown and
 * given to the slider */
UI_BC_CHANGE UI_BcFieldLeft(const char* text);

struct UI_BC_MODEL {
    SHORT opening[2];  /* brightness, contrast at opening */
    SHORT last[2];     /* last sent to the source */
    bool applied;
};
void UI_BcOpen(UI_BC_MODEL& m, SHORT brightness, SHORT contrast);
/* Apply: true when the values are to be sent (and then they are the last) */
bool UI_BcApply(UI_BC_MODEL& m, SHORT brightness, SHORT contrast);
/* OK: true when the values are to be sent; the dialog ends with 1 */
bool UI_BcOk(const UI_BC_MODEL& m, SHORT brightness, SHORT contrast);
/* Cancel: true when the opening values are to be sent back; ends with 2 */
bool UI_BcCancel(const UI_BC_MODEL& m);

/* ---- rotate (2580) ---- */
/* the orientation code of a turn or mirror button, 0 for other ids */
DWORD UI_RotateCode(WORD button);
/* OK's end code: 1 once a button was pressed, else as Cancel */
INT_PTR UI_RotateEndCode(bool changed);

#endif
