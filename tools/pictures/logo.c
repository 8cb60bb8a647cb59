/* Draws the maker's logo for the navigation bars into the folder given as the only argument:
 * a rounded mark of four grey steps, from black to white, and the name beside it, on a
 * transparent ground. 35 pixels high, and 70 for screens of scale 2. The mark alone is the
 * program's icon, Tavrix_icon_<side>px.png, a square of 48, 128 and 256 pixels (the window's,
 * and the desktop's in the icon theme). Built and run by tools/make-pictures. */
#include <math.h>
#include <pango/pangocairo.h>
#include <stdio.h>

#include "picture.h"

static void rounded(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

/* The mark: four grey steps in a rounded square of `side` with a dark rim, at (x, y), drawn
 * as in the logo, where the side is 28. */
static void mark(cairo_t* cr, double x, double y, double side) {
    const double r = side * 6 / 28;
    cairo_save(cr);
    rounded(cr, x, y, side, side, r);
    cairo_clip(cr);
    for (int i = 0; i < 4; ++i) {
        double level = i / 3.0;
        cairo_set_source_rgb(cr, level, level, level);
        cairo_rectangle(cr, x + i * side / 4, y, side / 4 + 0.01, side);
        cairo_fill(cr);
    }
    cairo_restore(cr);
    rounded(cr, x, y, side, side, r);
    cairo_set_line_width(cr, side * 1.5 / 28);
    cairo_set_source_rgb(cr, 0.2, 0.2, 0.22);
    cairo_stroke(cr);
}

static int written(cairo_surface_t* s, const char* file) {
    int ok = cairo_surface_write_to_png(s, file) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(s);
    if (!ok)
        fprintf(stderr, "could not write %s\n", file);
    return ok ? 0 : 1;
}

static int draw(const char* file, int scale) {
    const int width = 128, height = 35;
    cairo_surface_t* s =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width * scale, height * scale);
    cairo_t* cr = cairo_create(s);
    cairo_scale(cr, scale, scale);

    mark(cr, 2.5, 3.5, 28);

    /* The name. */
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_from_string("Liberation Sans Bold 15");
    pango_font_description_set_absolute_size(font, 19 * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_layout_set_text(layout, "Norvane", -1);
    int baseline = pango_layout_get_baseline(layout) / PANGO_SCALE;
    cairo_set_source_rgb(cr, 0.2, 0.2, 0.22);
    cairo_move_to(cr, 38, 25 - baseline);
    pango_cairo_show_layout(cr, layout);
    pango_font_description_free(font);
    g_object_unref(layout);

    cairo_destroy(cr);
    return written(s, file);
}

/* The icon: the mark filling a square of `side` pixels but for a margin of a sixteenth. */
static int drawIcon(const char* file, int side) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
    cairo_t* cr = cairo_create(s);
    const double margin = side / 16.0;
    mark(cr, margin, margin, side - 2 * margin);
    cairo_destroy(cr);
    return written(s, file);
}

int main(int argc, char** argv) {
    useKnownFonts();
    if (argc != 2) {
        fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    char one[1024], two[1024];
    snprintf(one, sizeof one, "%s/Norvane_logo_35px.png", argv[1]);
    snprintf(two, sizeof two, "%s/Norvane_logo_35px@2x.png", argv[1]);
    int failed = draw(one, 1) | draw(two, 2);
    static const int sides[] = {48, 128, 256};
    for (size_t i = 0; i < sizeof sides / sizeof sides[0]; ++i) {
        char icon[1024];
        snprintf(icon, sizeof icon, "%s/Tavrix_icon_%dpx.png", argv[1], sides[i]);
        failed |= drawIcon(icon, sides[i]);
    }
    return failed;
}
