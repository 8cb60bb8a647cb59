#include <gtest/gtest.h>
#include <locale.h>

#include <set>

#include "platform/base/number_format.h"
#include "platform/base/random.h"
#include "platform/base/uuid.h"

namespace {

TEST(Uuid, VersionFourUpperCaseThirtySixCharacters) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        const std::string u = base::makeUuid();
        ASSERT_EQ(u.size(), 36u);
        EXPECT_TRUE(base::isUuid(u));
        EXPECT_EQ(u[14], '4');                                          // version
        EXPECT_NE(std::string("89AB").find(u[19]), std::string::npos);  // variant
        EXPECT_EQ(u.find_first_of("abcdef"), std::string::npos);
        seen.insert(u);
    }
    EXPECT_EQ(seen.size(), 100u);
    EXPECT_FALSE(base::isUuid("E621E1F8C36C495A93FC0C247A3E6E5F"));
    EXPECT_FALSE(base::isUuid("E621E1F8-C36C-495A-93FC-0C247A3E6E5G"));
}

TEST(Uuid, AFixedSeedRepeatsTheIdentifier) {
    std::string first, second;
    {
        base::FixedRandomSeed seed(42);
        first = base::makeUuid();
    }
    {
        base::FixedRandomSeed seed(42);
        second = base::makeUuid();
    }
    EXPECT_EQ(first, second);
}

// A locale whose decimal separator is a comma, when the machine has one.
const char* commaLocale() {
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "fr_FR"}) {
        locale_t l = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(0));
        if (l) {
            freelocale(l);
            return name;
        }
    }
    return nullptr;
}

TEST(NumberFormat, CLocaleWhateverTheUserLocale) {
    const char* comma = commaLocale();
    locale_t user = comma ? newlocale(LC_ALL_MASK, comma, static_cast<locale_t>(0)) : nullptr;
    locale_t previous = user ? uselocale(user) : nullptr;
    EXPECT_EQ(base::formatCLocale("%i=%f", 5, 0.25), "5=0.250000");
    EXPECT_EQ(base::formatCLocale("%2.1f", 10.0), "10.0");
    EXPECT_EQ(base::parseDouble("0.25"), 0.25);
    if (user) {
        uselocale(previous);
        freelocale(user);
    }
    // Long results are not cut.
    EXPECT_EQ(base::formatCLocale("%s", std::string(1000, 'x').c_str()).size(), 1000u);
}

TEST(NumberFormat, ParsesWholeTextsOnly) {
    struct Case {
        const char* text;
        std::optional<double> real;
        std::optional<std::int64_t> integer;
    };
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
