/*
 * Builds and runs the window in which a fit is set up, started and taken over. refresh() fills the
 * table of free values from the main window, readPlan() turns the widgets into command line
 * arguments and lets the parser judge them, and start() hands the resulting plan to the worker.
 * The worker reports back through progressed() and ended(), which fill the progress line, the
 * picture and the answer. m_series holds data only while the last read succeeded; m_result keeps
 * the last fit that finished at least one trial, and apply() takes its values from there.
 */
#include "app/Anpassungsdialog.h"

#include "app/CommandLine.h"
#include "fit/FitChart.h"
#include "app/FitWorker.h"
#include "inputs/InputTable.h"
#include "app/MainWindow.h"
#include "inputs/MeasureText.h"
#include "simulation/MeasureWords.h"
#include "common/OutsideFile.h"
#include "simulation/RunIdentity.h"
#include "chart/SimulationChart.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace vadaru {

namespace {

// The order must match the header labels set in the constructor. NameColumn has to stay first,
// because the loop over the narrow columns there runs from LowerColumn to ColumnCount.
enum Column { NameColumn, LowerColumn, UpperColumn, StartColumn, ColumnCount };

// A bound as the command line writes it: whole numbers plain, others with
// a decimal comma and no more digits than they need.
QString boundText(double value, bool whole)
{
    // Rounded to the nearest whole number, not cut off: 2.7 is written as 3.
    if (whole)
        return QString::number(std::llround(value));
    // The German locale groups thousands with dots, which are taken out again: 12345.6 comes as
    // 12.345,6 and leaves as 12345,6. Six significant digits are kept, so 0.1234567 becomes
    // 0,123457.
    return QLocale(QLocale::German).toString(value, 'g', 6).remove(u'.');
}

// Bounds to start from around a value: half of it to twice it, whole weeks
// five either side.
std::pair<QString, QString> suggestedBounds(double value, bool whole, bool weeks, double highest)
{
    // The lower end stops at week 1: a value of 3 gives 1 to 8, not -2 to 8. This branch comes
    // first, so weeks are neither halved nor limited by highest.
    if (weeks)
        return {boundText(std::max(1.0, value - 5), true), boundText(value + 5, true)};
    // Half and twice of 0 would give an empty range from 0 to 0, so fixed bounds stand in.
    // refresh() also passes 0 for inputs it could not read, and those land here as well.
    if (value <= 0)
        return {boundText(0, whole), boundText(whole ? 1000 : 1, whole)};
    // A whole 5 gives 2 to 10, since the half is rounded down; a real 2.5 gives 1,25 to 5. The
    // upper end is cut at highest, so that the suggestion stays within what the value may be.
    return {boundText(whole ? std::floor(value / 2) : value / 2, whole),
            boundText(std::min(highest, value * 2), whole)};
}

// A message of the command line's parser in the words of this window,
// where the values are rows and not options.
QString windowWords(QString message)
{
    // The option's name is dropped only where a colon and blank or a blank follow it; in other
    // places, such as in brackets, it stays.
    message.replace(QStringLiteral("--frei: "), QString());
    message.replace(QStringLiteral("--frei "), QString());
    return message;
}

QTableWidgetItem* textItem(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    return item;
}

} // namespace

// The worker is a child of the dialog and exists before the body runs. The body ends with
// refresh(), which asks the main window for its inputs and measures, so that window must be able
// to answer by the time this dialog is made. Qt::Window gives the dialog a window of its own
// although it has a parent.
Anpassungsdialog::Anpassungsdialog(MainWindow& window)
    : QDialog(&window, Qt::Window), m_window(window), m_worker(new FitWorker(this))
{
    setWindowTitle(QStringLiteral("An Daten anpassen"));
    setObjectName(QStringLiteral("Anpassungsdialog"));

    // The data.
    m_dataFile = new QLineEdit(this);
    m_dataFile->setPlaceholderText(QStringLiteral("CSV oder Tabulatoren: Woche, Neuinfektionen"));
    auto* choose = new QPushButton(QStringLiteral("&Wählen…"), this);
    connect(choose, &QPushButton::clicked, this, &Anpassungsdialog::chooseDataFile);
    // Fires on Enter and when the field loses the focus, so a typed path is read without the
    // button.
    connect(m_dataFile, &QLineEdit::editingFinished, this,
            [this] { setDataFile(m_dataFile->text()); });
    m_dataStatus = new QLabel(QStringLiteral("Noch keine Daten gewählt."), this);
    // The label shows messages about an outside file; as plain text, anything in them that looks
    // like markup is displayed as it stands.
    m_dataStatus->setTextFormat(Qt::PlainText);
    m_dataStatus->setWordWrap(true);
    auto* dataRow = new QHBoxLayout;
    dataRow->addWidget(m_dataFile, 1);
    dataRow->addWidget(choose);
    auto* dataBox = new QGroupBox(QStringLiteral("Daten (Neuinfektionen je Woche)"), this);
    auto* dataLayout = new QVBoxLayout(dataBox);
    dataLayout->addLayout(dataRow);
    dataLayout->addWidget(m_dataStatus);

    // The free values.
    m_free = new QTableWidget(0, ColumnCount, this);
    m_free->setHorizontalHeaderLabels({QStringLiteral("Frei"), QStringLiteral("Von"),
                                       QStringLiteral("Bis"), QStringLiteral("Start")});
    m_free->horizontalHeader()->setSectionResizeMode(NameColumn, QHeaderView::Stretch);
    // The three value columns are as wide as their contents, and the name column takes the rest.
    for (int c = LowerColumn; c < ColumnCount; ++c)
        m_free->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    m_free->verticalHeader()->hide();
    m_free->setToolTip(QStringLiteral(
        "Angehakte Werte sucht die Anpassung zwischen Von und Bis, ab Start (leer: die Mitte);\n"
        "alle anderen bleiben, wie sie im Hauptfenster stehen. Werte der Maßnahmen heißen\n"
        "massnahme1.rate usw. wie bei --variiere."));
    auto* freeBox = new QGroupBox(QStringLiteral("Freie Werte"), this);
    auto* freeLayout = new QVBoxLayout(freeBox);
    freeLayout->addWidget(m_free);

    // The search.
    m_loss = new QComboBox(this);
    // The item's data is the name that readPlan() passes to --fehlermass, so the text shown can be
    // reworded without touching the parser.
    m_loss->addItem(QStringLiteral("log-quadrat: ln(1 + Neuinfektionen), quadriert"),
                    fitLossName(FitLoss::LogSquared));
    m_loss->addItem(QStringLiteral("poisson: Poisson-Devianz"), fitLossName(FitLoss::Poisson));
    // The limits come from the option table, so the box and the parser agree on them. The option's
    // name must be in that table, as the pointer is used unchecked. The upper end is held at one
    // million because a spin box counts in int.
    const auto spin = [this](const char* option, int value) {
        auto* box = new QSpinBox(this);
        const OptionSpec* declared = findOption(QString::fromLatin1(option));
        box->setRange(static_cast<int>(declared->lowest),
                      static_cast<int>(std::min<std::int64_t>(declared->highest, 1'000'000)));
        box->setValue(value);
        return box;
    };
    m_trials = spin("--versuche", 200);
    m_seconds = spin("--zeitlimit", 1);
    // Here 0 means no limit, and readPlan() then leaves the option out. The minimum has to be
    // lowered before the value is set, or the box would pull 0 up to its old minimum. The special
    // text is shown in place of the number at the minimum.
    m_seconds->setMinimum(0);
    m_seconds->setValue(0);
    m_seconds->setSpecialValueText(QStringLiteral("keine"));
    m_runs = spin("--laeufe", 3);
    // Replaces the upper end from the option table with one for this window.
    m_runs->setMaximum(100);
    m_heldBack = spin("--zurueckhalten", 0);
    // The clock gives a different seed each time the window is created. After that the field stays
    // as it is, so starting again with the same settings searches with the same seed.
    m_seed = new QLineEdit(
        QString::number(static_cast<quint64>(QDateTime::currentMSecsSinceEpoch())), this);
    auto* searchBox = new QGroupBox(QStringLiteral("Suche"), this);
    auto* form = new QFormLayout(searchBox);
    form->addRow(QStringLiteral("&Fehlermaß:"), m_loss);
    form->addRow(QStringLiteral("Versuche &höchstens:"), m_trials);
    form->addRow(QStringLiteral("&Zeitlimit (Sekunden):"), m_seconds);
    form->addRow(QStringLiteral("&Läufe je Versuch:"), m_runs);
    form->addRow(QStringLiteral("&Seed:"), m_seed);
    form->addRow(QStringLiteral("Letzte Wochen zu&rückhalten:"), m_heldBack);

    m_start = new QPushButton(QStringLiteral("&Starten"), this);
    m_stop = new QPushButton(QStringLiteral("&Anhalten"), this);
    m_apply = new QPushButton(QStringLiteral("Ü&bernehmen"), this);
    auto* close = new QPushButton(QStringLiteral("S&chließen"), this);
    m_start->setDefault(true);
    m_stop->setEnabled(false);
    // There is nothing to take over yet; setSearching() enables the button once m_result is
    // filled.
    m_apply->setEnabled(false);
    m_apply->setToolTip(QStringLiteral("Trägt die besten Werte ins Hauptfenster ein."));
    connect(m_start, &QPushButton::clicked, this, &Anpassungsdialog::start);
    connect(m_stop, &QPushButton::clicked, this, &Anpassungsdialog::stop);
    connect(m_apply, &QPushButton::clicked, this, &Anpassungsdialog::apply);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_start);
    buttons->addWidget(m_stop);
    buttons->addWidget(m_apply);
    buttons->addStretch();
    buttons->addWidget(close);

    m_progress = new QProgressBar(this);
    m_progress->setTextVisible(false);
    // A range of 0 to 0 would make the bar show endless activity; 0 to 1 keeps it empty and still
    // until start() sets the real range.
    m_progress->setRange(0, 1);
    m_progress->setValue(0);
    m_progressText = new QLabel(this);
    m_progressText->setTextFormat(Qt::PlainText);
    m_message = new QLabel(this);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);

    auto* left = new QVBoxLayout;
    left->addWidget(dataBox);
    left->addWidget(freeBox, 1);
    left->addWidget(searchBox);
    left->addLayout(buttons);
    left->addWidget(m_progress);
    left->addWidget(m_progressText);
    left->addWidget(m_message);

    // The answer.
    m_picture = new QLabel(this);
    m_picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Reserves the chart's area before there is a picture, so the space does not have to be found
    // when the first fit ends.
    m_picture->setMinimumSize(ChartAreaWidth, ChartAreaHeight);
    m_picture->setStyleSheet(QStringLiteral("background: white"));
    m_answer = new QPlainTextEdit(this);
    m_answer->setReadOnly(true);
    m_answer->setPlaceholderText(
        QStringLiteral("Hier stehen nach der Anpassung die besten Werte, der Fehler, die "
                       "Kennung des besten Laufs und die Warnungen."));
    auto* right = new QVBoxLayout;
    right->addWidget(m_picture);
    right->addWidget(m_answer, 1);

    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left, 0);
    layout->addLayout(right, 1);

    // With the default connection type both slots run in the dialog's thread, whichever thread
    // emits the signal, so they may touch widgets.
    connect(m_worker, &FitWorker::progressed, this, &Anpassungsdialog::progressed);
    connect(m_worker, &FitWorker::finished, this, &Anpassungsdialog::ended);
    refresh();
    resize(1140, 740);
}

// The worker, a child, stops the search and waits for the trial in progress.
Anpassungsdialog::~Anpassungsdialog()
{
    // The data field loses its focus while the children are deleted, after
    // this object is gone: its editingFinished must not reach us then.
    disconnect(m_dataFile, nullptr, this, nullptr);
}

bool Anpassungsdialog::running() const
{
    return m_worker->running();
}

// Hands on the plan the worker holds, which is also the one ended() draws and describes.
const FitPlan& Anpassungsdialog::plan() const
{
    return m_worker->plan();
}

QString Anpassungsdialog::message() const
{
    return m_message->text();
}

// Reads the table into a map by value name. refresh() uses it to carry entries over a rebuild,
// readPlan() to write the --frei options, which therefore reach the parser in the order of the
// names and not of the rows.
std::map<QString, Anpassungsdialog::Entry> Anpassungsdialog::entries() const
{
    std::map<QString, Entry> kept;
    for (int row = 0; row < m_free->rowCount(); ++row) {
        const auto text = [&](int column) {
            const QTableWidgetItem* item = m_free->item(row, column);
            return item ? item->text().trimmed() : QString();
        };
        // Used without a check because refresh() gives each row its name item; the other cells may
        // be missing and then count as empty.
        const QTableWidgetItem* name = m_free->item(row, NameColumn);
        kept[name->data(Qt::UserRole).toString()] = {name->checkState() == Qt::Checked,
                                                     text(LowerColumn), text(UpperColumn),
                                                     text(StartColumn)};
    }
    return kept;
}

// Works in three steps: keep what the table holds, collect the rows from inputs and measures, then
// fill the table anew. The entries must be read first, because emptying the table deletes its
// items.
void Anpassungsdialog::refresh()
{
    const std::map<QString, Entry> kept = entries();
    TSimulationInputs inputs;
    // readInputs() returns a message on failure, hence the negation. When it fails, the inputs are
    // still listed, but with 0 as their value and the fixed bounds that suggestedBounds() gives
    // for it.
    const bool read = !m_window.readInputs(inputs);
    inputs.Massnahmen = m_window.measures();

    // What one table row needs before it becomes items. The value is a double for whole numbers
    // too; weeks selects the bounds of five weeks either side, and highest limits the suggested
    // upper bound.
    struct Row {
        QString name;
        QString caption;
        double value;
        bool whole;
        bool weeks;
        double highest;
    };
    std::vector<Row> rows;
    for (const InputSpec& input : inputSpecs()) {
        if (QLatin1String(input.name) == QLatin1String("wochen"))
            continue; // they decide what is compared
        const InputValue value = input.get(inputs);
        const double number = std::holds_alternative<double>(value)
                                  ? std::get<double>(value)
                                  : static_cast<double>(std::get<std::int64_t>(value));
        const bool whole = input.kind == InputKind::Whole;
        rows.push_back({QString::fromLatin1(input.name), QString::fromUtf8(input.caption),
                        read ? number : 0.0, whole, false,
                        whole ? static_cast<double>(input.highest) : input.realHighest});
    }
    for (std::size_t m = 0; m < inputs.Massnahmen.size(); ++m) {
        const TMeasure& measure = inputs.Massnahmen[m];
        // Relies on the fields being numbered without gaps from 0 with Schwelle as the last; a
        // field added behind it would not be listed.
        for (int f = 0; f <= static_cast<int>(MeasureField::Schwelle); ++f) {
            const auto field = static_cast<MeasureField>(f);
            // Fields that cannot be varied for this measure are left out. The switch below depends
            // on it, since it reads the rate, the vaccinations and the trigger without asking
            // whether the measure has them.
            if (checkVariedField(measure, field))
                continue;
            double value = 0.0;
            switch (field) {
            case MeasureField::Beginn:
                value = measure.start.week;
                break;
            case MeasureField::Dauer:
                value = measure.end.weeks;
                break;
            case MeasureField::Ende:
                value = measure.end.week;
                break;
            case MeasureField::Rate:
                value = measure.rate->amount;
                break;
            case MeasureField::Impfungen:
                value = measure.vaccinations->amount;
                break;
            case MeasureField::Schwelle:
                value = measure.start.trigger->threshold;
                break;
            }
            const bool weeks = field == MeasureField::Beginn || field == MeasureField::Dauer ||
                               field == MeasureField::Ende;
            // A rate given as a factor is no rate itself, so MaxMeasureRate does not limit it. The
            // 1e12 it gets instead leaves doubling practically unlimited.
            const bool factorOfRate = field == MeasureField::Rate && measure.rate->factor;
            // The value's name is built from the index counted from 0, the caption shows the
            // measure counted from 1.
            rows.push_back({measureValueName(static_cast<int>(m), field),
                            QStringLiteral("Maßnahme %1: %2").arg(m + 1).arg(measureText(measure)),
                            value, measureFieldIsWhole(measure, field), weeks,
                            field == MeasureField::Rate && !factorOfRate ? MaxMeasureRate : 1e12});
        }
    }

    m_free->setRowCount(0);
    m_free->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const Row& row = rows[static_cast<std::size_t>(r)];
        auto* name = new QTableWidgetItem(row.name);
        // entries() and setFree() find the row by this copy of the name, not by the text
        // displayed.
        name->setData(Qt::UserRole, row.name);
        // Without the editable flag the name cannot be typed over, while its box can still be
        // ticked.
        name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        name->setToolTip(row.caption);
        // An entry already in the table wins over the fresh suggestion, ticked or not: a value
        // listed with 1 to 4 keeps these bounds when the main window changes it from 2 to 10.
        const auto found = kept.find(row.name);
        const auto [lower, upper] = suggestedBounds(row.value, row.whole, row.weeks, row.highest);
        const Entry entry =
            found != kept.end() ? found->second : Entry{false, lower, upper, QString()};
        name->setCheckState(entry.free ? Qt::Checked : Qt::Unchecked);
        m_free->setItem(r, NameColumn, name);
        m_free->setItem(r, LowerColumn, textItem(entry.lower));
        m_free->setItem(r, UpperColumn, textItem(entry.upper));
        m_free->setItem(r, StartColumn, textItem(entry.start));
    }
}

// Puts the texts into the row as they are; whether they make sense is checked when readPlan()
// parses them. For an unknown name the table stays unchanged.
bool Anpassungsdialog::setFree(const QString& name, const QString& lower, const QString& upper,
                               const QString& start)
{
    for (int row = 0; row < m_free->rowCount(); ++row) {
        QTableWidgetItem* item = m_free->item(row, NameColumn);
        if (item->data(Qt::UserRole).toString() != name)
            continue;
        item->setCheckState(Qt::Checked);
        m_free->item(row, LowerColumn)->setText(lower);
        m_free->item(row, UpperColumn)->setText(upper);
        m_free->item(row, StartColumn)->setText(start);
        return true;
    }
    return false;
}

void Anpassungsdialog::chooseDataFile()
{
    const QString file = QFileDialog::getOpenFileName(
        this, QStringLiteral("Daten wählen"), m_dataFile->text(),
        QStringLiteral("Tabellen (*.csv *.tsv *.txt);;Alle Dateien (*)"));
    // An empty name means the choice was cancelled; the data chosen before then stay.
    if (!file.isEmpty())
        setDataFile(file);
}

void Anpassungsdialog::setDataFile(const QString& file)
{
    // Setting the text from code does not emit editingFinished, so this does not call the method
    // again.
    if (m_dataFile->text() != file)
        m_dataFile->setText(file);
    // Dropped before reading, so that a failed read cannot leave the series of an earlier file
    // behind the new name.
    m_series.reset();
    if (file.trimmed().isEmpty()) {
        m_dataStatus->setText(QStringLiteral("Noch keine Daten gewählt."));
        m_dataStatus->setStyleSheet(QString());
        return;
    }
    auto read = readObservedSeries(file);
    if (const QString* problem = std::get_if<QString>(&read)) {
        m_dataStatus->setText(plainMessageText(*problem));
        m_dataStatus->setStyleSheet(QStringLiteral("color: #b00000"));
        return;
    }
    m_series = std::get<ObservedSeries>(std::move(read));
    m_dataStatus->setText(QStringLiteral("Wochen %1 bis %2 gelesen.")
                              .arg(m_series->firstWeek)
                              .arg(m_series->lastWeek()));
    m_dataStatus->setStyleSheet(QString());
}

// Writes the search settings and ticked rows as arguments and has parseCommandLine() read them in
// fit mode, so bounds, seed and limits meet the same checks and messages as on the command line.
// The series and the main window's settings are put into the parsed plan afterwards.
std::variant<FitPlan, QString> Anpassungsdialog::readPlan() const
{
    // Two reasons for having no series: no file was named, or reading it failed. In the second
    // case the status label still holds the reason and is quoted.
    if (!m_series)
        return m_dataFile->text().trimmed().isEmpty()
                   ? QStringLiteral("Bitte zuerst die Daten wählen.")
                   : QStringLiteral("Die Daten sind nicht lesbar: %1").arg(m_dataStatus->text());
    TSimulationInputs inputs;
    if (auto error = m_window.readInputs(inputs))
        return *error;
    inputs.Massnahmen = m_window.measures();

    // The options as the command line takes them, read by its own parser.
    QStringList arguments{QStringLiteral("--anpassen"), m_dataFile->text()};
    for (const auto& [name, entry] : entries()) {
        if (!entry.free)
            continue;
        // With bounds 1,25 and 5 and start 2 this gives reproduktionsrate=1,25:5:2; without a
        // start the third part is left out.
        QString text = name + u'=' + entry.lower + u':' + entry.upper;
        if (!entry.start.isEmpty())
            text += u':' + entry.start;
        arguments << QStringLiteral("--frei") << text;
    }
    arguments << QStringLiteral("--fehlermass") << m_loss->currentData().toString()
              << QStringLiteral("--versuche") << QString::number(m_trials->value())
              << QStringLiteral("--laeufe") << QString::number(m_runs->value())
              << QStringLiteral("--seed") << m_seed->text().trimmed();
    if (m_seconds->value() > 0)
        arguments << QStringLiteral("--zeitlimit") << QString::number(m_seconds->value());
    if (m_heldBack->value() > 0)
        arguments << QStringLiteral("--zurueckhalten") << QString::number(m_heldBack->value());
    // No fixed inputs are among these arguments, so the parser's refusal of a value that is both
    // fixed and free cannot arise here.
    auto parsed = parseCommandLine(arguments, Mode::Fit);
    if (const QString* message = std::get_if<QString>(&parsed))
        return windowWords(*message);
    FitPlan plan = std::get<CommandLine>(std::move(parsed)).fit;
    // From here on the plan gets what the arguments did not carry. The parser saw no inputs or
    // measures and took the grid size from the environment; the main window's values replace
    // these.
    plan.series = *m_series;
    plan.fixed = inputs;
    plan.order = m_window.orderAction()->isChecked() ? Impfreihenfolge::Gleichmaessig
                                                     : Impfreihenfolge::Standard;
    plan.rules = m_window.rulesAction()->isChecked() ? Regeln::Epidemiologisch : Regeln::Standard;
    plan.gridSize = m_window.gridSize();
    // The answer is shown in this window, so the plan runs quietly and names no table or picture
    // file.
    plan.quiet = true;
    plan.csvFile.reset();
    plan.pngFile.reset();
    // Has to come last, when the series, inputs and measures are in the plan. Only the message is
    // of interest; the other alternative is dropped.
    if (auto weeks = checkFitPlan(plan); const QString* message = std::get_if<QString>(&weeks))
        return windowWords(*message);
    return plan;
}

// An empty text clears the line. The style is set in both cases, or a normal message after a
// refusal would stay red.
void Anpassungsdialog::showMessage(const QString& text, bool problem)
{
    m_message->setText(plainMessageText(text));
    m_message->setStyleSheet(problem ? QStringLiteral("color: #b00000") : QString());
}

// Switches buttons, table and main window together. Übernehmen depends on m_result, so ended()
// must store the result before it calls this. The other fields stay usable during a search; the
// worker has its own plan by then.
void Anpassungsdialog::setSearching(bool searching)
{
    m_window.setFitRunning(searching);
    m_start->setEnabled(!searching);
    m_stop->setEnabled(searching);
    m_free->setEnabled(!searching);
    m_apply->setEnabled(!searching && m_result.has_value());
}

void Anpassungsdialog::start()
{
    if (running() || m_window.running())
        return;
    // The file may have changed since it was chosen.
    setDataFile(m_dataFile->text());
    auto plan = readPlan();
    if (const QString* problem = std::get_if<QString>(&plan)) {
        showMessage(*problem, true);
        return;
    }
    showMessage(QString(), false);
    // Refers into plan, which is moved to the worker below, so the progress bar and its text must
    // be set before that.
    const FitPlan& ready = std::get<FitPlan>(plan);
    m_progress->setRange(0, static_cast<int>(std::min<std::int64_t>(ready.maxTrials, 1'000'000)));
    m_progress->setValue(0);
    m_progressText->setText(fitProgressLine({0, ready.maxTrials, 0.0, {}}));
    m_worker->start(std::get<FitPlan>(std::move(plan)));
    setSearching(true);
}

// Only asks the worker to stop. The buttons change back in ended(), when the trial in progress is
// done.
void Anpassungsdialog::stop()
{
    if (!running())
        return;
    m_worker->stop();
    m_progressText->setText(m_progressText->text() +
                            QStringLiteral(" · hält nach diesem Versuch an"));
}

void Anpassungsdialog::progressed(const FitProgress& progress)
{
    // The bar ignores values beyond its range, so a larger trial number is cut to the maximum and
    // leaves the bar full.
    m_progress->setValue(
        static_cast<int>(std::min<std::int64_t>(progress.trial, m_progress->maximum())));
    m_progressText->setText(fitProgressLine(progress));
}

// Ends in one of three ways: a failure, a stop before the first trial, or a result. The first two
// leave an earlier result and its picture in place. In each case the buttons are switched back
// before fitEnded is emitted, so a listener finds the window ready.
void Anpassungsdialog::ended(const std::variant<FitResult, QString>& answer)
{
    if (const QString* failure = std::get_if<QString>(&answer)) {
        showMessage(*failure, true);
        setSearching(false);
        emit fitEnded();
        return;
    }
    const FitResult& result = std::get<FitResult>(answer);
    if (result.trials.empty()) {
        showMessage(QStringLiteral("Angehalten vor dem ersten Versuch; es gibt kein Ergebnis."),
                    false);
        setSearching(false);
        emit fitEnded();
        return;
    }
    m_result = result;
    // The plan that was run, not one read from the fields again: they may have been changed during
    // the search.
    const FitPlan& plan = m_worker->plan();
    m_picture->setPixmap(QPixmap::fromImage(drawFitChart(m_chart, plan, result)));
    m_answer->setPlainText(fitAnswerText(plan, result));
    const auto trials = static_cast<std::int64_t>(result.trials.size());
    // Asked before stopped, so the time limit is named as the reason if both are set.
    if (result.timedOut)
        showMessage(QStringLiteral("Zeitlimit erreicht nach %1 Versuchen; gezeigt ist der beste.")
                        .arg(trials),
                    false);
    else if (result.stopped)
        showMessage(QStringLiteral("Angehalten nach %1 Versuchen; gezeigt ist der beste bis "
                                   "dahin.")
                        .arg(trials),
                    false);
    else
        showMessage(QStringLiteral("Fertig nach %1 Versuchen.").arg(trials), false);
    // Fills the bar also when the search ended before its last trial.
    m_progress->setValue(m_progress->maximum());
    setSearching(false);
    emit fitEnded();
}

void Anpassungsdialog::apply()
{
    // The disabled button stops clicks, but the method is public and can be called at other times
    // too.
    if (!m_result || running() || m_window.running())
        return;
    m_window.takeInputs(m_result->bestInputs);
    showMessage(QStringLiteral("Die besten Werte stehen im Hauptfenster."), false);
}

void Anpassungsdialog::closeEvent(QCloseEvent* event)
{
    // Closed during a search: it ends with the trial in progress; its
    // answer is shown when the window opens again.
    stop();
    QDialog::closeEvent(event);
}

void Anpassungsdialog::reject()
{
    // Escape stops a search first; the next one closes the window.
    if (running()) {
        stop();
        return;
    }
    QDialog::reject();
}

} // namespace vadaru
