/* Draws the status panel's three pictures into the folder given as the only argument:
 * "excellent" (a green disc with a check mark), "poor" (a red disc with an exclamation mark)
 * and "noread" (a grey disc with a question mark: no test result yet). 64 x 64 points on a
 * transparent ground. Built and run by tools/make-pictures.
 * Each is written at scale 1 ("name.png") and scale 2 ("name@2x.png"). */
#include <cairo.h>
#include <math.h>
#include <pango/pangocairo.h>
#include <stdio.h>

#include "picture.h"

#define SIZE 64

/* The disc: a soft shadow below it, a vertical shade from the light to the dark colour, a
 * darker rim and a gloss on its upper half. */
static void disc(cairo_t* cr, double r, double g, double b) {
    const double cx = SIZE / 2.0, cy = SIZE / 2.0 - 1, radius = 27;
    cairo_save(cr);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.18);
    cairo_arc(cr, cx, cy + 2, radius + 1.5, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_restore(cr);

    cairo_pattern_t* shade = cairo_pattern_create_linear(0, cy - radius, 0, cy + radius);
    cairo_pattern_add_color_stop_rgb(shade, 0, r + (1 - r) * 0.35, g + (1 - g) * 0.35,
                                     b + (1 - b) * 0.35);
    cairo_pattern_add_color_stop_rgb(shade, 1, r * 0.75, g * 0.75, b * 0.75);
    cairo_arc(cr, cx, cy, radius, 0, 2 * M_PI);
    cairo_set_source(cr, shade);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(shade);
    cairo_set_source_rgb(cr, r * 0.55, g * 0.55, b * 0.55);
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);

    cairo_save(cr);
    cairo_arc(cr, cx, cy, radius - 2, 0, 2 * M_PI);
    cairo_clip(cr);
    cairo_pattern_t* gloss = cairo_pattern_create_linear(0, cy - radius, 0, cy);
    cairo_pattern_add_color_stop_rgba(gloss, 0, 1, 1, 1, 0.45);
    cairo_pattern_add_color_stop_rgba(gloss, 1, 1, 1, 1, 0.0);
    cairo_set_source(cr, gloss);
    cairo_save(cr);
    cairo_translate(cr, cx, cy - radius * 0.45);
    cairo_scale(cr, radius * 0.8, radius * 0.55);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_restore(cr);
    cairo_fill(cr);
    cairo_pattern_destroy(gloss);
    cairo_restore(cr);
}

/* A white mark with a thin dark outline, so that it reads on the disc's lighter top too. */
static void whiteStroke(cairo_t* cr, double width) {
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.25);
    cairo_set_line_width(cr, width + 2);
    cairo_stroke_preserve(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, width);
    cairo_stroke(cr);
}

static void check(cairo_t* cr) {
    disc(cr, 0.16, 0.68, 0.22);
    cairo_move_to(cr, 19, 32);
    cairo_line_to(cr, 28, 41);
    cairo_line_to(cr, 45, 22);
    whiteStroke(cr, 6.5);
}

static void exclamation(cairo_t* cr) {
    disc(cr, 0.86, 0.16, 0.12);
    cairo_move_to(cr, 32, 15);
    cairo_line_to(cr, 32, 35);
    whiteStroke(cr, 7);
    cairo_move_to(cr, 32, 45.5);
    cairo_line_to(cr, 32, 45.6);
    whiteStroke(cr, 7.5);
}

static void question(cairo_t* cr) {
    disc(cr, 0.58, 0.58, 0.62);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_from_string("Liberation Sans Bold");
    pango_font_description_set_absolute_size(font, 40 * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_layout_set_text(layout, "?", -1);
    PangoRectangle ink;
    pango_layout_get_pixel_extents(layout, &ink, NULL);
    cairo_move_to(cr, SIZE / 2.0 - ink.x - ink.width / 2.0,
                  SIZE / 2.0 - 1 - ink.y - ink.height / 2.0);
    pango_cairo_layout_path(cr, layout);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.25);
    cairo_set_line_width(cr, 2);
    cairo_stroke_preserve(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill(cr);
    pango_font_description_free(font);
    g_object_unref(layout);
}

int main(int argc, char** argv) {
    useKnownFonts();
    if (argc != 2) {
        fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    int failed = 0;
    failed |= writePicture(argv[1], "excellent", SIZE, SIZE, check);
    failed |= writePicture(argv[1], "poor", SIZE, SIZE, exclamation);
    failed |= writePicture(argv[1], "noread", SIZE, SIZE, question);
    return failed;
}
