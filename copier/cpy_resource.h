/* Resource and control ids of the copier. */
#ifndef CPY_RESOURCE_H
#define CPY_RESOURCE_H

#define IDD_CPY_MAIN 101
#define IDD_CPY_PRINTING 635
#define IDC_CPY_PRINTING_TEXT 636

#define IDB_CPY_BACKGROUND 400
#define IDB_CPY_LABELS 401
#define IDI_CPY 500

/* control faces: normal, pressed, mask, disabled of each kind */
#define IDB_CPY_KEY 410          /* digit keys, 4 faces */
#define IDB_CPY_PUSH 414         /* labelled push buttons, 4 faces */
#define IDB_CPY_COPY 418
#define IDB_CPY_STOP 422
#define IDB_CPY_HELP 426
#define IDB_CPY_MODE 430         /* checked, unchecked, mask, disabled unchecked, disabled checked */
#define IDB_CPY_SLIDER_BACK 436
#define IDB_CPY_SLIDER_BACK_OFF 437
#define IDB_CPY_THUMB 438
#define IDB_CPY_THUMB_OFF 439
#define IDB_CPY_SPIN 440         /* up pressed, down pressed, reference, normal, disabled */
#define IDB_CPY_ARROW 446        /* normal, pressed, mask, disabled */

#define IDC_CPY_KEY0 300
#define IDC_CPY_KEY9 309
#define IDC_CPY_LABEL_COLOR 311
#define IDC_CPY_LABEL_GRAY 312
#define IDC_CPY_LABEL_BW 313
#define IDC_CPY_LABEL_PRINTER 314
#define IDC_CPY_GROUP 319
#define IDC_CPY_LABEL_SCANNER 320
#define IDC_CPY_LABEL_TEXT 321
#define IDC_CPY_STATUS_SCANNING 322
#define IDC_CPY_MODE_TEXT 323
#define IDC_CPY_MODE_HIGHCOLOR 324
#define IDC_CPY_MODE_COLOR 325
#define IDC_CPY_MODE_GRAY 326
#define IDC_CPY_SLIDER 327
#define IDC_CPY_BRIGHTNESS 328
#define IDC_CPY_PRINTERS 329
#define IDC_CPY_PRINTER_SETUP 331
#define IDC_CPY_SCANNER 332
#define IDC_CPY_ZOOM 333
#define IDC_CPY_COPY 334
#define IDC_CPY_STOP 335
#define IDC_CPY_GAUGE 336
#define IDC_CPY_COPIES 337
#define IDC_CPY_HELP 435
#define IDC_CPY_RESET 436
#define IDC_CPY_STATUS_PRESS 452
#define IDC_CPY_STATUS_PAPER 453
#define IDC_CPY_MODE_BW 459
#define IDC_CPY_LABEL_HIGHCOLOR 460

#endif
