// The results table window: a second top-level window whose grid `erg`
// holds the table of the last run, one row per week below the header row.
// The main window empties, heads, fills and fits it during a run; the user
// sorts it by clicking header cells, fits the columns, right-aligns numbers
// and exports it from the menu. Closing the window only hides it.
//
// The window owns its grid, the grid's model and the line buffer Zeilen.
// Dialogs and error boxes go through two replaceable functions.
#pragma once

#include "simulation/RunIdentity.h"

#include "widgets/FileSaveDialog.h"
#include "widgets/ResultsGrid.h"
#include "table/ResultsGridModel.h"
#include "table/ResultsTable.h"

#include <QMainWindow>
#include <QStringList>

#include <array>
#include <functional>

class QAction;
class QMenu;
class QDialog;

namespace vadaru {

class TTabellenform : public QMainWindow, public ResultsTable {
    Q_OBJECT
public:
    // Created hidden; until the user moves it, it stands where the
    // placement puts it (centred on the screen without one).
    explicit TTabellenform(QWidget* parent = nullptr);

    ResultsGrid* erg;
    QMenu* Datei1;
    QAction* SpeichernalsHTML1;
    QAction* SpeichernalsCSV1;
    QAction* RTFindieZwischenbalge1;
    QMenu* Bearbeiten1;
    QAction* HTMLindieZwischenablage1;
    QAction* Breiteanpassen1;
    QAction* FormatierungRechts1;
    // "Sortieren nach": each column's header as an item, the header click
    // by keyboard.
    QMenu* Sortieren1;
    QMenu* Ansicht1;
    QAction* KartederBevoelkerung1;
    TFileSaveDialog FileSaveDialog1;

    // Lines of the HTML clipboard text.
    QStringList Zeilen;
    // The next header click sorts ascending when set, descending when not;
    // every header click flips it, whatever the column.
    bool Sortflag = false;

    // Tall enough for every row below the window's own menu bar and frame,
    // but never taller than the screen's available area. Until the user
    // moves the window it is placed beside its owner again, on the screen.
    void HeightAdjust();
    // Fits the columns to their texts and the window's width to the columns,
    // with the grid's frame and a vertical scroll bar the rows need.
    void Breiteanpassen1Click();
    // Numbers are right-aligned from now on.
    void Zeilenrechts();
    void FormatierungRechts1Click();
    // A click on a fixed cell: header cells sort, label cells do nothing.
    void ergFixedCellClick(int col, int row);

    // The stored texts as an HTML table on the clipboard, line by line.
    void Htmlindiezwischenablage1Click();
    void SpeichernalsCSV1Click();
    void SpeichernalsHTML1Click();
    // Tab-separated displayed texts on the clipboard.
    void RTFindieZwischenbalge1Click();

    // Where the file commands get their file name (the save dialog unless
    // replaced) and where errors are shown (a message box unless replaced).
    void setFileNameQuestion(FileNameQuestion question) { m_askFileName = std::move(question); }
    void setErrorReport(std::function<void(const QString&)> report)
    {
        m_reportError = std::move(report);
    }

    // What "Ansicht" → "Karte der Bevölkerung" opens.
    void setMapOpener(std::function<void()> open) { m_openMap = std::move(open); }
    // What "Datei" → "Lauf wiederholen…" does (the main window asks for a picture).
    void setRepeatOpener(std::function<void()> open) { m_openRepeat = std::move(open); }

    // The run the table shows, for "Ansicht" → "Laufdaten…": its inputs,
    // Kennung, the version, the date and the command that repeats it.
    void setRunData(const TRunIdentity& run);
    // How the run ended: the weeks done and whether the user stopped it.
    void setRunEnd(int weeksDone, bool stopped);
    // The text "Laufdaten" shows; empty before the first run.
    QString runDataText() const;
    // The command that repeats the run shown, a stopped run up to the week
    // it was stopped after; empty before the first run.
    QString runCommand() const;
    // The dialog of "Laufdaten…", non-modal; nothing before the first run.
    QDialog* showRunData();
    QAction* Laufdaten1;
    QAction* Laufwiederholen1;
    // Where the window goes for a frame size and the least height it may
    // be given there (see placeWindow).
    using Placement = std::function<QRect(QSize frame, int minHeight)>;
    void setPlacement(Placement place) { m_place = std::move(place); }
    // Whether the user has moved the window since the program placed it.
    bool movedByUser() const { return m_movedByUser; }
    // During a run the menus and header clicks take nothing: a sort or an
    // export of a half-filled table would only mislead.
    void setRunning(bool running);
    bool running() const { return m_running; }

protected:
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool event(QEvent* event) override;

private:
    void FormCreate();
    // The exports and "Laufdaten…": they act on a run's table.
    std::array<QAction*, 5> runActions() const;
    // The grid takes the whole client area again after its width was set
    // for fitting, also when the window's size did not change.
    void refitGrid();
    void fitWidthToColumns();
    void place();
    // The height the rows want fitted to the screen with the frame known
    // now; again once the window system tells the real frame.
    void fitHeight();
    void saveFile(int filterIndex, const QString& extension,
                  std::optional<QString> (ResultsGrid::*save)(const QString&) const);

    Placement m_place;
    bool m_placed = false;
    bool m_running = false;
    // Set once a run fitted the height; the frame it was fitted with.
    bool m_heightFitted = false;
    QSize m_fittedFrame;
    bool m_placing = false;
    // Where the program last put the frame; a move elsewhere is the user's.
    QPoint m_placedAt;
    bool m_movedByUser = false;
    FileNameQuestion m_askFileName;
    std::function<void(const QString&)> m_reportError;
    std::function<void()> m_openMap;
    std::function<void()> m_openRepeat;
    std::optional<TRunIdentity> m_run;
    int m_weeksDone = 0;
    bool m_stopped = false;
};

} // namespace vadaru
