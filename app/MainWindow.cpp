#include "app/MainWindow.h"

#include "app/CommandLine.h"

#include "app/Anpassungsdialog.h"
#include "settings/Formpos.h"
#include "app/Hilfe.h"
#include "inputs/InputTable.h"
#include "app/Kartenfenster.h"
#include "app/Massnahmendialog.h"
#include "inputs/MeasureText.h"
#include "widgets/OuterSize.h"
#include "widgets/PlainMessage.h"
#include "simulation/Population.h"
#include "chart/SimulationChart.h"
#include "simulation/SimulationRun.h"
#include "app/Tabellenformular.h"
#include "chart/XYGrafikUnit.h"

#include <QAction>
#include <QDateTime>
#include <QFileDialog>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QFileInfo>
#include <QScreen>
#include <QShortcut>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <limits>
#include <memory>
#include <string_view>
#include <tuple>
#include <utility>

namespace vadaru {

namespace {

constexpr int PanelHeight = 80;

QLabel* makeLabel(QWidget* parent, const QString& text, int x, int y, int w, int h)
{
    auto* label = new QLabel(text, parent);
    // The designed widths fit the designed font; a wider stand-in font must
    // not cut the text off.
    label->setGeometry(x, y, std::max(w, label->fontMetrics().horizontalAdvance(text)), h);
    return label;
}

NumericEdit* makeField(QWidget* parent, const char* name, const QString& text, int x, int y, int w,
                       NumericEdit::Accepts accepts = NumericEdit::Accepts::WholeNumber)
{
    auto* field = new NumericEdit(parent, accepts);
    field->setObjectName(QString::fromLatin1(name));
    field->setText(text);
    field->setGeometry(x, y, w, 21);
    return field;
}

QPushButton* makeButton(QWidget* parent, const QString& caption, int x, int y)
{
    auto* button = new QPushButton(caption, parent);
    button->setGeometry(x, y, 65, 25);
    // Enter on a focused button presses that button, as on every desktop.
    button->setAutoDefault(true);
    return button;
}

// The whole number of a field within the range its input's field hands on,
// stored into the inputs; or the German message when it holds none or one
// outside the range.
std::optional<QString> readWhole(const NumericEdit& field, const InputSpec& input,
                                 TSimulationInputs& inputs)
{
    const NumericEdit::Whole whole = field.wholeValue(64);
    if (whole.value && *whole.value >= input.fieldLowest && *whole.value <= input.highest) {
        input.set(inputs, *whole.value);
        return std::nullopt;
    }
    const QString caption = QString::fromUtf8(input.caption);
    if (!whole.isWholeNumber)
        return QStringLiteral("Im Feld \"%1\" steht keine ganze Zahl: \"%2\".")
            .arg(caption, field.text().trimmed());
    return QStringLiteral("Die Zahl %1 im Feld \"%2\" liegt außerhalb des Bereichs von %3 bis %4.")
        .arg(field.text().trimmed(), caption)
        .arg(QLocale().toString(static_cast<qlonglong>(input.lowest)),
             QLocale().toString(static_cast<qlonglong>(input.highest)));
}

// The real number of a field within its input's range, stored into the
// inputs; or the German message.
std::optional<QString> readReal(const NumericEdit& field, const InputSpec& input,
                                TSimulationInputs& inputs)
{
    const QString caption = QString::fromUtf8(input.caption);
    const std::optional<double> value = field.realValue();
    if (!value)
        return QStringLiteral("Im Feld \"%1\" steht keine Zahl: \"%2\".")
            .arg(caption, field.text().trimmed());
    if (!inRange(input, *value))
        return QStringLiteral("Die Zahl %1 im Feld \"%2\" ist zu groß (erlaubt: %3).")
            .arg(field.text().trimmed(), caption, rangeText(input));
    input.set(inputs, *value);
    return std::nullopt;
}

// An input's value as a field shows it.
double fieldValue(InputValue value)
{
    return std::visit([](auto v) { return static_cast<double>(v); }, value);
}

// Where an input's label and field sit in the panel, and what the field takes.
struct FieldPlace {
    const char* input;
    QRect label;
    int x, y, width; // the field's; its height is 21
    NumericEdit::Accepts accepts = NumericEdit::Accepts::WholeNumber;
    bool labelIndented = false; // the designed label starts with a blank
};
constexpr int FieldPlaces = 6;
const FieldPlace Places[FieldPlaces] = {
    {"infizierte", {6, 12, 47, 13}, 84, 9, 65},
    {"impfungen", {163, 12, 93, 13}, 262, 9, 63},
    {"wochen", {348, 12, 116, 13}, 481, 9, 42, NumericEdit::Accepts::DigitsOnly},
    {"reproduktionsrate", {348, 48, 93, 13}, 481, 45, 42, NumericEdit::Accepts::RealNumber},
    {"steigt-auf", {203, 48, 50, 13}, 262, 45, 66},
    {"neu-infizierte", {6, 48, 72, 13}, 84, 45, 65, NumericEdit::Accepts::WholeNumber, true},
};

const FieldPlace& placeOf(const InputSpec& input)
{
    return *std::find_if(std::begin(Places), std::end(Places), [&](const FieldPlace& place) {
        return std::string_view(place.input) == input.name;
    });
}

// The file "Speichern" writes the table to: the chosen name when it ends in
// ".html" or ".htm", else that name with ".html" in place of its extension,
// so that the table never lands in a file named for another kind.
QString tableFileName(const QString& chosen)
{
    const QString suffix = QFileInfo(chosen).suffix().toLower();
    if (suffix == u"html" || suffix == u"htm")
        return chosen;
    const QString png = pngFileName(chosen);
    return png.isEmpty() ? chosen : png.left(png.size() - 4) + QStringLiteral(".html");
}

QString weeksText(std::int32_t weeks)
{
    return weeks == 1 ? QStringLiteral("1 Woche") : QStringLiteral("%1 Wochen").arg(weeks);
}

} // namespace

// The run's reports, bound to the caption, the table window and the chart.
class MainWindow::RunSink : public TSimulationSink {
public:
    explicit RunSink(MainWindow& window) : m_window(window), m_table(window.m_table) {}

    void ShowStatus(const QString& text) override { m_window.setWindowTitle(text); }
    void BeginTable(const QStringList& headers) override
    {
        m_rows.clear();
        m_table.beginRun(headers);
        m_table.show();
    }
    void AddRow(const TWeekResult& row) override
    {
        m_table.addWeek(row);
        m_rows.push_back(row);
        m_weeksDone = row.Week;
    }
    void WeekDone() override
    {
        // Everything is handled, input included: what would start or change
        // a run is disabled and drops it; "Abbrechen", Escape and the map
        // window work.
        QCoreApplication::processEvents();
        m_table.repaint();
        m_window.repaint();
    }
    bool StopRequested() const override { return m_window.m_stopRequested; }
    void EndTable(std::int32_t peakWeek) override
    {
        // A run without weeks has no peak: its one empty row stays plain.
        if (peakWeek <= m_weeksDone)
            m_table.markPeakWeek(peakWeek);
        m_table.Breiteanpassen1Click();
        m_table.HeightAdjust();
        m_window.explainEarlyEnd(m_weeksDone);
    }
    void ShowCurves(const TRunCurves& curves) override
    {
        m_window.m_previousCurves = std::exchange(m_window.m_lastCurves, curves);
        m_window.m_lastBands = measureBands(m_window.m_lastRun->inputs.Massnahmen, m_rows);
        m_window.drawLastRunChart();
        m_window.showChart();
    }

private:
    MainWindow& m_window;
    TTabellenform& m_table;
    std::int32_t m_weeksDone = 0;
    std::vector<TWeekResult> m_rows;
};

MainWindow::MainWindow(XYGrafikUnit& chart, Formpos& formpos, Random& random,
                       Population& population, TTabellenform& table, Kartenfenster& map,
                       QWidget* parent)
    : QWidget(parent), m_chart(chart), m_formpos(formpos), m_random(random),
      m_population(population), m_table(table), m_map(map)
{
    // The object name is the INI section, a stored text that must not change.
    setObjectName(QStringLiteral("Ziduduvazuzariri"));
    setWindowTitle(ApplicationTitle);
    // Where Tahoma is missing, Liberation Sans comes closest to its widths,
    // so that the labels fit their designed places.
    QFont tahoma;
    tahoma.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans")});
    tahoma.setPixelSize(11);
    setFont(tahoma);
    createControls();
    addWindowActions();
    addComparisonAction();
    for (NumericEdit* field : numericFields()) {
        takesNoInputDuringRun(field);
        field->installEventFilter(this);
    }
    for (QAction* action : {m_orderAction, m_rulesAction, m_fitAction})
        takesNoInputDuringRun(action);
    addHelpActions();
    m_escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // From any of the program's windows: the map stays usable during a run.
    m_escape->setContext(Qt::ApplicationShortcut);
    m_escape->setEnabled(false);
    connect(m_escape, &QShortcut::activated, this, &MainWindow::stopRun);
    resize(634, 533);
    // Never narrower than the fields and buttons, never lower than the panel
    // with a strip of the chart.
    setMinimumSize(SaveButton->geometry().right() + 1 + 8, PanelHeight + 40);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect placed(QPoint(), size());
        placed.moveCenter(screen->availableGeometry().center());
        move(placed.topLeft());
    }

    m_askFileName = [this](TFileSaveDialog& dialog) { return askSaveFileName(this, dialog); };
    m_reportError = [this](const QString& message) {
        showPlainError(this, ApplicationTitle, message);
    };
    m_inform = [this](const QString& message) {
        showPlainInformation(this, ApplicationTitle, message);
    };
    m_askPicture = [this]() -> std::optional<QString> {
        // Where pictures were last saved or picked.
        const QString file = QFileDialog::getOpenFileName(
            this, QStringLiteral("Lauf wiederholen"), pictureFolder(),
            QStringLiteral("Bilder des Programms (*.png);;Alle Dateien (*)"));
        if (file.isEmpty())
            return std::nullopt;
        return file;
    };
    m_askReplace = [this](const QString& question) {
        return askPlainQuestion(this, ApplicationTitle, question);
    };
    FormCreate();
}

MainWindow::~MainWindow()
{
    if (!m_stored)
        FormDestroy();
}

void MainWindow::addHelpActions()
{
    auto* separator = new QAction(Image1);
    separator->setSeparator(true);
    Image1->addAction(separator);
    m_helpAction = new QAction(QStringLiteral("Hilfe"), Image1);
    m_helpAction->setShortcut(QKeySequence(Qt::Key_F1));
    // F1 from any of the program's windows.
    m_helpAction->setShortcutContext(Qt::ApplicationShortcut);
    connect(m_helpAction, &QAction::triggered, this, [this] { showHelp(this); });
    Image1->addAction(m_helpAction);
    auto* about = new QAction(QStringLiteral("Über Vadaru"), Image1);
    connect(about, &QAction::triggered, this, [this] {
        // Without a loop of its own: a run goes on under it.
        auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Über Vadaru"),
                                    aboutText(), QMessageBox::Ok, this);
        box->setTextFormat(Qt::PlainText);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::NonModal);
        box->show();
    });
    Image1->addAction(about);
    // Each field says what it is, in which unit, and what it takes.
    for (const InputSpec* input : windowInputs())
        fieldOf(*input)->setToolTip(inputToolTip(*input));
}

void MainWindow::addWindowActions()
{
    Image1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Image1, &QWidget::customContextMenuRequested, this,
            [this](QPoint at) { openChartMenu(Image1->mapToGlobal(at)); });
    // From the keyboard, wherever the focus is in the window: the chart's
    // menu, not a field's edit menu.
    for (const QKeySequence& keys :
         {QKeySequence(Qt::SHIFT | Qt::Key_F10), QKeySequence(Qt::Key_Menu)}) {
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this,
                [this] { openChartMenu(Image1->mapToGlobal(QPoint(20, 20))); });
    }
    m_tableAction = new QAction(QStringLiteral("Tabelle anzeigen"), Image1);
    m_tableAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    connect(m_tableAction, &QAction::triggered, this, [this] {
        m_table.show();
        m_table.raise();
        m_table.activateWindow();
    });
    Image1->addAction(m_tableAction);
    m_mapAction = new QAction(QStringLiteral("Karte anzeigen"), Image1);
    m_mapAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    connect(m_mapAction, &QAction::triggered, &m_map, &Kartenfenster::open);
    Image1->addAction(m_mapAction);
    auto* separator = new QAction(Image1);
    separator->setSeparator(true);
    Image1->addAction(separator);
}

QRect MainWindow::controlsFrame() const
{
    const QRect frame = frameGeometry();
    const int bottom = mapToGlobal(QPoint(0, PanelHeight)).y() - 1;
    return QRect(frame.topLeft(), QPoint(frame.right(), bottom));
}

void MainWindow::takesNoInputDuringRun(QWidget* widget)
{
    m_runLockedWidgets.emplace_back(widget);
}

void MainWindow::takesNoInputDuringRun(QAction* action)
{
    m_runLockedActions.emplace_back(action);
}

template <typename Control, typename Signal>
void MainWindow::connectOutsideRuns(Control* control, Signal signal, void (MainWindow::*slot)())
{
    takesNoInputDuringRun(control);
    connect(control, signal, this, outsideRuns(slot));
}

std::function<void()> MainWindow::outsideRuns(void (MainWindow::*slot)())
{
    return [this, slot] {
        if (!busy())
            (this->*slot)();
    };
}

void MainWindow::lockInputs(bool locked)
{
    for (const QPointer<QWidget>& widget : m_runLockedWidgets)
        if (widget)
            widget->setEnabled(!locked);
    for (const QPointer<QAction>& action : m_runLockedActions)
        if (action)
            action->setEnabled(!locked);
}

void MainWindow::setRunControls(bool running)
{
    lockInputs(running);
    Berechnenbutton->setText(running ? QStringLiteral("Abbrechen") : QStringLiteral("Simulieren"));
    // "Abbrechen" is no default button and takes no focus: an Enter meant
    // for a field, or a second one typed quickly, never stops the run. The
    // focus rests on the window, where Enter does nothing during a run.
    Berechnenbutton->setDefault(!running);
    Berechnenbutton->setFocusPolicy(running ? Qt::NoFocus : Qt::StrongFocus);
    m_escape->setEnabled(running);
    m_table.setRunning(running);
    if (running) {
        Image1->setCursor(Qt::BusyCursor);
        setFocus(Qt::OtherFocusReason);
    } else {
        Image1->unsetCursor();
    }
}

void MainWindow::stopRun()
{
    if (m_running)
        m_stopRequested = true;
}

void MainWindow::explainEarlyEnd(int weeksDone)
{
    // A choice other than the standard rules is named after every run.
    if (m_lastRun && m_lastRun->order == Impfreihenfolge::Gleichmaessig)
        setWindowTitle(windowTitle() + QStringLiteral(" – Impfreihenfolge gleichmäßig gemischt"));
    m_table.setRunEnd(weeksDone, m_stopRequested && weeksDone < m_weeksAsked);
    if (weeksDone >= m_weeksAsked)
        return;
    if (m_stopRequested)
        setWindowTitle(windowTitle() + QStringLiteral(" – abgebrochen nach %1 von %2")
                                           .arg(weeksText(weeksDone))
                                           .arg(m_weeksAsked));
    else if (weeksDone > 0)
        setWindowTitle(
            windowTitle() +
            QStringLiteral(" – nach %1: niemand mehr ansteckend").arg(weeksText(weeksDone)));
}

void MainWindow::createControls()
{
    Panel1 = new QFrame(this);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setLineWidth(1);

    // Created in the order the settings store the fields.
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
        const InputSpec& input = *windowInputs()[i];
        const FieldPlace& place = placeOf(input);
        const QString caption = QString::fromUtf8(input.caption) + u':';
        const QRect& at = place.label;
        m_labels[i] = makeLabel(Panel1, place.labelIndented ? u' ' + caption : caption, at.x(),
                                at.y(), at.width(), at.height());
        const InputValue designed = input.get(TSimulationInputs{});
        const auto* whole = std::get_if<std::int64_t>(&designed);
        m_fields[i] = makeField(Panel1, input.field, whole ? QString::number(*whole) : QString(),
                                place.x, place.y, place.width, place.accepts);
        if (!whole) {
            m_fields[i]->setDecimals(1);
            // "3,5" in a German locale, and a number that reads as 3.5 in any other.
            m_fields[i]->setValue(std::get<double>(designed));
        }
    }
    // The controls by their given names.
    std::tie(infizierteStart, Impfen, Wochen, Infektionsrate, steigerung, Neuinfizierte) =
        std::tuple_cat(m_fields);
    std::tie(Label1, Label2, Label3, Label4, Label5, Label6) = std::tuple_cat(m_labels);

    Image1 = new QLabel(this);
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    Berechnenbutton = makeButton(Panel1, QStringLiteral("Simulieren"), 548, 7);
    // The default button for good: an auto-default button outside a dialog
    // gives the default up when the focus leaves it. Enter on it, focused or
    // not, still runs.
    Berechnenbutton->setAutoDefault(false);
    Berechnenbutton->setDefault(true);
    SaveButton = makeButton(Panel1, QStringLiteral("Speichern"), 548, 43);

    // In reading order: the top row, the bottom row, then the buttons.
    setTabOrder(infizierteStart, Impfen);
    setTabOrder(Impfen, Wochen);
    setTabOrder(Wochen, Neuinfizierte);
    setTabOrder(Neuinfizierte, steigerung);
    setTabOrder(steigerung, Infektionsrate);
    setTabOrder(Infektionsrate, Berechnenbutton);
    setTabOrder(Berechnenbutton, SaveButton);
    infizierteStart->setFocus();

    for (NumericEdit* field : numericFields())
        connect(field, &NumericEdit::clicked, this, &MainWindow::infizierteStartClick);
    connect(Berechnenbutton, &QPushButton::clicked, this, &MainWindow::BerechnenbuttonClick);
    connectOutsideRuns(SaveButton, &QPushButton::clicked, &MainWindow::SaveButtonClick);

    FileSaveDialog1.title = QStringLiteral("Tabelle und Bild speichern");
    FileSaveDialog1.okCaption = QStringLiteral("Speichern");
    FileSaveDialog1.fileTypes = {{QStringLiteral("Alle Dateien"), QStringLiteral("*.*")},
                                 {QStringLiteral("HTML"), QStringLiteral("*.htm?;*.shtm*")},
                                 {QStringLiteral("PNG Grafiken"), QStringLiteral("*.png")}};
    FileSaveDialog1.FilterIndex = 2;
    FileSaveDialog1.DefaultExt = QStringLiteral("html");
    // "Speichern" writes two files and asks once about both.
    FileSaveDialog1.confirmOverwrite = false;
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    // The panel is docked at the top; the image fills the rest.
    Panel1->setGeometry(0, 0, width(), PanelHeight);
    Image1->setGeometry(0, PanelHeight, width(), std::max(0, height() - PanelHeight));
    QWidget::resizeEvent(event);
    if (m_lastCurves && m_chartArea != Image1->size()) {
        // The user's size holds: the chart fits into it from now on.
        m_chartFitsArea = true;
        drawLastRunChart();
    }
}

std::array<NumericEdit*, 6> MainWindow::numericFields() const
{
    return m_fields;
}

NumericEdit* MainWindow::fieldOf(const InputSpec& input) const
{
    const auto inputs = windowInputs();
    return m_fields[static_cast<std::size_t>(std::find(inputs.begin(), inputs.end(), &input) -
                                             inputs.begin())];
}

FormState MainWindow::formState() const
{
    FormState state;
    state.name = objectName();
    const QRect frame = frameGeometry();
    state.left = frame.left();
    state.top = frame.top();
    // A restored size not yet applied (the frame was never told) is the
    // window's size still: stored as it came, not with a frame added.
    const QSize outer = m_pendingOuterSize.isEmpty() ? frame.size() : m_pendingOuterSize;
    state.width = outer.width();
    state.height = outer.height();
    const QScreen* primary = QGuiApplication::primaryScreen();
    for (const QScreen* screen : QGuiApplication::screens())
        (screen == primary ? state.screen : state.otherScreens.emplace_back()) =
            screen->availableGeometry();
    for (const NumericEdit* field : numericFields())
        state.fields.push_back({field->objectName(), field->realValue().value_or(0.0)});
    state.choices.push_back(
        {QStringLiteral("Impfreihenfolge"),
         impfreihenfolgeName(m_orderAction->isChecked() ? Impfreihenfolge::Gleichmaessig
                                                        : Impfreihenfolge::Standard),
         impfreihenfolgeName(Impfreihenfolge::Standard)});
    state.choices.push_back(
        {QStringLiteral("Regeln"), regelnName(chosenRules()), regelnName(Regeln::Standard)});
    // One measure's text after the other, blank between: the texts hold no blank.
    QStringList measures;
    for (const TMeasure& measure : m_measures)
        measures << measureText(measure);
    state.choices.push_back({QStringLiteral("Massnahmen"), measures.join(u' '), QString()});
    return state;
}

void MainWindow::FormCreate()
{
    const FormState designed = formState();
    FormState state = designed;
    const ValuesResult read = m_formpos.restore(state);

    const auto fields = numericFields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // An untouched field keeps its text exactly as designed.
        if (state.fields[i].value != designed.fields[i].value)
            fields[i]->setValue(state.fields[i].value);
    }
    m_orderAction->setChecked(impfreihenfolgeFromName(state.choices.front().value) ==
                              Impfreihenfolge::Gleichmaessig);
    for (const FormState::Choice& choice : state.choices)
        if (choice.name == u"Regeln")
            m_rulesAction->setChecked(regelnFromName(choice.value) == Regeln::Epidemiologisch);
    // The file is outside input: a measure it holds that cannot be is left out.
    m_measures.clear();
    for (const FormState::Choice& choice : state.choices) {
        if (choice.name != u"Massnahmen")
            continue;
        for (const QString& text : choice.value.split(u' ', Qt::SkipEmptyParts)) {
            auto measure = parseMeasure(text);
            if (std::holds_alternative<TMeasure>(measure) &&
                !checkMeasureCount(std::ssize(m_measures) + 1))
                m_measures.push_back(std::get<TMeasure>(measure));
        }
    }
    move(state.left, state.top);
    if (state.width != designed.width || state.height != designed.height) {
        // Stored sizes include the frame, which is known only once the window
        // is shown: until then the client takes the whole size.
        m_pendingOuterSize = QSize(state.width, state.height);
        resize(m_pendingOuterSize);
        // The stored height held the last session's chart with its legend:
        // the first chart fits into it, and the window keeps its size.
        m_chartFitsArea = true;
    }

    m_random.setSeed(
        static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()));
    if (!read.ok()) {
        // Reported once the event loop runs and the window is on screen.
        QTimer::singleShot(0, this, [this, error = read.error] { m_reportError(error); });
    }
}

void MainWindow::FormDestroy()
{
    m_stored = true;
    if (const IoResult written = m_formpos.store(formState()); !written.ok())
        m_reportError(written.error);
}

bool MainWindow::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::WindowActivate:
        fitPendingOuterSize();
        break;
    default:
        break;
    }
    if (event->type() == QEvent::Show)
        startResetAhead();
    return handled;
}

void MainWindow::startResetAhead()
{
    // The next run's reset needs no inputs: done while the user types, the
    // run starts at seeding. Never during a run, nor when the window closes.
    if (!m_running && !m_lent && !m_closePending && isVisible())
        m_population.resetAhead();
}

void MainWindow::fitPendingOuterSize()
{
    if (m_pendingOuterSize.isEmpty() || !isVisible())
        return;
    const QSize frame = outerFrameSize(*this);
    if (frame.isNull())
        return;
    const QSize outer = m_pendingOuterSize;
    m_pendingOuterSize = QSize();
    resize(outer - frame);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (m_lent) {
        // Another window's runs use the population: they stop after the
        // run in progress, and the window closes then.
        m_closePending = true;
        emit borrowerMustStop();
        event->ignore();
        return;
    }
    if (m_running) {
        // The run still uses the window and the table: it stops after the
        // week in progress, and the window closes then.
        m_closePending = true;
        stopRun();
        event->ignore();
        return;
    }
    // While the window is still mapped, so that its outer frame is known.
    if (!m_stored)
        FormDestroy();
    // The settings are stored; a reset ahead is stopped, not finished.
    m_population.cancelResetAhead();
    event->accept();
}

void MainWindow::keyPressEvent(QKeyEvent* event)
{
    // Enter in a field, which passes it on, runs as the default button does;
    // during a run it does nothing, as the fields do.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (!busy())
            Berechnenbutton->click();
        return;
    }
    if (event->key() == Qt::Key_Escape && m_running) {
        stopRun();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MainWindow::infizierteStartClick()
{
    setWindowTitle(ApplicationTitle);
}

std::optional<QString> MainWindow::readInputs(TSimulationInputs& inputs) const
{
    // The whole numbers first, then the rate: the first field in this order
    // that holds no valid number is the one reported.
    for (const InputSpec& input : inputSpecs())
        if (input.kind == InputKind::Whole)
            if (auto e = readWhole(*fieldOf(input), input, inputs))
                return e;
    for (const InputSpec& input : inputSpecs())
        if (input.kind == InputKind::Real)
            if (auto e = readReal(*fieldOf(input), input, inputs))
                return e;
    return std::nullopt;
}

void MainWindow::BerechnenbuttonClick()
{
    if (m_running) {
        stopRun();
        return;
    }
    if (busy())
        return;
    TSimulationInputs inputs;
    if (auto error = readInputs(inputs)) {
        m_reportError(*error);
        return;
    }
    // Refused before anything is touched: the table, the chart and the map
    // keep the last run.
    if (auto error = checkInputs(inputs, m_population)) {
        m_reportError(*error);
        return;
    }
    inputs.Massnahmen = m_measures;
    runWith(inputs, std::nullopt);
}

std::variant<TSimulationInputs, QString> MainWindow::nextRunInputs() const
{
    TSimulationInputs inputs;
    if (auto error = readInputs(inputs))
        return *error;
    inputs.Massnahmen = m_measures;
    return inputs;
}

Impfreihenfolge MainWindow::chosenOrder() const
{
    return m_orderAction->isChecked() ? Impfreihenfolge::Gleichmaessig : Impfreihenfolge::Standard;
}

void MainWindow::lend(bool lent)
{
    if (lent == m_lent || m_running)
        return;
    m_lent = lent;
    if (lent) {
        m_randomBeforeLending = m_random;
        // The borrower's first reset must not race a reset ahead.
        m_population.cancelResetAhead();
    } else if (m_randomBeforeLending) {
        m_random = *m_randomBeforeLending;
        m_randomBeforeLending.reset();
    }
    lockInputs(lent);
    Berechnenbutton->setEnabled(!lent);
    Berechnenbutton->setToolTip(
        lent ? QStringLiteral("Während die Szenarien laufen, rechnet das Hauptfenster keinen "
                              "eigenen Lauf. Anhalten im Fenster \"Szenarien\".")
             : QString());
    if (!lent) {
        if (m_closePending) {
            m_closePending = false;
            close();
            return;
        }
        startResetAhead();
    }
}

void MainWindow::openFitWindow()
{
    // During a fit the window stays reachable: it shows the search.
    if (m_running || m_lent)
        return;
    if (!m_fitWindow) {
        m_fitWindow = new Anpassungsdialog(*this);
        // During a run the fit cannot start; during a fit the run cannot.
        takesNoInputDuringRun(m_fitWindow->startButton());
        // At the screen's top right corner, whole on the screen with room
        // for a title bar: over the chart's right part rather than the inputs.
        if (QScreen* screen = this->screen()) {
            constexpr int TitleRoom = 32;
            const QRect free = screen->availableGeometry();
            m_fitWindow->resize(
                m_fitWindow->size().boundedTo(free.size() - QSize(16, 2 * TitleRoom)));
            m_fitWindow->move(free.right() - m_fitWindow->width() - 24, free.top() + TitleRoom);
        }
    }
    if (!m_fitWindow->running())
        m_fitWindow->refresh();
    m_fitWindow->show();
    m_fitWindow->raise();
    m_fitWindow->activateWindow();
}

int MainWindow::gridSize() const
{
    return m_population.gridSize();
}

void MainWindow::takeInputs(const TSimulationInputs& inputs)
{
    for (const InputSpec& input : inputSpecs())
        fieldOf(input)->setValue(fieldValue(input.get(inputs)));
    m_measures = inputs.Massnahmen;
}

void MainWindow::setFitRunning(bool running)
{
    m_fitRunning = running;
    lockInputs(running);
    // The fit window stays reachable; it sets its own buttons afterwards.
    m_fitAction->setEnabled(true);
    Berechnenbutton->setEnabled(!running);
}

void MainWindow::editMeasures()
{
    if (m_editMeasures) {
        if (auto edited = m_editMeasures(m_measures))
            m_measures = std::move(*edited);
        return;
    }
    Massnahmendialog dialog(m_measures, this);
    if (dialog.exec() == QDialog::Accepted) {
        if (auto edited = dialog.measures())
            m_measures = std::move(*edited);
    }
}

void MainWindow::runWith(const TSimulationInputs& inputs,
                         const std::optional<TGeneratorState>& kennung)
{
    // A stored size still waiting for the frame is applied with the frame
    // known by now; from then on the run decides the height.
    fitPendingOuterSize();
    m_pendingOuterSize = QSize();
    const Random resumeFrom = m_random;
    if (kennung)
        m_random.setState(*kennung);
    const Impfreihenfolge order = chosenOrder();
    m_population.setImpfreihenfolge(order);
    const Regeln rules = chosenRules();
    m_population.setRegeln(rules);
    m_lastRun = TRunIdentity{inputs, order, rules, m_random.state(), QDateTime::currentDateTime()};
    m_table.setRunData(*m_lastRun);

    m_running = true;
    m_stopRequested = false;
    m_weeksAsked = inputs.Wochen;
    QPointer<QWidget> focused = focusWidget();
    m_usedLast = QApplication::activeWindow();
    setRunControls(true);
    emit runStarted();
    std::optional<QString> error;
    {
        RunSink sink(*this);
        const std::unique_ptr<TSimulationSink> map =
            m_map.recorderFor(sink, m_population, runPngTexts(*m_lastRun));
        error =
            RunSimulation(inputs, map ? *map : static_cast<TSimulationSink&>(sink), m_population);
    }
    // A repeated run leaves the window's own sequence where it was.
    if (kennung)
        m_random = resumeFrom;
    // Input given during the last week reaches the disabled controls now and
    // is dropped, instead of acting once they are enabled again.
    QCoreApplication::processEvents();
    m_running = false;
    setRunControls(false);
    if (focused && focused->isEnabled() && focused->window() == this)
        focused->setFocus();
    emit runFinished();

    if (error)
        m_reportError(*error);
    if (m_closePending) {
        m_closePending = false;
        close();
        return;
    }
    startResetAhead();
}

void MainWindow::drawLastRunChart()
{
    if (!m_lastCurves)
        return;
    // The image area is as tall as the last chart with its legend; the new
    // plot gets that height less the legend, so an unchanged window draws
    // the same chart again instead of a taller one each time.
    const auto draw = [this] {
        const int legendRows = m_chart.GraphHeight() - m_chart.State().PlotHeight;
        const int height = std::max(0, Image1->height() - legendRows);
        drawSimulationChart(m_chart, *m_lastCurves, Image1->width(), height, comparisonCurves(),
                            m_logAction->isChecked(), m_lastBands);
    };
    draw();
    // A legend of another number of rows than the last chart's (it wraps
    // at a new width, the comparison adds a row, the first chart of a
    // restored window) is known now: the plot makes room for it.
    if (m_chartFitsArea && m_chart.GraphHeight() != Image1->height())
        draw();
    m_chartFitsArea = true;
    Image1->setPixmap(QPixmap::fromImage(m_chart.GraphBitmap()));
    m_chartArea = QSize(Image1->width(), m_chart.GraphHeight());
}

void MainWindow::addComparisonAction()
{
    m_compareAction = new QAction(QStringLiteral("Vorherigen Lauf zum Vergleich zeigen"), Image1);
    m_compareAction->setCheckable(true);
    m_compareAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V));
    connectOutsideRuns(m_compareAction, &QAction::toggled, &MainWindow::redrawInPlace);
    Image1->addAction(m_compareAction);
    m_logAction = new QAction(QStringLiteral("Logarithmische Achse"), Image1);
    m_logAction->setCheckable(true);
    m_logAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    connectOutsideRuns(m_logAction, &QAction::toggled, &MainWindow::redrawInPlace);
    Image1->addAction(m_logAction);
    auto* separator = new QAction(Image1);
    separator->setSeparator(true);
    Image1->addAction(separator);
    m_orderAction = new QAction(QStringLiteral("Impfreihenfolge gleichmäßig gemischt"), Image1);
    m_orderAction->setCheckable(true);
    m_orderAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
    Image1->addAction(m_orderAction);
    m_rulesAction = new QAction(
        QStringLiteral("Regeln epidemiologisch (mittlere Ansteckungen, Inzidenz je Woche)"),
        Image1);
    m_rulesAction->setCheckable(true);
    Image1->addAction(m_rulesAction);
    m_repeatAction = new QAction(QStringLiteral("Lauf wiederholen…"), Image1);
    connectOutsideRuns(m_repeatAction, &QAction::triggered, &MainWindow::askAndRepeatRun);
    Image1->addAction(m_repeatAction);
    m_table.setRepeatOpener(outsideRuns(&MainWindow::askAndRepeatRun));
    m_measuresAction = new QAction(QStringLiteral("Maßnahmen…"), Image1);
    m_measuresAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    connectOutsideRuns(m_measuresAction, &QAction::triggered, &MainWindow::editMeasures);
    Image1->addAction(m_measuresAction);
    m_fitAction = new QAction(QStringLiteral("An Daten anpassen…"), Image1);
    m_fitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    connect(m_fitAction, &QAction::triggered, this, &MainWindow::openFitWindow);
    Image1->addAction(m_fitAction);
}

QMenu* MainWindow::openChartMenu(QPoint globalPos)
{
    // The Menu key may come as a key and as a context menu request: one menu.
    if (m_chartMenu && m_chartMenu->isVisible())
        return m_chartMenu;
    // Shown without a loop of its own, so the run's weeks go on while it
    // is open; the items that cannot act during a run are greyed out.
    m_chartMenu = new QMenu(this);
    m_chartMenu->setAttribute(Qt::WA_DeleteOnClose);
    m_chartMenu->addActions(Image1->actions());
    m_chartMenu->popup(globalPos);
    return m_chartMenu;
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The Menu key or Shift+F10 in a field asks for the chart's menu, not
    // the field's edit menu; a right click still gets the edit menu.
    if (event->type() == QEvent::ContextMenu &&
        static_cast<QContextMenuEvent*>(event)->reason() != QContextMenuEvent::Mouse) {
        openChartMenu(Image1->mapToGlobal(QPoint(20, 20)));
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::contextMenuEvent(QContextMenuEvent* event)
{
    if (event->reason() != QContextMenuEvent::Mouse)
        openChartMenu(Image1->mapToGlobal(QPoint(20, 20)));
    else
        QWidget::contextMenuEvent(event);
}

Regeln MainWindow::chosenRules() const
{
    return m_rulesAction->isChecked() ? Regeln::Epidemiologisch : Regeln::Standard;
}

void MainWindow::redrawInPlace()
{
    if (m_lastCurves)
        drawLastRunChart();
}

const std::array<TMesswerte, 4>* MainWindow::comparisonCurves() const
{
    return m_compareAction->isChecked() && m_previousCurves ? &*m_previousCurves : nullptr;
}

void MainWindow::showChart()
{
    // The client height, not the outer one: the image area then matches the
    // chart with its legend on every window system.
    resize(width(), PanelHeight + m_chart.GraphHeight());
    // The focus comes back here. Raised again are only the window the user
    // used last before the run, and an open map, whose controls the main
    // window must not cover; a table the user left behind stays there.
    activateWindow();
    if (m_usedLast == &m_table && m_table.isVisible())
        m_table.raise();
    if (m_map.isVisible())
        m_map.raise();
}

void MainWindow::SaveButtonClick()
{
    if (!m_lastCurves) {
        // Nothing went wrong: an information, not an error.
        m_inform(QStringLiteral("Es gibt noch nichts zu speichern: Diagramm und Tabelle "
                                "entstehen mit dem ersten Lauf (\"Simulieren\")."));
        return;
    }
    const std::optional<QString> chosen = m_askFileName(FileSaveDialog1);
    if (!chosen)
        return;
    m_pictureFolder = QFileInfo(*chosen).absolutePath();
    const QString pngFile = pngFileName(*chosen);
    const QString tableFile = tableFileName(*chosen);
    const QString pngName = QFileInfo(pngFile).fileName();
    const QString tableName = QFileInfo(tableFile).fileName();
    const bool pngThere = QFileInfo::exists(pngFile);
    const bool tableThere = QFileInfo::exists(tableFile);
    if (pngThere || tableThere) {
        const QString question =
            pngThere && tableThere
                ? QStringLiteral("Die Dateien \"%1\" und \"%2\" gibt es schon. Beide ersetzen?")
                      .arg(pngName, tableName)
                : QStringLiteral("Die Datei \"%1\" gibt es schon. Ersetzen? Gespeichert werden "
                                 "\"%2\" und \"%3\".")
                      .arg(pngThere ? pngName : tableName, pngName, tableName);
        if (!m_askReplace(question)) {
            setWindowTitle(QStringLiteral("Nicht gespeichert"));
            return;
        }
    }
    if (const std::optional<QString> error =
            m_chart.SaveGraphAsPng(*chosen, m_lastRun ? runPngTexts(*m_lastRun) : TPngTexts{})) {
        m_reportError(*error);
        return;
    }
    if (const std::optional<QString> error = m_table.erg->SaveToHTML(tableFile)) {
        m_reportError(*error);
        return;
    }
    setWindowTitle(QStringLiteral("Gespeichert: %1 und %2").arg(pngName, tableName));
}

QString MainWindow::pictureFolder() const
{
    if (!m_pictureFolder.isEmpty())
        return m_pictureFolder;
    if (!m_map.FileSaveDialog1.InitialDir.isEmpty())
        return m_map.FileSaveDialog1.InitialDir;
    return FileSaveDialog1.InitialDir;
}

void MainWindow::askAndRepeatRun()
{
    if (const std::optional<QString> chosen = m_askPicture()) {
        m_pictureFolder = QFileInfo(*chosen).absolutePath();
        repeatRun(*chosen);
    }
}

void MainWindow::repeatRun(const QString& pictureFile)
{
    // Called from code too: a run never starts inside another, nor while
    // the population is lent or a fit searches.
    if (busy())
        return;
    CommandLine line;
    line.repeatFile = pictureFile;
    if (auto error = readRepeatPicture(line)) {
        // The command line's prefix means nothing here.
        m_reportError(error->startsWith(u"--wiederhole: ") ? error->mid(14) : *error);
        return;
    }
    if (auto error = checkInputs(line.inputs, m_population)) {
        m_reportError(*error);
        return;
    }
    repeatRun(line.inputs, line.order, line.rules, line.kennung);
}

void MainWindow::repeatRun(const TSimulationInputs& in, Impfreihenfolge order, Regeln rules,
                           const std::optional<TGeneratorState>& kennung)
{
    if (busy())
        return;
    for (const InputSpec& input : inputSpecs())
        fieldOf(input)->setValue(fieldValue(input.get(in)));
    m_orderAction->setChecked(order == Impfreihenfolge::Gleichmaessig);
    m_rulesAction->setChecked(rules == Regeln::Epidemiologisch);
    m_measures = in.Massnahmen;
    runWith(in, kennung);
}

} // namespace vadaru
