#include "ScenarioWindow.h"

#include "CommandLine.h"
#include "GermanTexts.h"
#include "InputTable.h"
#include "MainWindow.h"
#include "MeasureText.h"
#include "NumberText.h"
#include "OuterSize.h"
#include "PlainMessage.h"
#include "Population.h"
#include "SweepChart.h"
#include "SweepOrder.h"
#include "SweepRunner.h"
#include "XYGrafikUnit.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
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
    bool operator<(const QTableWidgetItem& other) const override
    {
        const QVariant mine = data(Qt::UserRole);
        const QVariant theirs = other.data(Qt::UserRole);
        if (mine.isValid() && theirs.isValid())
            return mine.toDouble() < theirs.toDouble();
        return text() < other.text();
    }
};

const QString RangeKind = QStringLiteral("von/bis/Schritt");
const QString ListKind = QStringLiteral("Liste");

// The look of a field whose text is wrong.
void markWrong(QLineEdit* field, const std::optional<QString>& problem)
{
    field->setStyleSheet(problem ? QStringLiteral("QLineEdit { background: #ffd0d0; }")
                                 : QString());
    field->setToolTip(problem ? *problem : QString());
}

QString valueText(InputValue value)
{
    if (const auto* whole = std::get_if<std::int64_t>(&value))
        return QString::number(*whole);
    // In the user's locale, as the main window shows the rate.
    return QLocale().toString(std::get<double>(value), 'g', 15);
}

QString durationText(std::chrono::seconds elapsed)
{
    const std::int64_t s = elapsed.count();
    return QStringLiteral("%1:%2 min").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

// What the worker writes: one slot per run of the plan, each written by the
// one step that runs it.
struct ScenarioWindow::Batch {
    SweepPlan plan;
    std::vector<std::int64_t> order;
    std::vector<std::optional<SweepOutcome>> outcomes;
    std::vector<std::vector<TWeekResult>> weeks;
    std::chrono::steady_clock::time_point began;
};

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
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* form = new QWidget(scroller);
    createForm(form);
    scroller->setWidget(form);
    scroller->setMinimumWidth(form->sizeHint().width() + 20);
    scroller->setMaximumWidth(scroller->minimumWidth());
    layout->addWidget(scroller, 0);
    createResults();
    auto* right = new QVBoxLayout;
    auto* controls = new QHBoxLayout;
    controls->addWidget(m_start);
    controls->addWidget(m_stop);
    controls->addWidget(m_progress, 1);
    right->addLayout(controls);
    right->addWidget(m_progressText);
    right->addWidget(m_results, 1);
    layout->addLayout(right, 1);

    m_reportError = [this](const QString& message) {
        showPlainError(this, QStringLiteral("Szenarien"), message);
    };
    m_redrawTimer = new QTimer(this);
    m_redrawTimer->setSingleShot(true);
    // Charts follow the runs at most four times a second.
    m_redrawTimer->setInterval(250);
    connect(m_redrawTimer, &QTimer::timeout, this, &ScenarioWindow::redraw);

    connect(&m_worker, &RunBatchWorker::stepFinished, this, &ScenarioWindow::runFinished);
    connect(&m_worker, &RunBatchWorker::finished, this, &ScenarioWindow::sweepFinished);
    // The main window's own run uses the population: no start meanwhile.
    connect(&m_main, &MainWindow::runStarted, this, &ScenarioWindow::updateButtons);
    connect(&m_main, &MainWindow::runFinished, this, &ScenarioWindow::updateButtons);
    // Escape stops the sweep as it stops a run of the main window.
    // Only while it runs: the main window's Escape holds for the whole
    // program during its own runs.
    m_escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    m_escape->setEnabled(false);
    connect(m_escape, &QShortcut::activated, this, &ScenarioWindow::stop);
    // The main window closes once the sweep is over, and this window with it.
    connect(&m_main, &MainWindow::borrowerMustStop, this, [this] {
        m_closePending = true;
        stop();
    });
    resize(1000, 680);
    setMinimumSize(760, 400);
    check();
}

ScenarioWindow::~ScenarioWindow()
{
    m_worker.stop();
    m_worker.waitForThread();
    if (m_main.lent())
        m_main.lend(false);
}

void ScenarioWindow::createForm(QWidget* form)
{
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);

    auto* variedBox = new QGroupBox(QStringLiteral("Variiert"), form);
    auto* grid = new QGridLayout(variedBox);
    for (int k = 0; k < 2; ++k) {
        Varied& v = m_varied[static_cast<std::size_t>(k)];
        const int row = 2 * k;
        if (k == 0) {
            grid->addWidget(new QLabel(QStringLiteral("Erste Größe:"), variedBox), row, 0);
        } else {
            v.used = new QCheckBox(QStringLiteral("Zweite Größe:"), variedBox);
            grid->addWidget(v.used, row, 0);
            connect(v.used, &QCheckBox::toggled, this, &ScenarioWindow::check);
        }
        v.name = new QComboBox(variedBox);
        v.name->setObjectName(QStringLiteral("name%1").arg(k + 1));
        grid->addWidget(v.name, row, 1);
        v.kind = new QComboBox(variedBox);
        v.kind->addItems({RangeKind, ListKind});
        grid->addWidget(v.kind, row, 2);
        v.stack = new QStackedWidget(variedBox);
        auto* rangePage = new QWidget(v.stack);
        auto* rangeRow = new QHBoxLayout(rangePage);
        rangeRow->setContentsMargins(0, 0, 0, 0);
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
        // A start to change: the weekly vaccinations, then the rate.
        v.from->setText(k == 0 ? QStringLiteral("200000") : QStringLiteral("2"));
        v.to->setText(k == 0 ? QStringLiteral("1000000") : QStringLiteral("4"));
        v.step->setText(k == 0 ? QStringLiteral("200000") : QStringLiteral("0,5"));
        v.stack->addWidget(rangePage);
        v.list = new QLineEdit(v.stack);
        v.list->setObjectName(QStringLiteral("liste%1").arg(k + 1));
        v.list->setPlaceholderText(QStringLiteral("Werte, getrennt durch ; oder Leerzeichen"));
        connect(v.list, &QLineEdit::textChanged, this, &ScenarioWindow::check);
        v.stack->addWidget(v.list);
        grid->addWidget(v.stack, row + 1, 0, 1, 3);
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
        const int row = place / 2;
        const int col = 2 * (place % 2);
        fixedGrid->addWidget(new QLabel(QString::fromUtf8(input.caption) + u':', fixedBox), row,
                             col);
        fixedGrid->addWidget(edit, row, col + 1);
        ++place;
        m_fixed.emplace_back(QString::fromLatin1(input.name), edit);
        connect(edit, &QLineEdit::textChanged, this, &ScenarioWindow::check);
    }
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
    m_confirmed =
        new QCheckBox(QStringLiteral("mehr als %1 Läufe erlauben")
                          .arg(formatNumber(u"%.0n", static_cast<double>(MaxRunsUnconfirmed))),
                      runBox);
    connect(m_confirmed, &QCheckBox::toggled, this, &ScenarioWindow::check);
    runForm->addRow(m_confirmed);
    column->addWidget(runBox);

    m_message = new QLabel(form);
    m_message->setWordWrap(true);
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
    m_progress->setRange(0, 1);
    m_progress->setValue(0);
    m_progressText = new QLabel(this);
    m_progressText->setTextFormat(Qt::PlainText);
    m_progressText->setWordWrap(true);
    column->addStretch(1);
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
    connect(m_table, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int) { repeatRow(row); });
    m_results->addTab(m_table, QStringLiteral("Tabelle"));

    auto* overviewPage = new QWidget(m_results);
    auto* overviewColumn = new QVBoxLayout(overviewPage);
    auto* measureRow = new QHBoxLayout;
    measureRow->addWidget(new QLabel(QStringLiteral("Größe:"), overviewPage));
    m_measure = new QComboBox(overviewPage);
    for (int m = 0; m <= static_cast<int>(SweepMeasure::LastWeek); ++m)
        m_measure->addItem(sweepMeasureName(static_cast<SweepMeasure>(m)), m);
    m_measure->setCurrentIndex(static_cast<int>(SweepMeasure::PeakNewInfections));
    connect(m_measure, &QComboBox::currentIndexChanged, this, &ScenarioWindow::redraw);
    measureRow->addWidget(m_measure);
    measureRow->addStretch(1);
    overviewColumn->addLayout(measureRow);
    m_overview = new QLabel(overviewPage);
    m_overview->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_overview->setMinimumSize(200, 150);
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
    connect(m_results, &QTabWidget::currentChanged, this, &ScenarioWindow::redraw);
}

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
    for (int k = 0; k < 2; ++k) {
        QComboBox* box = m_varied[static_cast<std::size_t>(k)].name;
        const QString was = box->currentText();
        const QSignalBlocker quiet(box);
        box->clear();
        box->addItems(names);
        const int again = box->findText(was);
        box->setCurrentIndex(again >= 0 ? again : (k == 0 ? 2 : 4)); // impfungen, reproduktionsrate
    }
}

void ScenarioWindow::open()
{
    if (!m_taken)
        takeFromMainWindow();
    if (!m_placed && m_place) {
        const QSize frame = knownFrameSize(*this);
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
    if (running())
        return;
    m_taken = true;
    const auto inputs = m_main.nextRunInputs();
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
    fillNames();
    check();
}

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
    m_varied[1].used->setChecked(used);
}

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

std::variant<SweepPlan, QString> ScenarioWindow::formPlan() const
{
    // The form as the command line would be written, read by its parser:
    // every range, value and count is refused with the command line's
    // message. Lists have no command-line form: their ranges come from the
    // sweep library's list reader and join in their place.
    QStringList arguments;
    std::vector<std::pair<std::size_t, SweepRange>> lists;
    std::vector<QString> variedNames;
    for (int k = 0; k < 2; ++k) {
        const Varied& v = m_varied[static_cast<std::size_t>(k)];
        if (v.used && !v.used->isChecked())
            continue;
        const QString name = v.name->currentText();
        variedNames.push_back(name);
        if (v.kind->currentText() == ListKind) {
            const std::optional<SweepInput> input = sweepInputByName(name);
            if (!input)
                return QStringLiteral("Eine Liste von Werten gibt es nur für die Eingaben, "
                                      "nicht für %1: dort von/bis/Schritt.")
                    .arg(name);
            auto list = sweepValueList(
                *input, v.list->text().split(QRegularExpression(QStringLiteral("[;\\s]+")),
                                             Qt::SkipEmptyParts));
            if (const QString* message = std::get_if<QString>(&list))
                return *message;
            lists.emplace_back(static_cast<std::size_t>(k), std::get<SweepRange>(list));
            continue;
        }
        arguments << QStringLiteral("--variiere")
                  << QStringLiteral("%1=%2:%3:%4")
                         .arg(name, v.from->text().trimmed(), v.to->text().trimmed(),
                              v.step->text().trimmed());
    }
    if (variedNames.size() == 2 && variedNames[0] == variedNames[1])
        return QStringLiteral("%1 wird zweimal variiert.").arg(variedNames[0]);
    for (const auto& [name, edit] : m_fixed) {
        // A varied input is not fixed as well.
        if (std::find(variedNames.begin(), variedNames.end(), name) != variedNames.end())
            continue;
        arguments << QStringLiteral("--") + name << edit->text().trimmed();
    }
    arguments << QStringLiteral("--laeufe") << QString::number(m_runs->value());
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
    for (auto& [k, range] : lists)
        plan.ranges.insert(plan.ranges.begin() +
                               static_cast<std::ptrdiff_t>(std::min(k, plan.ranges.size())),
                           std::move(range));
    // The runs go on the program's population, whatever grid that has.
    plan.gridSize = m_main.population().gridSize();
    plan.measure = static_cast<SweepMeasure>(m_measure->currentData().toInt());
    if (auto error = checkSweepPlan(plan))
        return *error;
    return plan;
}

void ScenarioWindow::check()
{
    // Fields filled while the window is built: checked once it stands.
    if (!m_measure || !m_start)
        return;
    // Each field by itself, for its colour and tooltip.
    for (int k = 0; k < 2; ++k) {
        const Varied& v = m_varied[static_cast<std::size_t>(k)];
        const bool used = !v.used || v.used->isChecked();
        v.name->setEnabled(used);
        v.kind->setEnabled(used);
        v.stack->setEnabled(used);
        std::optional<QString> rangeProblem;
        if (used && v.kind->currentText() == RangeKind) {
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
    m_message->setText(message ? *message : QString());
    if (!running() && !message)
        m_progressText->setText(QStringLiteral("%1 Szenarien, %2 Läufe.")
                                    .arg(std::get<SweepPlan>(plan).scenarioCount())
                                    .arg(std::get<SweepPlan>(plan).runCount()));
    updateButtons();
}

void ScenarioWindow::updateButtons()
{
    const bool busy = running();
    m_start->setEnabled(!busy && !m_main.running() && !m_main.fitRunning() &&
                        m_message->text().isEmpty());
    m_start->setToolTip(m_main.running() ? QStringLiteral("Das Hauptfenster rechnet gerade "
                                                          "einen Lauf.")
                        : m_main.fitRunning()
                            ? QStringLiteral("Gerade läuft eine Anpassung an Daten.")
                            : QString());
    m_stop->setEnabled(busy);
    if (m_escape)
        m_escape->setEnabled(busy);
}

void ScenarioWindow::start()
{
    if (running() || m_main.busy())
        return;
    auto formed = formPlan();
    if (const QString* message = std::get_if<QString>(&formed)) {
        m_reportError(*message);
        return;
    }
    SweepPlan plan = std::get<SweepPlan>(std::move(formed));
    if (!plan.seedGiven) {
        plan.seed = static_cast<std::uint64_t>(QDateTime::currentMSecsSinceEpoch());
        plan.seedGiven = true;
        // Shown, so that the sweep can be repeated.
        const QSignalBlocker quiet(m_seed);
        m_seed->setText(QString::number(plan.seed));
    }

    auto batch = std::make_shared<Batch>();
    batch->plan = plan;
    batch->order = interleavedRuns(plan);
    const auto runs = static_cast<std::size_t>(plan.runCount());
    batch->outcomes.assign(runs, std::nullopt);
    batch->weeks.assign(runs, {});
    batch->began = std::chrono::steady_clock::now();
    m_batch = batch;
    m_plan = plan;
    m_outcomes.assign(runs, std::nullopt);
    m_weeks.assign(runs, {});

    // The table begins anew, in sweep order.
    m_table->setSortingEnabled(false);
    m_table->clear();
    m_table->setRowCount(0);
    QStringList headers{QStringLiteral("Lauf")};
    for (const SweepCell& cell : sweepRunHeader(plan))
        headers << cell.text;
    m_table->setColumnCount(static_cast<int>(headers.size()));
    m_table->setHorizontalHeaderLabels(headers);
    m_table->horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
    m_table->setSortingEnabled(true);
    fillScenarios();
    m_overviewImage = QImage();
    m_weeklyImage = QImage();
    m_overview->clear();
    m_weekly->clear();

    m_progress->setRange(0, static_cast<int>(std::min<std::int64_t>(plan.runCount(), INT_MAX)));
    m_progress->setValue(0);
    m_progressText->setText(QStringLiteral("Lauf 0 von %1").arg(plan.runCount()));

    m_main.lend(true);
    Population& population = m_main.population();
    Random& random = m_main.random();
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
    updateButtons();
}

void ScenarioWindow::stop()
{
    m_worker.stop();
}

void ScenarioWindow::runFinished(std::int64_t index, std::int64_t done, std::int64_t total,
                                 const QString& timeLeft)
{
    if (!m_batch)
        return;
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
    m_redrawTimer->stop();
    redraw();
    updateButtons();
    emit sweepEnded();
    if (!error.isEmpty())
        m_reportError(error);
    if (m_closePending) {
        m_closePending = false;
        close();
    }
}

void ScenarioWindow::addRow(std::int64_t run)
{
    const SweepPlan& plan = *m_plan;
    const SweepTableRow cells = sweepRunRow(plan, run, *m_outcomes[static_cast<std::size_t>(run)]);
    // Inserted unsorted, then put in place by the sort the header shows
    // (by run, which is sweep order, until the user clicks another).
    m_table->setSortingEnabled(false);
    const int row = m_table->rowCount();
    m_table->insertRow(row);
    auto* number = new SortItem(QString::number(run + 1));
    number->setData(Qt::UserRole, static_cast<double>(run));
    number->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_table->setItem(row, 0, number);
    for (std::size_t c = 0; c < cells.size(); ++c) {
        const SweepCell& cell = cells[c];
        SortItem* item = nullptr;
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
    if (m_table->rowCount() <= 1)
        m_table->resizeColumnsToContents();
}

void ScenarioWindow::redrawSoon()
{
    if (!m_redrawTimer->isActive())
        m_redrawTimer->start();
}

void ScenarioWindow::fillScenarios()
{
    const QSignalBlocker quiet(m_scenario);
    m_scenario->clear();
    if (!m_plan)
        return;
    const SweepPlan& plan = *m_plan;
    for (std::int64_t s = 0; s < plan.scenarioCount(); ++s) {
        QStringList parts;
        for (std::size_t k = 0; k < plan.ranges.size(); ++k) {
            const SweepRange& range = plan.ranges[k];
            parts << QStringLiteral("%1 = %2").arg(
                range.name(), formatNumber(NumberFormat{range.decimals, true},
                                           range.value(plan.valueIndex(s, k))));
        }
        m_scenario->addItem(parts.join(QStringLiteral(", ")), static_cast<qlonglong>(s));
    }
}

void ScenarioWindow::redraw()
{
    if (!m_plan)
        return;
    SweepPlan plan = *m_plan;
    plan.measure = static_cast<SweepMeasure>(m_measure->currentData().toInt());
    const bool anyDone = std::any_of(m_outcomes.begin(), m_outcomes.end(),
                                     [](const auto& o) { return o.has_value(); });
    if (!anyDone)
        return;
    m_overviewImage = drawSweepOverview(*m_chart, plan, m_outcomes);
    showImage(m_overview, m_overviewImage);

    const std::int64_t scenario = m_scenario->currentData().toLongLong();
    std::vector<std::vector<TWeekResult>> runs;
    for (std::int64_t r = 0; r < plan.runsPerScenario; ++r) {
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
    showImage(m_overview, m_overviewImage);
    showImage(m_weekly, m_weeklyImage);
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
    const std::int64_t run =
        static_cast<std::int64_t>(m_table->item(row, 0)->data(Qt::UserRole).toDouble());
    const SweepPlan& plan = *m_plan;
    m_main.repeatRun(plan.inputsOf(plan.scenarioOf(run)), plan.order, plan.rules,
                     Random(plan.seedOf(run)).state());
}

void ScenarioWindow::closeEvent(QCloseEvent* event)
{
    if (running()) {
        // The run in progress still uses the population: the window closes
        // once it is done.
        m_closePending = true;
        stop();
        event->ignore();
        return;
    }
    event->accept();
}

} // namespace vadaru
