// Child of the imaging tests: creates one image and reports its id, and
// whether the lock given on the command line reaches any image here.
#include <cstdio>
#include <cstdlib>

#include "hil.h"

int main(int argc, char** argv)
{
    const HIL_ID id = HILIMG_CreateImage(8, 8, HIL_PIXEL_GREY, 0);
    const HIL_LOCK foreign = argc > 1 ? HIL_LOCK(std::strtoul(argv[1], nullptr, 10)) : 0;
    std::printf("id=%ld foreign=%s\n", long(id), HILIMG_GetLine(foreign, 0) ? "reached" : "refused");
    return HILIMG_FreeImage(id) == HIL_OK ? 0 : 1;
}
