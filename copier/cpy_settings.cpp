/* The copier's records in the configuration store: its settings, the output
 * settings, and the two device values it hands the driver at each job. */
#include <cstdio>
#include <cstring>

#include "cpy.h"
#include "osu.h"

// Moves the copier's settings between the store, the state and g_cpyOutput, which holds the output
// settings for the whole program. CPY_LoadOutputSettings fills it, CPY_ReadDeviceValues puts the
// driver's two values into it, CPY_WriteDeviceValues sends them back, and CPY_SaveOutputSettings
// stores it. The other settings pass through a temporary record in both directions.
CFG_COPIER_OUTPUT_RECORD g_cpyOutput;

namespace {

/* a fixed field into a terminated buffer of the state */
void copy_field(char* dst, size_t dstSize, const char* src, size_t srcSize)
{
    // Leaves room for a terminator: with both sizes 32, at most 31 characters are copied; a source
    // of 20 in 32 may be copied whole.
    const size_t n = strnlen(src, srcSize < dstSize ? srcSize : dstSize - 1);
    std::memcpy(dst, src, n);
    std::memset(dst + n, 0, dstSize - n);
}

} // namespace

void CPY_LoadOutputSettings(void)
{
    CFG_COPIER_OUTPUT_RECORD r{};
    if (OSU_ReadCfgData(CFG_COPIER_OUTPUT, &r, sizeof r, nullptr) == 0) {
        g_cpyOutput = r;
        if (g_cpyOutput.sizeCount > CFG_COPIER_PAPER_MAX)
            g_cpyOutput.sizeCount = CFG_COPIER_PAPER_MAX;
        for (CFG_PAPER_ENTRY& p : g_cpyOutput.sizes)
            p.name[sizeof p.name - 1] = '\0';
    }
    // Position 0 marks settings that were never filled in, so the defaults set it to 1;
    // CPY_SaveOutputSettings skips a record still at 0.
    if (g_cpyOutput.position == 0) {
        g_cpyOutput.chosenSize = 0;
        g_cpyOutput.resolutionChoice = 1;
        g_cpyOutput.position = 1;
        g_cpyOutput.photoOrientation = 0;
        char unit[8] = "";
        CPY_GetText(CPY_TXT_UNIT_CHOICE, sizeof unit, unit);
        g_cpyOutput.unitChoice = unit[0] == 'Y' ? 0 : 1;
    }
}

void CPY_SaveOutputSettings(void)
{
    if (g_cpyOutput.position != 0)
        OSU_WriteCfgData(CFG_COPIER_OUTPUT, &g_cpyOutput, sizeof g_cpyOutput, nullptr);
}

OSU_ERROR_WORD CPY_ReadDeviceValues(CPY_STATE* s)
{
    // The exchange also sends, so a read hands over zeros.
    DWORD values[3] = {};
    const OSU_ERROR_WORD e = cpy_exchange_values(s, values);
    if (e == 0) {
        g_cpyOutput.deviceValue1 = values[0];
        g_cpyOutput.deviceValue2 = values[1];
        s->deviceValue2 = values[1];
    }
    return e;
}

OSU_ERROR_WORD CPY_WriteDeviceValues(CPY_STATE* s)
{
    DWORD values[3] = {g_cpyOutput.deviceValue1, g_cpyOutput.deviceValue2, 0};
    return cpy_exchange_values(s, values);
}

OSU_ERROR_WORD cpy_read_settings(CPY_STATE* s, bool* found)
{
    CFG_COPIER_SETTINGS_RECORD r{};
    *found = false;
    // On failure *found stays false and the state is left untouched.
    const OSU_ERROR_WORD e = OSU_ReadCfgData(CFG_COPIER_SETTINGS, &r, sizeof r, nullptr);
    if (e)
        return e;
    *found = true;
    s->caps = r.capabilityFlags;
    s->imageMode = r.imageMode;
    s->subMode = r.subMode;
    copy_field(s->printerName, sizeof s->printerName, r.printerName, sizeof r.printerName);
    copy_field(s->scannerName, sizeof s->scannerName, r.scannerName, sizeof r.scannerName);
    return 0;
}

OSU_ERROR_WORD cpy_write_settings(const CPY_STATE* s)
{
    // Starting from zeros keeps stray stack bytes out of the stored record.
    CFG_COPIER_SETTINGS_RECORD r{};
    r.capabilityFlags = s->caps;
    r.imageMode = s->imageMode;
    r.subMode = s->subMode;
    copy_field(r.printerName, sizeof r.printerName, s->printerName, sizeof s->printerName);
    copy_field(r.scannerName, sizeof r.scannerName, s->scannerName, sizeof s->scannerName);
    return OSU_WriteCfgData(CFG_COPIER_SETTINGS, &r, sizeof r, nullptr);
}
