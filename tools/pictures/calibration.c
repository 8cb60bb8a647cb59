/* Draws the calibration screen's pictures into the folder given as the only argument:
 * the four guide pictures of the explanation panel, the panel's stretchable border and the
 * two button backgrounds. Built and run by tools/make-pictures.
 *
 * Each picture is written at scale 1 ("name.png") and scale 2 ("name@2x.png").
 * The guide pictures are 150 x 90 points: the panel places one at (20, 20) and its text
 * 50 points to the right of it, 270 points wide, so picture and text fit in the panel. */
#include <cairo.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "picture.h"

static void grey(cairo_t* cr, double level) {
    cairo_set_source_rgb(cr, level / 255.0, level / 255.0, level / 255.0);
}

static void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

static void label(cairo_t* cr, const char* text, double cx, double baseline, double size) {
    cairo_text_extents_t e;
    cairo_select_font_face(cr, "Liberation Sans", CAIRO_FONT_SLANT_NORMAL,
                           CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_text_extents(cr, text, &e);
    cairo_move_to(cr, cx - e.x_advance / 2, baseline);
    grey(cr, 200);
    cairo_show_text(cr, text);
}

/* A small picture of the adjust field: three patches with their reference squares.
 * patch[i] < 0 leaves patch i out; square[i] is the level of its square. */
static void field(cairo_t* cr, const double patch[3], const double square[3],
                  const char* notes[3]) {
    const double top = 8, side = 44, gap = 4, left = 75 - (3 * side + 2 * gap) / 2;
    for (int i = 0; i < 3; ++i) {
        const double x = left + i * (side + gap);
        if (patch[i] >= 0) {
            grey(cr, patch[i]);
            if (i == 1) {
                cairo_rectangle(cr, x, top, side, side);
            } else {
                cairo_rectangle(cr, x + 4, top + 4, side - 8, side - 8);
            }
            cairo_fill(cr);
            grey(cr, square[i]);
            cairo_rectangle(cr, x + side / 3, top + side / 3, side / 3, side / 3);
            cairo_fill(cr);
        } else {
            /* A patch that is not shown: only a faint outline of where it would be. */
            grey(cr, 70);
            cairo_set_line_width(cr, 1);
            const double dash[] = {3, 3};
            cairo_set_dash(cr, dash, 2, 0);
            cairo_rectangle(cr, x + 4.5, top + 4.5, side - 9, side - 9);
            cairo_stroke(cr);
            cairo_set_dash(cr, NULL, 0, 0);
        }
        if (i == 1) {
            cairo_set_source_rgb(cr, 1, 0.1, 0.1);
            cairo_set_line_width(cr, 3);
            cairo_rectangle(cr, x + 1.5, top + 1.5, side - 3, side - 3);
            cairo_stroke(cr);
        }
        if (notes[i]) {
            label(cr, notes[i], x + side / 2, top + side + 16, 11);
        }
    }
    label(cr, "-1", left + side / 2, 86, 10);
    label(cr, "match", left + side + gap + side / 2, 86, 10);
    label(cr, "+1", left + 2 * (side + gap) + side / 2, 86, 10);
}

static void guideBlack(cairo_t* cr) {
    const double patch[3] = {-1, 14, 15};
    const double square[3] = {0, 14, 30};
    const char* notes[3] = {NULL, "gone", "faint"};
    field(cr, patch, square, notes);
}

static void guideWhite(cairo_t* cr) {
    const double patch[3] = {225, 240, -1};
    const double square[3] = {255, 240, 0};
    const char* notes[3] = {"faint", "gone", NULL};
    field(cr, patch, square, notes);
}

static void guideMiddle(cairo_t* cr) {
    const double patch[3] = {112, 128, 144};
    const double square[3] = {128, 128, 128};
    const char* notes[3] = {"faint", "gone", "faint"};
    field(cr, patch, square, notes);
}

/* The slider, and a finger dragged below it: the further down, the finer the steps. */
static void guideFinetune(cairo_t* cr) {
    const double left = 12, right = 138, trackY = 14;
    grey(cr, 150);
    cairo_set_line_width(cr, 4);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_move_to(cr, left, trackY);
    cairo_line_to(cr, right, trackY);
    cairo_stroke(cr);
    grey(cr, 235);
    cairo_arc(cr, 75, trackY, 8, 0, 2 * M_PI);
    cairo_fill(cr);

    /* Finer scales further down: the same width, more ticks. */
    const int ticks[3] = {6, 12, 24};
    for (int row = 0; row < 3; ++row) {
        const double y = 34 + row * 18;
        grey(cr, 110);
        cairo_set_line_width(cr, 1);
        for (int k = 0; k <= ticks[row]; ++k) {
            const double x = 30 + (right - 30) * k / ticks[row];
            cairo_move_to(cr, floor(x) + 0.5, y);
            cairo_line_to(cr, floor(x) + 0.5, y + 6);
        }
        cairo_stroke(cr);
    }

    /* The finger's path: straight down from the thumb, with an arrow head. */
    cairo_set_source_rgb(cr, 1, 0.1, 0.1);
    cairo_set_line_width(cr, 2.5);
    cairo_move_to(cr, 14, 30);
    cairo_line_to(cr, 14, 80);
    cairo_stroke(cr);
    cairo_move_to(cr, 6, 72);
    cairo_line_to(cr, 14, 84);
    cairo_line_to(cr, 22, 72);
    cairo_close_path(cr);
    cairo_fill(cr);
    label(cr, "drag down: finer", 84, 87, 10);
}

/* The explanation panel's frame: stretched with 30-point caps on the left and top, so the
 * picture is 61 points square with one stretchable row and column in the middle. */
static void border(cairo_t* cr) {
    roundedRect(cr, 1, 1, 59, 59, 12);
    cairo_set_source_rgba(cr, 0.12, 0.12, 0.12, 0.9);
    cairo_fill_preserve(cr);
    grey(cr, 110);
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);
}

static void button(cairo_t* cr, double w, double h) {
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, h);
    cairo_pattern_add_color_stop_rgb(p, 0, 0.42, 0.42, 0.42);
    cairo_pattern_add_color_stop_rgb(p, 1, 0.22, 0.22, 0.22);
    roundedRect(cr, 1, 1, w - 2, h - 2, 8);
    cairo_set_source(cr, p);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(p);
    grey(cr, 170);
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
}

static void buttonSmall(cairo_t* cr) {
    button(cr, 39, 39);
}
static void buttonWide(cairo_t* cr) {
    button(cr, 250, 39);
}

int main(int argc, char** argv) {
    useKnownFonts();
    if (argc != 2) {
        fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const char* f = argv[1];
    int failed = 0;
    failed |= writePicture(f, "calibration_guide1", 150, 90, guideBlack);
    failed |= writePicture(f, "calibration_guide2", 150, 90, guideWhite);
    failed |= writePicture(f, "calibration_guide3", 150, 90, guideMiddle);
    failed |= writePicture(f, "calibration_guide3_finetune", 150, 90, guideFinetune);
    failed |= writePicture(f, "calibration_guide_border", 61, 61, border);
    failed |= writePicture(f, "button_small", 39, 39, buttonSmall);
    failed |= writePicture(f, "button_wide", 250, 39, buttonWide);
    return failed;
}
