// A one-line numeric input field: the text is what a run reads. While typing
// and pasting it takes only what can form a number of its kind in the user's
// locale: digits, group separators, a leading minus and, where decimals are
// allowed, one decimal separator; a field for a count may take digits only.
// It reads as a whole number of a given width or as a real; an empty field
// reads as 0. A value set from outside is shown in the general real format,
// or with at least a given number of decimals and as many as it has, so that
// the text always reads back as the value.
#pragma once

#include <QLineEdit>

#include <cstdint>
#include <optional>

namespace vadaru {

class NumericEdit : public QLineEdit {
    Q_OBJECT
public:
    enum class Accepts { WholeNumber, RealNumber, DigitsOnly };

    explicit NumericEdit(QWidget* parent = nullptr, Accepts accepts = Accepts::WholeNumber);

    Accepts accepts() const { return m_accepts; }

    // Fewest decimals shown when a value is set; -1 means the general format.
    void setDecimals(int decimals) { m_decimals = decimals; }
    int decimals() const { return m_decimals; }

    // The text as a whole number of `bits` width.
    struct Whole {
        std::optional<std::int64_t> value;
        // False when the text is no whole number at all; true with no value
        // when it is one that does not fit the width.
        bool isWholeNumber = true;
    };
    Whole wholeValue(int bits) const;
    // The text as a real in the user's locale; nullopt when it is no number.
    std::optional<double> realValue() const;

    void setValue(double value);

signals:
    // A mouse press inside the field.
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    Accepts m_accepts;
    int m_decimals = -1;
};

} // namespace vadaru
