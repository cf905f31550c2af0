/*
 * Checks how numbers turn into text and back in a given locale: printf-like formats for one number
 * or a whole sentence, a general form with up to fifteen digits, and strict reading. The locale is
 * passed to each call, so the results do not depend on the settings of the machine.
 */
#include "common/NumberText.h"
#include "tests/CaseNames.h"

#include "tests/QtPrinters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vadaru;

namespace {
const QLocale german(QLocale::German, QLocale::Germany);
const QLocale english(QLocale::English, QLocale::UnitedStates);

// The members german and english are the expected texts; the QLocale constants of the same names
// are what the test passes in.
struct FormatCase {
    const char16_t* format;
    double value;
    const char16_t* german;
    const char16_t* english;
};

class FormatNumberTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatNumberTest, WritesInTheLocale)
{
    const FormatCase& c = GetParam();
    EXPECT_EQ(formatNumber(QStringView(c.format), c.value, german), QString::fromUtf16(c.german));
    EXPECT_EQ(formatNumber(QStringView(c.format), c.value, english), QString::fromUtf16(c.english));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, FormatNumberTest,
    ::testing::Values(FormatCase{u"%.0n", 82011136, u"82.011.136", u"82,011,136"},
                      FormatCase{u"%.0n", 2414000, u"2.414.000", u"2,414,000"},
                      FormatCase{u"%.1n", 2414000, u"2.414.000,0", u"2,414,000.0"},
                      FormatCase{u"%.3n", 12.5, u"12,500", u"12.500"},
                      FormatCase{u"%.2n", -150.5, u"-150,50", u"-150.50"},
                      FormatCase{u"%.1f", 7, u"7,0", u"7.0"},
                      FormatCase{u"%.1f", 12345.25, u"12345,3", u"12345.3"},
                      FormatCase{u"%.0n", 2.5, u"3", u"3"}, FormatCase{u"%.0n", -0.4, u"0", u"0"},
                      FormatCase{u"%.3n", 99.9996, u"100,000", u"100.000"},
                      FormatCase{u"kein Format", 7, u"7,0", u"7.0"}),
    [](const auto& c) {
        return caseName(c.index, QString::fromUtf16(c.param.format) + u' ' +
                                     QString::fromUtf16(c.param.english));
    });

// 3.25 shows as 3,3 by the same rounding, and the lone percent sign at the end is no place and
// uses up no value.
TEST(FormatText, SubstitutesEachPlaceInOrder)
{
    EXPECT_EQ(formatText(u"Woche %.0n, %.0n Neuinfektionen, %.1f Rest %", {7, 12000, 3.25}, german),
              QStringLiteral("Woche 7, 12.000 Neuinfektionen, 3,3 Rest %"));
    // More places than values: the rest stays as written.
    EXPECT_EQ(formatText(u"%.0n und %.0n", {1}, german), QStringLiteral("1 und %.0n"));
}

TEST(ReadNumber, WholeTextMustConvertWithoutGrouping)
{
    struct Case {
        const char16_t* text;
        std::optional<double> german;
    };
    // The dot is the German grouping mark, so 1.234 is refused instead of being taken for either
    // 1234 or 1.234.
    const Case cases[] = {
        {u"1234567", 1234567},  {u"123,46", 123.46},        {u"-12,5", -12.5},
        {u"1,5E3", 1500},       {u"1.234,5", std::nullopt}, {u"1.234", std::nullopt},
        {u"", std::nullopt},    {u"7:", std::nullopt},      {u"abc", std::nullopt},
        {u"nan", std::nullopt}, {u"inf", std::nullopt},     {u"1,2,3", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.text).toStdString());
        EXPECT_EQ(readNumber(QStringView(c.text), german), c.german);
        // The yes-or-no question must agree with the actual reading for each text.
        EXPECT_EQ(readsAsNumber(QStringView(c.text), german), c.german.has_value());
    }
    EXPECT_EQ(readNumber(u"1234.5", english), 1234.5);
    EXPECT_FALSE(readNumber(u"1,234.5", english));
}

TEST(FormatGeneral, FifteenDigitsTrailingZerosDroppedScientificAtTheEnds)
{
    struct Case {
        double value;
        const char* german;
    };
    // A sixteenth digit forces the scientific form and is rounded away: 1234567890123456 becomes
    // 1,23456789012346E15. At the small end 0.00001 is still written out, while 0.0000015 turns
    // into 1,5E-6.
    const Case cases[] = {
        {0.0, "0"},
        {3.5, "3,5"},
        {2414000, "2414000"},
        {-0.25, "-0,25"},
        {0.1, "0,1"},
        {1.0 / 3.0, "0,333333333333333"},
        {123456789012345.0, "123456789012345"},
        {1234567890123456.0, "1,23456789012346E15"},
        {0.00001, "0,00001"},
        {0.0000015, "1,5E-6"},
        {1e20, "1E20"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatGeneral(c.value, german), QString::fromLatin1(c.german)) << c.value;
    EXPECT_EQ(formatGeneral(3.5, english), QStringLiteral("3.5"));
}

} // namespace
