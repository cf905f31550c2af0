// The map window under the offscreen platform: live during a run, the slider
// and the week shown, zooming, saving.
#include "app/Kartenfenster.h"
#include "map/MapRecorder.h"
#include "simulation/Population.h"
#include "tests/QtPrinters.h"
#include "simulation/SimulationRun.h"
#include "tests/SmallRun.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace vadaru;

namespace {

// Looks at the window whenever the run reports a row or lets the windows
// catch up, as the main window's sink would repaint.
struct WatchingSink : CountingSink {
    explicit WatchingSink(Kartenfenster& w) : window(w) {}
    Kartenfenster& window;
    QStringList titlesAtRows;
    void WeekDone() override { titlesAtRows << window.windowTitle(); }
};

// Whether a widget shows text in the palette's bright text colour (what
// the empty map area writes on its dark ground).
bool showsText(QWidget* widget)
{
    const QImage image = widget->grab().toImage();
    const QRgb text = widget->palette().color(QPalette::BrightText).rgb();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == text)
                return true;
    return false;
}

class KartenfensterTest : public testing::Test {
protected:
    Random random{5};
    Population population{random, 70};
    Kartenfenster window;

    // One run with the window as it is; the number of weeks run.
    int run()
    {
        WatchingSink sink(window);
        {
            const std::unique_ptr<TSimulationSink> recorder = window.recorderFor(sink, population);
            TSimulationSink& runSink = recorder ? *recorder : sink;
            EXPECT_FALSE(RunSimulation(smallRun(), runSink, population));
            m_titles = sink.titlesAtRows;
        }
        return sink.rows;
    }
    QStringList m_titles;
};

} // namespace

TEST_F(KartenfensterTest, AClosedWindowRecordsNothing)
{
    EXPECT_GT(run(), 0);
    EXPECT_EQ(window.map().weekCount(), 0);
    EXPECT_EQ(window.shownWeek(), -1);
    EXPECT_FALSE(window.KarteSpeichern->isEnabled());
}

// Open during a run, the window follows every week, then lets the user browse.
TEST_F(KartenfensterTest, ARunWithTheWindowOpenUpdatesItEachWeek)
{
    window.open();
    window.setFrameInterval(0);
    const int weeks = run();
    ASSERT_GE(weeks, 3);
    ASSERT_EQ(window.map().weekCount(), weeks);
    // Each week was on the title when the displays caught up (a run that
    // ends early has no WeekDone for its last week).
    ASSERT_GE(m_titles.size(), weeks - 1);
    for (int w = 1; w <= m_titles.size(); ++w)
        EXPECT_EQ(m_titles[w - 1], QStringLiteral("Karte der Bevölkerung – Woche %1").arg(w));
    EXPECT_EQ(window.shownWeek(), weeks - 1);
    EXPECT_EQ(window.map().personsWeekIndex(), weeks - 1);
    EXPECT_TRUE(window.Wochenregler->isEnabled());
    EXPECT_EQ(window.Wochenregler->maximum(), weeks);
    EXPECT_TRUE(window.Abspielen->isEnabled());
    EXPECT_TRUE(window.KarteSpeichern->isEnabled());

    // A second run starts a new map. Drawn at most once a minute, it shows
    // the first week and then the last, every week recorded.
    window.setFrameInterval(60'000);
    const int again = run();
    EXPECT_EQ(window.map().weekCount(), again);
    ASSERT_GE(again, 3);
    for (const QString& title : m_titles)
        EXPECT_EQ(title, QStringLiteral("Karte der Bevölkerung – Woche 1"));
    EXPECT_EQ(window.shownWeek(), again - 1);
    EXPECT_EQ(window.Wochenregler->maximum(), again);
    EXPECT_EQ(window.Wochenregler->value(), again);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Karte der Bevölkerung – Woche %1").arg(again));
}

// Closing gives the recorded weeks back, also when it happens during a run
// (after the run); shown again, the window waits for the next run instead of
// showing an older one as if it were the last.
TEST_F(KartenfensterTest, ClosingGivesTheWeeksBackAndAReopenedMapShowsNoOlderRun)
{
    window.open();
    ASSERT_GT(run(), 1);
    ASSERT_GT(window.map().bytesHeld(), 0u);
    window.close();
    EXPECT_EQ(window.map().bytesHeld(), 0u);
    EXPECT_EQ(window.map().weekCount(), 0);
    run(); // recorded by nobody
    window.open();
    EXPECT_EQ(window.shownWeek(), -1);
    EXPECT_TRUE(window.Hinweis->isHidden());
    EXPECT_TRUE(showsText(window.mapArea->viewport())) << "the empty map area says it waits";
    EXPECT_FALSE(window.Abspielen->isEnabled());

    // Closed during a run: the run records on, and the weeks go afterwards.
    struct ClosingSink : WatchingSink {
        using WatchingSink::WatchingSink;
        void WeekDone() override
        {
            if (rows == 2)
                window.close();
        }
    };
    ClosingSink sink(window);
    {
        const std::unique_ptr<TSimulationSink> recorder = window.recorderFor(sink, population);
        ASSERT_TRUE(recorder);
        EXPECT_FALSE(RunSimulation(smallRun(), *recorder, population));
        EXPECT_FALSE(window.isVisible());
    }
    EXPECT_EQ(window.map().bytesHeld(), 0u);
}

// The map explains itself: the scale names the blocks, the status line the
// person under the mouse, dragging pans, the arrow keys step weeks after a
// scroll bar was used.
TEST_F(KartenfensterTest, ScaleStatusLineDragAndArrowKeys)
{
    window.open();
    window.resize(400, 500);
    QCoreApplication::processEvents();
    const int weeks = run();
    ASSERT_GE(weeks, 3);
    EXPECT_EQ(window.Massstab->text(), QStringLiteral("1 Pixel je Block zu 16 × 16 Personen"));
    EXPECT_TRUE(window.Erklaerung->text().contains(QStringLiteral("Impfliste")));

    window.zoomTo(static_cast<int>(mapZoomLevels().size()) - 1, QPoint());
    EXPECT_EQ(window.Massstab->text(), QStringLiteral("8 × 8 Pixel je Person"));
    window.showWeek(0);
    EXPECT_EQ(window.Massstab->text(),
              QStringLiteral("128 × 128 Pixel je Block zu 16 × 16 Personen"));
    window.showWeek(weeks - 1);

    // Person (row 3, column 5) under the mouse: counted from 1, with its state.
    QTest::mouseMove(window.mapView, QPoint(5 * 8 + 4, 3 * 8 + 4));
    const QString expected = QStringLiteral("Zeile 4, Spalte 6");
    EXPECT_TRUE(window.Statuszeile->text().startsWith(expected + u':'))
        << window.Statuszeile->text().toStdString();

    QScrollBar* h = window.mapArea->horizontalScrollBar();
    QScrollBar* v = window.mapArea->verticalScrollBar();
    ASSERT_GT(h->maximum(), 40);
    ASSERT_GT(v->maximum(), 30);
    h->setValue(10);
    v->setValue(10);
    const QPoint from(200, 200);
    QTest::mousePress(window.mapView, Qt::LeftButton, {}, from);
    QMouseEvent drag(QEvent::MouseMove, QPointF(from - QPoint(30, 20)),
                     QPointF(window.mapView->mapToGlobal(from - QPoint(30, 20))), Qt::NoButton,
                     Qt::LeftButton, {});
    QCoreApplication::sendEvent(window.mapView, &drag);
    QTest::mouseRelease(window.mapView, Qt::LeftButton, {}, from - QPoint(30, 20));
    EXPECT_EQ(h->value(), 40) << "the map follows the mouse";
    EXPECT_EQ(v->value(), 30);

    EXPECT_EQ(window.mapArea->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(h->focusPolicy(), Qt::NoFocus);
    QTest::keyClick(&window, Qt::Key_Left);
    EXPECT_EQ(window.shownWeek(), weeks - 2);
}

// The slider shows the week it is set to, and the view shows that week's map.
TEST_F(KartenfensterTest, SliderShowsTheWeekItIsSetTo)
{
    window.open();
    const int weeks = run();
    ASSERT_GE(weeks, 3);
    window.Wochenregler->setValue(2);
    EXPECT_EQ(window.shownWeek(), 1);
    EXPECT_EQ(window.Wochenanzeige->text(), QStringLiteral("Woche 2 von %1").arg(weeks));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Karte der Bevölkerung – Woche 2"));
    const QImage shown = window.mapView->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage expected = renderMap(window.map(), 1, OverviewZoom, QRect(0, 0, 5, 5));
    ASSERT_EQ(shown.size(), expected.size());
    EXPECT_EQ(shown, expected);
    // Week 1 differs from week 2 somewhere, so the comparison above means something.
    EXPECT_NE(renderMap(window.map(), 0, OverviewZoom, QRect(0, 0, 5, 5)), expected);

    // The play button runs to the last week and stops there.
    window.AbspielenClick();
    EXPECT_TRUE(window.playing());
    EXPECT_EQ(window.Abspielen->text(), QStringLiteral("Anhalten"));
    QTRY_VERIFY_WITH_TIMEOUT(!window.playing(), 500 * weeks + 2000);
    EXPECT_EQ(window.shownWeek(), weeks - 1);
    EXPECT_EQ(window.Wochenregler->value(), weeks);
}

// Zooming by the buttons keeps to the levels, "1:1" shows single persons of
// the last week, and the person at the anchor stays in place.
TEST_F(KartenfensterTest, ZoomGoesDownToSinglePersons)
{
    window.open();
    window.resize(400, 400);
    QCoreApplication::processEvents();
    run();
    EXPECT_EQ(window.zoom(), OverviewZoom);
    EXPECT_FALSE(window.zoomOutButton->isEnabled());
    window.zoomInButton->click();
    EXPECT_EQ(window.zoom(), (MapZoom{8, 1}));
    EXPECT_EQ(window.mapView->width(), 9);
    window.EinsZuEins->click();
    EXPECT_EQ(window.zoom(), OneToOneZoom);
    EXPECT_EQ(window.mapView->size(), QSize(70, 70));
    const QImage shown = window.mapView->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown,
              renderMap(window.map(), window.shownWeek(), OneToOneZoom, QRect(0, 0, 70, 70)));
    EXPECT_TRUE(window.Hinweis->isHidden());
    window.showWeek(0);
    EXPECT_FALSE(window.Hinweis->isHidden()) << "earlier weeks have blocks only";

    // Eight pixels a person: the map outgrows the view; the person under the
    // anchor stays under it.
    const QPoint anchor = window.mapView->mapTo(window.mapArea->viewport(), QPoint(38, 33));
    window.zoomTo(static_cast<int>(mapZoomLevels().size()) - 1, anchor);
    EXPECT_EQ(window.mapView->width(), 560);
    EXPECT_GT(window.mapArea->horizontalScrollBar()->value(), 0)
        << window.size().width() << "x" << window.size().height() << " viewport "
        << window.mapArea->viewport()->width() << "x" << window.mapArea->viewport()->height()
        << " anchor " << anchor.x() << "," << anchor.y();
    const QPoint at8 = window.mapView->mapFrom(window.mapArea->viewport(), anchor);
    EXPECT_NEAR(at8.x() / 8.0, 38, 1.0);
    EXPECT_NEAR(at8.y() / 8.0, 33, 1.0);
    window.zoomTo(0, anchor);
    EXPECT_EQ(window.mapView->size(), QSize(5, 5));
}

// "Karte speichern" writes the shown week as PNG with the legend; a failure
// is reported in German.
TEST_F(KartenfensterTest, SavingWritesTheShownWeekWithItsLegend)
{
    window.open();
    const int weeks = run();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("karte.png"));
    window.setFileNameQuestion([&](TFileSaveDialog&) { return std::optional<QString>(file); });
    QStringList errors;
    window.setErrorReport([&](const QString& e) { errors << e; });
    window.showWeek(1);
    window.KarteSpeichern->click();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    const QImage saved = QImageReader(file).read();
    const MapPictureLayout layout = mapPictureLayout(window.map());
    ASSERT_EQ(saved.size(), layout.size);
    for (std::size_t i = 0; i < MapStateCount; ++i)
        EXPECT_EQ(saved.pixel(layout.swatches[i].center()), mapStateColor(MapLegendOrder[i]));
    EXPECT_EQ(saved.convertToFormat(QImage::Format_RGB32), mapPicture(window.map(), 1));
    EXPECT_NE(mapPicture(window.map(), 1), mapPicture(window.map(), weeks - 1));

    window.setFileNameQuestion(
        [&](TFileSaveDialog&) { return std::optional<QString>(file + QStringLiteral("/x.png")); });
    window.KarteSpeichern->click();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(u"x.png")) << errors[0].toStdString();
    EXPECT_EQ(QImageReader(file).read().size(), layout.size) << "the older file stays";
}

// The arrow keys, Home and End go through the weeks wherever the focus is
// in the window: on the buttons and the slider too, after "Abspielen" was
// clicked, and on the window itself as it opens.
TEST_F(KartenfensterTest, TheWeekKeysActWhateverHasTheFocus)
{
    window.open();
    QApplication::setActiveWindow(&window);
    const int weeks = run();
    ASSERT_GE(weeks, 4);
    const int last = weeks - 1;
    const std::vector<std::pair<const char*, QWidget*>> controls = {
        {"the window", &window},
        {"Abspielen", window.Abspielen},
        {"Wochenregler", window.Wochenregler},
        {"Karte speichern", window.KarteSpeichern},
        {"zoomOutButton", window.zoomOutButton},
        {"zoomInButton", window.zoomInButton},
        {"1:1", window.EinsZuEins}};
    for (const auto& [name, control] : controls) {
        control->setFocus();
        QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
        window.showWeek(last);
        QTest::keyClick(focus, Qt::Key_Home);
        EXPECT_EQ(window.shownWeek(), 0) << name;
        QTest::keyClick(focus, Qt::Key_Right);
        QTest::keyClick(focus, Qt::Key_Right);
        EXPECT_EQ(window.shownWeek(), 2) << name;
        QTest::keyClick(focus, Qt::Key_Left);
        EXPECT_EQ(window.shownWeek(), 1) << name;
        QTest::keyClick(focus, Qt::Key_End);
        EXPECT_EQ(window.shownWeek(), last) << name;
        EXPECT_EQ(window.Wochenregler->value(), last + 1) << name;
    }
    // After a click on "Abspielen" (and one more on "Anhalten") the keys still step.
    QTest::mouseClick(window.Abspielen, Qt::LeftButton);
    QTest::mouseClick(window.Abspielen, Qt::LeftButton);
    ASSERT_FALSE(window.playing());
    const int shown = window.shownWeek();
    QTest::keyClick(window.Abspielen, Qt::Key_Left);
    EXPECT_EQ(window.shownWeek(), std::max(shown - 1, 0));
}

// The status line under the map follows the week shown: a person's state is
// named only while the week of single persons is shown.
TEST_F(KartenfensterTest, TheStatusLineFollowsTheWeekShown)
{
    window.open();
    QApplication::setActiveWindow(&window);
    ASSERT_GE(run(), 2);
    window.EinsZuEins->click();
    QMouseEvent move(QEvent::MouseMove, QPointF(3, 3), window.mapView->mapToGlobal(QPointF(3, 3)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window.mapView, &move);
    const QString atLast = window.Statuszeile->text();
    ASSERT_TRUE(atLast.contains(u':')) << atLast.toStdString();
    QTest::keyClick(&window, Qt::Key_Home);
    EXPECT_EQ(window.shownWeek(), 0);
    EXPECT_TRUE(window.Statuszeile->text().startsWith(QStringLiteral("Zeile")));
    EXPECT_FALSE(window.Statuszeile->text().contains(u':'))
        << window.Statuszeile->text().toStdString();
    QTest::keyClick(&window, Qt::Key_End);
    EXPECT_EQ(window.Statuszeile->text(), atLast);
}
