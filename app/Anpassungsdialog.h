// The window "An Daten anpassen": a fit of the main window's inputs and
// measures to an observed weekly series, as `vadaru --headless --anpassen`
// computes it. The user picks the data file (read by the fit's own reader,
// a refusal shown with its line and reason), ticks the values to set free
// with their bounds and an optional start, and chooses the loss, the
// budget of trials and seconds, the runs (seeds) per trial and the seed.
// "Starten" runs the search on a worker thread (FitWorker): the windows stay
// responsive, the progress line says how far it is, "Anhalten" (or Escape)
// ends it after the trial in progress with the best so far, and the main
// window takes no run meanwhile. Afterwards the window shows the fit's
// picture (the data over the best values' runs, as --png draws it), the
// answer with its warnings, and "Übernehmen" fills the main window's fields
// and measures with the best values.
#pragma once

#include "fit/Fit.h"
#include "chart/XYGrafikUnit.h"

#include <QDialog>
#include <QString>

#include <map>
#include <optional>
#include <variant>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace vadaru {

class FitWorker;
class MainWindow;

class Anpassungsdialog : public QDialog {
    Q_OBJECT
public:
    explicit Anpassungsdialog(MainWindow& window);
    ~Anpassungsdialog() override;

    // Lists the values that can be set free anew from the main window's
    // inputs and measures; what was ticked and entered for a value that is
    // still there stays.
    void refresh();
    // Reads the data file; what is wrong with it shows below its name.
    void setDataFile(const QString& file);
    // Ticks the value of that name ("reproduktionsrate", "massnahme1.rate")
    // with these bounds and start (empty: the middle); false when the
    // window lists no such value.
    bool setFree(const QString& name, const QString& lower, const QString& upper,
                 const QString& start = {});
    // "Starten": checks everything as the command line does and starts
    // the search; a refusal shows in the window and nothing runs.
    void start();
    // "Anhalten": the search ends after the trial in progress.
    void stop();
    // "Übernehmen": the best values into the main window.
    void apply();

    bool running() const;
    bool hasResult() const { return m_result.has_value(); }
    const std::optional<FitResult>& result() const { return m_result; }
    // The plan of the last fit started.
    const FitPlan& plan() const;
    // What the window shows below its buttons: a refusal, a failed run.
    QString message() const;

    QLineEdit* dataField() const { return m_dataFile; }
    QLabel* dataStatus() const { return m_dataStatus; }
    QTableWidget* freeTable() const { return m_free; }
    QComboBox* lossBox() const { return m_loss; }
    QSpinBox* trialsBox() const { return m_trials; }
    QSpinBox* secondsBox() const { return m_seconds; }
    QSpinBox* runsBox() const { return m_runs; }
    QSpinBox* heldBackBox() const { return m_heldBack; }
    QLineEdit* seedField() const { return m_seed; }
    QPushButton* startButton() const { return m_start; }
    QPushButton* stopButton() const { return m_stop; }
    QPushButton* applyButton() const { return m_apply; }
    QLabel* progressLabel() const { return m_progressText; }
    QLabel* picture() const { return m_picture; }
    QPlainTextEdit* answerBox() const { return m_answer; }

signals:
    // The search has ended and its answer (or failure) is shown.
    void fitEnded();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    struct Entry {
        bool free = false;
        QString lower;
        QString upper;
        QString start;
    };
    void chooseDataFile();
    // The plan as the command line would read it, with the main window's
    // inputs, order, rules and measures fixed; or the German message.
    std::variant<FitPlan, QString> readPlan() const;
    std::map<QString, Entry> entries() const;
    void showMessage(const QString& text, bool problem);
    void setSearching(bool searching);
    void progressed(const FitProgress& progress);
    void ended(const std::variant<FitResult, QString>& answer);

    MainWindow& m_window;
    FitWorker* m_worker = nullptr;
    XYGrafikUnit m_chart;
    std::optional<ObservedSeries> m_series;
    std::optional<FitResult> m_result;

    QLineEdit* m_dataFile = nullptr;
    QLabel* m_dataStatus = nullptr;
    QTableWidget* m_free = nullptr;
    QComboBox* m_loss = nullptr;
    QSpinBox* m_trials = nullptr;
    QSpinBox* m_seconds = nullptr;
    QSpinBox* m_runs = nullptr;
    QSpinBox* m_heldBack = nullptr;
    QLineEdit* m_seed = nullptr;
    QPushButton* m_start = nullptr;
    QPushButton* m_stop = nullptr;
    QPushButton* m_apply = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_progressText = nullptr;
    QLabel* m_message = nullptr;
    QLabel* m_picture = nullptr;
    QPlainTextEdit* m_answer = nullptr;
};

} // namespace vadaru
