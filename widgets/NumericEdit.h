// A one-line numeric input field: the text is what a run reads. It reads as a
// whole number of a given width or as a real in the user's locale, and a
// value set from outside is shown in the general real format or with fixed
// decimals. No limits; a field for whole counts may accept digits only.
#pragma once

#include <QLineEdit>

#include <cstdint>
#include <optional>

namespace vadaru {

class NumericEdit : public QLineEdit {
    Q_OBJECT
public:
    enum class Accepts { Anything, DigitsOnly };

    explicit NumericEdit(QWidget* parent = nullptr, Accepts accepts = Accepts::Anything);

    // Decimals shown when a value is set; -1 means the general format.
    void setDecimals(int decimals) { m_decimals = decimals; }
    int decimals() const { return m_decimals; }

    // The text as a whole number of `bits` width. A text that is not a whole
    // number reads as 0; nullopt when it is one but does not fit the width.
    std::optional<std::int64_t> wholeValue(int bits) const;
    // The text as a real in the user's locale; 0 when it is not a number.
    double realValue() const;

    void setValue(double value);

signals:
    // A mouse press inside the field.
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    int m_decimals = -1;
};

} // namespace vadaru
