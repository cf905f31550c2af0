#include "NumericEdit.h"

#include "NumberText.h"

#include <QRegularExpressionValidator>

#include <cmath>
#include <limits>

namespace vadaru {

NumericEdit::NumericEdit(QWidget* parent, Accepts accepts) : QLineEdit(parent)
{
    if (accepts == Accepts::DigitsOnly) {
        setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this));
    }
}

std::optional<std::int64_t> NumericEdit::wholeValue(int bits) const
{
    const QString t = text().trimmed();
    static const QRegularExpression whole(QStringLiteral("^[-+]?[0-9]+$"));
    if (!whole.match(t).hasMatch())
        return 0;
    bool ok = false;
    const qlonglong v = t.toLongLong(&ok);
    if (!ok)
        return std::nullopt; // digits beyond 64 bits
    if (bits < 64) {
        const std::int64_t highest = (std::int64_t{1} << (bits - 1)) - 1;
        if (v > highest || v < -highest - 1)
            return std::nullopt;
    }
    return v;
}

double NumericEdit::realValue() const
{
    return readNumber(text().trimmed()).value_or(0.0);
}

void NumericEdit::setValue(double value)
{
    if (m_decimals >= 0)
        setText(formatNumber(NumberFormat{m_decimals, false}, value));
    else
        setText(formatGeneral(value));
}

void NumericEdit::mousePressEvent(QMouseEvent* event)
{
    QLineEdit::mousePressEvent(event);
    emit clicked();
}

} // namespace vadaru
