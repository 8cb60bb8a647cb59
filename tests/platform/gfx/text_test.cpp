// Text measured the way the screens measure it, drawn at a baseline, and wrapped.
#include <gtest/gtest.h>

#include <pango/pangofc-font.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/gfx/context.h"
#include "platform/gfx/font.h"
#include "platform/gfx/font_files.h"
#include "platform/gfx/pango_text.h"

namespace gfx {
namespace {

// Advance widths of Helvetica in thousandths of the font size; the metric-compatible face
// that "Helvetica" resolves to must give the same widths.
int helveticaWidth(char c) {
    switch (c) {
        case ' ':
            return 278;
        case 'S':
            return 667;
        case 't':
            return 278;
        case 'e':
            return 556;
        case 'p':
            return 556;
        case 'o':
            return 556;
        case 'f':
            return 278;
        case 'Q':
            return 778;
        case 'A':
            return 667;
        case 'W':
            return 944;
        case 'V':
            return 667;
        case 'i':
            return 222;
        default:
            return (c >= '0' && c <= '9') ? 556 : -1;
    }
}

TEST(FontAdvance, HelveticaTextsHaveHelveticaWidths) {
    struct Case {
        const char* text;
        float size;
    } cases[] = {
        {"Step 1 of 8", 19.85f},
        {"QA Step 20 of 20", 33.44f},
        {"AV AVAW iii", 12},  // kerning pairs must not change the advance
        {"0.0 10.0", 10},
    };
    for (const Case& c : cases) {
        double thousandths = 0;
        for (const char* p = c.text; *p; ++p) {
            if (*p == '.') {
                thousandths += 278;
                continue;
            }
            ASSERT_GT(helveticaWidth(*p), 0) << *p;
            thousandths += helveticaWidth(*p);
        }
        EXPECT_NEAR(Font("Helvetica", c.size).advance(c.text), thousandths * c.size / 1000, 0.02)
            << c.text;
    }
    EXPECT_EQ(Font("Helvetica", 12).advance(""), 0);
    EXPECT_EQ(Font("Helvetica", 0).advance("abc"), 0);
}

TEST(FontAdvance, AdvanceScalesWithTheSizeAndBoldIsWider) {
    Font regular("Helvetica", 10);
    EXPECT_NEAR(regular.withSize(30).advance("Results"), 3 * regular.advance("Results"), 0.01);
    EXPECT_GT(Font("Helvetica-Bold", 10).advance("Results"), regular.advance("Results"));
    EXPECT_EQ(Font("Helvetica-Bold", 10), Font::boldSystem(10));
}

// The columns and rows that hold a non-white pixel.
struct Ink {
    int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
};
Ink inkOf(const Image& image) {
    Ink ink;
    for (int y = 0; y < image.pixelHeight(); ++y) {
        for (int x = 0; x < image.pixelWidth(); ++x) {
            if (image.pixel(x, y).r < 200) {
                ink.left = std::min(ink.left, x);
                ink.right = std::max(ink.right, x);
                ink.top = std::min(ink.top, y);
                ink.bottom = std::max(ink.bottom, y);
            }
        }
    }
    return ink;
}

// One run of a laid-out text: its characters, the file of the face Pango chose for them, and
// what that face can draw of them.
struct TextRun {
    std::string text;
    std::string file;
    int boxes = 0;                // glyphs drawn as a box with the letter's code
    bool hasEveryLetter = false;  // the face's file has a glyph for each character
    float largest = 0;            // the widest and tallest ink of one glyph, in points
};

// The runs of `text` laid out in `font`, in order.
std::vector<TextRun> runsOf(const Font& font, const char* text) {
    PangoLayout* layout = pango::measuringLayout();
    PangoFontDescription* d = pango::describe(font);
    pango_layout_set_font_description(layout, d);
    pango_font_description_free(d);
    pango_layout_set_text(layout, text, -1);
    std::vector<TextRun> runs;
    PangoLayoutIter* it = pango_layout_get_iter(layout);
    do {
        const PangoLayoutRun* run = pango_layout_iter_get_run_readonly(it);
        if (!run)
            continue;
        TextRun r;
        r.text.assign(text + run->item->offset, static_cast<std::size_t>(run->item->length));
        FcPattern* pattern = pango_fc_font_get_pattern(PANGO_FC_FONT(run->item->analysis.font));
        FcChar8* file = nullptr;
        FcPatternGetString(pattern, FC_FILE, 0, &file);
        r.file = file ? reinterpret_cast<const char*>(file) : "";
        for (int i = 0; i < run->glyphs->num_glyphs; ++i) {
            const PangoGlyph glyph = run->glyphs->glyphs[i].glyph;
            r.boxes += (glyph & PANGO_GLYPH_UNKNOWN_FLAG) ? 1 : 0;
            PangoRectangle ink;
            pango_font_get_glyph_extents(run->item->analysis.font, glyph, &ink, nullptr);
            r.largest = std::max(
                {r.largest, ink.width / float(PANGO_SCALE), ink.height / float(PANGO_SCALE)});
        }
        FcCharSet* letters = nullptr;
        r.hasEveryLetter = FcPatternGetCharSet(pattern, FC_CHARSET, 0, &letters) == FcResultMatch;
        for (const char* p = r.text.c_str(); *p && r.hasEveryLetter; p = g_utf8_next_char(p))
            r.hasEveryLetter = FcCharSetHasChar(letters, g_utf8_get_char(p));
        runs.push_back(std::move(r));
    } while (pango_layout_iter_next_run(it));
    pango_layout_iter_free(it);
    g_object_unref(layout);
    return runs;
}

// The files that draw the runs of `text` in `font`, in order: the faces Pango picks.
std::vector<std::string> filesDrawing(const Font& font, const char* text) {
    std::vector<std::string> files;
    for (const TextRun& run : runsOf(font, text))
        files.push_back(run.file);
    return files;
}

// Whatever other fonts, aliases or fontconfig files the machine has (CI's has the URW faces,
// whose Nimbus Sans fontconfig gives for "Helvetica", and DejaVu), every name is drawn from
// the file chosen for it.
TEST(FontFace, EveryNameIsDrawnFromTheFileChosenForIt) {
    const std::string liberation = "/usr/share/fonts/truetype/liberation/";
    const std::string dejavu = "/usr/share/fonts/truetype/dejavu/";
    struct Case {
        const char* name;
        const char* text;
        std::vector<std::string> files;
        const char* family;
    };
    const Case cases[] = {
        {"Helvetica", "Results", {liberation + "LiberationSans-Regular.ttf"}, "Liberation Sans"},
        {"Helvetica-Bold", "QA Test", {liberation + "LiberationSans-Bold.ttf"}, "Liberation Sans"},
        {"Helvetica-Oblique",
         "[a picture]",
         {liberation + "LiberationSans-Italic.ttf"},
         "Liberation Sans"},
        {"Arial", "Sweep", {liberation + "LiberationSans-Regular.ttf"}, "Liberation Sans"},
        {"Times", "Sweep", {liberation + "LiberationSerif-Regular.ttf"}, "Liberation Serif"},
        {"Courier", "int x;", {liberation + "LiberationMono-Regular.ttf"}, "Liberation Mono"},
        {"Liberation Mono",
         "int x;",
         {liberation + "LiberationMono-Regular.ttf"},
         "Liberation Mono"},
        {"Verdana", "Sweep 0->255", {dejavu + "DejaVuSans.ttf"}, "DejaVu Sans"},
        {"verdana-Bold", "Sweep", {dejavu + "DejaVuSans-Bold.ttf"}, "DejaVu Sans"},
        // The face's own file even where the machine has more styles of its family.
        {"Verdana-Italic", "Sweep", {dejavu + "DejaVuSans.ttf"}, "DejaVu Sans"},
        // A name the program does not know is drawn with the system font.
        {"No Such Face Sans",
         "Sweep",
         {liberation + "LiberationSans-Regular.ttf"},
         "Liberation Sans"},
        {"Nimbus Sans", "Sweep", {liberation + "LiberationSans-Regular.ttf"}, "Liberation Sans"},
        // A glyph the face lacks comes from DejaVu Sans, and the text goes on in the face.
        {"Helvetica",
         "ok \u2713 ok",
         {liberation + "LiberationSans-Regular.ttf", dejavu + "DejaVuSans.ttf",
          liberation + "LiberationSans-Regular.ttf"},
         "Liberation Sans"},
    };
    for (const Case& c : cases) {
        const Font font(c.name, 18);
        EXPECT_EQ(filesDrawing(font, c.text), c.files) << c.name << ": " << c.text;
        EXPECT_EQ(font.faceFamily(), c.family) << c.name;
    }
    EXPECT_EQ(Font("Verdana", 18).family(), "Verdana") << "the font keeps the name it was given";
    EXPECT_EQ(Font("No Such Face Sans", 18).advance("Sweep 0->255"),
              Font("Helvetica", 18).advance("Sweep 0->255"));
    // Verdana's stand-in is a wider face than Helvetica's, as Verdana is.
    EXPECT_GT(Font("Verdana", 18).advance("Sweep 0->255"),
              1.1f * Font("Helvetica", 18).advance("Sweep 0->255"));
}

// A device name, a caller's text: letters none of the known faces has (Japanese, an emoji) are
// drawn with a font of the machine that has them, never as boxes of hexadecimal digits, and
// the Latin letters around them stay in the face chosen for the name; they are drawn at the
// size asked for, also from a font of bitmaps of one size (the colour emoji). tools/setup
// installs a Japanese font and an emoji font.
TEST(FontFace, LettersTheKnownFacesLackComeFromAFontOfTheMachineThatHasThem) {
    const std::string liberation = "/usr/share/fonts/truetype/liberation/";
    const std::string dejavu = "/usr/share/fonts/truetype/dejavu/";
    struct Case {
        const char* name;
        const char* text;
        std::string latin;  // the file that draws its Latin letters
    };
    const Case cases[] = {
        {"Helvetica", "\u65e5\u672c\u8a9e\u306e\u8868\u793a\u540d",
         liberation + "LiberationSans-Regular.ttf"},
        {"Helvetica", "Name: \u65e5\u672c\u8a9e\u306e\u8868\u793a\u540d 2",
         liberation + "LiberationSans-Regular.ttf"},
        {"Helvetica-Bold", "\u8868\u793a\u540d ok", liberation + "LiberationSans-Bold.ttf"},
        {"Verdana", "Ward 3 \u65e5\u672c", dejavu + "DejaVuSans.ttf"},
        {"Courier", "x = \"\u65e5\u672c\";", liberation + "LiberationMono-Regular.ttf"},
        {"Helvetica", "Ward 3 \U0001f389", liberation + "LiberationSans-Regular.ttf"},
    };
    const std::set<std::string> known(std::begin(kTavrixFontFiles), std::end(kTavrixFontFiles));
    constexpr float kSize = 18;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.text);
        const std::vector<TextRun> runs = runsOf(Font(c.name, kSize), c.text);
        bool foreign = false;
        for (const TextRun& run : runs) {
            SCOPED_TRACE("the run \"" + run.text + "\" in " + run.file);
            EXPECT_EQ(run.boxes, 0);
            EXPECT_TRUE(run.hasEveryLetter);
            EXPECT_LT(run.largest, 1.5 * kSize);
            const bool latin = std::any_of(run.text.begin(), run.text.end(), [](char ch) {
                return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                       (ch >= '0' && ch <= '9');
            });
            if (latin) {
                EXPECT_EQ(run.file, c.latin);
            } else if (run.text.find_first_not_of(" :=\";") != std::string::npos) {
                EXPECT_EQ(known.count(run.file), 0u) << "no known face has these letters";
                foreign = true;
            }
        }
        EXPECT_TRUE(foreign) << "a run of letters no known face has";
    }
}

TEST(ContextText, DrawsUprightOnTheBaselineAndReturnsTheAdvance) {
    struct Case {
        float scale;
    } cases[] = {{1}, {2}};
    for (const Case& c : cases) {
        Image image(static_cast<int>(200 * c.scale), static_cast<int>(60 * c.scale), c.scale);
        image.fill(Color::white());
        Context context(image);
        context.setFont(Font("Helvetica", 20));
        context.setGrayFillColor(0, 1);
        float advance = context.drawText("HHHH", {10, 40});
        EXPECT_NEAR(advance, 4 * 0.722 * 20, 0.05);
        EXPECT_EQ(advance, context.measureText("HHHH"));
        Ink ink = inkOf(image);
        // H stands on the baseline with a cap height of about 0.72 em and a little side bearing.
        EXPECT_NEAR(ink.bottom / c.scale, 39.5, 0.6) << "scale " << c.scale;
        EXPECT_NEAR(ink.top / c.scale, 40 - 0.72 * 20, 1.0) << "scale " << c.scale;
        EXPECT_NEAR(ink.left / c.scale, 11.5, 1.0) << "scale " << c.scale;
        EXPECT_LT(ink.right / c.scale, 10 + advance);
    }
}

TEST(TextLayoutWrap, WrapsAtWordsWithinTheWidthAndLimitsLines) {
    std::string text = "The quick brown fox jumps over the lazy dog again and again";
    TextLayout free(text, Font("Helvetica", 14));
    EXPECT_EQ(free.lineCount(), 1);
    EXPECT_NEAR(free.size().width, Font("Helvetica", 14).advance(text), 0.01);

    TextLayout wrapped(text, Font("Helvetica", 14));
    wrapped.setWidth(120);
    EXPECT_GE(wrapped.lineCount(), 3);
    EXPECT_LE(wrapped.size().width, 120);
    EXPECT_NEAR(wrapped.size().height, wrapped.lineCount() * Font("Helvetica", 14).lineHeight(), 1);

    TextLayout two(text, Font("Helvetica", 14));
    two.setWidth(120);
    two.setMaximumLines(2);
    two.setLineBreak(LineBreak::TailTruncate);
    EXPECT_EQ(two.lineCount(), 2);
    EXPECT_NEAR(two.size().height, 2 * Font("Helvetica", 14).lineHeight(), 1);

    TextLayout cut(text, Font("Helvetica", 14));
    cut.setWidth(120);
    cut.setMaximumLines(2);
    EXPECT_EQ(cut.lineCount(), 2);
    Image image(130, 100);
    image.fill(Color::white());
    Context context(image);
    context.setGrayFillColor(0, 1);
    cut.draw(context, {0, 0});
    Ink ink = inkOf(image);
    EXPECT_LT(ink.bottom, cut.size().height + 1);  // the third line is not drawn
    EXPECT_GE(ink.left, 0);
}

TEST(TextLayoutWrap, CentredLinesAreCentredInTheWidth) {
    TextLayout layout("HH", Font("Helvetica", 20));
    layout.setWidth(100);
    layout.setAlignment(TextAlignment::Center);
    Image image(100, 40);
    image.fill(Color::white());
    Context context(image);
    context.setGrayFillColor(0, 1);
    layout.draw(context, {0, 0});
    Ink ink = inkOf(image);
    EXPECT_NEAR((ink.left + ink.right + 1) / 2.0, 50, 1.5);
}

// A text keeps the side it is aligned to whatever the direction of its script: Pango's own
// rule would put a right-to-left paragraph at the other side (its start), so an Arabic or
// Hebrew name aligned right would stand at the left beside the label before it. One line is a
// label's default (cut at the end with an ellipsis).
TEST(TextLayoutAlign, EachAlignmentHoldsForLeftToRightAndRightToLeftText) {
    struct Case {
        const char* name;
        const char* text;
        TextAlignment alignment;
        LineBreak lineBreak;
        int maximumLines;
    };
    const Case cases[] = {
        {"latin right, one line", "Ward 3", TextAlignment::Right, LineBreak::TailTruncate, 1},
        {"arabic right, one line", "\u0645\u0631\u062d\u0628\u0627", TextAlignment::Right,
         LineBreak::TailTruncate, 1},
        {"hebrew right, one line", "\u05e9\u05dc\u05d5\u05dd", TextAlignment::Right,
         LineBreak::TailTruncate, 1},
        {"arabic left, one line", "\u0645\u0631\u062d\u0628\u0627", TextAlignment::Left,
         LineBreak::TailTruncate, 1},
        {"arabic centre, one line", "\u0645\u0631\u062d\u0628\u0627", TextAlignment::Center,
         LineBreak::TailTruncate, 1},
        {"arabic right, wrapped", "\u0645\u0631\u062d\u0628\u0627", TextAlignment::Right,
         LineBreak::WordWrap, 0},
        {"arabic left, wrapped", "\u0645\u0631\u062d\u0628\u0627", TextAlignment::Left,
         LineBreak::WordWrap, 0},
        {"latin left, wrapped", "Ward 3", TextAlignment::Left, LineBreak::WordWrap, 0},
    };
    constexpr int kWidth = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextLayout layout(c.text, Font("Helvetica", 20));
        layout.setWidth(kWidth);
        layout.setLineBreak(c.lineBreak);
        layout.setMaximumLines(c.maximumLines);
        layout.setAlignment(c.alignment);
        Image image(kWidth, 40);
        image.fill(Color::white());
        Context context(image);
        context.setGrayFillColor(0, 1);
        layout.draw(context, {0, 0});
        const Ink ink = inkOf(image);
        ASSERT_GE(ink.right, 0) << "nothing drawn";
        const float width = layout.size().width;
        switch (c.alignment) {
            case TextAlignment::Left:
                EXPECT_LT(ink.left, 4);
                break;
            case TextAlignment::Right:
                EXPECT_GT(ink.right, kWidth - 5);
                break;
            case TextAlignment::Center:
                EXPECT_NEAR((ink.left + ink.right + 1) / 2.0, kWidth / 2.0, 2);
                break;
        }
        EXPECT_LT(ink.right - ink.left, width + 2);
    }
}

// How much ink a layout puts down, drawn black on white: the darkness of every pixel, summed.
long inkDrawn(const TextLayout& layout, int width, int height) {
    Image image(width, height);
    image.fill(Color::white());
    Context context(image);
    context.setGrayFillColor(0, 1);
    layout.draw(context, {0, 0});
    long ink = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            ink += 255 - image.pixel(x, y).g;
    }
    return ink;
}

// A word too long for its line (a file's path in an alert) is broken without a hyphen added:
// the lines hold its own characters and nothing else.
TEST(TextLayoutWrap, AWordTooLongForItsLineIsBrokenWithNoHyphenAdded) {
    const std::string word = "/tmp/data/dataStoreUnreadable.sqlite";
    TextLayout whole(word, Font("Helvetica", 14));
    TextLayout broken(word, Font("Helvetica", 14));
    broken.setWidth(70);
    ASSERT_GE(broken.lineCount(), 4);
    const long alone = inkDrawn(whole, 400, 40);
    const long lines = inkDrawn(broken, 80, 200);
    // Glyphs drawn at other places differ a little at their edges (under 0.1 %); one hyphen
    // added is about 1 % more here.
    EXPECT_NEAR(static_cast<double>(lines), static_cast<double>(alone), alone * 0.003);
}

TEST(TextLayoutWrap, InvalidUtf8IsDrawnNotRejected) {
    TextLayout layout(std::string("ok \xff\xfe end"), Font("Helvetica", 12));
    EXPECT_EQ(layout.lineCount(), 1);
    EXPECT_GT(layout.size().width, Font("Helvetica", 12).advance("ok  end"));
    EXPECT_GT(Font("Helvetica", 12).advance("\xc3("), 0);
}

}  // namespace
}  // namespace gfx
