/* What the picture programs share: the program's own font files, and writing one picture at
 * both screen scales. */
#ifndef TAVRIX_PICTURE_H
#define TAVRIX_PICTURE_H

#include <cairo.h>
#include <stdio.h>
#include <stdlib.h>

#include "platform/gfx/font_files.h"

/* Makes the program's font files the only fonts this process draws with (cairo's and Pango's
 * default font maps use the current fontconfig configuration), so that what else the machine
 * has installed or configured changes no picture. Called first in main; exits when a file is
 * missing. */
static inline void useKnownFonts(void) {
    /* The pictures leave the rendering to fontconfig: these are the settings they were first
     * drawn with, Debian's defaults, so that no machine's own settings change them either. */
    static const char rendering[] =
        "<fontconfig><match target=\"pattern\">"
        "<edit name=\"antialias\" mode=\"assign\"><bool>true</bool></edit>"
        "<edit name=\"hinting\" mode=\"assign\"><bool>true</bool></edit>"
        "<edit name=\"hintstyle\" mode=\"assign\"><const>hintslight</const></edit>"
        "<edit name=\"lcdfilter\" mode=\"assign\"><const>lcddefault</const></edit>"
        "</match></fontconfig>";
    const char* missing = NULL;
    FcConfig* config = tavrixFontConfig(&missing);
    if (!config) {
        fprintf(stderr, "the font file %s is missing: run tools/setup\n", missing ? missing : "?");
        exit(1);
    }
    if (!FcConfigParseAndLoadFromMemory(config, (const FcChar8*)rendering, FcTrue) ||
        !FcConfigSetCurrent(config)) {
        fprintf(stderr, "cannot set up the fonts\n");
        exit(1);
    }
}

/* Paints a picture in points, on a transparent ground. */
typedef void (*Painter)(cairo_t* cr);

/* Writes the picture w x h points at scale 1 ("folder/name.png") and 2 ("name@2x.png");
 * 0 when both were written, else 1 with a line on stderr for each that was not. */
static inline int writePicture(const char* folder, const char* name, int w, int h, Painter paint) {
    int failed = 0;
    for (int scale = 1; scale <= 2; ++scale) {
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w * scale, h * scale);
        cairo_t* cr = cairo_create(s);
        cairo_scale(cr, scale, scale);
        paint(cr);
        cairo_destroy(cr);
        char path[1024];
        snprintf(path, sizeof path, "%s/%s%s.png", folder, name, scale == 2 ? "@2x" : "");
        const cairo_status_t status = cairo_surface_write_to_png(s, path);
        if (status != CAIRO_STATUS_SUCCESS) {
            fprintf(stderr, "cannot write %s: %s\n", path, cairo_status_to_string(status));
            failed = 1;
        }
        cairo_surface_destroy(s);
    }
    return failed;
}

#endif
