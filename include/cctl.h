/* Custom controls of VLS_CTRL.DLL: bitmap-faced controls for the suite's
 * dialogs.  Loading the library registers the window classes below. */
#ifndef CCTL_H
#define CCTL_H

#include "vls_base.h"

/* Lets a dialog drive the controls with plain window messages: a window is created by class name,
   set up and read back with the messages of its class, and answers through small notification
   codes. The numbers start at WM_USER and overlap between classes, so 0x402 sets the bitmaps of a
   CctlButton but the position of a CctlGauge. A sender must therefore know the class of the window
   it addresses. Failures have last-error codes of their own, and each class has its window
   procedure declared at the end. */
#define CCTL_CLASS_BUTTON   "CctlButton"
#define CCTL_CLASS_CKBUTTON "CctlCkButton"
#define CCTL_CLASS_RADIOBTN "CctlRadioBtn"
#define CCTL_CLASS_SLIDER   "CctlSlider"
#define CCTL_CLASS_SPIN     "CctlSpin"
#define CCTL_CLASS_GAUGE    "CctlGauge"
#define CCTL_CLASS_COMBOX   "CctlCombox"
#define CCTL_CLASS_ROTATE   "CctlRotate"

/* Shared by every class: one palette per process. */
#define CCTLM_SETPALETTE 0x52C
/* The palette pair lies above every per-class number below, the highest being 0x4CB, so no class
   message can be mistaken for it. */
#define CCTLM_GETPALETTE 0x52D

/* Flag word bit common to the classes. */
#define CCTL_FLAG_DISABLED 0x0004

/* CctlButton */
#define BTM_SETDATA      0x401
#define BTM_SETBITMAPS   0x402
#define BTM_SETMASK      0x403
#define BTM_SETTEXT      0x404
#define BTM_SETBUDDY     0x405
#define BTM_SETTEXTCOLOR 0x406
#define BTM_GETTEXTCOLOR 0x407
#define BTM_SETSTYLE     0x408

/* CctlCkButton */
#define CKM_SETCHECKEDBITMAPS   0x402
/* With two bitmap messages here, mask and text sit one higher than on CctlButton: 0x403 is the
   unchecked bitmaps here but BTM_SETMASK there. */
#define CKM_SETUNCHECKEDBITMAPS 0x403
#define CKM_SETMASK             0x404
#define CKM_SETTEXT             0x405
#define CKM_SETTEXTCOLOR        0x406
#define CKM_GETTEXTCOLOR        0x407
#define CKM_GETCHECK            0x408
#define CKM_SETCHECK            0x409
#define CKM_SETDISABLEDCHECKED  0x40A

/* CctlRadioBtn */
#define RBM_SETBITMAPS         0x402
/* 0x403 is left out, which keeps the numbers from mask to set-check, 0x404 to 0x409, equal to
   those of CctlCkButton. From 0x40A on the two sets differ. */
#define RBM_SETMASK            0x404
#define RBM_SETTEXT            0x405
#define RBM_SETTEXTCOLOR       0x406
#define RBM_GETTEXTCOLOR       0x407
#define RBM_GETCHECK           0x408
#define RBM_SETCHECK           0x409
#define RBM_SETDISABLED        0x40A
#define RBM_SETNEXT            0x410
#define RBM_UNCHECKRING        0x411
#define RBM_SETDISABLEDBITMAPS 0x412
#define RBM_SETTEXTOFFSET      0x414

/* CctlSlider */
#define SLM_SETTHUMB      0x465
#define SLM_SETPOS        0x466
#define SLM_GETPOS        0x467
#define SLM_SETRANGE      0x468
#define SLM_GETRANGE      0x469
#define SLM_SETBKGROUND   0x46A
#define SLM_SETTRACKBRUSH 0x46B
/* A notification code, not a message. RTN_CHANGING is 1 as well, so the receiver has to tell the
   sending control before it reads the code. */
#define SLN_POSCHANGED    1

/* CctlSpin */
#define SPM_SETVALUE       0x401
#define SPM_SETUPBITMAPS   0x402
#define SPM_SETDOWNBITMAPS 0x403
#define SPM_SETUNIT        0x404
#define SPM_SETSTEPRANGE   0x405
#define SPM_GETVALUE       0x406
#define SPM_SETCOLOR       0x407
#define SPM_GETTEXT        0x409
#define SPM_GETEDIT        0x40A
#define SPM_SETORIENTATION 0x40B
#define SPM_SHOWVALUE      0x40E
#define SPM_GETMODIFIED    0x40F
#define SPM_APPLYEDIT      0x410
#define SPN_RELEASED       3
#define SPN_STEP           4
#define SPN_EDITED         5
#define SPIN_EDIT_ID       100

/* CctlGauge */
#define GAM_SETRANGE      0x400
#define GAM_GETRANGE      0x401
#define GAM_SETPOS        0x402
#define GAM_GETPOS        0x403
#define GAM_SETDIRECTION  0x404
#define GAM_GETDIRECTION  0x405
#define GAM_SETBARCOLOR   0x406
/* The getters cross over here: 0x407 follows the bar colour's setter but returns the background,
   and the bar colour is read with 0x409. */
#define GAM_GETBKCOLOR    0x407
#define GAM_SETBKCOLOR    0x408
#define GAM_GETBARCOLOR   0x409
#define GAM_SETBEVEL      0x40A
#define GAM_GETBEVEL      0x40B
#define GAM_SETUSERWORD   0x40E
#define GAM_SETCAPTION    0x40F
#define GAM_SETERASEBRUSH 0x410

/* CctlCombox */
#define CXM_SETARROWBITMAPS 0x401
#define CXM_SETCOLOR        0x402
#define CXM_GETCOMBO        0x403
#define CXM_GETBUTTON       0x404
#define CXM_PRESS           0x405
#define CXM_RELEASE         0x406
#define CXM_SETARROWMASK    0x407
#define CXM_CREATE          0x408
/* The same number as SPIN_EDIT_ID, so an id alone does not tell the two apart; look it up from the
   right parent. */
#define COMBOX_INNER_ID     100
#define COMBOX_ARROW_ID     101

/* CctlRotate */
#define RTM_SETANGLE    0x4C8
#define RTM_GETVALUE    0x4C9
#define RTM_SETRANGE    0x4CA
#define RTM_SETSTATICBK 0x4CB
#define RTN_CHANGING    1
#define RTN_RELEASED    2

/* Last-error codes of the library's failures. */
#define CCTL_ERR_NODC            0x20000001
/* Bit 29 is set in all of these codes. Windows keeps that bit for application-defined errors, so
   GetLastError cannot confuse them with system ones. */
#define CCTL_ERR_NOBITMAP        0x20000002
#define CCTL_ERR_GAUGE_ALLOC     0x20000003
#define CCTL_ERR_SLIDER_ALLOC    0x20000004
#define CCTL_ERR_ROTATE_ALLOC    0x20000005
#define CCTL_ERR_GAUGE_MISSING   0x20000006
#define CCTL_ERR_SLIDER_MISSING  0x20000007
#define CCTL_ERR_ROTATE_MISSING  0x20000008
#define CCTL_ERR_RECORD_MISSING  0x20000009
#define CCTL_ERR_BUTTON_ALLOC    0x2000000A
/* 0x2000000B, 0x2000000D and 0x2000000F are not assigned in this list, so do not count on an
   unbroken run. */
#define CCTL_ERR_COMBOX_ALLOC    0x2000000C
#define CCTL_ERR_SPIN_ALLOC      0x2000000E
#define CCTL_ERR_RANGE           0x20000010

VLS_EXTERN_C LRESULT VLSAPI CctlButtonWndProc(HWND, UINT, WPARAM, LPARAM);
VLS_EXTERN_C LRESULT VLSAPI CctlCkButtonWndProc(HWND, UINT, WPARAM, LPARAM);
VLS_EXTERN_C LRESULT VLSAPI CctlComboxWndProc(HWND, UINT, WPARAM, LPARAM);
VLS_EXTERN_C LRESULT VLSAPI CctlGaugeWndProc(HWND, UINT, WPARAM, LPARAM);
VLS_EXTERN_C LRESULT VLSAPI CctlRadioBtnWndProc(HWND, UINT, WPARAM, LPARAM);
VLS_EXTERN_C LRESULT VLSAPI CctlRotateWndProc(HWND, UINT, WPARAM, LPARAM);
VLS_EXTERN_C LRESULT VLSAPI CctlSliderWndProc(HWND, UINT, WPARAM, LPARAM);
VLS_EXTERN_C LRESULT VLSAPI CctlSpinWndProc(HWND, UINT, WPARAM, LPARAM);

#endif
