/* Requests on a handle of their own: the DOS port query and the
 * pass-through device that shares the port with a printer. */
#include "pmg_state.h"

using namespace pmg;

namespace {

/* Sends one pass-through request; -2 without a driver, -1 when the
 * request itself fails, else 0 with *status. */
int plov_request(DWORD code, DWORD lptBase, DWORD* status)
{
    Driver driver;
    if (!driver.open())
        return VLX_PLOV_NO_DRIVER;
    PlovTimes t = read_plovset();
    WORD base = WORD(lptBase);
    VLX_PLOV_REQUEST in{1, t.time1, DWORD(reinterpret_cast<UINT_PTR>(&base)), t.time3, t.time2};
    if (!driver.request(code, &in, nullptr, status))
        return VLX_PLOV_REFUSED;
    return 0;
}

} // namespace

int VLSAPI GetDosLptPort(WORD* lpt1, WORD* lpt2, WORD* lpt3, int value)
{
    Driver driver;
    if (!driver.open())
        return VLX_ERR_SETUP;
    WORD bases[VLX_MAX_PORTS] = {};
    WORD flags[VLX_MAX_PORTS] = {1, 0, 0};
    VLX_CONFIG_REQUEST in{1, 0, DWORD(reinterpret_cast<UINT_PTR>(bases)), 0, DWORD(value)};
    VLX_REPLY out{};
    out.flags = DWORD(reinterpret_cast<UINT_PTR>(flags));
    DWORD status = 0;
    /* A failed request is not reported as success with empty addresses. */
    if (!driver.request(VLX_IOCTL_CONFIG, &in, &out, &status))
        return VLX_ERR_SETUP;
    WORD* outs[VLX_MAX_PORTS] = {lpt1, lpt2, lpt3};
    for (int i = 0; i < VLX_MAX_PORTS; ++i)
        if (outs[i])
            *outs[i] = bases[i];
    return VLX_OK;
}

int VLSAPI Plov_Change(DWORD lptBase)
{
    DWORD status = 0;
    if (int rc = plov_request(VLX_IOCTL_PLOV_CHANGE, lptBase, &status))
        return rc;
    return status == 0 ? VLX_PLOV_REFUSED : VLX_PLOV_DONE;
}

int VLSAPI Plov_CheckPaper(DWORD lptBase)
{
    DWORD status = 0;
    if (int rc = plov_request(VLX_IOCTL_PLOV_CHECK_PAPER, lptBase, &status))
        return rc;
    if (status == 0)
        return VLX_PLOV_REFUSED;
    return status == 1 ? VLX_PLOV_PAPER : VLX_PLOV_NO_PAPER;
}
