#include "app/Massnahmendialog.h"

#include "inputs/MeasureText.h"

#include <QBrush>
#include <QColor>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <array>

namespace vadaru {

namespace {

constexpr std::array<const char*, 6> Keys{"beginn", "ende",      "dauer",
                                          "rate",   "impfungen", "wiederholen"};
constexpr std::array<const char*, 6> Captions{"Beginn", "Ende",      "Dauer",
                                              "Rate",   "Impfungen", "Wiederholen"};

// The reason of a refused measure without the measure's own text, which in a
// cell's probe is not what the user typed.
QString reasonOf(const QString& message)
{
    const qsizetype at = message.indexOf(QStringLiteral("\": "));
    return at < 0 ? message : message.mid(at + 3);
}

// Whether one cell on its own can be what its column takes: the value in a
// measure that is sound apart from it. The reason, or nothing.
std::optional<QString> cellProblem(const QString& key, const QString& value)
{
    QStringList pairs;
    if (key == u"wiederholen")
        pairs << QStringLiteral("beginn=inzidenz>1");
    else if (key != u"beginn")
        pairs << QStringLiteral("beginn=1");
    pairs << key + u'=' + value;
    if (key != u"rate" && key != u"impfungen")
        pairs << QStringLiteral("rate=1");
    auto read = parseMeasure(pairs.join(u';'));
    if (const QString* message = std::get_if<QString>(&read))
        return reasonOf(*message);
    return std::nullopt;
}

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
            const qsizetype equals = pair.indexOf(u'=');
            const auto column = std::find_if(Keys.begin(), Keys.end(), [&](const char* key) {
                return pair.left(equals) == QLatin1String(key);
            });
            // Shown with the decimal comma the window's fields use.
            m_table->setItem(row, static_cast<int>(column - Keys.begin()),
                             new QTableWidgetItem(pair.mid(equals + 1).replace(u'.', u',')));
        }
    }
    m_filling = false;
    connect(m_table, &QTableWidget::cellChanged, this, [this] {
        if (!m_filling)
            check();
    });
    check();
}

void Massnahmendialog::addRow()
{
    m_table->insertRow(m_table->rowCount());
    m_table->setCurrentCell(m_table->rowCount() - 1, 0);
    check();
}

void Massnahmendialog::removeCurrentRow()
{
    if (m_table->currentRow() >= 0)
        m_table->removeRow(m_table->currentRow());
    check();
}

QString Massnahmendialog::rowText(int row) const
{
    QStringList pairs;
    for (int c = 0; c < m_table->columnCount(); ++c) {
        const QTableWidgetItem* item = m_table->item(row, c);
        if (item && !item->text().trimmed().isEmpty())
            pairs << QLatin1String(Keys[static_cast<std::size_t>(c)]) + u'=' +
                         item->text().trimmed();
    }
    return pairs.join(u';');
}

void Massnahmendialog::check()
{
    m_filling = true; // colouring a cell changes it
    QString first;
    for (int row = 0; row < m_table->rowCount(); ++row) {
        QString rowProblem;
        for (int c = 0; c < m_table->columnCount(); ++c) {
            QTableWidgetItem* item = m_table->item(row, c);
            if (!item)
                continue;
            const QString text = item->text().trimmed();
            const auto problem =
                text.isEmpty()
                    ? std::nullopt
                    : cellProblem(QLatin1String(Keys[static_cast<std::size_t>(c)]), text);
            item->setBackground(problem ? QBrush(QColor(255, 200, 200)) : QBrush());
            item->setToolTip(problem ? *problem : QString());
            if (problem && rowProblem.isEmpty())
                rowProblem = QStringLiteral("%1: %2").arg(
                    QString::fromUtf8(Captions[static_cast<std::size_t>(c)]), *problem);
        }
        const QString text = rowText(row);
        if (rowProblem.isEmpty() && !text.isEmpty()) {
            auto read = parseMeasure(text);
            if (const QString* message = std::get_if<QString>(&read))
                rowProblem = reasonOf(*message);
        }
        if (!rowProblem.isEmpty() && first.isEmpty())
            first = QStringLiteral("Maßnahme %1: %2").arg(row + 1).arg(rowProblem);
    }
    if (first.isEmpty()) {
        int filled = 0;
        for (int row = 0; row < m_table->rowCount(); ++row)
            filled += rowText(row).isEmpty() ? 0 : 1;
        if (auto tooMany = checkMeasureCount(filled))
            first = *tooMany;
    }
    m_filling = false;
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
        if (!std::holds_alternative<TMeasure>(read))
            return std::nullopt;
        list.push_back(std::get<TMeasure>(read));
    }
    return list;
}

} // namespace vadaru
