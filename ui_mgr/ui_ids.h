/* Resource and control ids of the scanning interface, shared by the
 * resource script and the code. */
#ifndef UI_IDS_H
#define UI_IDS_H

/* dialogs */
#define IDD_MAIN 103
#define IDD_ABOUT 116
#define IDD_PRESET_NAME 115
/* The zoom-out cursor is number 196 too. The two do not clash, because Windows finds a resource by
   its type and number together. */
#define IDD_SELECT_DEVICE 196
#define IDD_ADJUST 198
#define IDD_BRIGHT_CONTRAST 199
#define IDD_SETTINGS 207
#define IDD_FILTER 271
#define IDD_WAIT 312
#define IDD_MESSAGE 315
#define IDD_PRINTING 317
#define IDD_ROTATE 2580

/* menu and accelerator tables */
#define IDM_MAIN 104
/* UI_CreateMainWindow loads this table and IDA_BUSY, and gives up before creating the window when
   either is missing. */
#define IDA_MAIN 101
#define IDA_BUSY 527

/* cursors */
#define IDC_ZOOM_OUT 196
#define IDC_ZOOM_IN 197
#define IDC_NO_STEP 2705

/* bitmaps named by the code */
#define IDB_PREVIEW_TILE 110
#define IDB_PREVIEW_FRAME 111 /* also the source of the display palette */
#define IDB_PATTERN 1049

/* controls of the main window */
#define IDC_DRIVER_MENU 1005
#define IDC_PREVIEW_BTN 1006
#define IDC_ADJUST_BTN 1007
#define IDC_SCAN_BTN 1008
#define IDC_MENU_BTN 1009
#define IDC_BRIGHT_BTN 1010
#define IDC_FRAME_TOOL 1011
#define IDC_ZOOM_TOOL 1012
#define IDC_SCALE_SPIN 1013
#define IDC_LOCK_CHECK 1014
/* UI_TopRowLayout places the row as 1013, 1014, 1016, 1015, 1027, so the width field stands left
   of this one although its number is higher. */
#define IDC_HEIGHT_EDIT 1015
#define IDC_WIDTH_EDIT 1016
#define IDC_CANCEL_BTN 1018
#define IDC_UNITS_COMBO 1027
#define IDC_GAUGE 1050
#define IDC_UNUSED_1061 1061
#define IDC_UNUSED_1062 1062
#define IDC_UNUSED_1063 1063
#define IDC_UNUSED_1064 1064
#define IDC_UNUSED_1065 1065
#define IDC_PREVIEW 1118
#define IDC_UNUSED_2600 2600
#define IDC_EXTRA_2701 2701
#define IDC_EXTRA_2702 2702
#define IDC_EXTRA_2706 2706
#define IDC_EXTRA_2707 2707
#define IDC_PREVIEW_ON_INSERT 2710
#define IDC_SCAN_ON_INSERT 2711

/* controls of the small dialogs */
#define IDC_MESSAGE_TEXT 313 /* wait and message dialogs */
#define IDC_MESSAGE_ICON 316
#define IDC_PRINTING_TEXT 318
#define IDC_DEVICE_LABEL 1078
#define IDC_DEVICE_LIST 1079
#define IDC_DEVICE_OK 1080
#define IDC_DEVICE_CANCEL 1081
#define IDC_DEVICE_HELP 1082

/* commands */
#define CMD_ESCAPE 2
/* IDC_DEVICE_CANCEL and IDC_DEVICE_HELP are 1081 and 1082 as well, so a WM_COMMAND with these
   numbers has a meaning only together with the dialog that receives it. */
#define CMD_UNDO_LAST 1081
#define CMD_UNDO_ALL 1082
#define CMD_OPEN 1083
#define CMD_CLOSE 1084
#define CMD_SAVE 1086
#define CMD_SAVE_AS 1087
#define CMD_FAX_SETUP 1088
#define CMD_FAX 1089
#define CMD_PRINTER_SETUP 1090
#define CMD_PRINT 1091
#define CMD_SELECT_DEVICE 1093
#define CMD_COPY 1096
#define CMD_CLEAR 1097
#define CMD_SHARPEN 1099
#define CMD_SOFTEN 1100
#define CMD_DESPECKLE 1101
#define CMD_INVERT 1102
#define CMD_EDGES 1103
#define CMD_LINES 1104
#define CMD_PIXELIZE 1105
#define CMD_POSTERIZE 1106
#define CMD_LOW_RELIEF 1107
#define CMD_HELP_ON_HELP 1108
#define CMD_HELP_CONTENTS 1109
#define CMD_HELP_INDEX 1110
#define CMD_ABOUT 1111
#define CMD_SETTINGS 1112
#define CMD_JOB_END 1413
#define CMD_TONES_CHANGED 1999
#define CMD_DRIVER_PREVIEW 2703
#define CMD_FILTER_KEY 2704
#define CMD_EXTRA_DIALOG 2708
/* UI_ButtonPoll posts this or CMD_POLL_SCAN with the handle of the matching button in lParam, as a
   real click would carry it. */
#define CMD_POLL_PREVIEW 2712
#define CMD_POLL_SCAN 2713
/* Ids above 32767 fit the 16-bit id of WM_COMMAND only as unsigned values: 40007 taken as a signed
   short would be -25529. */
#define CMD_EXIT 40007
#define CMD_HELP_F1 40014
#define CMD_NO_HANDLER 40017
#define CMD_ROTATE 40018
#define CMD_DRIVER_DIALOG 50000

/* the poll timer */
#define UI_POLL_TIMER_ID 100
/* SetTimer takes milliseconds, so the polls get about two chances a second. */
#define UI_POLL_PERIOD_MS 500

#endif
