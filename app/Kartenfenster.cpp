#include "Kartenfenster.h"

#include "MapRecorder.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace vadaru {

namespace {

constexpr int TileSize = 256;
// About 64 MB of rendered tiles.
constexpr int TileCachePixels = 16 * 1024 * 1024;
constexpr int PlayIntervalMs = 500;

QString scaleText(MapZoom zoom)
{
    if (zoom.pixelsPerPerson > 1)
        return QStringLiteral("%1 × %1 Pixel je Person").arg(zoom.pixelsPerPerson);
    if (zoom.personsPerPixel == 1)
        return QStringLiteral("1 Pixel je Person (1:1)");
    return QStringLiteral("1 Pixel je %1 × %1 Personen").arg(zoom.personsPerPixel);
}

QPixmap swatch(QRgb color)
{
    QPixmap pixmap(14, 14);
    pixmap.fill(QColor(color));
    return pixmap;
}

} // namespace

MapView::MapView(const PopulationMap& map, QWidget* parent)
    : QWidget(parent), m_map(map), m_tiles(TileCachePixels)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void MapView::display(int weekIndex, MapZoom zoom)
{
    m_week = weekIndex;
    m_zoom = zoom;
    const int side = weekIndex >= 0 ? mapPixels(m_map, zoom) : 0;
    if (size() != QSize(side, side))
        resize(side, side);
    update();
}

void MapView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRect exposed = event->rect();
    painter.fillRect(exposed, palette().window());
    if (m_week < 0)
        return;
    std::size_t level = 0;
    while (level + 1 < mapZoomLevels().size() && !(mapZoomLevels()[level] == m_zoom))
        ++level;
    for (int ty = exposed.top() / TileSize; ty <= exposed.bottom() / TileSize; ++ty)
        for (int tx = exposed.left() / TileSize; tx <= exposed.right() / TileSize; ++tx) {
            const quint64 key = (quint64(m_week) << 40) | (quint64(level) << 32) |
                                (quint64(ty) << 16) | quint64(tx);
            QImage* tile = m_tiles.object(key);
            if (!tile) {
                const QRect area(tx * TileSize, ty * TileSize, TileSize, TileSize);
                auto image = std::make_unique<QImage>(renderMap(m_map, m_week, m_zoom, area));
                const int cost = std::max(1, image->width() * image->height());
                tile = image.get();
                m_tiles.insert(key, image.release(), cost);
            }
            painter.drawImage(QPoint(tx * TileSize, ty * TileSize), *tile);
        }
}

// A run's recording into the window; when the run is over, by success or
// failure, the window goes back to browsing.
class Kartenfenster::Recording : public MapRecorder {
public:
    Recording(Kartenfenster& window, TSimulationSink& inner, const Population& population)
        : MapRecorder(inner, population, window.m_map), m_window(window)
    {
        setWeekRecorded([this] { m_window.weekRecorded(); });
    }
    ~Recording() override { m_window.runEnded(); }

private:
    Kartenfenster& m_window;
};

Kartenfenster::Kartenfenster(QWidget* owner) : QWidget(owner, Qt::Window)
{
    setWindowTitle(QStringLiteral("Karte der Bevölkerung"));
    createControls();
    m_player = new QTimer(this);
    m_player->setInterval(PlayIntervalMs);
    connect(m_player, &QTimer::timeout, this, &Kartenfenster::playStep);
    FileSaveDialog1.title = QStringLiteral("Karte speichern");
    FileSaveDialog1.fileTypes = {{QStringLiteral("PNG-Bild"), QStringLiteral("*.png")}};
    FileSaveDialog1.DefaultExt = QStringLiteral("png");
    m_askFileName = [this](TFileSaveDialog& dialog) { return askSaveFileName(this, dialog); };
    m_reportError = [this](const QString& message) {
        QMessageBox::critical(this, QStringLiteral("Fehler"), message);
    };
    resize(640, 720);
    updateTexts();
}

Kartenfenster::~Kartenfenster() = default;

void Kartenfenster::createControls()
{
    auto* layout = new QVBoxLayout(this);

    auto* tools = new QHBoxLayout;
    auto toolButton = [this, tools](const QString& text, const QString& tip) {
        auto* button = new QToolButton(this);
        button->setText(text);
        button->setToolTip(tip);
        button->setMinimumWidth(32);
        tools->addWidget(button);
        return button;
    };
    Kleiner = toolButton(QStringLiteral("−"), QStringLiteral("Verkleinern (Mausrad, −)"));
    Groesser = toolButton(QStringLiteral("+"), QStringLiteral("Vergrößern (Mausrad, +)"));
    EinsZuEins = toolButton(QStringLiteral("1:1"), QStringLiteral("Ein Pixel je Person"));
    Massstab = new QLabel(this);
    tools->addWidget(Massstab);
    tools->addStretch();
    KarteSpeichern = new QPushButton(QStringLiteral("Karte speichern"), this);
    tools->addWidget(KarteSpeichern);
    layout->addLayout(tools);

    Bild = new QScrollArea(this);
    Bild->setAlignment(Qt::AlignCenter);
    Bild->setBackgroundRole(QPalette::Dark);
    Karte = new MapView(m_map);
    Bild->setWidget(Karte);
    Bild->viewport()->installEventFilter(this);
    layout->addWidget(Bild, 1);

    Hinweis = new QLabel(this);
    Hinweis->setWordWrap(true);
    layout->addWidget(Hinweis);

    auto* player = new QHBoxLayout;
    Abspielen = new QPushButton(QStringLiteral("Abspielen"), this);
    player->addWidget(Abspielen);
    Wochenregler = new QSlider(Qt::Horizontal, this);
    Wochenregler->setPageStep(1);
    player->addWidget(Wochenregler, 1);
    Wochenanzeige = new QLabel(this);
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

    connect(Kleiner, &QToolButton::clicked, this, [this] { zoomBy(-1); });
    connect(Groesser, &QToolButton::clicked, this, [this] { zoomBy(1); });
    connect(EinsZuEins, &QToolButton::clicked, this, [this] {
        const auto& levels = mapZoomLevels();
        const auto it = std::find(levels.begin(), levels.end(), OneToOneZoom);
        zoomTo(static_cast<int>(it - levels.begin()), Bild->viewport()->rect().center());
    });
    connect(KarteSpeichern, &QPushButton::clicked, this, &Kartenfenster::KarteSpeichernClick);
    connect(Abspielen, &QPushButton::clicked, this, &Kartenfenster::AbspielenClick);
    connect(Wochenregler, &QSlider::valueChanged, this, [this](int week) { showWeek(week - 1); });
}

void Kartenfenster::open()
{
    if (!m_placed && parentWidget()) {
        // Beside its owner the first time, where the chart stays in sight:
        // right of it when there is room, else left, else as far as fits.
        const QRect owner = parentWidget()->frameGeometry();
        const QScreen* screen = parentWidget()->screen();
        const QRect room = screen ? screen->availableGeometry() : QRect(owner.topLeft(), size());
        int x = owner.right() + 8;
        if (x + width() > room.right())
            x = owner.left() - 8 - width();
        x = std::clamp(x, room.left(), std::max(room.left(), room.right() - width()));
        const int y =
            std::clamp(owner.top(), room.top(), std::max(room.top(), room.bottom() - height()));
        move(x, y);
        m_placed = true;
    }
    show();
    raise();
    activateWindow();
}

std::unique_ptr<TSimulationSink> Kartenfenster::recorderFor(TSimulationSink& inner,
                                                            const Population& population)
{
    if (!isVisible())
        return nullptr;
    m_player->stop();
    m_recording = true;
    Karte->forgetTiles();
    Karte->display(-1, zoom());
    updateTexts();
    return std::make_unique<Recording>(*this, inner, population);
}

void Kartenfenster::weekRecorded()
{
    const int last = m_map.weekCount() - 1;
    if (m_map.personsWeekIndex() >= 0) {
        // The last week's tiles were rendered from its blocks.
        Karte->forgetTiles();
        Karte->update();
        return;
    }
    // One repaint a week, while the run holds back every other event.
    {
        const QSignalBlocker blocker(Wochenregler);
        Wochenregler->setRange(1, last + 1);
        Wochenregler->setValue(last + 1);
    }
    Karte->display(last, zoom());
    updateTexts();
    if (isVisible())
        repaint();
}

void Kartenfenster::runEnded()
{
    m_recording = false;
    updateTexts();
}

void Kartenfenster::showWeek(int weekIndex)
{
    if (m_map.weekCount() == 0)
        return;
    weekIndex = std::clamp(weekIndex, 0, m_map.weekCount() - 1);
    {
        const QSignalBlocker blocker(Wochenregler);
        Wochenregler->setValue(weekIndex + 1);
    }
    Karte->display(weekIndex, zoom());
    updateTexts();
}

int Kartenfenster::zoomLevel() const
{
    const auto& levels = mapZoomLevels();
    return static_cast<int>(std::find(levels.begin(), levels.end(), zoom()) - levels.begin());
}

void Kartenfenster::zoomTo(int level, QPoint anchor)
{
    const auto& levels = mapZoomLevels();
    level = std::clamp(level, 0, static_cast<int>(levels.size()) - 1);
    const MapZoom from = zoom();
    const MapZoom to = levels[static_cast<std::size_t>(level)];
    if (from == to)
        return;
    // The person under the anchor, in persons, stays under it.
    QScrollBar* h = Bild->horizontalScrollBar();
    QScrollBar* v = Bild->verticalScrollBar();
    const QPoint inMap = Karte->mapFrom(Bild->viewport(), anchor);
    const auto toPersons = [from, this](int pixels) {
        return std::clamp(double(pixels) * from.personsPerPixel / from.pixelsPerPerson, 0.0,
                          double(m_map.gridSize()));
    };
    const double personX = toPersons(inMap.x());
    const double personY = toPersons(inMap.y());
    Karte->display(shownWeek(), to);
    const auto toPixels = [to](double persons) {
        return static_cast<int>(std::lround(persons * to.pixelsPerPerson / to.personsPerPixel));
    };
    h->setValue(toPixels(personX) - anchor.x());
    v->setValue(toPixels(personY) - anchor.y());
    updateTexts();
}

void Kartenfenster::zoomBy(int steps)
{
    zoomTo(zoomLevel() + steps, Bild->viewport()->rect().center());
}

bool Kartenfenster::playing() const
{
    return m_player->isActive();
}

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

void Kartenfenster::playStep()
{
    if (shownWeek() + 1 >= m_map.weekCount()) {
        m_player->stop();
        updateTexts();
        return;
    }
    showWeek(shownWeek() + 1);
}

void Kartenfenster::KarteSpeichernClick()
{
    if (shownWeek() < 0)
        return;
    const std::optional<QString> chosen = m_askFileName(FileSaveDialog1);
    if (!chosen)
        return;
    if (const std::optional<QString> error = saveMapPicture(m_map, shownWeek(), *chosen))
        m_reportError(*error);
}

bool Kartenfenster::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Bild->viewport() && event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        const int delta = wheel->angleDelta().y();
        if (delta != 0)
            zoomTo(zoomLevel() + (delta > 0 ? 1 : -1), wheel->position().toPoint());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void Kartenfenster::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Plus)
        zoomBy(1);
    else if (event->key() == Qt::Key_Minus)
        zoomBy(-1);
    else if (event->key() == Qt::Key_Left)
        showWeek(shownWeek() - 1);
    else if (event->key() == Qt::Key_Right)
        showWeek(shownWeek() + 1);
    else
        QWidget::keyPressEvent(event);
}

void Kartenfenster::updateTexts()
{
    const int week = shownWeek();
    const int weeks = m_map.weekCount();
    setWindowTitle(week >= 0 ? QStringLiteral("Karte der Bevölkerung – Woche %1").arg(week + 1)
                             : QStringLiteral("Karte der Bevölkerung"));
    Wochenanzeige->setText(week >= 0 ? mapWeekTitle(m_map, week) : QString());
    Massstab->setText(scaleText(zoom()));
    const bool browsing = !m_recording && weeks > 0;
    Wochenregler->setEnabled(browsing && weeks > 1);
    Abspielen->setEnabled(browsing && weeks > 1);
    Abspielen->setText(playing() ? QStringLiteral("Anhalten") : QStringLiteral("Abspielen"));
    KarteSpeichern->setEnabled(browsing);
    Kleiner->setEnabled(zoomLevel() > 0);
    Groesser->setEnabled(zoomLevel() + 1 < static_cast<int>(mapZoomLevels().size()));

    QString hint;
    if (weeks == 0 && !m_recording)
        hint = QStringLiteral("Die Karte zeichnet den nächsten Lauf auf, solange dieses Fenster "
                              "offen ist: \"Simulieren\" im Hauptfenster.");
    else if (week >= 0 && zoom().personsPerPixel < MapBlock && week != m_map.personsWeekIndex())
        hint = QStringLiteral("Einzelne Personen zeigt die Karte nur für die letzte Woche; "
                              "hier steht jedes Feld für %1 × %1 Personen.")
                   .arg(MapBlock);
    Hinweis->setText(hint);
    Hinweis->setVisible(!hint.isEmpty());
}

} // namespace vadaru
