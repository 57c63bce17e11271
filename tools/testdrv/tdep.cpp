/* The own import of the test driver VLS_TST2.DRV: it lives only beside the
 * driver in the install folder, so the driver loads only when its folder is
 * searched for it. */
#include "vls_base.h"

extern "C" DWORD VLSAPI tdep_Value(void) { return 4242; }
