/* Draws the QA test screen's pictures into the folder given as the only argument: the
 * background corner picture, the shape buttons' pictures and their background, the two
 * guide pictures of the method choice and the small shape pictures of the title. Built and run
 * by tools/make-pictures.
 *
 * Each picture is written at scale 1 ("name.png") and scale 2 ("name@2x.png"). */
#include <cairo.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "picture.h"

#define OVAL 0.7071067811865476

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

static void ellipse(cairo_t* cr, double cx, double cy, double w, double h) {
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, w / 2, h / 2);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_restore(cr);
}

/* A shape of the test centred at (cx, cy) for a size s: 0 disk, 1 upright, 2 lying oval. */
static void shape(cairo_t* cr, int code, double cx, double cy, double s) {
    double w = s, h = s;
    if (code == 1) {
        w = s * OVAL;
        h = s / OVAL;
    } else if (code == 2) {
        w = s / OVAL;
        h = s * OVAL;
    }
    ellipse(cr, cx, cy, w, h);
}

static void text(cairo_t* cr, const char* t, double x, double y, double size, int bold) {
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, t);
}

static void centredText(cairo_t* cr, const char* t, double cx, double y, double size, int bold) {
    cairo_text_extents_t e;
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_text_extents(cr, t, &e);
    text(cr, t, cx - e.x_advance / 2, y, size, bold);
}

/* Centred text made smaller where it would be wider than `width`, so that none is cut off. */
static void fittedCentredText(cairo_t* cr, const char* t, double cx, double y, double size,
                              int bold, double width) {
    cairo_text_extents_t e;
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_text_extents(cr, t, &e);
    if (e.width > width)
        size *= width / e.width;
    centredText(cr, t, cx, y, size, bold);
}

/* 39 x 39, stretched with caps of 16: a light rounded key with a grey rim. */
static void buttonSmall(cairo_t* cr) {
    roundedRect(cr, 0.5, 0.5, 38, 38, 8);
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, 39);
    cairo_pattern_add_color_stop_rgb(p, 0, 0.98, 0.98, 0.98);
    cairo_pattern_add_color_stop_rgb(p, 1, 0.80, 0.80, 0.82);
    cairo_set_source(cr, p);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(p);
    grey(cr, 110);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

/* The shape buttons' pictures, 70 x 44: a dark shape on a clear ground. */
static void buttonShape(cairo_t* cr, int code) {
    shape(cr, code, 35, 22, 28);
    grey(cr, 60);
    cairo_fill(cr);
}
static void ovalHoriLight(cairo_t* cr) {
    buttonShape(cr, 2);
}
static void ovalVertLight(cairo_t* cr) {
    buttonShape(cr, 1);
}
static void diskLight(cairo_t* cr) {
    buttonShape(cr, 0);
}
static void questionMarkLight(cairo_t* cr) {
    grey(cr, 60);
    centredText(cr, "?", 35, 34, 32, 1);
}

/* The title's pictures, 20 x 19: the shape to look for, dark grey. The title shows them right
 * after its text, 4 points down, in a box only 20 points wider than the text and as high as
 * it (23 points), which cuts off whatever lies outside: each shape fills that room, with a
 * point to spare at every edge. */
#define TITLE_W 20
#define TITLE_H 19
static void titleShape(cairo_t* cr, int code) {
    const double room = TITLE_H - 3; /* the tallest extent */
    double w = room, h = room;
    if (code == 1) {
        w = room / 2; /* the test's ovals: one extent twice the other */
    } else if (code == 2) {
        w = TITLE_W - 2;
        h = w / 2;
    }
    ellipse(cr, TITLE_W / 2.0, TITLE_H / 2.0, w, h);
    grey(cr, 70);
    cairo_fill(cr);
}
static void diskTitle(cairo_t* cr) {
    titleShape(cr, 0);
}
static void ovalVertTitle(cairo_t* cr) {
    titleShape(cr, 1);
}
static void ovalHoriTitle(cairo_t* cr) {
    titleShape(cr, 2);
}

/* 300 x 120 in the bottom-right corner of the screen: a quiet row of the three shapes. */
static void background(cairo_t* cr) {
    for (int i = 0; i < 3; ++i) {
        shape(cr, 2 - i, 70 + 80 * i, 60, 50);
        cairo_set_source_rgba(cr, 0.55, 0.58, 0.62, 0.25);
        cairo_fill(cr);
    }
}

/* The guide panel's frame and its title. */
static void guideFrame(cairo_t* cr, const char* title) {
    roundedRect(cr, 1, 1, 498, 498, 18);
    cairo_set_source_rgb(cr, 0.97, 0.97, 0.98);
    cairo_fill_preserve(cr);
    grey(cr, 150);
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);
    grey(cr, 40);
    /* Within the frame's rounded corners, 30 points in from either edge. */
    fittedCentredText(cr, title, 250, 50, 26, 1, 440);
}

/* A grey field with faint shapes, as the test shows them (contrast exaggerated). */
static void sampleField(cairo_t* cr, double x, double y, double w, double h) {
    cairo_rectangle(cr, x, y, w, h);
    grey(cr, 190);
    cairo_fill(cr);
    grey(cr, 90);
    cairo_set_line_width(cr, 1);
    cairo_rectangle(cr, x + 0.5, y + 0.5, w - 1, h - 1);
    cairo_stroke(cr);
}

static void guide1(cairo_t* cr) {
    guideFrame(cr, "Method 1: tap the named pattern");
    sampleField(cr, 50, 80, 400, 220);
    shape(cr, 0, 150, 170, 60);
    grey(cr, 175);
    cairo_fill(cr);
    shape(cr, 2, 330, 230, 60);
    grey(cr, 175);
    cairo_fill(cr);
    /* The finger on the disk. */
    ellipse(cr, 162, 182, 22, 22);
    cairo_set_source_rgba(cr, 0.1, 0.4, 0.9, 0.6);
    cairo_fill(cr);
    grey(cr, 40);
    const char* lines[] = {
        "Two faint patterns of different shapes appear.",
        "The title names the shape to find:", "tap that pattern. Tapping anywhere else",
        "counts as not seen.", "Twenty steps, with and without calibration."};
    for (int i = 0; i < 5; ++i)
        fittedCentredText(cr, lines[i], 250, 345 + 26 * i, 17, 0, 440);
}

static void guide2(cairo_t* cr) {
    guideFrame(cr, "Method 2: press the shape's button");
    sampleField(cr, 50, 80, 400, 170);
    shape(cr, 1, 260, 160, 60);
    grey(cr, 175);
    cairo_fill(cr);
    /* The button bar below the field. */
    const char* marks[] = {"", "", "", "?"};
    for (int i = 0; i < 4; ++i) {
        double x = 88 + 84 * i;
        roundedRect(cr, x, 262, 70, 44, 8);
        cairo_set_source_rgb(cr, 0.92, 0.92, 0.93);
        cairo_fill_preserve(cr);
        grey(cr, 120);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        grey(cr, 60);
        if (i < 3) {
            shape(cr, 2 - i, x + 35, 284, 26);
            cairo_fill(cr);
        } else {
            centredText(cr, marks[i], x + 35, 296, 30, 1);
        }
    }
    grey(cr, 40);
    const char* lines[] = {"One faint pattern appears.", "Press the button of its shape,",
                           "or \"?\" when you see none.", "Tapping the pattern also counts.",
                           "Twenty steps, with and without calibration."};
    for (int i = 0; i < 5; ++i)
        fittedCentredText(cr, lines[i], 250, 345 + 26 * i, 17, 0, 440);
}

int main(int argc, char** argv) {
    useKnownFonts();
    if (argc != 2) {
        fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const char* f = argv[1];
    int failed = 0;
    failed |= writePicture(f, "background", 300, 120, background);
    failed |= writePicture(f, "button_small", 39, 39, buttonSmall);
    failed |= writePicture(f, "oval_hori_light", 70, 44, ovalHoriLight);
    failed |= writePicture(f, "oval_vert_light", 70, 44, ovalVertLight);
    failed |= writePicture(f, "disk_light", 70, 44, diskLight);
    failed |= writePicture(f, "questionmark_light", 70, 44, questionMarkLight);
    failed |= writePicture(f, "qatest_method1_guide", 500, 500, guide1);
    failed |= writePicture(f, "qatest_method2_guide", 500, 500, guide2);
    failed |= writePicture(f, "disk", TITLE_W, TITLE_H, diskTitle);
    failed |= writePicture(f, "oval_vert", TITLE_W, TITLE_H, ovalVertTitle);
    failed |= writePicture(f, "oval_hori", TITLE_W, TITLE_H, ovalHoriTitle);
    return failed;
}
