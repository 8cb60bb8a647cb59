/* Draws the image viewer's sample pictures into the folder given as the only argument: four
 * grey-scale test pictures as JPEG, each with its thumbnail for the strip (150 x 150 points:
 * "NAME_thumb.png" and "NAME_thumb@2x.png"), and the list of their names in strip order,
 * "Images.plist". Built and run by tools/make-pictures.
 *
 *   CR-CheatX1z1  a synthetic chest radiograph: soft tissue, lung fields with vessels, ribs,
 *                 clavicles, spine, heart and diaphragm, with film-like noise
 *   Ramp          a smooth ramp of all 256 levels over an 18-step wedge
 *   LowContrast   discs 1, 2, 4 and 8 levels off five backgrounds from dark to light
 *   LinePairs     bars of 1 to 8 pixels, upright and lying, at full and at low contrast
 *
 * The first three are 1024 x 1024 pixels; the viewer scales them into its square. Bars of a
 * pixel or two do not survive scaling (a 1-pixel pattern drawn at 0.6875 beats every 11
 * pixels), so LinePairs is drawn at the sizes of the viewer's square, where one pixel of the
 * picture is one pixel of the square: "LinePairs.jpg" is 768 x 768 (the square of a 768 x 1024
 * window), "LinePairs@704px.jpg" 704 x 704 (the square of a 1024 x 768 window: the window less
 * the status and navigation bars), and the viewer takes the picture made for its square
 * ("NAME@<side>px.jpg") when there is one. Its middle stays empty for the viewer's "FOR DEMO
 * PURPOSES ONLY", which stands at the square's centre.
 *
 * Everything is computed from fixed numbers (the noise from a fixed seed), so a new run
 * draws the same pictures. */
#include <math.h>
#include <pango/pangocairo.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
/* After stdio.h and stddef.h, which it needs. */
#include <jpeglib.h>

#include "picture.h"

#define SIZE 1024
#define THUMB 150

static const char* const kNames[] = {"CR-CheatX1z1", "Ramp", "LowContrast", "LinePairs"};

/* ---- a grey picture: size x size doubles, 0 black to 1 white ---------------------------- */

typedef struct {
    double* v;
    int size;
} Picture;

static Picture newPictureOf(int size, double level) {
    Picture p = {malloc(sizeof(double) * size * size), size};
    for (int i = 0; i < size * size; ++i)
        p.v[i] = level;
    return p;
}
static Picture newPicture(double level) {
    return newPictureOf(SIZE, level);
}

static double clamp01(double v) {
    return v < 0 ? 0 : v > 1 ? 1 : v;
}
static double smoothstep(double e0, double e1, double x) {
    double t = clamp01((x - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}

/* A small fixed-seed generator (xorshift), and normal deviates from it. */
static uint64_t seed = 0x9E3779B97F4A7C15ull;
static double uniform(void) {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return (double)(seed >> 11) / 9007199254740992.0;
}
static double normal(void) {
    double u = uniform(), w = uniform();
    return sqrt(-2 * log(u + 1e-12)) * cos(2 * M_PI * w);
}

/* Separable Gaussian blur of the picture. */
static void blur(Picture p, double sigma) {
    int radius = (int)ceil(sigma * 3);
    double* kernel = malloc(sizeof(double) * (2 * radius + 1));
    double sum = 0;
    for (int i = -radius; i <= radius; ++i)
        sum += kernel[i + radius] = exp(-i * i / (2 * sigma * sigma));
    for (int i = 0; i <= 2 * radius; ++i)
        kernel[i] /= sum;
    double* line = malloc(sizeof(double) * p.size);
    for (int pass = 0; pass < 2; ++pass) {
        for (int a = 0; a < p.size; ++a) {
            for (int b = 0; b < p.size; ++b) {
                double acc = 0;
                for (int k = -radius; k <= radius; ++k) {
                    int c = b + k < 0 ? 0 : b + k >= p.size ? p.size - 1 : b + k;
                    acc += kernel[k + radius] *
                           (pass == 0 ? p.v[a * p.size + c] : p.v[c * p.size + a]);
                }
                line[b] = acc;
            }
            for (int b = 0; b < p.size; ++b) {
                if (pass == 0)
                    p.v[a * p.size + b] = line[b];
                else
                    p.v[b * p.size + a] = line[b];
            }
        }
    }
    free(line);
    free(kernel);
}

/* Cairo drawing on top of a picture: the picture goes into a surface, is drawn on, and
 * comes back (grey from the red channel). */
static cairo_surface_t* toSurface(Picture p) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, p.size, p.size);
    unsigned char* data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < p.size; ++y) {
        uint32_t* row = (uint32_t*)(data + y * stride);
        for (int x = 0; x < p.size; ++x) {
            uint32_t g = (uint32_t)lround(clamp01(p.v[y * p.size + x]) * 255);
            row[x] = 0xFF000000u | g << 16 | g << 8 | g;
        }
    }
    cairo_surface_mark_dirty(s);
    return s;
}
static void fromSurface(cairo_surface_t* s, Picture p) {
    cairo_surface_flush(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < p.size; ++y) {
        uint32_t* row = (uint32_t*)(data + y * stride);
        for (int x = 0; x < p.size; ++x)
            p.v[y * p.size + x] = ((row[x] >> 16) & 0xFF) / 255.0;
    }
}

static void grey(cairo_t* cr, double level) {
    cairo_set_source_rgb(cr, level / 255.0, level / 255.0, level / 255.0);
}

/* Text with its top-left corner (align 0), centre (align 1) or right edge (align 2) at x. */
static void text(cairo_t* cr, const char* t, double x, double y, double size, int align) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_from_string("Liberation Sans");
    pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_layout_set_text(layout, t, -1);
    int w, h;
    pango_layout_get_pixel_size(layout, &w, &h);
    cairo_move_to(cr, x - (align == 1 ? w / 2.0 : align == 2 ? w : 0), y);
    pango_cairo_show_layout(cr, layout);
    pango_font_description_free(font);
    g_object_unref(layout);
}

/* ---- CR-CheatX1z1: the chest radiograph --------------------------------------------------- */

/* Structures are drawn into layers of their own with "max", so crossing and touching lines
 * (vessel forks, rib ends) do not add up into bright knots. A line from (x0, y0) to (x1, y1)
 * with a Gaussian profile of the given width and peak. */
static void lineInto(double* layer, double x0, double y0, double x1, double y1, double width,
                     double peak) {
    int minX = (int)fmax(0, fmin(x0, x1) - 3 * width),
        maxX = (int)fmin(SIZE - 1, fmax(x0, x1) + 3 * width);
    int minY = (int)fmax(0, fmin(y0, y1) - 3 * width),
        maxY = (int)fmin(SIZE - 1, fmax(y0, y1) + 3 * width);
    double dx = x1 - x0, dy = y1 - y0, len2 = dx * dx + dy * dy + 1e-9;
    for (int y = minY; y <= maxY; ++y) {
        for (int x = minX; x <= maxX; ++x) {
            double t = ((x - x0) * dx + (y - y0) * dy) / len2;
            t = t < 0 ? 0 : t > 1 ? 1 : t;
            double ex = x - (x0 + t * dx), ey = y - (y0 + t * dy);
            double d2 = (ex * ex + ey * ey) / (width * width);
            if (d2 < 9)
                layer[y * SIZE + x] = fmax(layer[y * SIZE + x], peak * exp(-d2));
        }
    }
}

/* A vessel tree from the hilum outwards: each branch forks in two, thinner and fainter. */
static void vessels(double* layer, double x, double y, double angle, double length, double width,
                    double peak, int depth) {
    if (depth == 0 || length < 5)
        return;
    double bend = 0.25 * (uniform() - 0.5);
    double x1 = x + cos(angle + bend) * length, y1 = y + sin(angle + bend) * length;
    lineInto(layer, x, y, x1, y1, width, peak);
    double spread = 0.32 + 0.18 * uniform();
    vessels(layer, x1, y1, angle + bend - spread, length * (0.70 + 0.12 * uniform()), width * 0.74,
            peak * 0.85, depth - 1);
    vessels(layer, x1, y1, angle + bend + spread, length * (0.64 + 0.12 * uniform()), width * 0.70,
            peak * 0.82, depth - 1);
}

/* 1 inside the ellipse, 0 outside, with a soft rim of `soft` (in units of the ellipse). */
static double inEllipse(double u, double v, double cu, double cv, double au, double av,
                        double soft) {
    double r = sqrt((u - cu) * (u - cu) / (au * au) + (v - cv) * (v - cv) / (av * av));
    return 1 - smoothstep(1 - soft, 1 + soft, r);
}

static double* newLayer(void) {
    return calloc(SIZE * SIZE, sizeof(double));
}

/* Density is added up in "attenuation" units; bright is dense, as on a radiograph. */
static Picture radiograph(void) {
    Picture p = newPicture(0);
    double* lungs = newLayer();
    double* trunks = newLayer();
    double* ribs = newLayer();
    double* bones = newLayer();
    double* tree = newLayer();

    /* Ribs: on each side ten posterior arcs from the spine out and down the side. */
    for (int side = -1; side <= 1; side += 2) {
        for (int k = 0; k < 10; ++k) {
            const double y0 = 0.175 + k * 0.052;
            double prevX = 0, prevY = 0;
            for (int i = 0; i <= 60; ++i) {
                const double d = 0.05 + 0.37 * i / 60.0;
                const double v = y0 - 0.03 * d + 1.5 * pow(fmax(0, d - 0.14), 2) + 0.018 * k * d;
                const double x = (0.5 + side * d) * SIZE, y = v * SIZE;
                if (i > 0) {
                    const double fade = smoothstep(0.05, 0.12, d);
                    lineInto(ribs, prevX, prevY, x, y, 7.5 - 2.0 * i / 60.0, 0.075 * fade);
                    lineInto(ribs, prevX, prevY + 6, x, y + 6, 2.2, 0.11 * fade); /* lower cortex */
                }
                prevX = x;
                prevY = y;
            }
        }
        /* The clavicle, from the neck out to the shoulder, and the upper arm's bone. */
        lineInto(bones, (0.5 + side * 0.05) * SIZE, 0.17 * SIZE, (0.5 + side * 0.28) * SIZE,
                 0.125 * SIZE, 10, 0.17);
        lineInto(bones, (0.5 + side * 0.28) * SIZE, 0.125 * SIZE, (0.5 + side * 0.41) * SIZE,
                 0.145 * SIZE, 8, 0.14);
        lineInto(bones, (0.5 + side * 0.468) * SIZE, 0.16 * SIZE, (0.5 + side * 0.48) * SIZE,
                 1.0 * SIZE, 13, 0.18);
    }
    /* Vessel trees from both hila, fanning out up, out and down. */
    for (int side = -1; side <= 1; side += 2) {
        const double hx = (0.5 + side * 0.105) * SIZE, hy = 0.44 * SIZE;
        for (int t = 0; t < 6; ++t) {
            const double a = -1.35 + t * 0.52;
            const double angle = side > 0 ? a : M_PI - a;
            vessels(tree, hx, hy, angle, 55 + 20 * uniform(), 5.0, 0.16, 6);
        }
    }

    for (int y = 0; y < SIZE; ++y) {
        for (int x = 0; x < SIZE; ++x) {
            const int i = y * SIZE + x;
            const double u = (x + 0.5) / SIZE, v = (y + 0.5) / SIZE, d = fabs(u - 0.5);
            /* The trunk: the neck, rounded shoulders, narrowing a little downwards. */
            const double shoulder = 0.075 + 0.36 * smoothstep(0.03, 0.15, v);
            const double half = v < 0.15 ? shoulder : 0.435 - 0.06 * (v - 0.15);
            const double trunk = 1 - smoothstep(half - 0.014, half + 0.004, d);
            /* The arms beside the trunk, down to the picture's edge. */
            const double arm =
                (1 - smoothstep(0.032, 0.048, fabs(d - 0.475))) * smoothstep(0.1, 0.19, v);
            trunks[i] = trunk;
            /* Lung fields between the mediastinum and the ribs' sides, above the domes of
             * the diaphragm; the heart covers the left lung's lower inner part. */
            double lung = fmax(inEllipse(u, v, 0.315, 0.465, 0.15, 0.30, 0.05),
                               inEllipse(u, v, 0.685, 0.47, 0.14, 0.29, 0.05));
            const double dome = (u < 0.5 ? 0.69 : 0.715) + 0.07 * pow((d - 0.19) / 0.17, 2);
            lung *= 1 - smoothstep(dome - 0.008, dome + 0.008, v);
            lung *= smoothstep(0.07, 0.11, d);
            const double heart = inEllipse(u, v, 0.58, 0.635, 0.16, 0.12, 0.18);
            lung *= 1 - 0.8 * heart;
            lungs[i] = lung;
            const double mediastinum = (1 - smoothstep(0.06, 0.1, d)) * smoothstep(0.1, 0.2, v);
            const double spine = (1 - smoothstep(0.033, 0.04, d)) * smoothstep(0.0, 0.08, v);
            const double disc = 0.5 + 0.5 * cos(2 * M_PI * (v - 0.1) / 0.047);
            const double abdomen = smoothstep(dome - 0.01, dome + 0.03, v) * trunk;

            double density = 0.06 + 0.46 * fmax(trunk, arm) + 0.08 * trunk * (1 - d / 0.45);
            density -= 0.34 * lung * (0.9 + 0.1 * smoothstep(0.2, 0.6, v));
            density += 0.10 * fmax(mediastinum, heart) + 0.06 * abdomen;
            density += spine * (0.09 + 0.05 * smoothstep(0.3, 0.8, disc)) * (1 - 0.5 * mediastinum);
            density += ribs[i] * trunk * (0.6 + 0.4 * lung) + bones[i];
            density += tree[i] * lung;
            p.v[i] = density;
        }
    }
    blur(p, 1.4);
    /* Film-like noise: fine grain over a softer mottle. */
    Picture mottle = newPicture(0);
    for (int i = 0; i < SIZE * SIZE; ++i)
        mottle.v[i] = normal();
    blur(mottle, 2.5);
    for (int i = 0; i < SIZE * SIZE; ++i)
        p.v[i] += 0.010 * normal() + 0.04 * mottle.v[i];
    free(mottle.v);
    /* From density to grey, with a gentle shoulder at the bright end. */
    for (int i = 0; i < SIZE * SIZE; ++i)
        p.v[i] = clamp01(pow(clamp01(p.v[i] / 0.9), 0.95));

    /* The side marker, as a lead letter in the corner. */
    cairo_surface_t* s = toSurface(p);
    cairo_t* cr = cairo_create(s);
    grey(cr, 245);
    text(cr, "R", 60, 44, 56, 0);
    cairo_destroy(cr);
    fromSurface(s, p);
    cairo_surface_destroy(s);
    free(lungs);
    free(trunks);
    free(ribs);
    free(bones);
    free(tree);
    return p;
}

/* ---- Ramp ------------------------------------------------------------------------------- */

static Picture ramp(void) {
    Picture p = newPicture(0);
    cairo_surface_t* s = toSurface(p);
    cairo_t* cr = cairo_create(s);
    /* All 256 levels left to right, four pixels each. */
    for (int level = 0; level < 256; ++level) {
        grey(cr, level);
        cairo_rectangle(cr, level * 4, 0, 4, 600);
        cairo_fill(cr);
    }
    /* The wedge: 0, 15, ..., 255 in 18 steps, with the level under each step. */
    const double step = SIZE / 18.0;
    for (int i = 0; i < 18; ++i) {
        grey(cr, i * 15);
        cairo_rectangle(cr, floor(i * step), 640, ceil(step) + 1, 260);
        cairo_fill(cr);
    }
    grey(cr, 40);
    cairo_rectangle(cr, 0, 900, SIZE, SIZE - 900);
    cairo_fill(cr);
    grey(cr, 200);
    for (int i = 0; i < 18; ++i) {
        char label[8];
        snprintf(label, sizeof label, "%d", i * 15);
        text(cr, label, (i + 0.5) * step, 920, 22, 1);
    }
    grey(cr, 128);
    cairo_rectangle(cr, 0, 600, SIZE, 40);
    cairo_fill(cr);
    grey(cr, 230);
    text(cr, "0", 8, 606, 22, 0);
    text(cr, "255", SIZE - 8, 606, 22, 2);
    text(cr, "Grey ramp", SIZE / 2.0, 606, 22, 1);
    cairo_destroy(cr);
    fromSurface(s, p);
    cairo_surface_destroy(s);
    return p;
}

/* ---- LowContrast ------------------------------------------------------------------------ */

static Picture lowContrast(void) {
    Picture p = newPicture(24 / 255.0);
    cairo_surface_t* s = toSurface(p);
    cairo_t* cr = cairo_create(s);
    static const int backgrounds[] = {16, 64, 128, 192, 240};
    static const int contrasts[] = {1, 2, 4, 8};
    const double left = 104, top = 84, cellW = 225, cellH = 184;
    grey(cr, 210);
    for (int c = 0; c < 4; ++c) {
        char label[16];
        snprintf(label, sizeof label, "+%d", contrasts[c]);
        text(cr, label, left + (c + 0.5) * cellW, 30, 30, 1);
    }
    for (int r = 0; r < 5; ++r) {
        const int bg = backgrounds[r];
        char label[16];
        snprintf(label, sizeof label, "%d", bg);
        grey(cr, 210);
        text(cr, label, left - 20, top + r * cellH + cellH / 2 - 18, 30, 2);
        for (int c = 0; c < 4; ++c) {
            const double x = left + c * cellW, y = top + r * cellH;
            grey(cr, bg);
            cairo_rectangle(cr, x + 4, y + 4, cellW - 8, cellH - 8);
            cairo_fill(cr);
            /* A disc above the background level, and a square below it. */
            int up = bg + contrasts[c] > 255 ? 255 : bg + contrasts[c];
            int down = bg - contrasts[c] < 0 ? 0 : bg - contrasts[c];
            grey(cr, up);
            cairo_arc(cr, x + cellW * 0.32, y + cellH / 2, 42, 0, 2 * M_PI);
            cairo_fill(cr);
            grey(cr, down);
            cairo_rectangle(cr, x + cellW * 0.62, y + cellH / 2 - 36, 72, 72);
            cairo_fill(cr);
        }
    }
    cairo_destroy(cr);
    fromSurface(s, p);
    cairo_surface_destroy(s);
    return p;
}

/* ---- LinePairs -------------------------------------------------------------------------- */

/* Bars `line` pixels wide, dark on light, filling the block with whole pairs. */
static void bars(cairo_t* cr, int x, int y, int w, int h, int line, int dark, int light,
                 int upright) {
    grey(cr, light);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
    grey(cr, dark);
    if (upright) {
        for (int bx = x; bx + line <= x + w; bx += 2 * line)
            cairo_rectangle(cr, bx, y, line, h);
    } else {
        for (int by = y; by + line <= y + h; by += 2 * line)
            cairo_rectangle(cr, x, by, w, line);
    }
    cairo_fill(cr);
}

/* The pattern for a square of `size` pixels, in whole pixels throughout. Two halves, full and
 * low contrast, each a caption, a row of upright bars, a row of lying bars and the line widths;
 * between the halves a band of 56 pixels across the middle, left to the viewer's label. A
 * block is 96 pixels square, which every line width here divides into whole pairs. */
static const int kLines[] = {1, 2, 3, 4, 6, 8};
enum { kBlock = 96, kBlockGap = 12, kMiddleBand = 56, kCaptionHeight = 30, kLabelHeight = 26 };

static Picture linePairsOf(int size) {
    Picture p = newPictureOf(size, 128 / 255.0);
    cairo_surface_t* s = toSurface(p);
    cairo_t* cr = cairo_create(s);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    const int columns = sizeof kLines / sizeof kLines[0];
    const int width = columns * kBlock + (columns - 1) * kBlockGap;
    const int left = (size - width) / 2;
    const int content = kCaptionHeight + 2 * kBlock + 8 + kLabelHeight;
    const int half = (size - kMiddleBand) / 2;
    for (int h = 0; h < 2; ++h) {
        const int dark = h == 0 ? 0 : 118, light = h == 0 ? 255 : 138;
        const int top = (h == 0 ? 0 : half + kMiddleBand) + (half - content) / 2;
        grey(cr, 235);
        text(cr, h == 0 ? "Full contrast (0 / 255)" : "Low contrast (118 / 138)", size / 2.0, top,
             22, 1);
        const int upright = top + kCaptionHeight, lying = upright + kBlock + 8;
        for (int i = 0; i < columns; ++i) {
            const int x = left + i * (kBlock + kBlockGap);
            bars(cr, x, upright, kBlock, kBlock, kLines[i], dark, light, 1);
            bars(cr, x, lying, kBlock, kBlock, kLines[i], dark, light, 0);
            char label[16];
            snprintf(label, sizeof label, "%d px", kLines[i]);
            grey(cr, 235);
            text(cr, label, x + kBlock / 2.0, lying + kBlock + 4, 18, 1);
        }
    }
    cairo_destroy(cr);
    fromSurface(s, p);
    cairo_surface_destroy(s);
    return p;
}

static Picture linePairs(void) {
    return linePairsOf(768);
}

/* ---- writing ---------------------------------------------------------------------------- */

static int writeJPEG(const char* path, Picture p, int quality) {
    FILE* file = fopen(path, "wb");
    if (!file)
        return 1;
    struct jpeg_compress_struct info;
    struct jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = (JDIMENSION)p.size;
    info.image_height = (JDIMENSION)p.size;
    info.input_components = 1;
    info.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    unsigned char* row = malloc((size_t)p.size);
    while (info.next_scanline < (JDIMENSION)p.size) {
        const double* from = p.v + info.next_scanline * p.size;
        for (int x = 0; x < p.size; ++x)
            row[x] = (unsigned char)lround(clamp01(from[x]) * 255);
        JSAMPROW rows[1] = {row};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    free(row);
    return fclose(file) == 0 ? 0 : 1;
}

/* The thumbnail, `pixels` square. With `lowPass`, what is too fine for the thumbnail goes
 * first (a Gaussian of one thumbnail pixel), so bars it cannot hold show as their mean grey
 * instead of as stripes of a period they do not have. */
static int writeThumbnail(const char* path, Picture p, int pixels, int lowPass) {
    Picture smooth = {NULL, p.size};
    if (lowPass) {
        smooth = newPictureOf(p.size, 0);
        memcpy(smooth.v, p.v, sizeof(double) * p.size * p.size);
        blur(smooth, (double)p.size / pixels);
        p = smooth;
    }
    cairo_surface_t* full = toSurface(p);
    cairo_surface_t* thumb = cairo_image_surface_create(CAIRO_FORMAT_RGB24, pixels, pixels);
    cairo_t* cr = cairo_create(thumb);
    cairo_scale(cr, (double)pixels / p.size, (double)pixels / p.size);
    cairo_set_source_surface(cr, full, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BEST);
    cairo_paint(cr);
    cairo_destroy(cr);
    int ok = cairo_surface_write_to_png(thumb, path) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(thumb);
    cairo_surface_destroy(full);
    free(smooth.v);
    return ok ? 0 : 1;
}

static int writeList(const char* path) {
    FILE* file = fopen(path, "w");
    if (!file)
        return 1;
    fputs(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n<array>\n",
        file);
    for (size_t i = 0; i < sizeof kNames / sizeof kNames[0]; ++i)
        fprintf(file, "\t<string>%s</string>\n", kNames[i]);
    fputs("</array>\n</plist>\n", file);
    return fclose(file) == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
    useKnownFonts();
    if (argc != 2) {
        fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    Picture (*const makers[])(void) = {radiograph, ramp, lowContrast, linePairs};
    int failed = 0;
    char path[2048];
    for (size_t i = 0; i < sizeof kNames / sizeof kNames[0]; ++i) {
        Picture p = makers[i]();
        /* Bars of one pixel keep their full contrast only where the coder keeps everything. */
        const int quality = makers[i] == linePairs ? 100 : 94;
        snprintf(path, sizeof path, "%s/%s.jpg", argv[1], kNames[i]);
        failed |= writeJPEG(path, p, quality);
        if (makers[i] == linePairs) {
            Picture landscape = linePairsOf(704);
            snprintf(path, sizeof path, "%s/%s@704px.jpg", argv[1], kNames[i]);
            failed |= writeJPEG(path, landscape, quality);
            free(landscape.v);
        }
        snprintf(path, sizeof path, "%s/%s_thumb.png", argv[1], kNames[i]);
        failed |= writeThumbnail(path, p, THUMB, makers[i] == linePairs);
        snprintf(path, sizeof path, "%s/%s_thumb@2x.png", argv[1], kNames[i]);
        failed |= writeThumbnail(path, p, 2 * THUMB, makers[i] == linePairs);
        free(p.v);
    }
    snprintf(path, sizeof path, "%s/Images.plist", argv[1]);
    failed |= writeList(path);
    if (failed)
        fprintf(stderr, "could not write every picture into %s\n", argv[1]);
    return failed;
}
