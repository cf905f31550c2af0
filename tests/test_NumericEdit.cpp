#include "NumericEdit.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <limits>

using namespace vadaru;

namespace {

TEST(NumericEdit, ReadsWholeNumbersOfItsWidth)
{
    struct Case {
        const char* text;
        int bits;
        std::optional<std::int64_t> value;
    };
    const Case cases[] = {
        {"2414000", 32, 2414000},
        {" -12 ", 32, -12},
        {"+7", 32, 7},
        {"2147483647", 32, 2147483647},
        {"2147483648", 32, std::nullopt},
        {"-2147483648", 32, std::numeric_limits<std::int32_t>::min()},
        {"-2147483649", 32, std::nullopt},
        {"9223372036854775807", 64, std::numeric_limits<std::int64_t>::max()},
        {"99999999999999999999", 64, std::nullopt},
        {"3,5", 32, 0},
        {"2.414.000", 32, 0},
        {"", 32, 0},
        {"abc", 64, 0},
    };
    NumericEdit edit;
    for (const Case& c : cases) {
        edit.setText(QString::fromLatin1(c.text));
        EXPECT_EQ(edit.wholeValue(c.bits), c.value) << c.text;
    }
}

TEST(NumericEdit, ReadsRealsInTheLocaleAndShowsWhatItWasGiven)
{
    NumericEdit edit;
    edit.setText(QStringLiteral("3,5"));
    EXPECT_EQ(edit.realValue(), 3.5);
    edit.setText(QStringLiteral("drei"));
    EXPECT_EQ(edit.realValue(), 0.0);

    edit.setValue(2414000);
    EXPECT_EQ(edit.text(), QStringLiteral("2414000"));
    edit.setValue(0.25);
    EXPECT_EQ(edit.text(), QStringLiteral("0,25"));

    edit.setDecimals(1);
    edit.setValue(3.5);
    EXPECT_EQ(edit.text(), QStringLiteral("3,5"));
    edit.setValue(3.25);
    EXPECT_EQ(edit.text(), QStringLiteral("3,3"));
    EXPECT_EQ(edit.realValue(), 3.3) << "what the field shows is what is read";
}

TEST(NumericEdit, DigitsOnlyFieldRefusesOtherKeysAndReportsClicks)
{
    NumericEdit edit(nullptr, NumericEdit::Accepts::DigitsOnly);
    edit.show();
    QTest::keyClicks(&edit, QStringLiteral("3-0,x5"));
    EXPECT_EQ(edit.text(), QStringLiteral("305"));

    QSignalSpy clicks(&edit, &NumericEdit::clicked);
    QTest::mouseClick(&edit, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);
}

} // namespace
