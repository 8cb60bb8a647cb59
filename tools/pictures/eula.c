/* Writes the licence of Tavrix Mobile into the folder given as the only argument, from the one
 * text below: "Tavrix Mobile EULA.pdf" (A4 pages set with Pango on cairo's PDF surface, the
 * document the terms sheet sends by e-mail) and "TermsOfUse.html" (the page the terms sheet
 * shows). Built and run by tools/make-pictures; both files are committed. The PDF carries a
 * fixed creation date, so that writing it again changes nothing when the text has not changed.
 */
#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>
#include <stdio.h>
#include <string.h>

#include "picture.h"

/* The order of these kinds matters: writeHtml picks its opening and closing tags by indexing two
   arrays with a Kind, so adding or reordering a kind needs the same change in both arrays. */
typedef enum { TITLE, INTRO, HEADING, PARAGRAPH, ITEM } Kind;

/* One piece of the agreement. Its kind sets the font, indent and space above it in the PDF, and
   its tag in the HTML. The text is UTF-8, which Pango and the HTML's declared charset both expect. */
typedef struct {
    Kind kind;
    const char* text;
} Block;

/* Blocks are set in array order in both outputs. The first entry must stay the title, because
   writePdf uses its text as the PDF's title metadata. ITEM blocks next to each other become one
   HTML list. */
static const Block kTerms[] = {
    {TITLE, "Tavrix Mobile End User Licence Agreement"},
    {INTRO,
     "Please read these terms before you use Tavrix Mobile. By choosing Accept you agree to "
     "them. If you do not agree, do not use the program."},
    {HEADING, "1. Who agrees"},
    {PARAGRAPH,
     "This agreement is between you, the person or organisation that installs or uses Tavrix "
     "Mobile, and Norvane, its maker. \u201cTavrix Mobile\u201d here means the program, its help "
     "pages, pictures and sample images, and any updates Norvane provides for it."},
    {HEADING, "2. The licence"},
    {PARAGRAPH,
     "Norvane grants you a non-exclusive, non-transferable licence to install Tavrix Mobile on "
     "computers and displays you own or control, and to use it to calibrate and test those "
     "displays. You may keep copies for backup. Every right this agreement does not grant stays "
     "with Norvane."},
    {HEADING, "3. What Tavrix Mobile is for, and what it is not"},
    {PARAGRAPH,
     "Tavrix Mobile sets a display\u2019s grey scale from your own visual matches of grey "
     "patches and checks the result with a test of faint patterns. The result depends on your "
     "eyes, on the light in the room and on the display itself."},
    {PARAGRAPH,
     "Tavrix Mobile helps you see whether a display shows grey evenly and makes it show grey "
     "better. It is not a measuring instrument, and it does not replace the acceptance and "
     "constancy tests that your organisation\u2019s rules or the law require of displays used "
     "for diagnosis. Whether a display is fit for diagnostic reading is for you and your "
     "organisation to decide."},
    {HEADING, "4. Your data"},
    {PARAGRAPH,
     "Calibrations and test results are stored on this computer. While reporting is on "
     "(Settings, Server), the newest calibration, the newest test score, the device name and the "
     "department ID are sent to the device-management server your organisation has set up. "
     "Tavrix Mobile sends nothing to Norvane or to anyone else. You can turn reporting off in "
     "the Settings at any time."},
    {HEADING, "5. What you may not do"},
    {ITEM, "rent, lease or sell Tavrix Mobile, or offer it to others as a service;"},
    {ITEM, "remove or change its copyright notices or this agreement;"},
    {ITEM,
     "take it apart, decompile or reverse-engineer it, except where the law allows this in "
     "spite of this agreement."},
    {HEADING, "6. No warranty"},
    {PARAGRAPH,
     "As far as the law allows, Tavrix Mobile is provided \u201cas is\u201d, without warranty of "
     "any kind, express or implied, including the implied warranties of merchantability, "
     "fitness for a particular purpose and non-infringement."},
    {HEADING, "7. Limitation of liability"},
    {PARAGRAPH,
     "As far as the law allows, Norvane is not liable for indirect, incidental or consequential "
     "damages, or for lost data or profits, that arise from using Tavrix Mobile or from being "
     "unable to use it. Nothing in this agreement limits a liability that the law does not allow "
     "to be limited."},
    {HEADING, "8. The end of the licence"},
    {PARAGRAPH,
     "The licence ends at once, without notice, if you break any of its terms. You may end it at "
     "any time by removing Tavrix Mobile and every copy of it."},
    {HEADING, "9. Questions"},
    {PARAGRAPH,
     "If you have a question about this agreement, ask your Norvane partner or visit the Tavrix "
     "website."},
};
/* The block count comes from the array itself, so adding entries needs no other change. */
enum { kBlocks = sizeof kTerms / sizeof kTerms[0] };

/* A4 in points, with its margins. */
static const double kPageWidth = 595, kPageHeight = 842, kMargin = 64, kFooter = 36;

/* Makes a word-wrapped layout for one block, which the caller must g_object_unref. Both passes of
   setPages build their layouts here, so measuring and drawing use the same fonts and widths. For
   example, with the text width of 595 - 2 * 64 = 467 points, an ITEM wraps at 467 - 16 = 451. */
static PangoLayout* blockLayout(cairo_t* cr, const Block* block, double width) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    const char* font = "Liberation Sans 10.5";
    double indent = 0;
    switch (block->kind) {
        case TITLE:
            font = "Liberation Sans Bold 19";
            break;
        case INTRO:
            font = "Liberation Sans Italic 10.5";
            break;
        case HEADING:
            font = "Liberation Sans Bold 12.5";
            break;
        case ITEM:
            indent = 16;
            break;
        case PARAGRAPH:
            break;
    }
    PangoFontDescription* description = pango_font_description_from_string(font);
    pango_layout_set_font_description(layout, description);
    pango_font_description_free(description);
    /* Pango takes widths in Pango units, PANGO_SCALE to the point. */
    pango_layout_set_width(layout, (int)((width - indent) * PANGO_SCALE));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
    /* Adds 2.5 points between wrapped lines; this is part of the height that blockHeight reads. */
    pango_layout_set_spacing(layout, (int)(2.5 * PANGO_SCALE));
    pango_layout_set_text(layout, block->text, -1);
    return layout;
}

/* Returns the layout's logical height in points. The width is read but not used. */
static double blockHeight(PangoLayout* layout) {
    int w = 0, h = 0;
    pango_layout_get_size(layout, &w, &h);
    return (double)h / PANGO_SCALE;
}

/* This is the gap above a block. setPages leaves it out when the block starts a page. INTRO and
   PARAGRAPH fall to the default of 8. */
static double spaceBefore(Kind kind) {
    switch (kind) {
        case TITLE:
            return 0;
        case HEADING:
            return 16;
        case ITEM:
            return 4;
        default:
            return 8;
    }
}

/* Draws "page N of M" centred across the text width, in grey. Its top is 36 points above the
   page's lower edge (y = 806), below the 742-point limit that setPages keeps body text above. */
static void footer(cairo_t* cr, int page, int pages) {
    char text[160];
    snprintf(text, sizeof text, "Tavrix Mobile End User Licence Agreement \u00b7 page %d of %d",
             page, pages);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* description = pango_font_description_from_string("Liberation Sans 8.5");
    pango_layout_set_font_description(layout, description);
    pango_font_description_free(description);
    pango_layout_set_width(layout, (int)((kPageWidth - 2 * kMargin) * PANGO_SCALE));
    pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
    pango_layout_set_text(layout, text, -1);
    cairo_set_source_rgb(cr, 0.45, 0.45, 0.45);
    cairo_move_to(cr, kMargin, kPageHeight - kFooter);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
}

/* Sets the text page by page and returns the number of pages; draws only when `pages` is
 * known (the first run counts them). A heading never ends a page: it moves on with what
 * follows it. */
static int setPages(cairo_t* cr, int pages) {
    /* The bottom limit is 842 - 64 - 36 = 742, so body text stops above the footer's band. */
    const double width = kPageWidth - 2 * kMargin, bottom = kPageHeight - kMargin - kFooter;
    int page = 1;
    double y = kMargin;
    for (int i = 0; i < kBlocks; ++i) {
        const Block* block = &kTerms[i];
        PangoLayout* layout = blockLayout(cr, block, width);
        const double height = blockHeight(layout);
        double needed = height;
        /* A heading needs room for itself plus the following block's gap and height, so it moves
           to the next page with that block. A heading that is the last block counts only itself. */
        if (block->kind == HEADING && i + 1 < kBlocks) {
            PangoLayout* next = blockLayout(cr, &kTerms[i + 1], width);
            needed += spaceBefore(kTerms[i + 1].kind) + blockHeight(next);
            g_object_unref(next);
        }
        /* A block at the top of a page (y == kMargin) gets no gap above it. */
        const double before = y > kMargin ? spaceBefore(block->kind) : 0;
        /* A break happens only when the page already holds something. So a block taller than a
           whole page is still placed at the top of a fresh page instead of breaking again and
           again. */
        if (y + before + needed > bottom && y > kMargin) {
            /* In the counting pass (pages == 0) nothing is emitted and only the counter moves on.
               Both passes build the same layouts, so they break at the same blocks. */
            if (pages) {
                footer(cr, page, pages);
                cairo_show_page(cr);
            }
            ++page;
            y = kMargin;
        } else {
            y += before;
        }
        if (pages) {
            /* The bullet is a dot of radius 2 inside the 16-point indent. Its centre is 6 points
               in and 7.5 down, level with the item's first line. */
            const double indent = block->kind == ITEM ? 16 : 0;
            cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
            if (block->kind == ITEM) {
                cairo_new_path(cr);
                cairo_arc(cr, kMargin + 6, y + 7.5, 2, 0, 2 * G_PI);
                cairo_fill(cr);
            }
            cairo_move_to(cr, kMargin + indent, y);
            pango_cairo_show_layout(cr, layout);
        }
        y += height;
        /* The title gets 6 extra points below it, on top of the next block's own gap. */
        if (block->kind == TITLE)
            y += 6;
        g_object_unref(layout);
    }
    /* The last page's footer and show_page come only in the drawing pass. The counting pass emits
       no page, so the document holds only the drawn pages. */
    if (pages) {
        footer(cr, page, pages);
        cairo_show_page(cr);
    }
    return page;
}

/* Calls setPages twice on one context: first to count the pages, then to draw them with "page N of
   M". The path is cut off by snprintf at 1023 bytes. */
static int writePdf(const char* folder) {
    char path[1024];
    snprintf(path, sizeof path, "%s/Tavrix Mobile EULA.pdf", folder);
    cairo_surface_t* surface = cairo_pdf_surface_create(path, kPageWidth, kPageHeight);
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, kTerms[0].text);
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_AUTHOR, "Norvane");
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATE_DATE, "2026-01-01T00:00:00Z");
    cairo_t* cr = cairo_create(surface);
    const int pages = setPages(cr, 0);
    setPages(cr, pages);
    cairo_destroy(cr);
    /* Finishing flushes the document to the file. The status is read after finishing so that a
       failed write is reported, since a cairo error stays on the surface. */
    cairo_surface_finish(surface);
    const cairo_status_t status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        fprintf(stderr, "cannot write %s: %s\n", path, cairo_status_to_string(status));
        return 1;
    }
    return 0;
}

/* Escapes &, < and > one byte at a time. The bytes of UTF-8 sequences pass through unchanged,
   because none of them equals these ASCII characters. Quotes are left alone, since the text goes
   only into element content. */
static void writeEscaped(FILE* out, const char* text) {
    for (const char* c = text; *c; ++c) {
        switch (*c) {
            case '&':
                fputs("&amp;", out);
                break;
            case '<':
                fputs("&lt;", out);
                break;
            case '>':
                fputs("&gt;", out);
                break;
            default:
                fputc(*c, out);
        }
    }
}

static int writeHtml(const char* folder) {
    char path[1024];
    snprintf(path, sizeof path, "%s/TermsOfUse.html", folder);
    FILE* out = fopen(path, "w");
    if (!out) {
        fprintf(stderr, "cannot write %s\n", path);
        return 1;
    }
    fputs(
        "<!DOCTYPE html>\n<!-- Written by tools/pictures/eula.c: change the text there. -->\n"
        "<html>\n<head><meta charset=\"utf-8\"><title>Terms of Use</title></head>\n<body>\n",
        out);
    /* Nonzero while a <ul> is open. A run of ITEM blocks opens it at its first item and closes it
       before the next block of another kind. */
    int inList = 0;
    for (int i = 0; i < kBlocks; ++i) {
        const Block* block = &kTerms[i];
        if (block->kind == ITEM && !inList)
            fputs("<ul>\n", out);
        if (block->kind != ITEM && inList)
            fputs("</ul>\n", out);
        inList = block->kind == ITEM;
        /* Indexed by Kind, so these entries follow the enum's order: TITLE, INTRO, HEADING,
           PARAGRAPH, ITEM. */
        static const char* const open[] = {"<h1>", "<p><i>", "<h2>", "<p>", "<li>"};
        static const char* const close[] = {"</h1>", "</i></p>", "</h2>", "</p>", "</li>"};
        fputs(open[block->kind], out);
        writeEscaped(out, block->text);
        fputs(close[block->kind], out);
        fputc('\n', out);
    }
    /* Closes a list left open when the last block is an ITEM. */
    if (inList)
        fputs("</ul>\n", out);
    fputs(
        "<p>A copy of this agreement as a PDF document comes to you by e-mail with <b>Send by "
        "E-mail</b> below.</p>\n</body>\n</html>\n",
        out);
    /* A failing fclose also reports buffered write errors as 1. */
    return fclose(out) == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
    /* Runs before the argument check and exits at once if a font file is missing. */
    useKnownFonts();
    if (argc != 2) {
        fprintf(stderr, "usage: eula FOLDER\n");
        return 2;
    }
    /* The bitwise | makes both files be written even when the PDF fails. The result is 0 or 1, and
       2 is kept for wrong usage. */
    return writePdf(argv[1]) | writeHtml(argv[1]);
}
