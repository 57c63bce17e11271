/* Dialog templates, control ids and bitmap roles of the driver's dialogs,
 * shared by the resource script, the code and its tests. */
#ifndef Z4TR_UI_H
#define Z4TR_UI_H

/* dialog templates */
#define DLG_CALIB_PROMPT_KIND1 116
#define DLG_CALIB_RUNNING 117
#define DLG_CALIB_STOP 118
#define DLG_CALIB_PROMPT_KIND0 120
#define DLG_TONE 121
#define DLG_PAPER_NAME "PAPERSIZEDLG"
#define DLG_THRESHOLD_NAME "THRESHOLDDLG"
#define DLG_ABOUT_NAME "ABOUTDLG48631"

/* controls */
#define IDC_HELP_BUTTON 905
#define IDC_SLIDER 908
#define IDC_VALUE 909   /* threshold value box; the height box of the paper dialog */
#define IDC_HEIGHT 909
#define IDC_WIDTH 910
#define IDC_FEEDER_1 913
#define IDC_FEEDER_2 914
#define IDC_FEEDER_3 915
#define IDC_DECORATED 917
#define IDC_PAPER_COMBO 918
#define IDC_UNIT_COMBO 919
#define IDC_SLIDER_FRAME 920
#define IDC_VALUE_FRAME 921
#define IDC_LABEL_922 922
#define IDC_LABEL_923 923
#define IDC_LABEL_924 924
#define IDC_LABEL_925 925
#define IDC_LABEL_926 926
#define IDC_THRESHOLD_LABEL 709
#define IDC_SEPARATOR_1006 1006 /* also the tone curve's frame */
#define IDC_SEPARATOR_1008 1008
#define IDC_SEPARATOR_1009 1009
#define IDC_AUTO_WIDTH 1011
#define IDC_LABEL_1012 1012
#define IDC_PROMPT_TEXT 1013
#define IDC_RUNNING_TEXT 1014
#define IDC_STOP_TEXT 1015
#define IDC_BOX_ICON 1016
#define IDC_PRESET_RADIO 1017
#define IDC_VALUE_RADIO 1018
#define IDC_TONE_1019 1019
#define IDC_TONE_1020 1020
#define IDC_PRESET_COMBO 1021
#define IDC_EXPONENT 1022
#define IDC_AXIS 1023
#define IDC_TONE_1024 1024
#define IDC_TONE_1025 1025
#define IDC_TONE_1026 1026
#define IDC_GAMMA 1028
#define IDC_TONE_OK 2000
#define IDC_STATIC_301 301
#define IDC_STATIC_302 302
#define IDC_STATIC_303 303

/* the command the tone-curve dialog sends its parent when tones changed */
#define Z4TR_TONES_CHANGED 1999

/* bitmaps, generated at build time from one palette */
#define BMP_OK_UP 1        /* OK and Cancel: face, pressed face, shape mask, disabled face */
#define BMP_OK_DOWN 2
#define BMP_OK_MASK 3
#define BMP_OK_DISABLED 4
#define BMP_HELP_UP 6      /* Help: the same roles */
#define BMP_HELP_DOWN 7
#define BMP_HELP_MASK 8
#define BMP_HELP_DISABLED 9
#define BMP_RADIO_ON 12
#define BMP_TONE_SLIDER 14
#define BMP_TONE_SLIDER_DIS 15
#define BMP_THUMB 16
#define BMP_THUMB_DIS 17
#define BMP_FEEDER_2 37
#define BMP_FEEDER_3 38
#define BMP_FEEDER_2_ON 41
#define BMP_FEEDER_3_ON 42
#define BMP_COMBO_ARROW 44
#define BMP_COMBO_ARROW_DOWN 45
#define BMP_COMBO_ARROW_DIS 46
#define BMP_COMBO_MASK 47
#define BMP_SLIDER 56
#define BMP_SLIDER_DIS 57
#define BMP_BACKGROUND 115
#define BMP_FEEDER_1 130
#define BMP_DECORATION 131
#define BMP_ABOUT 306

#endif
