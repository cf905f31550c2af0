/*
 * Converts reals to locale text and back without keeping any state. A format string is first
 * parsed into a decimal count and a grouping flag, which formatNumber applies through a copy of
 * the locale. formatText scans a pattern and sends the places it recognises down the same path.
 * formatGeneral instead assembles finite values from the digits of the C library's scientific form
 * and takes the decimal point from the locale.
 */
#include "common/NumberText.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vadaru {

std::optional<NumberFormat> parseNumberFormat(QStringView format)
{
    if (format.size() < 4 || format[0] != u'%' || format[1] != u'.')
        return std::nullopt;
    const QChar kind = format.back();
    if (kind != u'n' && kind != u'f')
        return std::nullopt;
    int decimals = 0;
    for (qsizetype i = 2; i + 1 < format.size(); ++i) {
        // Checked before the next digit goes in, so decimals never exceeds 179 and the int cannot
        // overflow.
        if (!format[i].isDigit() || decimals > 17)
            return std::nullopt;
        decimals = decimals * 10 + format[i].digitValue();
    }
    return NumberFormat{decimals, kind == u'n'};
}

QString formatNumber(NumberFormat format, double value, const QLocale& locale)
{
    QLocale loc = locale;
    loc.setNumberOptions(format.grouped ? QLocale::DefaultNumberOptions
                                        : QLocale::OmitGroupSeparator);
    if (std::isfinite(value)) {
        // A value that rounds to zero is written without a minus sign.
        const double scale = std::pow(10.0, format.decimals);
        // With one decimal, -0.04 gives round(0.4) = 0 and loses its sign, while -0.06 gives
        // round(0.6) = 1 and keeps it.
        if (std::round(std::fabs(value) * scale) == 0.0)
            value = 0.0;
    }
    return loc.toString(value, 'f', format.decimals);
}

QString formatNumber(QStringView format, double value, const QLocale& locale)
{
    return formatNumber(parseNumberFormat(format).value_or(NumberFormat{1, false}), value, locale);
}

QString formatText(QStringView pattern, std::initializer_list<double> values, const QLocale& locale)
{
    QString out;
    auto next = values.begin();
    qsizetype i = 0;
    while (i < pattern.size()) {
        if (pattern[i] == u'%' && next != values.end()) {
            // Starts past the percent sign and the point, so that end stops on the letter. A slice
            // that fails to parse uses up no value: its percent sign is copied and the scan
            // resumes one character on.
            qsizetype end = i + 2;
            while (end < pattern.size() && pattern[end].isDigit())
                ++end;
            if (end < pattern.size()) {
                if (auto fmt = parseNumberFormat(pattern.mid(i, end - i + 1))) {
                    out += formatNumber(*fmt, *next++, locale);
                    i = end + 1;
                    continue;
                }
            }
        }
        out += pattern[i++];
    }
    return out;
}

std::optional<double> readNumber(QStringView text, const QLocale& locale)
{
    QLocale loc = locale;
    loc.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double v = loc.toDouble(text, &ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

bool readsAsNumber(QStringView text, const QLocale& locale)
{
    return readNumber(text, locale).has_value();
}

QString formatGeneral(double value, const QLocale& locale)
{
    // Infinity and NaN must leave here: their printed form has no 'e', and strchr below would
    // return null.
    if (value == 0.0 || !std::isfinite(value))
        return value == 0.0 ? QStringLiteral("0") : QString::number(value);

    // 15 significant digits, rounded once by the C library.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.14e", std::fabs(value));
    char* e = std::strchr(buf, 'e');
    const int exponent = std::atoi(e + 1);
    QString digits;
    for (char* p = buf; p != e; ++p)
        if (*p >= '0' && *p <= '9')
            digits += QLatin1Char(*p);
    while (digits.size() > 1 && digits.endsWith(u'0'))
        digits.chop(1);

    const QString point = locale.decimalPoint();
    QString out = value < 0 ? QStringLiteral("-") : QString();
    if (exponent < -5 || exponent >= 15) {
        out += digits.left(1);
        if (digits.size() > 1)
            out += point + digits.mid(1);
        out += u'E' + QString::number(exponent);
    } else if (exponent < 0) {
        // 0.00012 has the digits 12 and exponent -4, so three zeros follow the point.
        out += u'0' + point + QString(-exponent - 1, u'0') + digits;
    } else if (digits.size() > exponent + 1) {
        out += digits.left(exponent + 1) + point + digits.mid(exponent + 1);
    } else {
        out += digits + QString(exponent + 1 - digits.size(), u'0');
    }
    return out;
}

} // namespace vadaru
