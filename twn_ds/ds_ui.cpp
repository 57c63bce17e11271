/* Enabling and disabling, the pending transfers, and the messages the
 * source sends the application when the interface asks it to. */
#include "ds_private.h"

extern "C" TW_UINT16 VLSAPI DSM_Entry(TW_IDENTITY* origin, TW_IDENTITY* dest, TW_UINT32 dg, TW_UINT16 dat,
                                      TW_UINT16 msg, TW_MEMREF data);

namespace ds {

namespace {

WORD disable_source()
{
    Source& s = src();
    switch (s.openState) {
    case OPEN_CLOSED:
        return fail(TWCC_SEQERROR);
    case OPEN_OPEN:
        return TWRC_SUCCESS;
    default:
        if (!request(UI_REQ_HIDE))
            return fail(TWCC_OPERATIONERROR);
        set_state(ST_OPEN);
        s.openState = OPEN_OPEN;
        return TWRC_SUCCESS;
    }
}

bool show_ui()
{
    Source& s = src();
    DirSwitch inInstallDir;
    if (!s.ui.createUi || !s.ui.createUi(nullptr))
        return false;
    set_state(ST_ENABLED);
    s.openState = OPEN_ENABLED;
    s.uiShownOnce = 1;
    return true;
}

} // namespace

void send_to_app(WORD msg)
{
    Source& s = src();
    DSM_Entry(&s.identity, &s.app, DG_CONTROL, DAT_NULL, msg, nullptr);
}

WORD user_interface(WORD msg, TW_USERINTERFACE* ui)
{
    Source& s = src();
    if (!ui)
        return fail(TWCC_BADVALUE);
    HWND parent = static_cast<HWND>(ui->hParent);
    if (IsWindow(parent) && s.parentWindow)
        s.parentWindow = parent;
    switch (msg) {
    case MSG_DISABLEDS:
        return disable_source();
    case MSG_ENABLEDS: {
        s.parentWindow = parent;
        if (s.openState == OPEN_CLOSED)
            return fail(TWCC_SEQERROR);
        /* enabling twice, or while a transfer is due, is out of sequence */
        if (state() != ST_OPEN && state() != ST_ENABLED)
            return fail(TWCC_SEQERROR);
        WORD rc = TWRC_SUCCESS;
        if (ui->ShowUI) {
            if (!show_ui())
                rc = fail(TWCC_OPERATIONERROR);
        } else {
            disable_source();
            set_codes(TWRC_SUCCESS, TWCC_SUCCESS);
            if (!request(UI_REQ_XFER_READY))
                return fail(TWCC_OPERATIONERROR);
            /* the application is told a transfer is ready: that is state 6,
             * where the image triplets are allowed */
            set_state(ST_READY);
            s.infoSinceReady = false;
            send_to_app(MSG_XFERREADY);
        }
        ui->ModalUI = FALSE;
        return rc;
    }
    default:
        return fail(TWCC_BADPROTOCOL);
    }
}

WORD pending_xfers(WORD msg, TW_PENDINGXFERS* p)
{
    Source& s = src();
    if (msg == MSG_ENDXFER && state() != ST_READY && state() != ST_XFER)
        return fail(TWCC_SEQERROR);
    const WORD rc = forward(DG_CONTROL, DAT_PENDINGXFERS, msg, p, sizeof(TW_PENDINGXFERS));
    if ((msg == MSG_ENDXFER || msg == MSG_RESET) && rc == TWRC_SUCCESS) {
        /* a transfer broken off leaves no buffer behind */
        release_strip_buffer();
        if (p->Count != 0) {
            set_state(ST_READY);
            s.infoSinceReady = false;
            request(UI_REQ_XFER_READY);
        } else {
            set_state(s.uiShownOnce ? ST_ENABLED : ST_OPEN);
        }
    }
    after_transfer(rc);
    return rc;
}

void after_transfer(WORD rc)
{
    if (rc != TWRC_SUCCESS && rc != TWRC_CANCEL)
        request(UI_REQ_END_BUSY);
}

int VLSAPI notify(DWORD message)
{
    switch (message) {
    case MSG_XFERREADY:
        set_state(ST_READY);
        src().infoSinceReady = false;
        send_to_app(MSG_XFERREADY);
        return 1;
    case MSG_CLOSEDSREQ:
        send_to_app(MSG_CLOSEDSREQ);
        return 1;
    default:
        return 0;
    }
}

} // namespace ds
