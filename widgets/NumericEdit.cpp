#include "widgets/NumericEdit.h"

#include "common/NumberText.h"

#include <QValidator>

#include <cmath>

namespace vadaru {

namespace {

using Accepts = NumericEdit::Accepts;

// Parsing accepts group separators whatever options the locale carries.
QLocale parsing(QLocale locale)
{
    locale.setNumberOptions(QLocale::DefaultNumberOptions);
    return locale;
}

// Whether every character can be part of a number of this kind.
bool numberCharacters(QStringView text, Accepts kind, const QLocale& locale)
{
    const QString minus = locale.negativeSign();
    const QString group = locale.groupSeparator();
    const QString decimal = locale.decimalPoint();
    qsizetype i = 0;
    if (kind != Accepts::DigitsOnly && text.startsWith(minus))
        i = minus.size();
    bool decimalSeen = false;
    while (i < text.size()) {
        const QStringView rest = text.mid(i);
        if (text[i] >= u'0' && text[i] <= u'9')
            ++i;
        else if (kind != Accepts::DigitsOnly && !decimalSeen && rest.startsWith(group))
            i += group.size();
        else if (kind == Accepts::RealNumber && !decimalSeen && rest.startsWith(decimal)) {
            decimalSeen = true;
            i += decimal.size();
        } else
            return false;
    }
    return true;
}

std::optional<double> readReal(QStringView text, Accepts kind, const QLocale& locale)
{
    text = text.trimmed();
    if (text.isEmpty())
        return 0.0;
    if (!numberCharacters(text, kind, locale))
        return std::nullopt;
    bool ok = false;
    const double v = parsing(locale).toDouble(text, &ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

class NumberValidator : public QValidator {
public:
    NumberValidator(Accepts kind, QObject* parent) : QValidator(parent), m_kind(kind) {}

    State validate(QString& input, int&) const override
    {
        if (!numberCharacters(input, m_kind, locale()))
            return Invalid;
        // "1.", "-" or "1.00" on the way to a number.
        return readReal(input, m_kind, locale()) ? Acceptable : Intermediate;
    }

    // A point where a comma belongs, as in a number copied from an English
    // text, is read as the decimal separator once the field is left.
    void fixup(QString& input) const override
    {
        if (m_kind != Accepts::RealNumber || readReal(input, m_kind, locale()))
            return;
        const QString group = locale().groupSeparator();
        if (input.count(group) != 1 || input.contains(locale().decimalPoint()))
            return;
        QString candidate = input;
        candidate.replace(group, locale().decimalPoint());
        if (readReal(candidate, m_kind, locale()))
            input = candidate;
    }

private:
    Accepts m_kind;
};

} // namespace

NumericEdit::NumericEdit(QWidget* parent, Accepts accepts) : QLineEdit(parent), m_accepts(accepts)
{
    setValidator(new NumberValidator(accepts, this));
}

NumericEdit::Whole NumericEdit::wholeValue(int bits) const
{
    const QString t = text().trimmed();
    if (t.isEmpty())
        return {0, true};
    const QLocale l = parsing(locale());
    // A field for digits only reads a stored negative number as one too.
    if (!numberCharacters(t, Accepts::WholeNumber, l))
        return {std::nullopt, false};
    bool ok = false;
    const qlonglong v = l.toLongLong(t, &ok);
    if (!ok) {
        // Well-formed digits beyond 64 bits, or a malformed text.
        bool real = false;
        l.toDouble(t, &real);
        return {std::nullopt, real};
    }
    if (bits < 64) {
        const std::int64_t highest = (std::int64_t{1} << (bits - 1)) - 1;
        if (v > highest || v < -highest - 1)
            return {std::nullopt, true};
    }
    return {v, true};
}

std::optional<double> NumericEdit::realValue() const
{
    return readReal(text(), Accepts::RealNumber, locale());
}

void NumericEdit::setValue(double value)
{
    if (m_decimals < 0) {
        setText(formatGeneral(value, locale()));
        return;
    }
    // As many decimals as the value has, so that the text reads back as it.
    const QString shortest = QLocale::c().toString(value, 'f', QLocale::FloatingPointShortest);
    const qsizetype point = shortest.indexOf(u'.');
    const int has = point < 0 ? 0 : static_cast<int>(shortest.size() - point - 1);
    setText(formatNumber(NumberFormat{std::max(m_decimals, has), false}, value, locale()));
}

void NumericEdit::mousePressEvent(QMouseEvent* event)
{
    QLineEdit::mousePressEvent(event);
    emit clicked();
}

} // namespace vadaru
