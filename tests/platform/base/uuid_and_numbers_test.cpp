/*
 * Tests identifier generation, a fixed random seed, and number formatting and parsing. Formatting
 * and parsing must follow the C locale even while the process-wide locale writes a decimal comma.
 * CommaLocale switches the whole process's locale for the lifetime of the object and restores the
 * previous one when destroyed.
 */
#include <gtest/gtest.h>
#include <locale.h>

#include <cstdio>
#include <set>

#include "platform/base/number_format.h"
#include "platform/base/property_list.h"
#include "platform/base/random.h"
#include "platform/base/uuid.h"

namespace {

TEST(Uuid, VersionFourUpperCaseThirtySixCharacters) {
    std::set<std::string> seen;
    // A hundred identifiers must each be well formed and all distinct.
    for (int i = 0; i < 100; ++i) {
        const std::string u = base::makeUuid();
        ASSERT_EQ(u.size(), 36u);
        EXPECT_TRUE(base::isUuid(u));
        // Index 14 is the first character of the third group and index 19 the first of the fourth.
        EXPECT_EQ(u[14], '4');                                          // version
        EXPECT_NE(std::string("89AB").find(u[19]), std::string::npos);  // variant
        EXPECT_EQ(u.find_first_of("abcdef"), std::string::npos);
        seen.insert(u);
    }
    EXPECT_EQ(seen.size(), 100u);
    // Rejected without hyphens, and with a character that is not hexadecimal.
    EXPECT_FALSE(base::isUuid("E621E1F8C36C495A93FC0C247A3E6E5F"));
    EXPECT_FALSE(base::isUuid("E621E1F8-C36C-495A-93FC-0C247A3E6E5G"));
}

TEST(Uuid, AFixedSeedRepeatsTheIdentifier) {
    std::string first, second;
    {
        // Identifiers made while a seed of the same value is alive come out the same.
        base::FixedRandomSeed seed(42);
        first = base::makeUuid();
    }
    {
        base::FixedRandomSeed seed(42);
        second = base::makeUuid();
    }
    EXPECT_EQ(first, second);
}

// The user's locale writes a decimal comma (tools/setup installs every locale).
class CommaLocale {
  public:
    CommaLocale() {
        // The name is copied at once, because a later setlocale call may overwrite the text this
        // one returns.
        const char* old = setlocale(LC_ALL, nullptr);
        previous_ = old ? old : "C";
        // When the locale is not installed, ok_ stays false and the locale is left as it was.
        ok_ = setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    }
    ~CommaLocale() { setlocale(LC_ALL, previous_.c_str()); }
    bool ok() const { return ok_; }

  private:
    std::string previous_;
    bool ok_ = false;
};

TEST(NumberFormat, CLocaleWhateverTheUserLocale) {
    CommaLocale user;
    ASSERT_TRUE(user.ok()) << "the de_DE.UTF-8 locale is missing (tools/setup installs it)";
    char plain[32];
    std::snprintf(plain, sizeof plain, "%f", 0.25);
    // Plain snprintf follows the locale and writes a comma, which proves the switch took effect
    // before the real checks run.
    ASSERT_STREQ(plain, "0,250000");  // what the fault would look like
    EXPECT_EQ(base::formatCLocale("%i=%f", 5, 0.25), "5=0.250000");
    EXPECT_EQ(base::formatCLocale("%2.1f", 10.0), "10.0");
    EXPECT_EQ(base::parseDouble("0.25"), 0.25);
    EXPECT_EQ(base::parseDouble("0,25"), std::nullopt);
    // Files written meanwhile carry the C form too.
    const std::string xml = base::writePropertyList(base::PlistValue(0.5));
    EXPECT_NE(xml.find("<real>0.5</real>"), std::string::npos) << xml;
    // Long results are not cut.
    EXPECT_EQ(base::formatCLocale("%s", std::string(1000, 'x').c_str()).size(), 1000u);
}

TEST(NumberFormat, ParsesWholeTextsOnly) {
    struct Case {
        const char* text;
        std::optional<double> real;
        std::optional<std::int64_t> integer;
    };
    // Only the whole text counts: no surrounding spaces, one sign at most, and no comma. A
    // fraction or exponent parses only as a real. 99999999999999999999 is beyond the int64 range
    // of about 9.22e18, so it parses only as a real.
    const Case cases[] = {
        {"12", 12.0, 12},
        {"-3", -3.0, -3},
        {"+7", 7.0, 7},
        {"1.5", 1.5, std::nullopt},
        {"2e3", 2000.0, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {" 1", std::nullopt, std::nullopt},
        {"1 ", std::nullopt, std::nullopt},
        {"1,5", std::nullopt, std::nullopt},
        {"+-1", std::nullopt, std::nullopt},
        {"99999999999999999999", 1e20, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(base::parseDouble(c.text), c.real);
        EXPECT_EQ(base::parseInteger(c.text), c.integer);
    }
}

}  // namespace
