// The results table window: a second top-level window whose grid `erg`
// holds the table of the last run, one row per week below the header row.
// The main window empties, heads, fills and fits it during a run; the user
// sorts it by clicking header cells, fits the columns, right-aligns numbers
// and exports it from the menu. Closing the window only hides it.
//
// The window owns its grid, the grid's model and the line buffer Zeilen.
// Dialogs and error boxes go through two replaceable functions.
#pragma once

#include "FileSaveDialog.h"
#include "ResultsGrid.h"
#include "ResultsGridModel.h"
#include "ResultsTable.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <functional>

class QAction;
class QMenu;

namespace vadaru {

class TTabellenform : public QMainWindow, public ResultsTable {
    Q_OBJECT
public:
    // Created hidden; the first time it is shown it stands beside `owner`
    // where the screen has room, else centred over it.
    explicit TTabellenform(QWidget* owner = nullptr);

    ResultsGrid* erg;
    QMenu* Datei1;
    QAction* SpeichernalsHTML1;
    QAction* SpeichernalsCSV1;
    QAction* RTFindieZwischenbalge1;
    QMenu* Bearbeiten1;
    QAction* HTMLindieZwischenablage1;
    QAction* Breiteanpassen1;
    QAction* FormatierungRechts1;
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

    // What "Ansicht" → "Karte der Bevölkerung" opens; the program start sets it.
    void setMapOpener(std::function<void()> open) { m_openMap = std::move(open); }

protected:
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void FormCreate();
    // The grid takes the whole client area again after its width was set
    // for fitting, also when the window's size did not change.
    void refitGrid();
    void fitWidthToColumns();
    void placeBesideOwner();
    void saveFile(int filterIndex, const QString& extension,
                  std::optional<QString> (ResultsGrid::*save)(const QString&) const);

    QPointer<QWidget> m_owner;
    bool m_placed = false;
    bool m_placing = false;
    // Where the program last put the frame; a move elsewhere is the user's.
    QPoint m_placedAt;
    bool m_movedByUser = false;
    FileNameQuestion m_askFileName;
    std::function<void(const QString&)> m_reportError;
    std::function<void()> m_openMap;
};

// Where a window of `frame` size goes beside `owner` (both outer rects):
// right of it, else left of it, top edges level and the whole frame inside
// `available`; centred over the owner when neither side has room.
QPoint besideOwner(const QRect& owner, const QSize& frame, const QRect& available);

} // namespace vadaru
