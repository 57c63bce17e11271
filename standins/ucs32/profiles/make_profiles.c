/* Build-time maker of the profiles the installation ships, run on the build
 * machine:  make_profiles OUTPUT_FOLDER
 * Writes matrix-shaper RGB profiles with Little CMS, then sets the header's
 * module signature to 'UCCM' and the MD5 profile id over the final bytes. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "lcms2.h"
#include "lcms2_plugin.h"

struct profile_spec {
    const char* file;
    cmsProfileClassSignature cls;
    const char* model;
    const char* desc;
    const char* dmdd;
    cmsCIExyY white;
    cmsCIExyYTRIPLE primaries;
    int srgb_curve; /* else a pure gamma */
    double gamma;
};

static const struct profile_spec specs[] = {
    {"VLSGMON.ICC", cmsSigDisplayClass, "GMON", "Vellomar Generic Monitor", "Vellomar Generic Monitor (sRGB)",
     {0.3127, 0.3290, 1.0},
     {{0.6400, 0.3300, 1.0}, {0.3000, 0.6000, 1.0}, {0.1500, 0.0600, 1.0}}, 1, 2.4},
    {"VLSWIDE.ICC", cmsSigDisplayClass, "WIDE", "Vellomar Wide Gamut Monitor", "Vellomar Wide Gamut Monitor",
     {0.3127, 0.3290, 1.0},
     {{0.6400, 0.3300, 1.0}, {0.2100, 0.7100, 1.0}, {0.1500, 0.0600, 1.0}}, 0, 2.2},
    /* a CCD scanner: narrower, shifted primaries, warm white, gamma 1.8 */
    {"VLSRQ07.ICC", cmsSigInputClass, "RQ07", "MORVANE RQ-07294B Scanner RGB", "MORVANE RQ-07294B",
     {0.3457, 0.3585, 1.0},
     {{0.6250, 0.3400, 1.0}, {0.2900, 0.6000, 1.0}, {0.1550, 0.0700, 1.0}}, 0, 1.8},
};

static cmsUInt32Number sig4(const char* s)
{
    return ((cmsUInt32Number)(unsigned char)s[0] << 24) | ((cmsUInt32Number)(unsigned char)s[1] << 16) |
           ((cmsUInt32Number)(unsigned char)s[2] << 8) | (cmsUInt32Number)(unsigned char)s[3];
}

static int set_text(cmsHPROFILE h, cmsTagSignature tag, const char* text)
{
    cmsMLU* mlu = cmsMLUalloc(NULL, 1);
    int ok = mlu && cmsMLUsetASCII(mlu, "en", "US", text) && cmsWriteTag(h, tag, mlu);
    cmsMLUfree(mlu);
    return ok;
}

/* The ICC profile id: MD5 of the profile with flags, intent and id zeroed. */
static void set_profile_id(unsigned char* bytes, cmsUInt32Number size)
{
    unsigned char* copy = malloc(size);
    cmsProfileID id;
    cmsHANDLE md5 = cmsMD5alloc(NULL);
    memcpy(copy, bytes, size);
    memset(copy + 44, 0, 4);
    memset(copy + 64, 0, 4);
    memset(copy + 84, 0, 16);
    cmsMD5add(md5, copy, size);
    cmsMD5finish(&id, md5);
    memcpy(bytes + 84, id.ID8, 16);
    free(copy);
}

static int make(const struct profile_spec* s, const char* folder)
{
    cmsToneCurve* curve;
    if (s->srgb_curve) {
        const cmsFloat64Number p[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
        curve = cmsBuildParametricToneCurve(NULL, 4, p);
    } else {
        curve = cmsBuildGamma(NULL, s->gamma);
    }
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE h = cmsCreateRGBProfile(&s->white, &s->primaries, curves);
    cmsFreeToneCurve(curve);
    if (!h)
        return 0;
    cmsSetDeviceClass(h, s->cls);
    cmsSetHeaderManufacturer(h, sig4("MORV"));
    cmsSetHeaderModel(h, sig4(s->model));
    cmsSetHeaderRenderingIntent(h, INTENT_RELATIVE_COLORIMETRIC);
    int ok = set_text(h, cmsSigProfileDescriptionTag, s->desc) && set_text(h, cmsSigCopyrightTag, "No copyright, use freely") &&
             set_text(h, cmsSigDeviceMfgDescTag, "Morvane") && set_text(h, cmsSigDeviceModelDescTag, s->dmdd);
    cmsUInt32Number size = 0;
    ok = ok && cmsSaveProfileToMem(h, NULL, &size);
    unsigned char* bytes = ok ? malloc(size) : NULL;
    ok = ok && bytes && cmsSaveProfileToMem(h, bytes, &size);
    cmsCloseProfile(h);
    if (ok) {
        /* a fixed date and the same header every build, so the profile id
         * (and the value kept in the store) stays the same */
        static const unsigned char date[12] = {0x07, 0xE8, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0};
        memcpy(bytes + 4, "UCCM", 4);
        memcpy(bytes + 24, date, sizeof date);
        memcpy(bytes + 40, "MSFT", 4);
        set_profile_id(bytes, size);
        char path[4096];
        snprintf(path, sizeof path, "%s/%s", folder, s->file);
        FILE* f = fopen(path, "wb");
        ok = f && fwrite(bytes, 1, size, f) == size;
        if (f && fclose(f) != 0)
            ok = 0;
    }
    free(bytes);
    return ok;
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: make_profiles OUTPUT_FOLDER\n");
        return 2;
    }
    for (size_t i = 0; i < sizeof specs / sizeof specs[0]; ++i) {
        if (!make(&specs[i], argv[1])) {
            fprintf(stderr, "make_profiles: cannot write %s\n", specs[i].file);
            return 1;
        }
    }
    return 0;
}
