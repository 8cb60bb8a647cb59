/* The font files that every text of Tavrix is drawn with, and a fontconfig configuration that
 * holds these files and nothing else: no font directory, no cache, no rule, no alias. What else
 * is installed, FONTCONFIG_FILE and the user's own fontconfig files change nothing it matches.
 * The program puts the machine's fonts behind these files for the letters they lack
 * (platform/gfx/text.cpp); the pictures draw with these alone. tools/setup installs the files
 * (fonts-liberation, fonts-dejavu-core). Plain C, so that the programs of tools/pictures draw
 * with the same files as the program. */
#ifndef PLATFORM_GFX_FONT_FILES_H
#define PLATFORM_GFX_FONT_FILES_H

#include <fontconfig/fontconfig.h>
#include <stddef.h>

#define TAVRIX_LIBERATION_DIR "/usr/share/fonts/truetype/liberation/"
#define TAVRIX_DEJAVU_DIR "/usr/share/fonts/truetype/dejavu/"

/* Liberation Sans, Serif and Mono in four styles each; DejaVu Sans upright, regular and bold. */
static const char* const kTavrixFontFiles[] = {
    TAVRIX_LIBERATION_DIR "LiberationSans-Regular.ttf",
    TAVRIX_LIBERATION_DIR "LiberationSans-Bold.ttf",
    TAVRIX_LIBERATION_DIR "LiberationSans-Italic.ttf",
    TAVRIX_LIBERATION_DIR "LiberationSans-BoldItalic.ttf",
    TAVRIX_LIBERATION_DIR "LiberationSerif-Regular.ttf",
    TAVRIX_LIBERATION_DIR "LiberationSerif-Bold.ttf",
    TAVRIX_LIBERATION_DIR "LiberationSerif-Italic.ttf",
    TAVRIX_LIBERATION_DIR "LiberationSerif-BoldItalic.ttf",
    TAVRIX_LIBERATION_DIR "LiberationMono-Regular.ttf",
    TAVRIX_LIBERATION_DIR "LiberationMono-Bold.ttf",
    TAVRIX_LIBERATION_DIR "LiberationMono-Italic.ttf",
    TAVRIX_LIBERATION_DIR "LiberationMono-BoldItalic.ttf",
    TAVRIX_DEJAVU_DIR "DejaVuSans.ttf",
    TAVRIX_DEJAVU_DIR "DejaVuSans-Bold.ttf",
};

/* A new configuration of only the files above, or NULL when one of them cannot be read; then
 * `*missing` (when not NULL) names that file. The caller destroys it with FcConfigDestroy. */
static inline FcConfig* tavrixFontConfig(const char** missing) {
    FcConfig* config = FcConfigCreate();
    if (!config)
        return NULL;
    for (size_t i = 0; i < sizeof kTavrixFontFiles / sizeof kTavrixFontFiles[0]; ++i) {
        const FcChar8* file = (const FcChar8*)kTavrixFontFiles[i];
        FcFontSet* before = FcConfigGetFonts(config, FcSetApplication);
        const int count = before ? before->nfont : 0;
        FcFontSet* after = NULL;
        if (FcConfigAppFontAddFile(config, file))
            after = FcConfigGetFonts(config, FcSetApplication);
        if (!after || after->nfont <= count) {
            if (missing)
                *missing = kTavrixFontFiles[i];
            FcConfigDestroy(config);
            return NULL;
        }
    }
    return config;
}

#endif /* PLATFORM_GFX_FONT_FILES_H */
