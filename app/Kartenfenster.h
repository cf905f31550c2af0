// The map window: the population's grid, week by week. While it is open, a
// run records its map through the window and shows each week as it is
// simulated; after the run a slider and a play button go through the weeks,
// and the map zooms from one pixel per block of persons down to single
// persons of the last week; dragging pans it. "Karte speichern" writes the
// shown week as PNG. A hidden window records nothing, and closing it gives
// its recorded weeks back (after the run, when it is closed during one): a
// map shown again always starts with the next run, never an older one.
//
// The window owns its controls and the map of the last run it recorded.
// File names and error reports go through two replaceable functions.
#pragma once

#include "widgets/FileSaveDialog.h"
#include "map/MapImage.h"
#include "app/MapView.h"
#include "map/PopulationMap.h"

#include <QElapsedTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QSlider;
class QTimer;
class QToolButton;

namespace vadaru {

class Population;
class TSimulationSink;

class Kartenfenster : public QWidget {
    Q_OBJECT
public:
    explicit Kartenfenster(QWidget* parent = nullptr);
    ~Kartenfenster() override;

    QToolButton* zoomOutButton;
    QToolButton* zoomInButton;
    QToolButton* EinsZuEins;
    QPushButton* KarteSpeichern;
    QLabel* Massstab;
    QScrollArea* mapArea;
    MapView* mapView;
    QPushButton* Abspielen;
    QSlider* Wochenregler;
    QLabel* Wochenanzeige;
    QLabel* Hinweis;
    // Row, column and (for the persons of the last week) the state under
    // the mouse.
    QLabel* Statuszeile;
    QLabel* Erklaerung;
    TFileSaveDialog FileSaveDialog1;

    // Shows the window, or raises it when it is shown already; the first
    // time where the placement puts it.
    void open();
    using Placement = std::function<QRect(QSize frame, int minHeight)>;
    void setPlacement(Placement place) { m_place = std::move(place); }

    // A sink that passes every report on to `inner` and records the map of
    // the run into this window; nothing when the window is closed, so that a
    // run without the map costs nothing. `runTexts` go into the pictures
    // "Karte speichern" writes of this run.
    std::unique_ptr<TSimulationSink> recorderFor(TSimulationSink& inner, Population& population,
                                                 const TPngTexts& runTexts = {});

    const PopulationMap& map() const { return m_map; }
    // The week shown, counted from 0; -1 before any week was recorded.
    int shownWeek() const { return mapView->weekIndex(); }
    void showWeek(int weekIndex);
    MapZoom zoom() const { return mapView->zoom(); }
    // Zooms to a level of mapZoomLevels() keeping the person at `anchor`
    // (a point of the visible area) in its place.
    void zoomTo(int level, QPoint anchor);
    void zoomBy(int steps);
    bool playing() const;
    // During a run a week is drawn at most every `ms` milliseconds (the
    // first and the last always): more is more than the eye takes in, and
    // drawing each week would cost the run more than recording it.
    void setFrameInterval(qint64 ms) { m_frameMs = ms; }

    // The shown week as PNG, with its title and legend.
    void KarteSpeichernClick();
    void AbspielenClick();

    // What the empty map area says before a run was recorded.
    static QString emptyMapText();

    void setFileNameQuestion(FileNameQuestion question) { m_askFileName = std::move(question); }
    void setErrorReport(std::function<void(const QString&)> report)
    {
        m_reportError = std::move(report);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    TPngTexts m_runTexts; // of the run the map shows
    class Recording;

    void createControls();
    void recordingBegins();
    void weekRecorded();
    void runEnded();
    // Forgets the recorded weeks and gives their memory back.
    void discardMap();
    void showPersonUnder(QPoint viewportPoint);
    void playStep();
    void updateTexts();
    int zoomLevel() const;

    PopulationMap m_map;
    QTimer* m_player;
    bool m_recording = false;
    QElapsedTimer m_shownAt; // when a week was last drawn during the run
    qint64 m_frameMs = 40;
    bool m_placed = false;
    Placement m_place;
    // Where a drag of the map started, and the scroll position then.
    std::optional<QPoint> m_dragFrom;
    // The mouse over the map, for the status line of a week shown by key.
    std::optional<QPoint> m_mouseAt;
    QPoint m_scrollFrom;
    FileNameQuestion m_askFileName;
    std::function<void(const QString&)> m_reportError;
};

} // namespace vadaru
