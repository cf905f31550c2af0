// The "Maßnahmen" dialog: the schedule of measures as a table, one measure a
// row, one key a column (beginn, ende, dauer, rate, impfungen, wiederholen),
// each cell written as --massnahme writes its value. Every cell is checked
// as it is typed (at every key, in its editor) by the command line's own rules: a wrong cell turns red and
// says why in its tooltip and below the table, and OK stays greyed out until
// every row is a measure. A fault of a row as a whole (an end before the
// start, a start or a setting missing) marks the cells it concerns, empty
// ones too. Rows left wholly empty are dropped.
#pragma once

#include "simulation/Measures.h"

#include <QDialog>
#include <QString>

#include <optional>

class QLabel;
class QPushButton;
class QTableWidget;

namespace vadaru {

class Massnahmendialog : public QDialog {
    Q_OBJECT
public:
    explicit Massnahmendialog(const TMeasureList& measures, QWidget* parent = nullptr);

    // The rows as measures; nothing while a row is wrong.
    std::optional<TMeasureList> measures() const;
    // What is wrong with the first wrong row, as shown below the table; empty when nothing.
    QString problem() const;

    QTableWidget* table() const { return m_table; }
    QPushButton* okButton() const { return m_ok; }
    void addRow();
    void removeCurrentRow();

private:
    void check();
    // A cell's text: what its open editor holds while it is typed in.
    QString cellText(int row, int column) const;
    // The row's measure text, or empty when the row is empty.
    QString rowText(int row) const;

    struct TypedText {
        int row = 0;
        int column = 0;
        QString text;
    };
    std::optional<TypedText> m_typed; // the text of an open cell editor

    QTableWidget* m_table = nullptr;
    QLabel* m_message = nullptr;
    QPushButton* m_ok = nullptr;
    bool m_filling = false;
};

} // namespace vadaru
