/* Inside the scripted test driver. */
#ifndef TESTDRV_H
#define TESTDRV_H

#include <string>
#include <vector>

#include "ssd_protocol.h"
#include "testdrv_format.h"

struct TestRule {
    DWORD code;
    OSU_ERROR_WORD error;
    bool instead; /* refuse: the built-in answer does not run */
    DWORD nth;    /* 0: every message of the code */
    bool bySub;   /* only driver commands of one sub-code */
    DWORD sub;
    struct Patch {
        DWORD offset;
        std::vector<BYTE> bytes;
    };
    std::vector<Patch> patches;
};

struct TestScript {
    DWORD width = TESTDRV_DEFAULT_WIDTH;
    DWORD height = TESTDRV_DEFAULT_HEIGHT;
    WORD resolution = TESTDRV_DEFAULT_RESOLUTION;
    std::vector<TestRule::Patch> caps;
    std::vector<TestRule> rules;
};

/* the script named by the environment, or the defaults */
TestScript testdrv_read_script();

/* log lines; nothing is written when no log is named */
void testdrv_log(const char* what);
void testdrv_log_message(const SSD_BLOCK* block, const DWORD* context, OSU_ERROR_WORD result,
                         const std::vector<BYTE>& in);

/* the module's file name, for the log */
extern char g_testdrvName[64];

/* the driver built with its own import calls it at open */
#ifdef TESTDRV_WITH_DEP
extern "C" DWORD VLSAPI tdep_Value(void);
#endif

#endif
