// The "Szenarien" window: a sweep of many runs set up in a form and run
// from the desktop. One or two inputs (or a measure's value) are varied,
// each over VON:BIS:SCHRITT or a list of values; the other inputs start as
// the main window's. Every field is checked as it is typed by the command
// line's own parser (the same German messages as `--variiere`), and
// "Starten" stays greyed out while something is wrong.
//
// "Starten" runs the sweep on a worker thread (RunBatchWorker) on the
// program's population, which the main window lends for the time: it takes
// no run of its own meanwhile ("Simulieren" greyed out, its tooltip says
// why). The runs go coarse to fine over the scenarios (SweepOrder.h), so a
// sweep stopped early by "Anhalten" (after the run in progress) still
// covers its space; the finished rows stay, and the next "Starten" begins
// anew. Results: the table of runs (in sweep order, sortable by a header
// click, a double click repeats the run in the main window), the overview
// chart as `--uebersicht` draws it, and the weekly curves of a scenario's
// runs as a median with the band from minimum to maximum.
#pragma once

#include "app/RunBatchWorker.h"
#include "sweep/Sweep.h"

#include <QImage>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QShortcut;
class QSpinBox;
class QStackedWidget;
class QTabWidget;
class QTableWidget;
class QTimer;

namespace vadaru {

class MainWindow;
class XYGrafikUnit;

class ScenarioWindow : public QWidget {
    Q_OBJECT
public:
    // Where the window goes on its first showing (its frame size, the least
    // height it may have): a place clear of the main window.
    using Placement = std::function<QRect(QSize frame, int minHeight)>;

    explicit ScenarioWindow(MainWindow& main, QWidget* parent = nullptr);
    ~ScenarioWindow() override;

    void setPlacement(Placement place) { m_place = std::move(place); }
    // Shows the window, placed on its first showing, with the fixed inputs,
    // the order, the rules and the measures taken from the main window then.
    void open();
    // The fixed inputs, the order, the rules and the measures as the main
    // window holds them now ("Vom Hauptfenster übernehmen").
    void takeFromMainWindow();

    // The rows of varied quantities: two on the full grid of combinations,
    // up to six in a Latin hypercube.
    static constexpr int VariedRows = 6;
    // One varied quantity of the form: k = 0 the first, the others used
    // only while their box is checked (beyond the second only in a hypercube).
    struct Varied {
        QCheckBox* used = nullptr; // the second only
        QComboBox* name = nullptr;
        QComboBox* kind = nullptr; // "von/bis/Schritt" or "Liste"
        QStackedWidget* stack = nullptr;
        QLineEdit* from = nullptr;
        QLineEdit* to = nullptr;
        QLineEdit* step = nullptr;
        QLineEdit* list = nullptr;
        std::vector<QWidget*> widgets; // shown or hidden together
    };
    const Varied& varied(int k) const { return m_varied[static_cast<std::size_t>(k)]; }
    // Sets a varied quantity's name ("impfungen", "massnahme1.rate") and its
    // range as typed; with the second, checks its box.
    void setRange(int k, const QString& name, const QString& from, const QString& to,
                  const QString& step);
    // The values one by one, separated by ';' or blanks ("1,5; 2; 3,5").
    void setList(int k, const QString& name, const QString& values);
    void useSecond(bool used);
    // The field of a fixed input by its name ("infizierte").
    QLineEdit* fixedField(const QString& name) const;
    QSpinBox* runsField() const { return m_runs; }
    // The design: 0 all combinations, 1 a Latin hypercube of pointsField() points.
    QComboBox* designChoice() const { return m_design; }
    QSpinBox* pointsField() const { return m_points; }
    QLineEdit* seedField() const { return m_seed; }
    QCheckBox* clockSeed() const { return m_clockSeed; }
    QPushButton* startButton() const { return m_start; }
    QPushButton* stopButton() const { return m_stop; }
    QProgressBar* progressBar() const { return m_progress; }
    QLabel* progressText() const { return m_progressText; }
    QTableWidget* table() const { return m_table; }
    QTabWidget* results() const { return m_results; }
    QComboBox* measureChoice() const { return m_measure; }
    QComboBox* scenarioChoice() const { return m_scenario; }
    QComboBox* weeklyChoice() const { return m_weeklyColumn; }
    // What is wrong with the form, as shown under it; empty when nothing.
    QString problem() const;

    // The sweep the form describes (its seed 0 and unset when it comes from
    // the clock), or the German message of the first thing wrong.
    std::variant<SweepPlan, QString> formPlan() const;

    // "Starten": a new sweep of the form's plan, the table and charts
    // emptied first; nothing while the form is wrong or a run goes on.
    void start();
    // "Anhalten": the sweep stops after the run in progress.
    void stop();
    bool running() const { return m_worker.running(); }

    // The plan of the sweep running or run last; nothing before the first.
    const std::optional<SweepPlan>& sweepPlan() const { return m_plan; }
    // Its finished runs in sweep order (nothing in a slot not run).
    const std::vector<std::optional<SweepOutcome>>& outcomes() const { return m_outcomes; }
    // The overview and the weekly chart as drawn last (null before).
    const QImage& overviewImage() const { return m_overviewImage; }
    const QImage& weeklyImage() const { return m_weeklyImage; }

    // "Speichern…": asks for a name and writes, as one result, the rows as
    // CSV (<name>.csv), the charts drawn as PNG (<name>-uebersicht.png,
    // -wochen.png, -empfindlichkeit.png, with text chunks naming the
    // experiment) and the experiment file (<name>.reihe), which `vadaru
    // --headless --reihe` runs to the same rows. Asks once before replacing.
    void save();
    // "Öffnen…": fills the form from an experiment file, read as the
    // command line reads it; a wrong file is reported and changes nothing.
    void openExperiment(const QString& path);
    QPushButton* saveButton() const { return m_save; }
    const QImage& sensitivityImage() const { return m_sensitivityImage; }
    // Where "Speichern…" and "Öffnen…" get a file name (file dialogs unless
    // replaced; `saving` tells which).
    void setFileQuestion(std::function<std::optional<QString>(bool saving)> ask)
    {
        m_askFile = std::move(ask);
    }
    void setReplaceQuestion(std::function<bool(const QString&)> ask)
    {
        m_askReplace = std::move(ask);
    }

    // Where errors go (a message box unless replaced).
    void setErrorReport(std::function<void(const QString&)> report)
    {
        m_reportError = std::move(report);
    }

signals:
    // The sweep ended: done, stopped or failed.
    void sweepEnded();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void createForm(QWidget* form);
    // How many varied rows the design takes.
    int rowsInUse() const;
    void createResults();
    void fillNames();
    void check();
    void updateButtons();
    void runFinished(std::int64_t index, std::int64_t done, std::int64_t total,
                     const QString& timeLeft);
    void sweepFinished(std::int64_t done, std::int64_t total, bool stopped, const QString& error);
    void addRow(std::int64_t run);
    void redrawSoon();
    void redraw();
    void showImage(QLabel* label, const QImage& image);
    void fillScenarios();
    void repeatRow(int row);

    MainWindow& m_main;
    Placement m_place;
    bool m_placed = false;
    bool m_taken = false;
    std::array<Varied, VariedRows> m_varied;
    QComboBox* m_design = nullptr;
    QSpinBox* m_points = nullptr;
    std::vector<std::pair<QString, QLineEdit*>> m_fixed;
    QSpinBox* m_runs = nullptr;
    QLineEdit* m_seed = nullptr;
    QCheckBox* m_clockSeed = nullptr;
    QCheckBox* m_confirmed = nullptr;
    QLabel* m_fromMain = nullptr;
    QLabel* m_message = nullptr;
    QPushButton* m_start = nullptr;
    QPushButton* m_stop = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_progressText = nullptr;
    QTabWidget* m_results = nullptr;
    QTableWidget* m_table = nullptr;
    QComboBox* m_measure = nullptr;
    QLabel* m_overview = nullptr;
    QComboBox* m_scenario = nullptr;
    QComboBox* m_weeklyColumn = nullptr;
    QLabel* m_weekly = nullptr;
    QTimer* m_redrawTimer = nullptr;
    QShortcut* m_escape = nullptr;
    std::function<void(const QString&)> m_reportError;
    std::function<bool(const QString&)> m_askReplace;
    std::function<std::optional<QString>(bool)> m_askFile;
    QString m_folder;
    QPushButton* m_save = nullptr;
    QPushButton* m_openFile = nullptr;
    QLabel* m_sensitivity = nullptr;
    QImage m_sensitivityImage;

    // The order, the rules and the measures of the next sweep, from the main window.
    Impfreihenfolge m_order = Impfreihenfolge::Standard;
    Regeln m_rules = Regeln::Standard;
    TMeasureList m_measures;

    // The running or last sweep. The worker writes a run's outcome and
    // weeks into m_batch's slots; this thread copies them over once the
    // run is reported finished.
    struct Batch;
    std::shared_ptr<Batch> m_batch;
    std::optional<SweepPlan> m_plan;
    std::vector<std::optional<SweepOutcome>> m_outcomes;
    std::vector<std::vector<TWeekResult>> m_weeks;
    std::unique_ptr<XYGrafikUnit> m_chart;
    QImage m_overviewImage;
    QImage m_weeklyImage;
    bool m_closePending = false;
    RunBatchWorker m_worker;
};

} // namespace vadaru
