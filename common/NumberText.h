// Number texts in a locale: the "%.Dn" / "%.Df" formats used by the status
// line, the table and the chart, the test whether a text reads as a number,
// and the general real format of the settings file.
//
// Every function takes the locale explicitly; the default argument is the
// process default (QLocale()), which follows the user's LANG / LC_ALL unless a
// test pins it with QLocale::setDefault.
#pragma once

#include <QLocale>
#include <QString>
#include <QStringView>

#include <initializer_list>
#include <optional>

namespace vadaru {

// One number format: a percent sign, a point, a decimal count and the letter
// n (grouped by thousands) or f (no grouping), e.g. "%.0n" or "%.1f".
struct NumberFormat {
    int decimals = 0;
    bool grouped = false;
};

// Parses exactly one format such as "%.2n"; nullopt when the text is not one.
std::optional<NumberFormat> parseNumberFormat(QStringView format);

// The value written in the format, with the locale's separators. An unknown
// format falls back to "%.1f" rather than failing.
QString formatNumber(QStringView format, double value, const QLocale& locale = QLocale());
QString formatNumber(NumberFormat format, double value, const QLocale& locale = QLocale());

// Substitutes the values, in order, for the "%.Dn" / "%.Df" places of a
// pattern ("Woche %.0n, %.0n Neuinfektionen"); other text is kept as it is.
QString formatText(QStringView pattern, std::initializer_list<double> values,
                   const QLocale& locale = QLocale());

// The text converted to a finite real under the locale: optional sign, digits,
// at most one decimal separator, optional exponent. A thousands separator,
// "nan" and "inf" do not read as a number.
std::optional<double> readNumber(QStringView text, const QLocale& locale = QLocale());
bool readsAsNumber(QStringView text, const QLocale& locale = QLocale());

// The general real format: at most 15 significant digits, trailing zeros
// dropped, no grouping, the locale's decimal separator; scientific ("1,5E-6",
// "1E20") below 0.00001 in magnitude or beyond 15 integer digits; zero is "0".
QString formatGeneral(double value, const QLocale& locale = QLocale());

} // namespace vadaru
