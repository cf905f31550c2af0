/*
 * Shows the recorded weeks of a run as a map that can be zoomed, dragged, played and saved. While
 * the window is visible, recorderFor wraps a run's sink in a Recording, which writes into m_map
 * and tells the window about the weeks; the destruction of that object marks the end of the run
 * and unlocks browsing. The slider, the keys and the player lead to showWeek, the zoom controls to
 * zoomTo, and both end in updateTexts, which derives captions and enabled controls from the
 * current state. Week indices count from 0 and are -1 when no week is shown, whereas the slider
 * and the texts count from 1.
 */
#include "app/Kartenfenster.h"

#include "map/MapRecorder.h"
#include "widgets/OuterSize.h"
#include "widgets/PlainMessage.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

namespace vadaru {

namespace {

// The time a week stays on screen while playing: a recording of 30 weeks takes 29 steps, about
// 14.5 seconds.
constexpr int PlayIntervalMs = 500;

// The scale; when the picture is made of blocks (every week but the last
// one, and the last one at the overview's scale) it is given per block.
QString scaleText(MapZoom zoom, bool blocks)
{
    if (blocks) {
        // Multiplied before the whole-number division, so that scales below one pixel per person
        // keep their value: were a block 8 persons wide, two persons per pixel would give 8 · 1 /
        // 2 = 4 pixels, while 1 / 2 on its own would already be 0.
        const int pixels = MapBlock * zoom.pixelsPerPerson / zoom.personsPerPixel;
        return (pixels > 1 ? QStringLiteral("%1 × %1 Pixel").arg(pixels)
                           : QStringLiteral("1 Pixel")) +
               QStringLiteral(" je Block zu %1 × %1 Personen").arg(MapBlock);
    }
    if (zoom.pixelsPerPerson > 1)
        return QStringLiteral("%1 × %1 Pixel je Person").arg(zoom.pixelsPerPerson);
    if (zoom.personsPerPixel == 1)
        return QStringLiteral("1 Pixel je Person (1:1)");
    return QStringLiteral("1 Pixel je %1 × %1 Personen").arg(zoom.personsPerPixel);
}

// There is no default branch, so a compiler that checks enum switches can report a state added
// later. Unaffected leaves the switch and shares the final return.
QString personStateText(MapState state)
{
    switch (state) {
    case MapState::NewInfection:
        return QStringLiteral("neu infiziert");
    case MapState::Infected:
        return QStringLiteral("infiziert");
    case MapState::Vaccinated:
        return QStringLiteral("geimpft");
    case MapState::Unaffected:
        break;
    }
    return QStringLiteral("unbelastet");
}

QPixmap swatch(QRgb color)
{
    QPixmap pixmap(14, 14);
    pixmap.fill(QColor(color));
    return pixmap;
}

} // namespace

// A run's recording into the window; when the run is over, by success or
// failure, the window goes back to browsing. The map of the last run stays
// until the new run has begun its table: a run refused before that changes
// nothing.
class Kartenfenster::Recording : public MapRecorder {
public:
    // The recording keeps a reference to the window and writes into its map, so the window has to
    // outlive it.
    Recording(Kartenfenster& window, TSimulationSink& inner, Population& population)
        : MapRecorder(inner, population, window.m_map), m_window(window)
    {
        setWeekRecorded([this] { m_window.weekRecorded(); });
    }
    // The window leaves its recording state before an error is reported, so the map can already be
    // browsed while the message is up. error() belongs to the base class, which is still intact in
    // this body.
    ~Recording() override
    {
        m_window.runEnded();
        if (error())
            m_window.m_reportError(*error());
    }
    // The window lets go of the old picture before the base class begins the new table, so nothing
    // drawn from the previous run is left over when the first week arrives.
    void BeginTable(const QStringList& headers) override
    {
        m_window.recordingBegins();
        MapRecorder::BeginTable(headers);
    }

private:
    Kartenfenster& m_window;
};

// The order counts: updateTexts asks the map view for its zoom and m_player whether it is running,
// so both must exist before it is called.
Kartenfenster::Kartenfenster(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setWindowTitle(QStringLiteral("Karte der Bevölkerung"));
    setAttribute(Qt::WA_QuitOnClose, false);
    createControls();
    m_player = new QTimer(this);
    m_player->setInterval(PlayIntervalMs);
    connect(m_player, &QTimer::timeout, this, &Kartenfenster::playStep);
    FileSaveDialog1.title = QStringLiteral("Karte speichern");
    FileSaveDialog1.fileTypes = {{QStringLiteral("PNG-Bild"), QStringLiteral("*.png")}};
    FileSaveDialog1.DefaultExt = QStringLiteral("png");
    // The file dialog and the error message are reached through these two functions, not directly,
    // by saving as well as by the recording.
    m_askFileName = [this](TFileSaveDialog& dialog) { return askSaveFileName(this, dialog); };
    m_reportError = [this](const QString& message) {
        showPlainError(this, QStringLiteral("Fehler"), message);
    };
    resize(640, 720);
    updateTexts();
}

Kartenfenster::~Kartenfenster() = default;

// Builds the window from top to bottom (tools, map, status line, hint, player, legend,
// explanation) and connects the controls at the end. It must run once, before anything that
// touches a control.
void Kartenfenster::createControls()
{
    auto* layout = new QVBoxLayout(this);

    auto* tools = new QHBoxLayout;
    // Shared by the three scale buttons; they appear in the order in which they are made.
    auto toolButton = [this, tools](const QString& text, const QString& tip) {
        auto* button = new QToolButton(this);
        button->setText(text);
        button->setToolTip(tip);
        button->setMinimumWidth(32);
        tools->addWidget(button);
        return button;
    };
    zoomOutButton = toolButton(QStringLiteral("−"), QStringLiteral("Verkleinern (Mausrad, −)"));
    zoomInButton = toolButton(QStringLiteral("+"), QStringLiteral("Vergrößern (Mausrad, +)"));
    EinsZuEins = toolButton(QStringLiteral("1:1"), QStringLiteral("Ein Pixel je Person"));
    Massstab = new QLabel(this);
    tools->addWidget(Massstab);
    tools->addStretch();
    KarteSpeichern = new QPushButton(QStringLiteral("Karte speichern"), this);
    tools->addWidget(KarteSpeichern);
    layout->addLayout(tools);

    mapArea = new QScrollArea(this);
    mapArea->setAlignment(Qt::AlignCenter);
    mapArea->setBackgroundRole(QPalette::Dark);
    // The arrow keys step weeks, also after a scroll bar was used.
    mapArea->setFocusPolicy(Qt::NoFocus);
    mapArea->horizontalScrollBar()->setFocusPolicy(Qt::NoFocus);
    mapArea->verticalScrollBar()->setFocusPolicy(Qt::NoFocus);
    mapView = new MapView(m_map);
    // Without tracking, move events would come only while a button is held, and the status line
    // could not name the person under a mouse that just passes over.
    mapView->setMouseTracking(true);
    mapView->setCursor(Qt::OpenHandCursor);
    // The scroll area takes ownership of the map view, which was created without a parent.
    mapArea->setWidget(mapView);
    // Both objects are filtered because the events are split: pressing, moving and leaving are
    // taken from the map view, painting and the wheel from the viewport around it.
    mapArea->viewport()->installEventFilter(this);
    mapView->installEventFilter(this);
    layout->addWidget(mapArea, 1);

    Statuszeile = new QLabel(this);
    layout->addWidget(Statuszeile);

    Hinweis = new QLabel(this);
    Hinweis->setWordWrap(true);
    layout->addWidget(Hinweis);

    auto* player = new QHBoxLayout;
    Abspielen = new QPushButton(QStringLiteral("Abspielen"), this);
    player->addWidget(Abspielen);
    Wochenregler = new QSlider(Qt::Horizontal, this);
    // A click beside the handle moves by one week; the slider's default would be ten.
    Wochenregler->setPageStep(1);
    player->addWidget(Wochenregler, 1);
    Wochenanzeige = new QLabel(this);
    // Room for three-digit weeks from the start, so the slider does not change its length as the
    // caption grows.
    Wochenanzeige->setMinimumWidth(
        Wochenanzeige->fontMetrics().horizontalAdvance(QStringLiteral("Woche 888 von 888")));
    player->addWidget(Wochenanzeige);
    layout->addLayout(player);

    auto* legend = new QHBoxLayout;
    for (MapState state : MapLegendOrder) {
        auto* box = new QLabel(this);
        box->setPixmap(swatch(mapStateColor(state)));
        legend->addWidget(box);
        legend->addWidget(new QLabel(mapStateCaption(state), this));
        legend->addSpacing(12);
    }
    legend->addStretch();
    layout->addLayout(legend);
    // The share is rounded to a whole percentage, so a MarkedShare of 0.25 would read as 25 %. The
    // percent sign after the placeholder is followed by a full stop and is therefore left alone by
    // arg.
    Erklaerung = new QLabel(
        QStringLiteral("Jeder Bildpunkt mischt die Farben der Personen, die er zeigt, nach "
                       "ihrem Anteil; eine Neuinfektion färbt ihn zu mindestens %1 %. Das Band "
                       "der Geimpften, das vom unteren Rand aufsteigt, kommt von der Reihenfolge "
                       "der Impfliste, nicht von der Ausbreitung. Ziehen mit der Maus verschiebt "
                       "die Karte, die Pfeiltasten wechseln die Woche.")
            .arg(std::lround(MarkedShare * 100)),
        this);
    Erklaerung->setWordWrap(true);
    // Wrapped to the window's width, never widening it.
    Erklaerung->setMinimumWidth(200);
    layout->addWidget(Erklaerung);

    connect(zoomOutButton, &QToolButton::clicked, this, [this] { zoomBy(-1); });
    connect(zoomInButton, &QToolButton::clicked, this, [this] { zoomBy(1); });
    connect(EinsZuEins, &QToolButton::clicked, this, [this] {
        // The level is looked up, not fixed, so the button keeps working when levels are added
        // before it.
        const auto& levels = mapZoomLevels();
        const auto it = std::find(levels.begin(), levels.end(), OneToOneZoom);
        zoomTo(static_cast<int>(it - levels.begin()), mapArea->viewport()->rect().center());
    });
    connect(KarteSpeichern, &QPushButton::clicked, this, &Kartenfenster::KarteSpeichernClick);
    connect(Abspielen, &QPushButton::clicked, this, &Kartenfenster::AbspielenClick);
    // The slider counts from 1: its position 3 shows week index 2. Code that moves the slider
    // itself blocks this signal, otherwise the week would be displayed a second time from here.
    connect(Wochenregler, &QSlider::valueChanged, this, [this](int week) { showWeek(week - 1); });

    // The week keys act wherever the focus is in the window: as shortcuts
    // they come before the buttons and the slider, which would take them
    // for moving the focus or themselves.
    const std::pair<int, std::function<int()>> weekKeys[] = {
        {Qt::Key_Left, [this] { return shownWeek() - 1; }},
        {Qt::Key_Right, [this] { return shownWeek() + 1; }},
        {Qt::Key_Home, [] { return 0; }},
        {Qt::Key_End, [this] { return m_map.weekCount() - 1; }},
    };
    // The target is worked out when the key is pressed, so End follows the current number of
    // weeks. Going too far is harmless, as showWeek limits the index: Left on the first week asks
    // for -1 and gets 0. The function is copied into the slot because the array ends with this
    // method.
    for (const auto& [key, week] : weekKeys) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        connect(shortcut, &QShortcut::activated, this, [this, week = week] {
            // During a run the map follows the run.
            if (!m_recording)
                showWeek(week());
        });
    }
}

// The placement is done on the first opening that has a placing function; afterwards the window
// stays where the user left it.
void Kartenfenster::open()
{
    if (!m_placed && m_place) {
        // The frame may not be known before the first show: another
        // window's stands in for it.
        const QSize frame = knownFrameSize(*this);
        // The placing function works with outer sizes, frame included, while resize takes the
        // inner size; so the frame is added before and subtracted after. With a frame 30 pixels
        // high, a window of 720 passes 750 and, as second value, 400 + 30 = 430. move needs no
        // correction, since it refers to the frame's corner.
        const QRect placed = m_place(size() + frame, std::min(height(), 400) + frame.height());
        resize(placed.size() - frame);
        move(placed.topLeft());
        m_placed = true;
    }
    show();
    raise();
    activateWindow();
}

// Returns null when the window is hidden, and the run then goes unrecorded; a minimised window
// still counts as visible. The player is stopped before the texts are updated, so its button reads
// Abspielen again.
std::unique_ptr<TSimulationSink> Kartenfenster::recorderFor(TSimulationSink& inner,
                                                            Population& population,
                                                            const TPngTexts& runTexts)
{
    if (!isVisible())
        return nullptr;
    m_runTexts = runTexts;
    m_player->stop();
    updateTexts();
    return std::make_unique<Recording>(*this, inner, population);
}

// From here until runEnded the week controls are locked and the map follows the run. The invalid
// timer makes the first recorded week appear without waiting.
void Kartenfenster::recordingBegins()
{
    m_recording = true;
    m_shownAt.invalidate();
    mapView->forgetTiles();
    mapView->display(-1, zoom());
    updateTexts();
}

void Kartenfenster::weekRecorded()
{
    // Closed during the run: it records on, unseen, and gives the weeks
    // back when the run is over.
    if (!isVisible())
        return;
    const int last = m_map.weekCount() - 1;
    // The index of the week with single persons is set once the run has kept them, which marks the
    // final call. That one is drawn regardless of the time since the last frame, so the display
    // cannot stop short of the last week.
    const bool ended = m_map.personsWeekIndex() >= 0;
    // Weeks last a few milliseconds: some are recorded without being drawn.
    if (!ended && m_shownAt.isValid() && m_shownAt.elapsed() < m_frameMs)
        return;
    // Restarted before drawing, so the time spent on the frame counts towards the interval. Were
    // m_frameMs 40, a week arriving 39 ms after this point would be skipped and one at 42 ms
    // drawn.
    m_shownAt.start();
    {
        // Both calls can change the slider's value, and its signal would lead to showWeek and a
        // further display of the week.
        const QSignalBlocker blocker(Wochenregler);
        Wochenregler->setRange(1, last + 1);
        Wochenregler->setValue(last + 1);
    }
    // The last week's tiles drawn before its persons were kept showed blocks.
    if (ended)
        mapView->forgetTiles();
    mapView->display(last, zoom());
    updateTexts();
    // One repaint, while the run holds back every other event.
    if (!ended) {
        // Only what a week changes: the map, the slider and the week's
        // caption (a frame then takes about 2.5 ms instead of 3.5 ms).
        mapView->repaint();
        Wochenregler->repaint();
        Wochenanzeige->repaint();
    }
}

// Called from the recording's destructor, so it also runs when the run failed or was refused. A
// window closed in the meantime gives up its map here, because hideEvent had to leave it to the
// recorder.
void Kartenfenster::runEnded()
{
    m_recording = false;
    if (!isVisible())
        discardMap();
    updateTexts();
}

// Spontaneous events come from the window system, as on minimising; hiding by the program or by
// closing is not spontaneous.
void Kartenfenster::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A minimised window keeps its map; a closed one gives it back, or after
    // the run that still records into it.
    if (!event->spontaneous() && !m_recording)
        discardMap();
}

// Must not run during a recording, which still writes into m_map. The view is told to forget its
// tiles and show no week right after the map is emptied, before anything can be painted from the
// old weeks.
void Kartenfenster::discardMap()
{
    m_player->stop();
    m_map = PopulationMap();
    mapView->forgetTiles();
    mapView->display(-1, zoom());
    {
        const QSignalBlocker blocker(Wochenregler);
        Wochenregler->setRange(0, 0);
    }
    Statuszeile->clear();
    // The weeks' blocks are freed into the heap, where the allocator keeps
    // them; they go back to the system now.
    malloc_trim(0);
    updateTexts();
}

// Takes a point in the map view's coordinates and clears the line when no person lies there. Rows
// and columns are shown from 1, so x = 0, y = 11 reads as Zeile 12, Spalte 1.
void Kartenfenster::showPersonUnder(QPoint point)
{
    const std::optional<QPoint> person = mapView->personAt(point);
    if (!person) {
        Statuszeile->clear();
        return;
    }
    const QLocale locale;
    QString text = QStringLiteral("Zeile %1, Spalte %2")
                       .arg(locale.toString(person->y() + 1), locale.toString(person->x() + 1));
    // A state can be named when the shown week has its single persons and a pixel stands for no
    // more than one of them. Note the order of the arguments: row first, then column.
    if (shownWeek() == m_map.personsWeekIndex() && zoom().personsPerPixel == 1)
        text += QStringLiteral(": ") + personStateText(m_map.person(person->y(), person->x()));
    Statuszeile->setText(text);
}

void Kartenfenster::showWeek(int weekIndex)
{
    // Besides having nothing to show, an empty map would give the clamp below an upper limit of -1
    // under its lower limit 0, which std::clamp does not allow.
    if (m_map.weekCount() == 0)
        return;
    // Callers may pass an index outside the recording: with five weeks, 7 becomes 4 and the slider
    // goes to 5.
    weekIndex = std::clamp(weekIndex, 0, m_map.weekCount() - 1);
    {
        const QSignalBlocker blocker(Wochenregler);
        Wochenregler->setValue(weekIndex + 1);
    }
    mapView->display(weekIndex, zoom());
    updateTexts();
    // The status line names the state under the mouse in the week shown.
    if (m_mouseAt)
        showPersonUnder(*m_mouseAt);
}

QString Kartenfenster::emptyMapText()
{
    return QStringLiteral("Die Karte zeichnet den nächsten Lauf auf, solange dieses Fenster "
                          "offen ist: \"Simulieren\" im Hauptfenster.");
}

// The position of the current scale in the list of levels; a higher one shows the persons larger.
int Kartenfenster::zoomLevel() const
{
    const auto& levels = mapZoomLevels();
    return static_cast<int>(std::find(levels.begin(), levels.end(), zoom()) - levels.begin());
}

// The anchor is a point in the viewport: the mouse for the wheel, the centre for buttons and keys.
// A level outside the list is limited to its ends, so zooming further at either end changes
// nothing.
void Kartenfenster::zoomTo(int level, QPoint anchor)
{
    const auto& levels = mapZoomLevels();
    level = std::clamp(level, 0, static_cast<int>(levels.size()) - 1);
    const MapZoom from = zoom();
    const MapZoom to = levels[static_cast<std::size_t>(level)];
    if (from == to)
        return;
    // The person under the anchor, in persons, stays under it.
    QScrollBar* h = mapArea->horizontalScrollBar();
    QScrollBar* v = mapArea->verticalScrollBar();
    const QPoint inMap = mapView->mapFrom(mapArea->viewport(), anchor);
    // The anchor can lie in the margin around a map smaller than the viewport, so the position is
    // limited to the grid.
    const auto toPersons = [from, this](int pixels) {
        return std::clamp(double(pixels) * from.personsPerPixel / from.pixelsPerPerson, 0.0,
                          double(m_map.gridSize()));
    };
    const double personX = toPersons(inMap.x());
    const double personY = toPersons(inMap.y());
    mapView->display(shownWeek(), to);
    const auto toPixels = [to](double persons) {
        return static_cast<int>(std::lround(persons * to.pixelsPerPerson / to.personsPerPixel));
    };
    // An example from 1:1 to 4 pixels per person: with the map scrolled by 200 and the anchor at
    // 100, the point is pixel 300 and person 300; that person now begins at pixel 1200, so the bar
    // goes to 1100. The bars are set after the display call because setValue cuts off at the range
    // in force at that moment.
    h->setValue(toPixels(personX) - anchor.x());
    v->setValue(toPixels(personY) - anchor.y());
    updateTexts();
}

void Kartenfenster::zoomBy(int steps)
{
    zoomTo(zoomLevel() + steps, mapArea->viewport()->rect().center());
}

bool Kartenfenster::playing() const
{
    return m_player->isActive();
}

// Toggles the player. Started on the last week it begins again from the first, and a recording of
// fewer than two weeks has nothing to play.
void Kartenfenster::AbspielenClick()
{
    if (m_player->isActive()) {
        m_player->stop();
    } else if (m_map.weekCount() > 1) {
        if (shownWeek() >= m_map.weekCount() - 1)
            showWeek(0);
        m_player->start();
    }
    updateTexts();
}

// Stops at the last week instead of starting over. The stop comes one tick after that week
// appeared: with three weeks, started on the first, the ticks show the second and third and the
// third tick ends it.
void Kartenfenster::playStep()
{
    if (shownWeek() + 1 >= m_map.weekCount()) {
        m_player->stop();
        updateTexts();
        return;
    }
    showWeek(shownWeek() + 1);
}

// Does nothing when no week is shown or the dialog is cancelled. Saving returns a message on
// failure, which is reported here, and nothing on success.
void Kartenfenster::KarteSpeichernClick()
{
    if (shownWeek() < 0)
        return;
    const std::optional<QString> chosen = m_askFileName(FileSaveDialog1);
    if (!chosen)
        return;
    if (const std::optional<QString> error =
            saveMapPicture(m_map, shownWeek(), *chosen, {}, m_runTexts))
        m_reportError(*error);
}

// Returning true keeps an event from its target; whatever is not handled goes on to the base class
// and then to the target itself.
bool Kartenfenster::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == mapView) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton)
                break;
            // Kept in screen coordinates, since the map view moves under the mouse while it is
            // dragged and its own coordinates would move along.
            m_dragFrom = mouse->globalPosition().toPoint();
            m_scrollFrom = {mapArea->horizontalScrollBar()->value(),
                            mapArea->verticalScrollBar()->value()};
            mapView->setCursor(Qt::ClosedHandCursor);
            return true;
        }
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (m_dragFrom && (mouse->buttons() & Qt::LeftButton)) {
                // The map follows the mouse.
                const QPoint moved = mouse->globalPosition().toPoint() - *m_dragFrom;
                // Worked out from the position at the press, not from the previous move, so errors
                // cannot add up. Pressed at 500 with the bar at 200, a mouse at 530 sets the bar
                // to 170.
                mapArea->horizontalScrollBar()->setValue(m_scrollFrom.x() - moved.x());
                mapArea->verticalScrollBar()->setValue(m_scrollFrom.y() - moved.y());
            }
            // Remembered so that showWeek can refresh the status line when the week changes under
            // a mouse that stands still; leaving the map clears it.
            m_mouseAt = mouse->position().toPoint();
            showPersonUnder(*m_mouseAt);
            return true;
        }
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                m_dragFrom.reset();
                mapView->setCursor(Qt::OpenHandCursor);
                return true;
            }
            break;
        case QEvent::Leave:
            m_mouseAt.reset();
            Statuszeile->clear();
            break;
        default:
            break;
        }
    }
    // The event is not consumed, so the viewport still gets its own paint event afterwards.
    if (watched == mapArea->viewport() && event->type() == QEvent::Paint && shownWeek() < 0 &&
        !m_recording) {
        // The map area itself says what fills it.
        QPainter painter(mapArea->viewport());
        painter.setPen(mapArea->viewport()->palette().color(QPalette::BrightText));
        painter.drawText(mapArea->viewport()->rect().adjusted(20, 20, -20, -20),
                         Qt::AlignCenter | Qt::TextWordWrap, emptyMapText());
    }
    if (watched == mapArea->viewport() && event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        const int delta = wheel->angleDelta().y();
        // One level per event, however large the delta: 120 and 240 both zoom by one. A purely
        // sideways turn has a delta of 0 and does not zoom, but it is consumed too, so the wheel
        // does not scroll the map.
        if (delta != 0)
            zoomTo(zoomLevel() + (delta > 0 ? 1 : -1), wheel->position().toPoint());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Plus and minus zoom around the centre, also during a run; other keys are passed on.
void Kartenfenster::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Plus)
        zoomBy(1);
    else if (event->key() == Qt::Key_Minus)
        zoomBy(-1);
    else
        QWidget::keyPressEvent(event);
}

// Sets captions, hint and enabled controls from the current state, keeping nothing of its own. It
// has to be called after a change of week, scale, player or recording state, or the controls will
// disagree with the map.
void Kartenfenster::updateTexts()
{
    const int week = shownWeek();
    const int weeks = m_map.weekCount();
    setWindowTitle(week >= 0 ? QStringLiteral("Karte der Bevölkerung – Woche %1").arg(week + 1)
                             : QStringLiteral("Karte der Bevölkerung"));
    Wochenanzeige->setText(week >= 0 ? mapWeekTitle(m_map, week) : QString());
    // Blocks are shown when a pixel covers a block or more, or when the shown week is not the one
    // with single persons. Without a week the scale alone decides.
    const bool blocks =
        zoom().personsPerPixel >= MapBlock || (week >= 0 && week != m_map.personsWeekIndex());
    Massstab->setText(scaleText(zoom(), blocks));
    // Week controls and saving wait for the end of the run, whereas the scale can be changed
    // meanwhile. Playing and the slider also need a second week to go to.
    const bool browsing = !m_recording && weeks > 0;
    Wochenregler->setEnabled(browsing && weeks > 1);
    Abspielen->setEnabled(browsing && weeks > 1);
    Abspielen->setText(playing() ? QStringLiteral("Anhalten") : QStringLiteral("Abspielen"));
    KarteSpeichern->setEnabled(browsing);
    zoomOutButton->setEnabled(zoomLevel() > 0);
    // With eight levels the highest index is 7, and 7 + 1 < 8 is false, so enlarging ends there.
    zoomInButton->setEnabled(zoomLevel() + 1 < static_cast<int>(mapZoomLevels().size()));

    QString hint;
    // The text for an empty map is painted by eventFilter, not held by a label, so the viewport
    // has to be asked to repaint. The hint below is for scales fine enough to tell persons apart
    // in a week that has blocks alone.
    if (weeks == 0 && !m_recording)
        mapArea->viewport()->update();
    else if (week >= 0 && zoom().personsPerPixel < MapBlock && week != m_map.personsWeekIndex())
        hint = QStringLiteral("Einzelne Personen zeigt die Karte nur für die letzte Woche; "
                              "hier steht jedes Feld für %1 × %1 Personen.")
                   .arg(MapBlock);
    Hinweis->setText(hint);
    // Hidden when empty, so the label takes no space from the map.
    Hinweis->setVisible(!hint.isEmpty());
}

} // namespace vadaru
