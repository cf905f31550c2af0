// The main window: six numeric inputs of a simulation, "Simulieren" to run
// it, "Speichern" to save the chart and the table, and the image area that
// shows the chart of the last run. It binds a run's sink to its caption, to
// the results table window and to the chart.
//
// The window owns its controls. The chart, the settings, the generator, the
// population, the table window and the map window belong to the program's
// Desktop and outlive the window. A run holds the window's thread: between
// weeks the windows repaint and take input, but the inputs and "Speichern"
// are disabled, so nothing is queued for after the run; "Simulieren" reads
// "Abbrechen" and, like Escape, stops the run after the week in progress.
// A close request during a run stops it and is carried out afterwards. File
// names, questions and error reports go through replaceable functions, so
// tests answer them without modal dialogs.
#pragma once

#include "widgets/FileSaveDialog.h"
#include "widgets/GermanTexts.h"
#include "common/Messwerte.h"
#include "widgets/NumericEdit.h"
#include "simulation/RunIdentity.h"
#include "chart/SimulationChart.h"
#include "simulation/SimulationRun.h"

#include <QPointer>
#include <QSize>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

class QAction;
class QMenu;
class QFrame;
class QShortcut;
class QLabel;
class QPushButton;

namespace vadaru {

class Anpassungsdialog;
class Formpos;
class Population;
class Random;
class Kartenfenster;
class TTabellenform;
class XYGrafikUnit;
struct FormState;
struct InputSpec;

class MainWindow : public QWidget {
    Q_OBJECT
public:
    // Restores position and input values from the settings and seeds the
    // generator. A run fills `table` and, while it is open, `map`.
    MainWindow(XYGrafikUnit& chart, Formpos& formpos, Random& random, Population& population,
               TTabellenform& table, Kartenfenster& map, QWidget* parent = nullptr);
    // Stores position and input values unless a close already did.
    ~MainWindow() override;

    QFrame* Panel1;
    QLabel* Label1;
    NumericEdit* infizierteStart;
    NumericEdit* Impfen;
    QLabel* Label2;
    QLabel* Image1;
    QPushButton* Berechnenbutton;
    NumericEdit* Wochen;
    QLabel* Label3;
    QLabel* Label4;
    NumericEdit* Infektionsrate;
    QLabel* Label5;
    NumericEdit* steigerung;
    QLabel* Label6;
    NumericEdit* Neuinfizierte;
    QPushButton* SaveButton;
    TFileSaveDialog FileSaveDialog1;

    // One run with the six inputs, then the chart; during a run it stops it.
    void BerechnenbuttonClick();
    // Ends the run after the week in progress; its weeks so far stay.
    void stopRun();
    // The chart as PNG, then the table as HTML, under one chosen name.
    void SaveButtonClick();
    // A click into any numeric field.
    void infizierteStartClick();

    // The six fields as run inputs, or the German message of a field that
    // holds no number of its kind or one that does not fit its width.
    std::optional<QString> readInputs(TSimulationInputs& inputs) const;
    bool running() const { return m_running; }

    // The chart's context-menu item "Vorherigen Lauf zum Vergleich zeigen":
    // while checked, each new chart also shows the previous run's curves.
    // Off at every start; not stored.
    QAction* compareAction() const { return m_compareAction; }
    // "Logarithmische Achse": the y axis in decades. Off at every start.
    QAction* logAction() const { return m_logAction; }
    // "Tabelle anzeigen" (Strg+T) and "Karte anzeigen" (Strg+K) in the
    // chart's context menu.
    QAction* tableAction() const { return m_tableAction; }
    // "Impfreihenfolge gleichmäßig gemischt": checked, runs vaccinate in a
    // uniformly random order instead of the standard one.
    QAction* orderAction() const { return m_orderAction; }
    // "Regeln epidemiologisch (…)": checked, runs follow the epidemiological
    // rules (Regeln.h: R infection attempts on average, the incidence column
    // per week) instead of the standard ones. Stored while checked.
    QAction* rulesAction() const { return m_rulesAction; }
    // "Lauf wiederholen…": asks for a picture the program wrote and repeats
    // its run (see repeatRun).
    QAction* repeatAction() const { return m_repeatAction; }
    // Fills the six fields, the order and the rules from a picture's text chunks and
    // runs once with its Kennung; afterwards the generator goes on from
    // where it stood. A picture without our chunks, a damaged one or a bad
    // Kennung is reported in German and changes nothing.
    void repeatRun(const QString& pictureFile);
    // Where "Lauf wiederholen…" gets the picture's name (a file dialog unless replaced).
    void setPictureQuestion(std::function<std::optional<QString>()> ask)
    {
        m_askPicture = std::move(ask);
    }
    // "Maßnahmen…" (Strg+M) in the chart's context menu: edits the schedule
    // of measures the next runs take; kept in the INI file while not empty.
    QAction* measuresAction() const { return m_measuresAction; }
    const TMeasureList& measures() const { return m_measures; }
    // Where "Maßnahmen…" edits the schedule (the dialog unless replaced):
    // the new schedule, or nothing when the user cancelled.
    void setMeasuresEditor(std::function<std::optional<TMeasureList>(const TMeasureList&)> edit)
    {
        m_editMeasures = std::move(edit);
    }
    // "An Daten anpassen…" (Strg+F) in the chart's context menu: opens the
    // fit window (Anpassungsdialog), made on first use, over the inputs,
    // order, rules and measures of the main window.
    QAction* fitAction() const { return m_fitAction; }
    void openFitWindow();
    // The fit window once it was opened; nothing before.
    Anpassungsdialog* fitWindow() const { return m_fitWindow; }
    // The side of the population's grid the runs use.
    int gridSize() const;
    // Fills the six fields and the measures with these inputs (a fit's
    // best values); the order and the rules stay.
    void takeInputs(const TSimulationInputs& inputs);
    // While a fit searches, the main window takes no run: what a run locks
    // is locked, "Simulieren" too; afterwards all of it is free again.
    void setFitRunning(bool running);
    bool fitRunning() const { return m_fitRunning; }
    // The last run's inputs, order, rules and Kennung; nothing before the first run.
    const std::optional<TRunIdentity>& lastRun() const { return m_lastRun; }
    QAction* mapAction() const { return m_mapAction; }
    // "Hilfe" (F1): the help page inside the program.
    QAction* helpAction() const { return m_helpAction; }

    void setFileNameQuestion(FileNameQuestion question) { m_askFileName = std::move(question); }
    void setErrorReport(std::function<void(const QString&)> report)
    {
        m_reportError = std::move(report);
    }
    // Where a notice that is no error goes (a message box unless replaced).
    void setInformationReport(std::function<void(const QString&)> report)
    {
        m_inform = std::move(report);
    }
    // The folder "Lauf wiederholen…" opens in: where a picture was last
    // saved or picked, the map's pictures included.
    QString pictureFolder() const;
    // Asked before files are replaced; true to replace them.
    void setReplaceQuestion(std::function<bool(const QString&)> ask)
    {
        m_askReplace = std::move(ask);
    }

    // The part of the window with the inputs and buttons, in global
    // coordinates: what other windows should leave free.
    QRect controlsFrame() const;

    // What would start or change a run is disabled while one goes, and
    // enabled again after it: every input, "Speichern", and the chart's
    // menu items that act on runs. A new control or menu item that must
    // not act during a run joins here.
    void takesNoInputDuringRun(QWidget* widget);
    void takesNoInputDuringRun(QAction* action);
    // The one way a control acts on the window: `slot` runs on `signal`,
    // the control is disabled during a run, and what reaches the slot then
    // anyway (a signal sent from code) is dropped.
    template <typename Control, typename Signal>
    void connectOutsideRuns(Control* control, Signal signal, void (MainWindow::*slot)());
    // `slot` as a call that does nothing during a run.
    std::function<void()> outsideRuns(void (MainWindow::*slot)());

    // Another window runs runs on the program's population and generator (a
    // sweep of scenarios): from lend(true) to lend(false) the window takes
    // no run of its own. "Simulieren" is greyed out and its tooltip says
    // why, everything that takes no input during a run is greyed out too,
    // and no reset ahead touches the population. lend(false) puts the
    // generator back where it stood, so the window's own sequence of runs
    // goes on as if nothing had run. A close asked for meanwhile emits
    // borrowerMustStop() and is carried out at lend(false).
    void lend(bool lent);
    bool lent() const { return m_lent; }
    // A run of its own, a sweep of scenarios on its population or a fit:
    // while any goes, the window starts nothing else.
    bool busy() const { return m_running || m_lent || m_fitRunning; }
    Population& population() { return m_population; }
    Random& random() { return m_random; }
    // Fills the six fields, the order, the rules and the measures with a
    // run's and runs it once from its Kennung, as "Lauf wiederholen…" does
    // with a picture's; nothing during a run or while lent.
    void repeatRun(const TSimulationInputs& inputs, Impfreihenfolge order, Regeln rules,
                   const std::optional<TGeneratorState>& kennung);
    // The six fields, the order, the rules and the measures as the next run
    // would take them, or the German message of a field that holds no
    // number it takes.
    std::variant<TSimulationInputs, QString> nextRunInputs() const;
    Impfreihenfolge chosenOrder() const;
    // The rules the rules item chooses.
    Regeln chosenRules() const;

    // The chart's context menu at `globalPos` (the mouse's, or the chart's
    // corner when opened by Shift+F10 or the Menu key). It does not hold
    // the run: a run goes on while the menu is open.
    QMenu* openChartMenu(QPoint globalPos);

signals:
    void runStarted();
    void runFinished();
    // The window is to close while lent: the borrower stops soon.
    void borrowerMustStop();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    class RunSink;

    void createControls();
    // "Tabelle anzeigen" and "Karte anzeigen" in the chart's context menu.
    void addWindowActions();
    // "Hilfe" (F1) and "Über Vadaru" in the chart's context menu, and the
    // fields' tooltips.
    void addHelpActions();
    // Disables (or enables again) what takesNoInputDuringRun listed.
    void lockInputs(bool locked);
    // Inputs, "Speichern" and the chart's comparison item take nothing while
    // a run goes; "Simulieren" becomes "Abbrechen".
    void setRunControls(bool running);
    // The caption after a run that stopped before its last week: why.
    void explainEarlyEnd(int weeksDone);
    void FormCreate();
    void FormDestroy();
    // In the order the window owns them, which is the order they are stored in.
    std::array<NumericEdit*, 6> numericFields() const;
    // The field of one of the six inputs.
    NumericEdit* fieldOf(const InputSpec& input) const;
    FormState formState() const;
    // Draws the last run's curves at the image area's current size, the
    // legend rows below the plot as the chart drawn last had them, and shows
    // the chart. Nothing before the first run.
    void drawLastRunChart();
    void showChart();
    // Draws the chart again for the comparison item, in the image area as
    // it is: the window keeps its height, the plot makes room for the legend.
    void redrawInPlace();
    void startResetAhead();
    void fitPendingOuterSize();
    void addComparisonAction();
    // One run with these inputs; with a Kennung, from that generator state.
    void runWith(const TSimulationInputs& inputs, const std::optional<TGeneratorState>& kennung);
    void askAndRepeatRun();
    void editMeasures();
    QAction* m_orderAction = nullptr;
    QAction* m_rulesAction = nullptr;
    QAction* m_repeatAction = nullptr;
    QAction* m_measuresAction = nullptr;
    QAction* m_fitAction = nullptr;
    Anpassungsdialog* m_fitWindow = nullptr;
    bool m_fitRunning = false;
    TMeasureList m_measures;
    std::function<std::optional<TMeasureList>(const TMeasureList&)> m_editMeasures;
    std::optional<TRunIdentity> m_lastRun;
    std::function<std::optional<QString>()> m_askPicture;
    // The previous run's curves when the comparison is on and there was one.
    const std::array<TMesswerte, 4>* comparisonCurves() const;

    XYGrafikUnit& m_chart;
    Formpos& m_formpos;
    // The six inputs' fields and labels, in the order of windowInputs().
    std::array<NumericEdit*, 6> m_fields{};
    std::array<QLabel*, 6> m_labels{};
    Random& m_random;
    Population& m_population;
    TTabellenform& m_table;
    Kartenfenster& m_map;
    FileNameQuestion m_askFileName;
    std::function<void(const QString&)> m_reportError;
    std::function<void(const QString&)> m_inform;
    QString m_pictureFolder;
    // The program's window that was active when the run began.
    QPointer<QWidget> m_usedLast;
    std::function<bool(const QString&)> m_askReplace;
    bool m_running = false;
    bool m_lent = false;
    // The generator as it stood when the population was lent.
    std::optional<Random> m_randomBeforeLending;
    bool m_stopRequested = false;
    // Weeks asked for by the run in progress or the last one.
    std::int32_t m_weeksAsked = 0;
    QShortcut* m_escape = nullptr;
    QAction* m_tableAction = nullptr;
    QAction* m_logAction = nullptr;
    QAction* m_mapAction = nullptr;
    QAction* m_helpAction = nullptr;
    bool m_closePending = false;
    bool m_stored = false;
    std::optional<TRunCurves> m_lastCurves;
    // The measures' phases in the last run, banded on its chart.
    std::vector<MeasureBand> m_lastBands;
    // Set once the chart is to fit into the image area with its legend: after
    // the first chart, and from the start in a window whose size was
    // restored. Until then the plot fills the designed image area and the
    // window grows by the legend.
    bool m_chartFitsArea = false;
    // The image area the shown chart fills; another one is drawn anew.
    QSize m_chartArea;
    // An outer size from the settings, applied once the window system tells
    // the frame's size.
    QSize m_pendingOuterSize;
    QAction* m_compareAction = nullptr;
    QPointer<QMenu> m_chartMenu;
    std::vector<QPointer<QWidget>> m_runLockedWidgets;
    std::vector<QPointer<QAction>> m_runLockedActions;
    // The run before the last one, for the comparison.
    std::optional<TRunCurves> m_previousCurves;
};

} // namespace vadaru
