/*
 * Drives the number field in two ways: by setting its text or value from code and reading it back,
 * and by typing, pasting and pressing Return as a user would. Accepts decides which characters a
 * field takes and how strictly. The tests pass no locale, yet expect a decimal comma and a
 * grouping dot, so they rely on the field using German marks. Being widget tests, they need a
 * running QApplication.
 */
#include "widgets/NumericEdit.h"

#include "tests/QtPrinters.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

#include <limits>

using namespace vadaru;

namespace {

using Accepts = NumericEdit::Accepts;

TEST(NumericEdit, ReadsWholeNumbersOfItsWidth)
{
    // The flag separates two failures: 2147483648 is a whole number that does not fit 32 bits, so
    // it has no value but keeps the flag, while 3,5 is no whole number at all.
    struct Case {
        const char* text;
        int bits;
        std::optional<std::int64_t> value;
        bool isWholeNumber = true;
    };
    // Dots count as grouping only between complete groups of three: -1.000 is -1000, but 1.00 and
    // 3.5 are refused. Empty text reads as 0.
    const Case cases[] = {
        {"2414000", 32, 2414000},
        {" -12 ", 32, -12},
        {"2.414.000", 32, 2414000},
        {"-1.000", 32, -1000},
        {"", 32, 0},
        {"2147483647", 32, 2147483647},
        {"2147483648", 32, std::nullopt},
        {"2.147.483.648", 32, std::nullopt},
        {"-2147483648", 32, std::numeric_limits<std::int32_t>::min()},
        {"-2147483649", 32, std::nullopt},
        {"9223372036854775807", 64, std::numeric_limits<std::int64_t>::max()},
        {"99999999999999999999", 64, std::nullopt},
        {"3,5", 32, std::nullopt, false},
        {"1.00", 32, std::nullopt, false},
        {"3.5", 32, std::nullopt, false},
        {"+7", 32, std::nullopt, false},
        {"-", 32, std::nullopt, false},
        {"1e7", 32, std::nullopt, false},
        {"abc", 64, std::nullopt, false},
    };
    NumericEdit edit;
    for (const Case& c : cases) {
        // Text set from code is not held back by the rules for typing, so reading has to cope with
        // anything, such as abc.
        edit.setText(QString::fromLatin1(c.text));
        const NumericEdit::Whole whole = edit.wholeValue(c.bits);
        EXPECT_EQ(whole.value, c.value) << c.text;
        EXPECT_EQ(whole.isWholeNumber, c.isWholeNumber) << c.text;
    }
}

TEST(NumericEdit, ReadsRealsInTheLocale)
{
    // A dot never stands for the decimal comma here: 3.5 is refused as bad grouping, while 1.000,5
    // is 1000.5.
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"3,5", 3.5},
        {"-0,25", -0.25},
        {"1.000,5", 1000.5},
        {"", 0.0},
        {"7", 7.0},
        {"drei", std::nullopt},
        {"1e7", std::nullopt},
        {"3.5", std::nullopt},
        {"1,2,3", std::nullopt},
        {"nan", std::nullopt},
    };
    NumericEdit edit(nullptr, Accepts::RealNumber);
    for (const auto& [text, value] : cases) {
        edit.setText(QString::fromLatin1(text));
        EXPECT_EQ(edit.realValue(), value) << text;
    }
}

// A value set from outside shows with at least the field's decimals and as
// many as it has, and reads back as itself.
TEST(NumericEdit, ShowsEveryDecimalOfASetValue)
{
    // The first number is the least count of decimals shown: with 1, the value 3 appears as 3,0
    // and 1.75 still keeps both of its digits. With -1 there is no minimum, so 2414000 stays bare.
    // No grouping dots are written.
    const std::tuple<int, double, const char*> cases[] = {
        {1, 3.5, "3,5"},  {1, 1.75, "1,75"},        {1, 3.0, "3,0"},
        {1, 0.1, "0,1"},  {1, -2.125, "-2,125"},    {1, 12345.5, "12345,5"},
        {2, 3.5, "3,50"}, {-1, 2414000, "2414000"}, {-1, 0.25, "0,25"},
    };
    for (const auto& [decimals, value, text] : cases) {
        NumericEdit edit(nullptr, Accepts::RealNumber);
        edit.setDecimals(decimals);
        edit.setValue(value);
        EXPECT_EQ(edit.text(), QString::fromLatin1(text)) << value;
        // Compared exactly, because a display that rounded would silently change the value when
        // read back.
        EXPECT_EQ(edit.realValue(), value) << text;
    }
}

// What a field holds after the text was typed key by key, and after it was
// pasted into the empty field; what is left the field, once left.
TEST(NumericEdit, TypedAndPastedInputsPerFieldKind)
{
    struct Case {
        Accepts kind;
        const char* input;
        const char* typed;
        const char* pasted;
        const char* left;
    };
    // Typing drops just the keys that do not fit, so 1e7 ends as 17, whereas a paste is taken
    // whole or not at all and leaves the field empty. After a comma a dot is refused too, which
    // turns 1,5.0 into 1,50. A digits field drops the dots of 1.000 when typed but refuses the
    // same text when pasted.
    const Case cases[] = {
        {Accepts::WholeNumber, "abc", "", "", ""},
        {Accepts::WholeNumber, "-12x", "-12", "", ""},
        {Accepts::WholeNumber, "1e7", "17", "", ""},
        {Accepts::WholeNumber, "1.000", "1.000", "1.000", "1.000"},
        {Accepts::WholeNumber, "3,5", "35", "", ""},
        {Accepts::WholeNumber, "--5", "-5", "", ""},
        {Accepts::WholeNumber, "5-", "5", "", ""},
        {Accepts::WholeNumber, " 7", "7", "", ""},
        {Accepts::WholeNumber, "3.5", "3.5", "3.5", "3.5"},
        {Accepts::RealNumber, "abc", "", "", ""},
        {Accepts::RealNumber, "-12x", "-12", "", ""},
        {Accepts::RealNumber, "1e7", "17", "", ""},
        {Accepts::RealNumber, "1.000", "1.000", "1.000", "1.000"},
        {Accepts::RealNumber, "1,75", "1,75", "1,75", "1,75"},
        {Accepts::RealNumber, "1,7,5", "1,75", "", ""},
        {Accepts::RealNumber, "1,5.0", "1,50", "", ""},
        {Accepts::RealNumber, "3.5", "3.5", "3.5", "3,5"},
        {Accepts::RealNumber, "1.000,25", "1.000,25", "1.000,25", "1.000,25"},
        {Accepts::DigitsOnly, "3-0,x5", "305", "", ""},
        {Accepts::DigitsOnly, "1.000", "1000", "", ""},
        {Accepts::DigitsOnly, "-3", "3", "", ""},
        {Accepts::DigitsOnly, "42", "42", "42", "42"},
    };
    QWidget window;
    NumericEdit* edit = nullptr;
    QLineEdit other(&window);
    window.show();
    for (const Case& c : cases) {
        // Each case starts with a new field, because the kind is given to the constructor.
        // Deleting the null pointer on the first pass does nothing.
        delete edit;
        edit = new NumericEdit(&window, c.kind);
        edit->show();
        edit->setFocus();
        QTest::keyClicks(edit, QString::fromLatin1(c.input));
        EXPECT_EQ(edit->text(), QString::fromLatin1(c.typed)) << "typed " << c.input;

        // Without this the paste would land in the typed text and the result would depend on both.
        edit->clear();
        QGuiApplication::clipboard()->setText(QString::fromLatin1(c.input));
        edit->paste();
        EXPECT_EQ(edit->text(), QString::fromLatin1(c.pasted)) << "pasted " << c.input;
        // Leaving the field settles what can be settled.
        QTest::keyClick(edit, Qt::Key_Return);
        // What is left comes from the pasted text, not the typed one. A real field rewrites 3.5 as
        // 3,5, while a whole-number field leaves it alone.
        EXPECT_EQ(edit->text(), QString::fromLatin1(c.left)) << "left " << c.input;
    }
    delete edit;
}

TEST(NumericEdit, ReportsClicks)
{
    NumericEdit edit(nullptr, Accepts::DigitsOnly);
    edit.show();
    // The spy records only signals sent after it is connected, so it has to exist before the
    // click.
    QSignalSpy clicks(&edit, &NumericEdit::clicked);
    QTest::mouseClick(&edit, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);
}

} // namespace
