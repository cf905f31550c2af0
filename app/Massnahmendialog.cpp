/*
 * Edits a list of measures as table text and judges it with the measure rules from MeasureText.
 * The constructor splits measures into key=value cells; after that check runs on edits, row
 * changes and keystrokes, colours cells, puts the first problem into the label and sets the OK
 * button. A delegate reports the text of an open editor into m_typed, which cellText prefers to
 * the stored item, so a check sees what is on screen. measures rebuilds the list from the same row
 * text and relies on the label being up to date.
 */
#include "app/Massnahmendialog.h"

#include "inputs/MeasureText.h"

#include <QBrush>
#include <QColor>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <functional>

namespace vadaru {

namespace {

// The index here is the table column, so Keys and Captions must keep the same order.
constexpr std::array<const char*, 6> Keys{"beginn", "ende",      "dauer",
                                          "rate",   "impfungen", "wiederholen"};
constexpr std::array<const char*, 6> Captions{"Beginn", "Ende",      "Dauer",
                                              "Rate",   "Impfungen", "Wiederholen"};

// Whether one cell on its own can be what its column takes: the value in a
// measure that is sound apart from it. The reason, or nothing.
std::optional<QString> cellProblem(const QString& key, const QString& value)
{
    QStringList pairs;
    // Repeating is tested together with a trigger as start, the others with week 1. So "ja" is
    // checked as beginn=inzidenz>1;wiederholen=ja;rate=1, and an end of 8 as
    // beginn=1;ende=8;rate=1.
    if (key == u"wiederholen")
        pairs << QStringLiteral("beginn=inzidenz>1");
    else if (key != u"beginn")
        pairs << QStringLiteral("beginn=1");
    pairs << key + u'=' + value;
    // A measure has to set something, so a harmless rate is added unless the cell is itself a
    // setting.
    if (key != u"rate" && key != u"impfungen")
        pairs << QStringLiteral("rate=1");
    if (auto fault = measureFault(pairs.join(u';')))
        return fault->reason;
    return std::nullopt;
}

// The column of a measure's key.
int columnOf(const QString& key)
{
    const auto at = std::find_if(Keys.begin(), Keys.end(),
                                 [&](const char* k) { return key == QLatin1String(k); });
    // -1 stands for a key without a column; check skips such keys when it marks a row's fault.
    return at == Keys.end() ? -1 : static_cast<int>(at - Keys.begin());
}

const QColor WrongCell(255, 200, 200);

// Without a problem this resets colour and tooltip, so a corrected cell loses its old mark. Both
// setters make the table emit cellChanged, which is why check calls this with m_filling set.
void markCell(QTableWidgetItem* item, const std::optional<QString>& problem)
{
    item->setBackground(problem ? QBrush(WrongCell) : QBrush());
    item->setToolTip(problem ? *problem : QString());
}

// The cell's editor checks the text at every key, not only once the cell is
// left: it turns red and the dialog says what is wrong while it is typed.
class TypedCellCheck : public QStyledItemDelegate {
public:
    using Report = std::function<void(int row, int column, const QString& text)>;
    TypedCellCheck(Report report, QObject* parent)
        : QStyledItemDelegate(parent), m_report(std::move(report))
    {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override
    {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        auto* line = qobject_cast<QLineEdit*>(editor);
        // An editor that is not a line edit is handed back unchecked; its text reaches check once
        // it is stored in the item.
        if (!line)
            return editor;
        const QString key = QLatin1String(Keys[static_cast<std::size_t>(index.column())]);
        // Kept from before any colouring, so that valid text can bring the editor's own look back.
        const QPalette plain = line->palette();
        // textEdited fires for the user's changes and not for setText, so loading the cell's old
        // value reports nothing. With the line edit as context, the connection ends with the
        // editor.
        QObject::connect(line, &QLineEdit::textEdited, line,
                         [this, line, key, plain, row = index.row(),
                          column = index.column()](const QString& text) {
                             const QString value = text.trimmed();
                             // An emptied cell is no fault by itself; whether the row can do
                             // without it is decided in check.
                             const auto problem =
                                 value.isEmpty() ? std::nullopt : cellProblem(key, value);
                             QPalette palette = plain;
                             if (problem)
                                 palette.setColor(QPalette::Base, WrongCell);
                             line->setPalette(palette);
                             line->setToolTip(problem ? *problem : QString());
                             // Passed on even when the text is fine, because the row as a whole,
                             // the message and the OK button depend on it too.
                             m_report(row, column, text);
                         });
        return editor;
    }

private:
    Report m_report;
};

} // namespace

Massnahmendialog::Massnahmendialog(const TMeasureList& measures, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Maßnahmen"));
    m_table = new QTableWidget(0, static_cast<int>(Keys.size()), this);
    QStringList captions;
    for (const char* caption : Captions)
        captions << QString::fromUtf8(caption);
    m_table->setHorizontalHeaderLabels(captions);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_table->setToolTip(QStringLiteral(
        "Beginn: Woche oder Auslöser wie inzidenz>200 oder neuinfektionen<5000\n"
        "Ende: Woche oder Auslöser; Dauer: Anzahl Wochen (oder leer: bis zum Schluss)\n"
        "Rate, Impfungen: Wert oder Faktor wie *0,5; Impfungen 0 pausiert\n"
        "Wiederholen: ja, wenn eine beendete Maßnahme mit Auslöser neu beginnen darf\n"
        "Überlappen Maßnahmen, gilt von den Werten der zuletzt begonnene; Faktoren "
        "multiplizieren sich."));

    auto* add = new QPushButton(QStringLiteral("&Hinzufügen"), this);
    auto* remove = new QPushButton(QStringLiteral("&Entfernen"), this);
    connect(add, &QPushButton::clicked, this, &Massnahmendialog::addRow);
    connect(remove, &QPushButton::clicked, this, &Massnahmendialog::removeCurrentRow);
    auto* rowButtons = new QHBoxLayout;
    rowButtons->addWidget(add);
    rowButtons->addWidget(remove);
    rowButtons->addStretch();

    m_message = new QLabel(this);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_ok = buttons->button(QDialogButtonBox::Ok);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbrechen"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_table);
    layout->addLayout(rowButtons);
    layout->addWidget(m_message);
    layout->addWidget(buttons);
    resize(720, 320);

    m_filling = true;
    for (const TMeasure& measure : measures) {
        const int row = m_table->rowCount();
        m_table->insertRow(row);
        for (const QString& pair : measureText(measure).split(u';')) {
            // The first equals sign separates key and value; "rate=0.5" becomes "0,5" in the rate
            // column. Keys the measure does not mention leave their cells without an item.
            const qsizetype equals = pair.indexOf(u'=');
            // Shown with the decimal comma the window's fields use.
            m_table->setItem(row, columnOf(pair.left(equals)),
                             new QTableWidgetItem(pair.mid(equals + 1).replace(u'.', u',')));
        }
    }
    m_filling = false;
    auto* typedCheck = new TypedCellCheck(
        [this](int row, int column, const QString& text) {
            m_typed = TypedText{row, column, text};
            check();
        },
        m_table);
    m_table->setItemDelegate(typedCheck);
    // Qt stores an accepted text before it emits closeEditor, so the check started by that change
    // still skips the cell. Forgetting the typed text and checking again colours the stored item.
    // After Escape the same step makes the old text count again.
    connect(typedCheck, &QAbstractItemDelegate::closeEditor, this, [this] {
        m_typed.reset();
        check();
    });
    // Marking a cell inside check also arrives here; without the flag check would call itself
    // again.
    connect(m_table, &QTableWidget::cellChanged, this, [this] {
        if (!m_filling)
            check();
    });
    check();
}

void Massnahmendialog::addRow()
{
    // The new row has no items yet, so its text is empty and it does not block OK until something
    // is entered.
    m_table->insertRow(m_table->rowCount());
    m_table->setCurrentCell(m_table->rowCount() - 1, 0);
    check();
}

void Massnahmendialog::removeCurrentRow()
{
    if (m_table->currentRow() >= 0)
        m_table->removeRow(m_table->currentRow());
    m_typed.reset(); // the rows below moved up: a text being typed is the cell's to report again
    check();
}

QString Massnahmendialog::cellText(int row, int column) const
{
    // While an editor is open the item still holds the previous text, so the reported one takes
    // precedence.
    if (m_typed && m_typed->row == row && m_typed->column == column)
        return m_typed->text.trimmed();
    const QTableWidgetItem* item = m_table->item(row, column);
    return item ? item->text().trimmed() : QString();
}

QString Massnahmendialog::rowText(int row) const
{
    QStringList pairs;
    for (int c = 0; c < m_table->columnCount(); ++c) {
        const QString text = cellText(row, c);
        // Empty cells are left out instead of written as "ende=", so beginn 3 and rate 0,5 give
        // "beginn=3;rate=0,5".
        if (!text.isEmpty())
            pairs << QLatin1String(Keys[static_cast<std::size_t>(c)]) + u'=' + text;
    }
    return pairs.join(u';');
}

void Massnahmendialog::check()
{
    m_filling = true; // colouring a cell changes it
    // The cell being typed in shows its state in its editor; its item is
    // left alone while the editor is open.
    const auto typedAt = [this](int row, int column) {
        return m_typed && m_typed->row == row && m_typed->column == column;
    };
    QString first;
    for (int row = 0; row < m_table->rowCount(); ++row) {
        QString rowProblem;
        for (int c = 0; c < m_table->columnCount(); ++c) {
            const QString text = cellText(row, c);
            const auto problem =
                text.isEmpty()
                    ? std::nullopt
                    : cellProblem(QLatin1String(Keys[static_cast<std::size_t>(c)]), text);
            // Sound cells are marked too: that clears colours left by an earlier check, including
            // those a fault of the whole row had put on empty cells.
            if (QTableWidgetItem* item = m_table->item(row, c); item && !typedAt(row, c))
                markCell(item, problem);
            if (problem && rowProblem.isEmpty())
                rowProblem = QStringLiteral("%1: %2").arg(
                    QString::fromUtf8(Captions[static_cast<std::size_t>(c)]), *problem);
        }
        const QString text = rowText(row);
        // With a bad cell the whole row would fail as well, so it is judged only once its cells
        // pass one by one.
        if (rowProblem.isEmpty() && !text.isEmpty()) {
            // A fault of the row as a whole (an end before the start, a
            // missing start, nothing set) marks the cells it concerns, empty
            // ones too.
            if (auto fault = measureFault(text)) {
                rowProblem = fault->reason;
                for (const QString& key : fault->keys) {
                    const int column = columnOf(key);
                    if (column < 0 || typedAt(row, column))
                        continue;
                    // A cell never filled in has no item to carry the colour. The new one holds no
                    // text, so the row's text stays the same.
                    if (!m_table->item(row, column))
                        m_table->setItem(row, column, new QTableWidgetItem);
                    markCell(m_table->item(row, column), fault->reason);
                }
            }
        }
        // The first wrong row supplies the message, numbered from 1, but the loop goes on so that
        // later rows get their marks.
        if (!rowProblem.isEmpty() && first.isEmpty())
            first = QStringLiteral("Maßnahme %1: %2").arg(row + 1).arg(rowProblem);
    }
    // The number of measures matters once the rows are sound. Empty rows do not count, as measures
    // drops them: three rows with one empty count as two.
    if (first.isEmpty()) {
        int filled = 0;
        for (int row = 0; row < m_table->rowCount(); ++row)
            filled += rowText(row).isEmpty() ? 0 : 1;
        if (auto tooMany = checkMeasureCount(filled))
            first = *tooMany;
    }
    m_filling = false;
    // The label doubles as the dialog's state: problem reads it back, and measures returns nothing
    // while it holds text.
    m_message->setText(first);
    m_ok->setEnabled(first.isEmpty());
}

QString Massnahmendialog::problem() const
{
    return m_message->text();
}

std::optional<TMeasureList> Massnahmendialog::measures() const
{
    if (!problem().isEmpty())
        return std::nullopt;
    TMeasureList list;
    for (int row = 0; row < m_table->rowCount(); ++row) {
        const QString text = rowText(row);
        if (text.isEmpty())
            continue;
        auto read = parseMeasure(text);
        // One unreadable row gives up the whole list, so a caller does not get a schedule with a
        // measure silently missing.
        if (!std::holds_alternative<TMeasure>(read))
            return std::nullopt;
        list.push_back(std::get<TMeasure>(read));
    }
    return list;
}

} // namespace vadaru
