/*
 * Lets the user vary up to six inputs of the simulation, runs every resulting scenario several
 * times and shows the runs as a table and three charts. The form's fields are turned into
 * command-line arguments and read by the command line's own parser, so check() after an edit and
 * start() judge the same text. start() lends the main window's population and random generator to
 * a worker thread; each finished run comes back through runFinished(), which copies its result,
 * adds a table row and asks for a delayed redraw. sweepFinished() hands the population back. The
 * plan and the results copied so far are the shared state that redraw(), repeatRow() and save()
 * read, and they stay in place until the next start.
 */
#include "app/ScenarioWindow.h"

#include "common/BuildInfo.h"
#include "app/CommandLine.h"
#include "sweep/Experiment.h"
#include "chart/PngWriter.h"
#include "common/SaveFile.h"
#include "app/SweepCommand.h"
#include "widgets/GermanTexts.h"
#include "inputs/InputTable.h"
#include "app/MainWindow.h"
#include "inputs/MeasureText.h"
#include "common/NumberText.h"
#include "widgets/OuterSize.h"
#include "widgets/PlainMessage.h"
#include "simulation/Population.h"
#include "sweep/SweepChart.h"
#include "sweep/SweepOrder.h"
#include "sweep/SweepRunner.h"
#include "chart/XYGrafikUnit.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QShortcut>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>

namespace vadaru {

namespace {

// A cell that sorts by its number where it has one, by its text otherwise.
class SortItem : public QTableWidgetItem {
public:
    using QTableWidgetItem::QTableWidgetItem;
    // Text alone would put "10" before "9", so cells with a number keep it under Qt::UserRole and
    // are compared by it. If just one of two cells has a number, both are compared as text.
    bool operator<(const QTableWidgetItem& other) const override
    {
        const QVariant mine = data(Qt::UserRole);
        const QVariant theirs = other.data(Qt::UserRole);
        if (mine.isValid() && theirs.isValid())
            return mine.toDouble() < theirs.toDouble();
        return text() < other.text();
    }
};

// Serves both as the caption in the combo box and as the key that formPlan(), check() and
// setRange() compare with or select by. ListKind is used the same way.
const QString RangeKind = QStringLiteral("von/bis/Schritt");

// The varied rows' first names and ranges: one to change, for each input.
struct DefaultRange {
    // These texts go into the fields as if the user had typed them, so they are read by the same
    // parser and have to be written the way it expects, "0,5" with its comma included.
    const char* name;
    const char* from;
    const char* to;
    const char* step;
};
// One entry for each varied row, in row order. With fewer entries than VariedRows the rest would
// hold null pointers; with more the array would not compile. The names are looked up in the combo
// boxes by fillNames(), which leaves a box without a selection if a name is not listed.
constexpr std::array<DefaultRange, ScenarioWindow::VariedRows> DefaultRanges{{
    {"impfungen", "200000", "1000000", "200000"},
    {"reproduktionsrate", "2", "4", "0,5"},
    {"infizierte", "1000000", "3000000", "500000"},
    {"neu-infizierte", "4000", "20000", "4000"},
    {"steigt-auf", "5000000", "15000000", "2500000"},
    {"wochen", "20", "40", "5"},
}};
const QString ListKind = QStringLiteral("Liste");

// The look of a field whose text is wrong.
void markWrong(QLineEdit* field, const std::optional<QString>& problem)
{
    // An empty style sheet brings the normal look back. Calling this without a problem therefore
    // undoes an earlier mark, which is why check() calls it for good fields too.
    field->setStyleSheet(problem ? QStringLiteral("QLineEdit { background: #ffd0d0; }")
                                 : QString());
    field->setToolTip(problem ? *problem : QString());
}

// The value is expected to be either a whole number or a double; std::get would throw on anything
// else.
QString valueText(InputValue value)
{
    if (const auto* whole = std::get_if<std::int64_t>(&value))
        return QString::number(*whole);
    // In the user's locale, as the main window shows the rate.
    return QLocale().toString(std::get<double>(value), 'g', 15);
}

QString durationText(std::chrono::seconds elapsed)
{
    // Minutes are not split into hours, and seconds are padded to two digits: 125 s gives "2:05
    // min", 3700 s gives "61:40 min".
    const std::int64_t s = elapsed.count();
    return QStringLiteral("%1:%2 min").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

// What the worker writes: one slot per run of the plan, each written by the
// one step that runs it.
struct ScenarioWindow::Batch {
    // A copy taken at the start, so that edits in the form during the sweep cannot change what the
    // worker computes.
    SweepPlan plan;
    // Maps the worker's step number to a run number. The vectors below are indexed by run, not by
    // step: if order[1] is 3, the second step writes slot 3.
    std::vector<std::int64_t> order;
    // Sized before the worker starts and never resized afterwards, since a reallocation would pull
    // the slots away from under the worker's thread. An empty slot means that the run is not done,
    // or that it failed.
    std::vector<std::optional<SweepOutcome>> outcomes;
    std::vector<std::vector<TWeekResult>> weeks;
    // From the steady clock, so that setting the system time during a sweep does not distort the
    // duration shown at the end.
    std::chrono::steady_clock::time_point began;
};

// The main window is kept by reference and has to outlive this window, whose destructor still
// calls it. createForm() must run before createResults(), and both before the layouts below, which
// place widgets that the two of them create.
ScenarioWindow::ScenarioWindow(MainWindow& main, QWidget* parent)
    : QWidget(parent, Qt::Window), m_main(main), m_chart(std::make_unique<XYGrafikUnit>())
{
    setObjectName(QStringLiteral("Szenarien"));
    setWindowTitle(QStringLiteral("Szenarien"));
    // The program ends with the main window; this one closes with it.
    setAttribute(Qt::WA_QuitOnClose, false);
    auto* layout = new QHBoxLayout(this);
    // The form scrolls where the screen is too low for it.
    auto* scroller = new QScrollArea(this);
    scroller->setWidgetResizable(true);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* form = new QWidget(scroller);
    createForm(form);
    // The width is taken after createForm() has filled the form and before check() first hides the
    // hypercube rows, so it leaves room for those rows as well.
    scroller->setWidget(form);
    // As wide as the form, narrower (scrolled) only where the screen is small.
    scroller->setMaximumWidth(form->sizeHint().width() + 24);
    // Never above the maximum just set, should the form itself be narrower than 360 pixels.
    scroller->setMinimumWidth(std::min(360, scroller->maximumWidth()));
    layout->addWidget(scroller, 0);
    createResults();
    auto* right = new QVBoxLayout;
    auto* controls = new QHBoxLayout;
    controls->addWidget(m_start);
    controls->addWidget(m_stop);
    controls->addWidget(m_progress, 1);
    controls->addWidget(m_save);
    controls->addWidget(m_openFile);
    right->addLayout(controls);
    right->addWidget(m_progressText);
    auto* measureRow = new QHBoxLayout;
    measureRow->addWidget(new QLabel(QStringLiteral("Größe:"), this));
    m_measure->setToolTip(QStringLiteral("Was die Übersicht zeichnet und womit die "
                                         "Empfindlichkeit jede Größe vergleicht"));
    measureRow->addWidget(m_measure);
    measureRow->addStretch(1);
    right->addLayout(measureRow);
    right->addWidget(m_results, 1);
    layout->addLayout(right, 1);

    // Messages, questions and file choices go through these replaceable members instead of direct
    // dialog calls, so the code that reports an error or asks for a path does not depend on how it
    // is done.
    m_reportError = [this](const QString& message) {
        showPlainError(this, QStringLiteral("Szenarien"), message);
    };
    m_askReplace = [this](const QString& question) {
        return askPlainQuestion(this, QStringLiteral("Szenarien"), question);
    };
    m_askFile = [this](bool saving) -> std::optional<QString> {
        const QString filter = QStringLiteral("Experimentdateien (*.reihe);;Alle Dateien (*)");
        // Saving writes several files next to the chosen name, so the dialog's own question about
        // that one file is switched off; save() asks once about all the files that exist.
        const QString file =
            saving
                ? QFileDialog::getSaveFileName(this, QStringLiteral("Reihe speichern"), m_folder,
                                               filter, nullptr, QFileDialog::DontConfirmOverwrite)
                : QFileDialog::getOpenFileName(this, QStringLiteral("Reihe öffnen"), m_folder,
                                               filter);
        // The dialogs give an empty name when the user cancels. Callers get nullopt and leave
        // everything as it is, and the remembered folder stays unchanged.
        if (file.isEmpty())
            return std::nullopt;
        m_folder = QFileInfo(file).absolutePath();
        return file;
    };
    // Started by redrawSoon() and fires once. Several runs finishing within the interval share one
    // redraw.
    m_redrawTimer = new QTimer(this);
    m_redrawTimer->setSingleShot(true);
    // Charts follow the runs at most four times a second.
    m_redrawTimer->setInterval(250);
    connect(m_redrawTimer, &QTimer::timeout, this, &ScenarioWindow::redraw);

    // With this window as the receiver, both slots run in the window's thread and may touch the
    // widgets.
    connect(&m_worker, &RunBatchWorker::stepFinished, this, &ScenarioWindow::runFinished);
    connect(&m_worker, &RunBatchWorker::finished, this, &ScenarioWindow::sweepFinished);
    // The main window's own run uses the population: no start meanwhile.
    connect(&m_main, &MainWindow::runStarted, this, &ScenarioWindow::updateButtons);
    connect(&m_main, &MainWindow::runFinished, this, &ScenarioWindow::updateButtons);
    // Escape stops the sweep as it stops a run of the main window.
    // Only while it runs: the main window's Escape holds for the whole
    // program during its own runs.
    m_escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // updateButtons() switches it on and off together with the stop button.
    m_escape->setEnabled(false);
    connect(m_escape, &QShortcut::activated, this, &ScenarioWindow::stop);
    // The main window closes once the sweep is over, and this window with it.
    connect(&m_main, &MainWindow::borrowerMustStop, this, [this] {
        m_closePending = true;
        stop();
    });
    resize(1000, 680);
    setMinimumHeight(400);
    // Earlier calls, set off by fields being filled, returned at once. This one hides the
    // hypercube rows, writes the first message or count and sets the buttons.
    check();
}

ScenarioWindow::~ScenarioWindow()
{
    // The step in progress works on the main window's population and generator through references,
    // so the thread has to end before anything is given back or destroyed.
    m_worker.stop();
    m_worker.waitForThread();
    // A finished() signal still queued for this window is dropped when the window is destroyed, so
    // sweepFinished() may not get to return the population. Without this the main window would go
    // on counting it as lent.
    if (m_main.lent())
        m_main.lend(false);
}

// Builds the three groups of the form and also the buttons and progress widgets, which belong to
// the window and are placed by the constructor. The fields are connected to check() before they
// get their first text; check() returns early until the results exist, so these early signals do
// no harm.
void ScenarioWindow::createForm(QWidget* form)
{
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);

    auto* variedBox = new QGroupBox(QStringLiteral("Variiert"), form);
    auto* grid = new QGridLayout(variedBox);
    auto* designRow = new QHBoxLayout;
    m_design = new QComboBox(variedBox);
    m_design->addItems(
        {QStringLiteral("Alle Kombinationen"), QStringLiteral("Lateinischer Hyperwürfel")});
    m_design->setToolTip(QStringLiteral(
        "Alle Kombinationen: jeder Wert der ersten mit jedem der zweiten Größe.\n"
        "Lateinischer Hyperwürfel: N Punkte über bis zu sechs Größen, jeder Bereich in N "
        "Schichten, in jeder genau ein Punkt."));
    m_points = new QSpinBox(variedBox);
    // The pointer is used without a test: the option name has to exist in the command line's
    // table. The same holds for "--laeufe" below.
    const OptionSpec& pointsOption = *findOption(u"--hyperwuerfel");
    // The limits come from the command-line option, so the box offers no number that the parser
    // would refuse as out of range. The upper limit is cut down before the cast because it is 64
    // bits wide and might not fit an int.
    m_points->setRange(static_cast<int>(pointsOption.lowest),
                       static_cast<int>(std::min<std::int64_t>(pointsOption.highest, 100000)));
    m_points->setValue(20);
    m_points->setPrefix(QStringLiteral("N = "));
    designRow->addWidget(new QLabel(QStringLiteral("Versuchsplan:"), variedBox));
    designRow->addWidget(m_design, 1);
    designRow->addWidget(m_points);
    grid->addLayout(designRow, 0, 0, 1, 3);
    connect(m_design, &QComboBox::currentIndexChanged, this, &ScenarioWindow::check);
    connect(m_points, &QSpinBox::valueChanged, this, &ScenarioWindow::check);
    for (int k = 0; k < VariedRows; ++k) {
        Varied& v = m_varied[static_cast<std::size_t>(k)];
        // Row 0 holds the design, and each varied input takes two rows, one for its name and kind
        // and one for its values: k = 0 uses rows 1 and 2, k = 5 uses rows 11 and 12.
        const int row = 1 + 2 * k;
        // The first input is always varied and has no check box. Its `used` pointer stays null,
        // which the rest of the code reads as "in use".
        if (k == 0) {
            grid->addWidget(new QLabel(QStringLiteral("Erste Größe:"), variedBox), row, 0);
        } else {
            v.used = new QCheckBox(k == 1 ? QStringLiteral("Zweite Größe:")
                                          : QStringLiteral("%1. Größe:").arg(k + 1),
                                   variedBox);
            grid->addWidget(v.used, row, 0);
            connect(v.used, &QCheckBox::toggled, this, &ScenarioWindow::check);
        }
        v.name = new QComboBox(variedBox);
        v.name->setObjectName(QStringLiteral("name%1").arg(k + 1));
        grid->addWidget(v.name, row, 1);
        v.kind = new QComboBox(variedBox);
        // The order has to match the pages added to the stack below, range first and list second,
        // because the chosen index is passed straight to the stack.
        v.kind->addItems({RangeKind, ListKind});
        grid->addWidget(v.kind, row, 2);
        v.stack = new QStackedWidget(variedBox);
        auto* rangePage = new QWidget(v.stack);
        auto* rangeRow = new QHBoxLayout(rangePage);
        rangeRow->setContentsMargins(0, 0, 0, 0);
        // Captures by reference and is called only within this pass of the loop. The row number
        // joins the object name, so the first row's fields are "von1", "bis1" and "schritt1".
        const auto field = [&](const QString& caption, const QString& name) {
            rangeRow->addWidget(new QLabel(caption, rangePage));
            auto* edit = new QLineEdit(rangePage);
            edit->setObjectName(name + QString::number(k + 1));
            edit->setMinimumWidth(60);
            rangeRow->addWidget(edit, 1);
            connect(edit, &QLineEdit::textChanged, this, &ScenarioWindow::check);
            return edit;
        };
        v.from = field(QStringLiteral("von"), QStringLiteral("von"));
        v.to = field(QStringLiteral("bis"), QStringLiteral("bis"));
        v.step = field(QStringLiteral("Schritt"), QStringLiteral("schritt"));
        // A start to change: the weekly vaccinations, the rate, then the others.
        const DefaultRange& start = DefaultRanges[static_cast<std::size_t>(k)];
        v.from->setText(QString::fromUtf8(start.from));
        v.to->setText(QString::fromUtf8(start.to));
        v.step->setText(QString::fromUtf8(start.step));
        v.stack->addWidget(rangePage);
        v.list = new QLineEdit(v.stack);
        v.list->setObjectName(QStringLiteral("liste%1").arg(k + 1));
        v.list->setPlaceholderText(QStringLiteral("Werte, getrennt durch ; oder Leerzeichen"));
        connect(v.list, &QLineEdit::textChanged, this, &ScenarioWindow::check);
        v.stack->addWidget(v.list);
        grid->addWidget(v.stack, row + 1, 0, 1, 3);
        // Everything that belongs to this row, so that check() can hide or show the row as a
        // whole. The first row's label has no member of its own and is fetched back from the grid.
        v.widgets = {v.name, v.kind, v.stack};
        if (v.used)
            v.widgets.push_back(v.used);
        else
            v.widgets.push_back(grid->itemAtPosition(row, 0)->widget());
        // Takes k by value, since the loop variable is gone by the time the signal comes. The page
        // is switched first, then the form is checked with the new kind.
        connect(v.kind, &QComboBox::currentIndexChanged, this, [this, k](int index) {
            m_varied[static_cast<std::size_t>(k)].stack->setCurrentIndex(index);
            check();
        });
        connect(v.name, &QComboBox::currentIndexChanged, this, &ScenarioWindow::check);
    }
    column->addWidget(variedBox);

    auto* fixedBox = new QGroupBox(QStringLiteral("Feste Eingaben"), form);
    auto* fixedGrid = new QGridLayout(fixedBox);
    // Two inputs a row, so that the form fits a small screen.
    int place = 0;
    for (const InputSpec& input : inputSpecs()) {
        auto* edit = new QLineEdit(fixedBox);
        edit->setObjectName(QString::fromLatin1(input.name));
        edit->setToolTip(QString::fromUtf8(input.help));
        edit->setMinimumWidth(70);
        // Each input takes a caption and a field, so a row has four columns: place 0 goes to row
        // 0, columns 0 and 1; place 1 to row 0, columns 2 and 3; place 2 to row 1.
        const int row = place / 2;
        const int col = 2 * (place % 2);
        fixedGrid->addWidget(new QLabel(QString::fromUtf8(input.caption) + u':', fixedBox), row,
                             col);
        fixedGrid->addWidget(edit, row, col + 1);
        ++place;
        // The name is more than a label: findInput() and readInput() look the input up by it, and
        // formPlan() puts "--" before it to get the option.
        m_fixed.emplace_back(QString::fromLatin1(input.name), edit);
        connect(edit, &QLineEdit::textChanged, this, &ScenarioWindow::check);
    }
    // The first free row, rounded up for an odd count: seven inputs fill rows 0 to 3 and give 4,
    // and so do eight.
    const int below = (place + 1) / 2;
    m_fromMain = new QLabel(fixedBox);
    m_fromMain->setWordWrap(true);
    fixedGrid->addWidget(m_fromMain, below, 0, 1, 4);
    auto* take = new QPushButton(QStringLiteral("Vom Hauptfenster übernehmen"), fixedBox);
    connect(take, &QPushButton::clicked, this, &ScenarioWindow::takeFromMainWindow);
    fixedGrid->addWidget(take, below + 1, 0, 1, 4, Qt::AlignLeft);
    column->addWidget(fixedBox);

    auto* runBox = new QGroupBox(QStringLiteral("Läufe"), form);
    auto* runForm = new QFormLayout(runBox);
    m_runs = new QSpinBox(runBox);
    const OptionSpec& runsOption = *findOption(u"--laeufe");
    m_runs->setRange(static_cast<int>(runsOption.lowest),
                     static_cast<int>(std::min<std::int64_t>(runsOption.highest, 1000000)));
    m_runs->setValue(3);
    connect(m_runs, &QSpinBox::valueChanged, this, &ScenarioWindow::check);
    runForm->addRow(QStringLiteral("Läufe je Szenario:"), m_runs);
    auto* seedRow = new QHBoxLayout;
    m_seed = new QLineEdit(runBox);
    m_seed->setObjectName(QStringLiteral("seed"));
    connect(m_seed, &QLineEdit::textChanged, this, &ScenarioWindow::check);
    m_clockSeed = new QCheckBox(QStringLiteral("aus der Uhr"), runBox);
    // Ticked before the signal is connected, so the field is made read-only by hand here; later
    // changes go through the lambda below.
    m_clockSeed->setChecked(true);
    m_seed->setReadOnly(true);
    m_seed->setPlaceholderText(QStringLiteral("beim Start gezogen"));
    connect(m_clockSeed, &QCheckBox::toggled, this, [this](bool clock) {
        m_seed->setReadOnly(clock);
        check();
    });
    seedRow->addWidget(m_seed, 1);
    seedRow->addWidget(m_clockSeed);
    runForm->addRow(QStringLiteral("Startwert:"), seedRow);
    // Ticking it adds "--ja" to the arguments in formPlan(). The number in the caption comes from
    // the constant, so the two cannot drift apart.
    m_confirmed =
        new QCheckBox(QStringLiteral("mehr als %1 Läufe erlauben")
                          .arg(formatNumber(u"%.0n", static_cast<double>(MaxRunsUnconfirmed))),
                      runBox);
    connect(m_confirmed, &QCheckBox::toggled, this, &ScenarioWindow::check);
    runForm->addRow(m_confirmed);
    column->addWidget(runBox);

    // Holds state as well as text: empty means that the form gives a valid plan. updateButtons()
    // decides by it whether a sweep may start, and problem() returns it.
    m_message = new QLabel(form);
    m_message->setWordWrap(true);
    // Messages can repeat what the user typed, which would otherwise be taken for markup if it
    // looked like it. The same goes for the progress text.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setStyleSheet(QStringLiteral("color: #b00000;"));
    column->addWidget(m_message);

    // The buttons and the progress stand above the results (createResults),
    // in sight however far the form is scrolled.
    m_start = new QPushButton(QStringLiteral("Starten"), this);
    m_stop = new QPushButton(QStringLiteral("Anhalten"), this);
    connect(m_start, &QPushButton::clicked, this, &ScenarioWindow::start);
    connect(m_stop, &QPushButton::clicked, this, &ScenarioWindow::stop);
    m_progress = new QProgressBar(this);
    // An empty bar while nothing has run. A range of 0 to 0 would make Qt show a busy animation
    // instead.
    m_progress->setRange(0, 1);
    m_progress->setValue(0);
    m_save = new QPushButton(QStringLiteral("Speichern…"), this);
    m_save->setToolTip(QStringLiteral("Die Zeilen als CSV, die Diagramme als PNG und die Reihe als "
                                      "Experimentdatei (.reihe)"));
    connect(m_save, &QPushButton::clicked, this, &ScenarioWindow::save);
    m_openFile = new QPushButton(QStringLiteral("Öffnen…"), this);
    m_openFile->setToolTip(QStringLiteral("Eine Experimentdatei in das Formular laden"));
    connect(m_openFile, &QPushButton::clicked, this, [this] {
        if (const std::optional<QString> path = m_askFile(false))
            openExperiment(*path);
    });
    m_progressText = new QLabel(this);
    m_progressText->setTextFormat(Qt::PlainText);
    m_progressText->setWordWrap(true);
    column->addStretch(1);
    // Comes last because it fills the name boxes of all the rows. No measures have been taken over
    // yet, so for now the boxes list just the plain inputs.
    fillNames();
}

void ScenarioWindow::createResults()
{
    m_results = new QTabWidget(this);

    m_table = new QTableWidget(m_results);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->verticalHeader()->hide();
    m_table->setToolTip(QStringLiteral("Doppelklick: den Lauf im Hauptfenster wiederholen"));
    // The row is the one on screen, which depends on the current sorting. repeatRow() finds the
    // run through the data in the first column.
    connect(m_table, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int) { repeatRow(row); });
    m_results->addTab(m_table, QStringLiteral("Tabelle"));

    auto* overviewPage = new QWidget(m_results);
    auto* overviewColumn = new QVBoxLayout(overviewPage);
    // What the overview and the sensitivity draw: above the tabs (see the constructor).
    m_measure = new QComboBox(this);
    // Counts through the measures from 0 to LastWeek, so each item's index equals its enum value.
    // The preselection below and openExperiment() set the index from the enum and depend on this;
    // a new measure after LastWeek would not be listed.
    for (int m = 0; m <= static_cast<int>(SweepMeasure::LastWeek); ++m)
        m_measure->addItem(sweepMeasureCaption(static_cast<SweepMeasure>(m)), m);
    m_measure->setCurrentIndex(static_cast<int>(SweepMeasure::PeakNewInfections));
    connect(m_measure, &QComboBox::currentIndexChanged, this, &ScenarioWindow::redraw);
    m_overview = new QLabel(overviewPage);
    m_overview->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_overview->setWordWrap(true);
    m_overview->setMinimumSize(200, 150);
    // A label asks for the size of its pixmap. Without Ignored a large picture would widen the
    // window and keep it from shrinking again; this way the layout sets the size and showImage()
    // fits the picture to it.
    m_overview->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    overviewColumn->addWidget(m_overview, 1);
    m_results->addTab(overviewPage, QStringLiteral("Übersicht"));

    auto* weeklyPage = new QWidget(m_results);
    auto* weeklyColumn = new QVBoxLayout(weeklyPage);
    auto* weeklyRow = new QHBoxLayout;
    weeklyRow->addWidget(new QLabel(QStringLiteral("Szenario:"), weeklyPage));
    m_scenario = new QComboBox(weeklyPage);
    m_scenario->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    connect(m_scenario, &QComboBox::currentIndexChanged, this, &ScenarioWindow::redraw);
    weeklyRow->addWidget(m_scenario, 1);
    m_weeklyColumn = new QComboBox(weeklyPage);
    for (const WeeklyColumn c : {WeeklyColumn::NewInfections, WeeklyColumn::Infected,
                                 WeeklyColumn::Vaccinated, WeeklyColumn::Unaffected})
        m_weeklyColumn->addItem(weeklyColumnName(c), static_cast<int>(c));
    connect(m_weeklyColumn, &QComboBox::currentIndexChanged, this, &ScenarioWindow::redraw);
    weeklyRow->addWidget(m_weeklyColumn);
    weeklyColumn->addLayout(weeklyRow);
    m_weekly = new QLabel(weeklyPage);
    m_weekly->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_weekly->setMinimumSize(200, 150);
    m_weekly->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    weeklyColumn->addWidget(m_weekly, 1);
    m_results->addTab(weeklyPage, QStringLiteral("Wochenverlauf"));

    m_sensitivity = new QLabel(m_results);
    m_sensitivity->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_sensitivity->setWordWrap(true);
    m_sensitivity->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    m_results->addTab(m_sensitivity, QStringLiteral("Empfindlichkeit"));
    // A label on a page not yet shown may not have its final size, so the pictures are fitted anew
    // when the user changes tabs.
    connect(m_results, &QTabWidget::currentChanged, this, &ScenarioWindow::redraw);
}

// Rebuilds the list of inputs that can be varied and keeps each row's choice where it still
// exists. It has to run whenever m_measures changes, since the measures' names depend on it, and
// the caller runs check() afterwards.
void ScenarioWindow::fillNames()
{
    QStringList names;
    for (const InputSpec& input : inputSpecs())
        names << QString::fromLatin1(input.name);
    // A measure's values that can be varied: a start that is a trigger has
    // no week, a measure without a rate no rate.
    for (std::size_t i = 0; i < m_measures.size(); ++i)
        for (int f = 0; f <= static_cast<int>(MeasureField::Schwelle); ++f) {
            const auto field = static_cast<MeasureField>(f);
            if (!checkVariedField(m_measures[i], field))
                names << QStringLiteral("massnahme%1.%2").arg(i + 1).arg(measureFieldName(field));
        }
    for (int k = 0; k < VariedRows; ++k) {
        QComboBox* box = m_varied[static_cast<std::size_t>(k)].name;
        const QString was = box->currentText();
        // Clearing and refilling would otherwise set off check() for each box while the others
        // still hold old names.
        const QSignalBlocker quiet(box);
        box->clear();
        box->addItems(names);
        // A chosen name can vanish, for instance a field of the second measure when just one is
        // left. The row then falls back to its default name.
        const int again = box->findText(was);
        box->setCurrentIndex(again >= 0 ? again
                                        : box->findText(QString::fromUtf8(
                                              DefaultRanges[static_cast<std::size_t>(k)].name)));
    }
}

void ScenarioWindow::open()
{
    // Only the first opening copies the main window's values; later ones keep what the user
    // entered. Loading an experiment file sets the flag too, so opening the window does not
    // overwrite the loaded values.
    if (!m_taken)
        takeFromMainWindow();
    if (!m_placed && m_place) {
        const QSize frame = knownFrameSize(*this);
        // m_place works with the outer size, frame included, while resize() takes the size without
        // the frame and move() the position with it. The frame is therefore added for the question
        // and taken off again for resize(). This happens once, so a window the user has moved
        // stays where it is.
        const QRect placed = m_place(size() + frame, minimumHeight() + frame.height());
        resize(placed.size() - frame);
        move(placed.topLeft());
        m_placed = true;
    }
    show();
    raise();
    activateWindow();
}

void ScenarioWindow::takeFromMainWindow()
{
    // During a sweep the form keeps the values it was started with.
    if (running())
        return;
    m_taken = true;
    const auto inputs = m_main.nextRunInputs();
    // If the main window's fields give no valid inputs, the fixed fields and the measures stay as
    // they were; the order and the rules are taken over in either case.
    if (const auto* in = std::get_if<TSimulationInputs>(&inputs)) {
        for (const auto& [name, edit] : m_fixed)
            edit->setText(valueText(findInput(name)->get(*in)));
        m_measures = in->Massnahmen;
    }
    m_order = m_main.chosenOrder();
    m_rules = m_main.chosenRules();
    m_fromMain->setText(QStringLiteral("Aus dem Hauptfenster: Impfreihenfolge %1, Regeln %2, %3.")
                            .arg(impfreihenfolgeName(m_order), regelnName(m_rules),
                                 m_measures.empty() ? QStringLiteral("keine Maßnahmen")
                                 : m_measures.size() == 1
                                     ? QStringLiteral("1 Maßnahme")
                                     : QStringLiteral("%1 Maßnahmen").arg(m_measures.size())));
    // The names must follow the new measures before check() reads the rows, or a row could still
    // name a measure that no longer exists.
    fillNames();
    check();
}

// Fills row k as a user would, so each change goes through the usual signals and check(). k runs
// from 0 to VariedRows - 1. The box cannot be edited, so a name that fillNames() has not listed
// leaves the old choice standing.
void ScenarioWindow::setRange(int k, const QString& name, const QString& from, const QString& to,
                              const QString& step)
{
    Varied& v = m_varied[static_cast<std::size_t>(k)];
    if (v.used)
        v.used->setChecked(true);
    v.name->setCurrentText(name);
    v.kind->setCurrentText(RangeKind);
    v.from->setText(from);
    v.to->setText(to);
    v.step->setText(step);
}

// The counterpart of setRange() for a list of values. The range fields keep their texts on the
// hidden page and are ignored while the kind is a list.
void ScenarioWindow::setList(int k, const QString& name, const QString& values)
{
    Varied& v = m_varied[static_cast<std::size_t>(k)];
    if (v.used)
        v.used->setChecked(true);
    v.name->setCurrentText(name);
    v.kind->setCurrentText(ListKind);
    v.list->setText(values);
}

void ScenarioWindow::useSecond(bool used)
{
    // Row 1 does have a check box; just row 0 goes without.
    m_varied[1].used->setChecked(used);
}

// Gives nullptr if no fixed input has this name.
QLineEdit* ScenarioWindow::fixedField(const QString& name) const
{
    for (const auto& [fixedName, edit] : m_fixed)
        if (fixedName == name)
            return edit;
    return nullptr;
}

QString ScenarioWindow::problem() const
{
    return m_message->text();
}

int ScenarioWindow::rowsInUse() const
{
    // Index 1 is the hypercube, as added in createForm(). Otherwise two rows count, though the
    // second may still be unticked; callers test its check box themselves.
    return m_design->currentIndex() == 1 ? VariedRows : 2;
}

std::variant<SweepPlan, QString> ScenarioWindow::formPlan() const
{
    // The form as the command line would be written, read by its parser:
    // every range, value and count is refused with the command line's
    // message. Lists have no command-line form: their ranges come from the
    // sweep library's list reader and join in their place.
    QStringList arguments;
    // Remembered so that the fixed value of a varied input can be left out further down.
    std::vector<QString> variedNames;
    for (int k = 0; k < rowsInUse(); ++k) {
        const Varied& v = m_varied[static_cast<std::size_t>(k)];
        // An unticked row is skipped without looking at its values, so leftovers in it cannot
        // block the start.
        if (v.used && !v.used->isChecked())
            continue;
        const QString name = v.name->currentText();
        variedNames.push_back(name);
        // A list as --variiere takes it: the values separated by ';'.
        const QString values =
            v.kind->currentText() == ListKind
                ? v.list->text()
                      .split(QRegularExpression(QStringLiteral("[;\\s]+")), Qt::SkipEmptyParts)
                      .join(u';')
                : QStringLiteral("%1:%2:%3")
                      .arg(v.from->text().trimmed(), v.to->text().trimmed(),
                           v.step->text().trimmed());
        arguments << QStringLiteral("--variiere") << name + u'=' + values;
    }
    if (m_design->currentIndex() == 1)
        arguments << QStringLiteral("--hyperwuerfel") << QString::number(m_points->value());
    for (const auto& [name, edit] : m_fixed) {
        // A varied input is not fixed as well.
        if (std::find(variedNames.begin(), variedNames.end(), name) != variedNames.end())
            continue;
        arguments << QStringLiteral("--") + name << edit->text().trimmed();
    }
    arguments << QStringLiteral("--laeufe") << QString::number(m_runs->value());
    // With the clock chosen no seed is passed, and start() draws one because the plan says that
    // none was given.
    if (!m_clockSeed->isChecked())
        arguments << QStringLiteral("--seed") << m_seed->text().trimmed();
    arguments << QStringLiteral("--impfreihenfolge") << impfreihenfolgeName(m_order)
              << QStringLiteral("--regeln") << regelnName(m_rules);
    for (const TMeasure& measure : m_measures)
        arguments << QStringLiteral("--massnahme") << measureText(measure);
    if (m_confirmed->isChecked())
        arguments << QStringLiteral("--ja");
    arguments << QStringLiteral("--quiet");

    auto parsed = parseCommandLine(arguments, Mode::Sweep);
    if (const QString* message = std::get_if<QString>(&parsed))
        return *message;
    SweepPlan plan = std::get<CommandLine>(std::move(parsed)).sweep;
    // The runs go on the program's population, whatever grid that has.
    plan.gridSize = m_main.population().gridSize();
    plan.measure = static_cast<SweepMeasure>(m_measure->currentData().toInt());
    // Checked again after the parser because the grid size has just been replaced; the check has
    // to see the plan as it will run.
    if (auto error = checkSweepPlan(plan))
        return *error;
    return plan;
}

// Runs after each edit and derives the whole display from the form: visible rows, marked fields,
// message, count and buttons. It changes no entries, so calling it once too often costs just time.
void ScenarioWindow::check()
{
    // Fields filled while the window is built: checked once it stands.
    if (!m_measure || !m_start || !m_design)
        return;
    // Rows beyond the second only in a hypercube.
    const bool hypercube = m_design->currentIndex() == 1;
    m_points->setVisible(hypercube);
    for (int k = 2; k < VariedRows; ++k)
        for (QWidget* widget : m_varied[static_cast<std::size_t>(k)].widgets)
            widget->setVisible(hypercube);
    // Each field by itself, for its colour and tooltip.
    for (int k = 0; k < VariedRows; ++k) {
        const Varied& v = m_varied[static_cast<std::size_t>(k)];
        // A row counts if the design uses it and it either has no check box or has it ticked.
        // Unused rows are greyed out and lose any mark, since no problem is looked for in them.
        const bool used = k < rowsInUse() && (!v.used || v.used->isChecked());
        v.name->setEnabled(used);
        v.kind->setEnabled(used);
        v.stack->setEnabled(used);
        std::optional<QString> rangeProblem;
        if (used && v.kind->currentText() == RangeKind) {
            // Built like the range text in formPlan(), so the field's mark and the message below
            // the form agree. The parser judges the range as a whole, so all three fields are
            // marked together.
            auto range =
                parseSweepRange(QStringLiteral("%1=%2:%3:%4")
                                    .arg(v.name->currentText(), v.from->text().trimmed(),
                                         v.to->text().trimmed(), v.step->text().trimmed()));
            if (const QString* message = std::get_if<QString>(&range))
                rangeProblem = *message;
        }
        for (QLineEdit* edit : {v.from, v.to, v.step})
            markWrong(edit, rangeProblem);
    }
    for (const auto& [name, edit] : m_fixed) {
        auto read = readInput(name, edit->text());
        const QString* message = std::get_if<QString>(&read);
        markWrong(edit, message ? std::optional<QString>(*message) : std::nullopt);
    }
    const auto plan = formPlan();
    const QString* message = std::get_if<QString>(&plan);
    // Has to be set before updateButtons(), which reads this text to decide whether the start
    // button is enabled.
    m_message->setText(message ? *message : QString());
    // While a sweep runs the line below the bar belongs to its progress, so editing the form must
    // not overwrite it.
    if (!running() && !message)
        m_progressText->setText(QStringLiteral("%1 Szenarien, %2 Läufe.")
                                    .arg(std::get<SweepPlan>(plan).scenarioCount())
                                    .arg(std::get<SweepPlan>(plan).runCount()));
    updateButtons();
}

void ScenarioWindow::updateButtons()
{
    const bool busy = running();
    // A sweep, the main window's own run and a fit exclude one another here. The tooltip names the
    // reason if one of the other two is at work; a faulty form explains itself through its
    // message.
    m_start->setEnabled(!busy && !m_main.running() && !m_main.fitRunning() &&
                        m_message->text().isEmpty());
    m_start->setToolTip(m_main.running() ? QStringLiteral("Das Hauptfenster rechnet gerade "
                                                          "einen Lauf.")
                        : m_main.fitRunning()
                            ? QStringLiteral("Gerade läuft eine Anpassung an Daten.")
                            : QString());
    m_stop->setEnabled(busy);
    m_openFile->setEnabled(!busy);
    if (m_escape)
        m_escape->setEnabled(busy);
}

void ScenarioWindow::start()
{
    // Tested here as well as through the button, since the state may have changed and start() can
    // be called without the button.
    if (running() || m_main.busy())
        return;
    auto formed = formPlan();
    if (const QString* message = std::get_if<QString>(&formed)) {
        m_reportError(*message);
        return;
    }
    SweepPlan plan = std::get<SweepPlan>(std::move(formed));
    // The drawn seed is stored in the plan as if it had been given, so that the saved experiment
    // and repeatRow() use the same one. The check box stays ticked, so the next start draws a new
    // seed.
    if (!plan.seedGiven) {
        plan.seed = static_cast<std::uint64_t>(QDateTime::currentMSecsSinceEpoch());
        plan.seedGiven = true;
        // Shown, so that the sweep can be repeated.
        const QSignalBlocker quiet(m_seed);
        m_seed->setText(QString::number(plan.seed));
    }

    // Shared by the window and the step function. Whichever lets go last frees it, so the worker
    // never writes into freed memory.
    auto batch = std::make_shared<Batch>();
    batch->plan = plan;
    batch->order = interleavedRuns(plan);
    const auto runs = static_cast<std::size_t>(plan.runCount());
    batch->outcomes.assign(runs, std::nullopt);
    batch->weeks.assign(runs, {});
    batch->began = std::chrono::steady_clock::now();
    m_batch = batch;
    m_plan = plan;
    // The window's own copies, filled one slot at a time by runFinished(). redraw() and save() go
    // through all slots while the worker is still writing, which on the batch's vectors would be a
    // data race.
    m_outcomes.assign(runs, std::nullopt);
    m_weeks.assign(runs, {});

    // The table begins anew, in sweep order.
    m_table->setSortingEnabled(false);
    m_table->clear();
    m_table->setRowCount(0);
    // The run number takes column 0, so cell c of a row belongs in column c + 1; addRow() counts
    // the same way.
    QStringList headers{QStringLiteral("Lauf")};
    for (const SweepCell& cell : sweepRunHeader(plan))
        headers << cell.text;
    m_table->setColumnCount(static_cast<int>(headers.size()));
    m_table->setHorizontalHeaderLabels(headers);
    m_table->horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
    m_table->setSortingEnabled(true);
    fillScenarios();
    // Without this, saving early in the new sweep could write the previous sweep's pictures beside
    // the new results.
    m_overviewImage = QImage();
    m_weeklyImage = QImage();
    m_sensitivityImage = QImage();
    m_overview->clear();
    m_weekly->clear();
    m_sensitivity->clear();

    // The bar counts in int while the number of runs has 64 bits, so both the range and the value
    // in runFinished() are capped at INT_MAX.
    m_progress->setRange(0, static_cast<int>(std::min<std::int64_t>(plan.runCount(), INT_MAX)));
    m_progress->setValue(0);
    m_progressText->setText(QStringLiteral("Lauf 0 von %1").arg(plan.runCount()));

    // Lent before the worker starts, so that the main window knows of the loan before the first
    // run touches the population. sweepFinished() or the destructor ends it.
    m_main.lend(true);
    Population& population = m_main.population();
    Random& random = m_main.random();
    // Runs on the worker's thread and touches no widget and no member of the window. Population
    // and generator are used by one run at a time, since the steps follow one another. An error
    // leaves the run's outcome empty, and the readers test the outcome before they use the weeks.
    m_worker.start(plan.runCount(),
                   [batch, &population, &random](std::int64_t index) -> std::optional<QString> {
                       const std::int64_t run = batch->order[static_cast<std::size_t>(index)];
                       const auto slot = static_cast<std::size_t>(run);
                       auto outcome =
                           runSweepRun(batch->plan, run, population, random, &batch->weeks[slot]);
                       if (const QString* error = std::get_if<QString>(&outcome))
                           return *error;
                       batch->outcomes[slot] = std::get<SweepOutcome>(outcome);
                       return std::nullopt;
                   });
    // Comes after the worker's start, so that the buttons and Escape already see the sweep as
    // running.
    updateButtons();
}

// Returns at once; the run in progress still finishes, and sweepFinished() then reports how far
// the sweep came.
void ScenarioWindow::stop()
{
    m_worker.stop();
}

void ScenarioWindow::runFinished(std::int64_t index, std::int64_t done, std::int64_t total,
                                 const QString& timeLeft)
{
    if (!m_batch)
        return;
    // The step number says when the run was done, not which run it was; the order translates it.
    // The result has to be copied before addRow(), which reads it from m_outcomes.
    const std::int64_t run = m_batch->order[static_cast<std::size_t>(index)];
    const auto slot = static_cast<std::size_t>(run);
    m_outcomes[slot] = m_batch->outcomes[slot];
    m_weeks[slot] = m_batch->weeks[slot];
    addRow(run);
    m_progress->setValue(static_cast<int>(std::min<std::int64_t>(done, INT_MAX)));
    m_progressText->setText(
        timeLeft.isEmpty()
            ? QStringLiteral("Lauf %1 von %2").arg(done).arg(total)
            : QStringLiteral("Lauf %1 von %2 · %3").arg(done).arg(total).arg(timeLeft));
    redrawSoon();
}

void ScenarioWindow::sweepFinished(std::int64_t done, std::int64_t total, bool stopped,
                                   const QString& error)
{
    // Read from the batch, which holds the start time; m_batch is set by each start().
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::steady_clock::now() - m_batch->began);
    m_main.lend(false);
    if (!error.isEmpty())
        m_progressText->setText(QStringLiteral("Abgebrochen nach %1 von %2 Läufen: %3")
                                    .arg(done)
                                    .arg(total)
                                    .arg(error));
    else if (stopped)
        m_progressText->setText(
            QStringLiteral("Angehalten nach %1 von %2 Läufen (%3); die fertigen Läufe bleiben.")
                .arg(done)
                .arg(total)
                .arg(durationText(elapsed)));
    else
        m_progressText->setText(
            QStringLiteral("Fertig: %1 Läufe in %2.").arg(total).arg(durationText(elapsed)));
    // A delayed redraw still waiting would draw the same results a second time.
    m_redrawTimer->stop();
    redraw();
    updateButtons();
    emit sweepEnded();
    // The error is reported last but for closing, when the population is back, the charts are
    // drawn and the buttons are right, so the window is already in order while the message is
    // shown.
    if (!error.isEmpty())
        m_reportError(error);
    // Set by closeEvent() or at the main window's request while a run was going. The flag is
    // cleared before close(), which now finds no sweep running and goes through.
    if (m_closePending) {
        m_closePending = false;
        close();
    }
}

// The run's outcome has to be in m_outcomes already; it is used here without a test.
void ScenarioWindow::addRow(std::int64_t run)
{
    const SweepPlan& plan = *m_plan;
    const SweepTableRow cells = sweepRunRow(plan, run, *m_outcomes[static_cast<std::size_t>(run)]);
    // Inserted unsorted, then put in place by the sort the header shows
    // (by run, which is sweep order, until the user clicks another).
    m_table->setSortingEnabled(false);
    const int row = m_table->rowCount();
    m_table->insertRow(row);
    // Shows the number counted from 1 but keeps the run counted from 0 as data, which sorts the
    // column and lets repeatRow() find the run.
    auto* number = new SortItem(QString::number(run + 1));
    number->setData(Qt::UserRole, static_cast<double>(run));
    number->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_table->setItem(row, 0, number);
    for (std::size_t c = 0; c < cells.size(); ++c) {
        const SweepCell& cell = cells[c];
        SortItem* item = nullptr;
        // A cell without text is a number. It is shown with its own count of decimals and keeps
        // the unrounded value for sorting.
        if (cell.text.isEmpty()) {
            item = new SortItem(formatNumber(NumberFormat{cell.decimals, true}, cell.number));
            item->setData(Qt::UserRole, cell.number);
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        } else {
            item = new SortItem(cell.text);
        }
        m_table->setItem(row, static_cast<int>(c) + 1, item);
    }
    m_table->setSortingEnabled(true);
    // Done for the first row alone: fitting the columns at each new row would cost time and undo
    // widths the user has set.
    if (m_table->rowCount() <= 1)
        m_table->resizeColumnsToContents();
}

void ScenarioWindow::redrawSoon()
{
    // A running timer is not restarted. If runs finished every 100 ms, restarting would push the
    // redraw back each time and the charts would stand still until the sweep ended.
    if (!m_redrawTimer->isActive())
        m_redrawTimer->start();
}

void ScenarioWindow::fillScenarios()
{
    // Clearing and filling would otherwise set off a redraw for an intermediate state of the list.
    const QSignalBlocker quiet(m_scenario);
    m_scenario->clear();
    if (!m_plan)
        return;
    const SweepPlan& plan = *m_plan;
    for (std::int64_t s = 0; s < plan.scenarioCount(); ++s) {
        QStringList parts;
        for (std::size_t k = 0; k < plan.ranges.size(); ++k) {
            const SweepRange& range = plan.ranges[k];
            // The scenario number is split into one value index for each varied input, which gives
            // the caption its "name = value" parts.
            parts << QStringLiteral("%1 = %2").arg(
                range.name(), formatNumber(NumberFormat{range.decimals, true},
                                           range.value(plan.valueIndex(s, k))));
        }
        // The scenario number is stored with the item, and redraw() uses it to find the scenario's
        // runs.
        m_scenario->addItem(parts.join(QStringLiteral(", ")), static_cast<qlonglong>(s));
    }
}

void ScenarioWindow::redraw()
{
    if (!m_plan)
        return;
    // A copy, so that the measure chosen now can replace the one chosen at the start without
    // touching the plan of the sweep. Another measure can thus be drawn without running anything
    // again.
    SweepPlan plan = *m_plan;
    plan.measure = static_cast<SweepMeasure>(m_measure->currentData().toInt());
    const bool anyDone = std::any_of(m_outcomes.begin(), m_outcomes.end(),
                                     [](const auto& o) { return o.has_value(); });
    if (!anyDone)
        return;
    if (plan.isHypercube()) {
        // A null picture tells save() to write no file for it, and showImage() to leave the
        // label's text alone when the window is resized. The other two charts use the same sign.
        m_overviewImage = QImage();
        m_overview->setText(QStringLiteral("Die Übersicht zeichnet alle Kombinationen; für den "
                                           "Hyperwürfel zeigt \"Empfindlichkeit\", welche "
                                           "Größe am meisten bewirkt."));
    } else {
        m_overviewImage = drawSweepOverview(*m_chart, plan, m_outcomes);
        showImage(m_overview, m_overviewImage);
    }
    const auto finished = std::count_if(m_outcomes.begin(), m_outcomes.end(),
                                        [](const auto& o) { return o.has_value(); });
    // The more inputs are varied, the more finished runs the sensitivity needs: their number plus
    // a fixed margin. Until then a text takes the chart's place.
    const auto needed =
        static_cast<std::int64_t>(plan.ranges.size()) + MinSensitivityRunsBeyondInputs;
    if (finished < needed) {
        m_sensitivityImage = QImage();
        m_sensitivity->setText(
            QStringLiteral("Die Empfindlichkeit braucht mindestens %1 fertige Läufe.").arg(needed));
    } else {
        m_sensitivityImage = drawSensitivityChart(plan, sweepSensitivity(plan, m_outcomes));
        showImage(m_sensitivity, m_sensitivityImage);
    }

    const std::int64_t scenario = m_scenario->currentData().toLongLong();
    std::vector<std::vector<TWeekResult>> runs;
    for (std::int64_t r = 0; r < plan.runsPerScenario; ++r) {
        // The runs of a scenario lie side by side: with 3 runs each, scenario 4 has slots 12, 13
        // and 14. Unfinished ones are left out, so the band grows as the sweep goes on.
        const auto slot = static_cast<std::size_t>(scenario * plan.runsPerScenario + r);
        if (slot < m_outcomes.size() && m_outcomes[slot])
            runs.push_back(m_weeks[slot]);
    }
    const auto column = static_cast<WeeklyColumn>(m_weeklyColumn->currentData().toInt());
    if (runs.empty()) {
        m_weeklyImage = QImage();
        m_weekly->setText(QStringLiteral("Von diesem Szenario ist noch kein Lauf fertig."));
        return;
    }
    m_weeklyImage = drawWeeklyBand(
        *m_chart, runs, column,
        QStringLiteral("%1 je Woche: %2").arg(weeklyColumnName(column), m_scenario->currentText()));
    showImage(m_weekly, m_weeklyImage);
}

void ScenarioWindow::showImage(QLabel* label, const QImage& image)
{
    if (image.isNull())
        return;
    // Scaled into the label, never larger than drawn.
    const QSize room = label->size().boundedTo(image.size());
    label->setPixmap(
        QPixmap::fromImage(image.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void ScenarioWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The kept pictures are scaled anew from their full size, so nothing has to be drawn again and
    // repeated resizing does not wear the image down.
    showImage(m_overview, m_overviewImage);
    showImage(m_weekly, m_weeklyImage);
    showImage(m_sensitivity, m_sensitivityImage);
}

void ScenarioWindow::repeatRow(int row)
{
    if (!m_plan || row < 0 || row >= m_table->rowCount())
        return;
    if (running() || m_main.running()) {
        m_progressText->setText(QStringLiteral("Ein Lauf wird wiederholt, wenn keine Läufe mehr "
                                               "gehen."));
        return;
    }
    // Read from the first column's data, because after sorting the row's position says nothing
    // about the run.
    const std::int64_t run =
        static_cast<std::int64_t>(m_table->item(row, 0)->data(Qt::UserRole).toDouble());
    const SweepPlan& plan = *m_plan;
    // Inputs, order, rules and seed come from the plan of the sweep, not from the form, which may
    // have been edited since. The generator's state is built from this run's own seed, so no
    // earlier run has to be repeated first.
    m_main.repeatRun(plan.inputsOf(plan.scenarioOf(run)), plan.order, plan.rules,
                     Random(plan.seedOf(run)).state());
}

// Prepares all files in memory, asks once before replacing any, and only then writes. An error
// while encoding a picture thus ends the save before anything on disk has changed.
void ScenarioWindow::save()
{
    const bool anyDone = std::any_of(m_outcomes.begin(), m_outcomes.end(),
                                     [](const auto& o) { return o.has_value(); });
    if (!m_plan || !anyDone) {
        m_progressText->setText(QStringLiteral("Es gibt noch nichts zu speichern: die Dateien "
                                               "entstehen mit den ersten Läufen (\"Starten\")."));
        return;
    }
    const std::optional<QString> chosen = m_askFile(true);
    if (!chosen)
        return;
    const SweepPlan& plan = *m_plan;
    QString base = *chosen;
    // Takes off the ending with its dot, so that each file can add its own: "kurve.reihe" becomes
    // "kurve" and gives "kurve.csv", "kurve-wochen.png" and so on. Of several dots the last one
    // counts.
    const QString suffix = QFileInfo(base).suffix();
    if (!suffix.isEmpty())
        base.chop(suffix.size() + 1);

    // Every picture names the experiment: the command that repeats it and
    // the experiment file's text.
    const TPngTexts texts = {
        {QStringLiteral("Software"), versionLine(QStringLiteral("vadaru"))},
        {QStringLiteral("Comment"), sweepRepeatCommand(plan)},
        {QStringLiteral("Reihe"), experimentFileText(plan)},
    };
    std::vector<FileToSave> files;
    // The UTF-8 byte order mark, by which spreadsheet programs recognise the encoding and show
    // umlauts correctly.
    QByteArray csv("\xEF\xBB\xBF");
    if (std::all_of(m_outcomes.begin(), m_outcomes.end(),
                    [](const auto& o) { return o.has_value(); })) {
        // The writer for a complete sweep takes plain outcomes, so they are unwrapped here; the
        // test above has made sure that each one is there.
        std::vector<SweepOutcome> all;
        for (const auto& outcome : m_outcomes)
            all.push_back(*outcome);
        csv += sweepCsvText(plan, all, QLocale()).toUtf8();
    } else {
        // A stopped sweep: its finished rows in sweep order, no summary.
        QString text = csvLine(sweepRunHeader(plan), QLocale());
        for (std::size_t run = 0; run < m_outcomes.size(); ++run)
            if (m_outcomes[run])
                text += csvLine(sweepRunRow(plan, static_cast<std::int64_t>(run), *m_outcomes[run]),
                                QLocale());
        csv += text.toUtf8();
    }
    files.push_back({QString(), base + QStringLiteral(".csv"), csv});
    const std::pair<const QImage*, const char*> pictures[] = {
        {&m_overviewImage, "-uebersicht.png"},
        {&m_weeklyImage, "-wochen.png"},
        {&m_sensitivityImage, "-empfindlichkeit.png"}};
    for (const auto& [image, ending] : pictures) {
        // A chart that was not drawn, such as the overview of a hypercube, gets no file.
        if (image->isNull())
            continue;
        const QString path = base + QString::fromLatin1(ending);
        auto png = pngWithColorKey(*image, XYGrafikUnit::BackgroundColor, path, texts);
        if (const QString* error = std::get_if<QString>(&png)) {
            m_reportError(*error);
            return;
        }
        files.push_back({QString(), path, std::get<QByteArray>(std::move(png))});
    }
    files.push_back(
        {QString(), base + QStringLiteral(".reihe"), experimentFileText(plan).toUtf8()});

    QStringList names;
    QStringList there;
    for (const FileToSave& file : files) {
        names << QFileInfo(file.path).fileName();
        if (QFileInfo::exists(file.path))
            there << QFileInfo(file.path).fileName();
    }
    // One question covers all the files, naming those that exist and those to be written. Without
    // any existing file nothing is asked.
    if (!there.isEmpty() &&
        !m_askReplace(
            QStringLiteral("Es gibt schon: %1. Ersetzen? Gespeichert werden %2.")
                .arg(there.join(QStringLiteral(", ")), names.join(QStringLiteral(", "))))) {
        m_progressText->setText(QStringLiteral("Nicht gespeichert"));
        return;
    }
    if (const std::optional<QString> error = saveFilesTogether(files)) {
        m_reportError(*error);
        return;
    }
    m_progressText->setText(
        QStringLiteral("Gespeichert: %1").arg(names.join(QStringLiteral(", "))));
}

// Loads a saved sweep into the form and leaves table and charts alone; they go on showing the last
// sweep until the next start. An unreadable file is reported before any field is changed.
void ScenarioWindow::openExperiment(const QString& path)
{
    if (running())
        return;
    // Read as the command line reads it: the same refusals, with the line.
    auto parsed = parseSweepOptions({QStringLiteral("--reihe"), path});
    if (const QString* message = std::get_if<QString>(&parsed)) {
        m_reportError(*message);
        return;
    }
    const SweepPlan& plan = std::get<SweepPlan>(parsed);
    m_taken = true;
    for (const auto& [name, edit] : m_fixed)
        edit->setText(valueText(findInput(name)->get(plan.fixed)));
    m_measures = plan.fixed.Massnahmen;
    m_order = plan.order;
    m_rules = plan.rules;
    m_fromMain->setText(QStringLiteral("Impfreihenfolge %1, Regeln %2, %3 Maßnahmen (aus \"%4\").")
                            .arg(impfreihenfolgeName(m_order), regelnName(m_rules))
                            .arg(m_measures.size())
                            .arg(QFileInfo(path).fileName()));
    // Has to come after the measures and before the rows are set: a row can only select a name
    // that its box lists, and the names of the file's measures exist from here on.
    fillNames();
    m_design->setCurrentIndex(plan.isHypercube() ? 1 : 0);
    if (plan.isHypercube())
        m_points->setValue(static_cast<int>(plan.hypercubePoints));
    // Unticks all the optional rows first; setRange() and setList() then tick the ones the file
    // uses, so none is left over from before.
    for (int k = 1; k < VariedRows; ++k)
        m_varied[static_cast<std::size_t>(k)].used->setChecked(false);
    for (std::size_t k = 0; k < plan.ranges.size() && k < VariedRows; ++k) {
        const QString text = sweepRangeText(plan.ranges[k]);
        const QString name = plan.ranges[k].name();
        // Cuts off the name and its "=", leaving just the values. A semicolon in them marks a
        // list; otherwise they are split at the colons into start, end and step.
        const QString values = text.mid(name.size() + 1);
        if (values.contains(u';')) {
            setList(static_cast<int>(k), name, values.split(u';').join(QStringLiteral("; ")));
        } else {
            const QStringList ends = values.split(u':');
            setRange(static_cast<int>(k), name, ends.value(0), ends.value(1), ends.value(2));
        }
    }
    m_runs->setValue(static_cast<int>(plan.runsPerScenario));
    // The box's signal also makes the seed field read-only or editable, so the two stay in step. A
    // file without a seed goes back to drawing it from the clock.
    m_clockSeed->setChecked(!plan.seedGiven);
    m_seed->setText(plan.seedGiven ? QString::number(plan.seed) : QString());
    m_measure->setCurrentIndex(static_cast<int>(plan.measure));
    // fillNames() blocks the signals of the name boxes, so a last check makes message, marks and
    // buttons fit the loaded form.
    check();
}

void ScenarioWindow::closeEvent(QCloseEvent* event)
{
    if (running()) {
        // The run in progress still uses the population: the window closes
        // once it is done.
        m_closePending = true;
        // The close is refused for now; sweepFinished() sees the pending flag and closes the
        // window after the run in progress.
        stop();
        event->ignore();
        return;
    }
    event->accept();
}

} // namespace vadaru
