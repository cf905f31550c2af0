#include "chart/ChartCanvas.h"

#include <QFontMetrics>

#include <QList>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vadaru {

namespace {

constexpr int MaxFontHeight = 1000;

int fontCellHeight(const QFont& font, const QPaintDevice& device)
{
    return QFontMetrics(font, &device).height();
}

} // namespace

// Text is measured on an image of the chart's resolution even while the
// chart's own image is still empty.
ChartCanvas::ChartCanvas() : m_measureDevice(1, 1, QImage::Format_RGB32)
{}

ChartCanvas::~ChartCanvas()
{
    finish();
}

const QImage& ChartCanvas::image()
{
    finish();
    return m_image;
}

QPainter* ChartCanvas::painter()
{
    if (m_image.isNull())
        return nullptr;
    if (!m_painter.isActive() && !m_painter.begin(&m_image))
        return nullptr;
    return &m_painter;
}

void ChartCanvas::finish()
{
    // A QImage copy shares its pixels with an active painter's target, so
    // painting must end before anyone takes a copy.
    if (m_painter.isActive())
        m_painter.end();
}

void ChartCanvas::resize(int width, int height)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == m_image.width() && height == m_image.height())
        return;
    finish();
    QImage resized;
    if (width > 0 && height > 0) {
        resized = QImage(width, height, QImage::Format_RGB32);
        resized.fill(toQColor(m_brushColor));
        const int rows = std::min(height, m_image.height());
        const auto bytes = static_cast<std::size_t>(std::min(width, m_image.width())) * 4;
        for (int y = 0; y < rows; ++y)
            std::copy_n(m_image.constScanLine(y), bytes, resized.scanLine(y));
    }
    m_image = resized;
}

void ChartCanvas::fillRect(int left, int top, int right, int bottom)
{
    if (right <= left || bottom <= top)
        return;
    if (QPainter* p = painter())
        p->fillRect(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)),
                    toQColor(m_brushColor));
}

void ChartCanvas::lineTo(int x, int y)
{
    const QPoint from = m_position;
    m_position = QPoint(x, y);
    QPainter* p = painter();
    if (!p || from == m_position)
        return;
    if (m_penStyle != PenStyle::Solid || m_penWidth <= 1) {
        drawThinLine(*p, from, m_position, m_penStyle);
        return;
    }
    // Qt's aliased lines always leave out the end with the larger
    // coordinate. Moving both ends half a pixel back along the line from the
    // pixel centres makes the flat-capped stroke end just before the target,
    // in every direction.
    const QPointF direction = QPointF(m_position - from);
    const QPointF back = direction / (2.0 * std::hypot(direction.x(), direction.y()));
    const QPointF centre(0.5, 0.5);
    p->setPen(QPen(toQColor(m_penColor), m_penWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    p->drawLine(QPointF(from) + centre - back, QPointF(m_position) + centre - back);
}

void ChartCanvas::drawThinLine(QPainter& p, QPoint from, QPoint to, PenStyle style)
{
    // Bresenham from the start pixel up to, not including, the target. A
    // dotted line sets every third pixel and paints the others in the brush
    // colour; a dashed one sets four of every seven and leaves the others,
    // so that it can lie over other curves.
    const bool dotted = style == PenStyle::Dotted;
    const bool dashed = style == PenStyle::Dashed;
    QList<QPoint> on;
    QList<QPoint> off;
    const int dx = std::abs(to.x() - from.x());
    const int dy = -std::abs(to.y() - from.y());
    const int sx = from.x() < to.x() ? 1 : -1;
    const int sy = from.y() < to.y() ? 1 : -1;
    int error = dx + dy;
    QPoint at = from;
    for (int i = 0; at != to; ++i) {
        if (dashed) {
            if (i % 7 < 4)
                on.append(at);
        } else {
            (!dotted || i % 3 == 0 ? on : off).append(at);
        }
        const int twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            at.rx() += sx;
        }
        if (twice <= dx) {
            error += dx;
            at.ry() += sy;
        }
    }
    p.setPen(QPen(toQColor(m_penColor), 1));
    p.drawPoints(on.constData(), static_cast<int>(on.size()));
    if (!off.isEmpty()) {
        p.setPen(QPen(toQColor(m_brushColor), 1));
        p.drawPoints(off.constData(), static_cast<int>(off.size()));
    }
}

bool ChartCanvas::validHeight(int height)
{
    return height != 0 && std::abs(height) <= MaxFontHeight;
}

bool ChartCanvas::setFont(const QString& name, int height)
{
    if (name.trimmed().isEmpty() || !validHeight(height))
        return false;
    m_fontName = name;
    m_fontHeight = height;
    return true;
}

bool ChartCanvas::setFontHeight(int height)
{
    if (!validHeight(height))
        return false;
    m_fontHeight = height;
    return true;
}

const ChartCanvas::ResolvedFont& ChartCanvas::resolvedFont()
{
    const auto key = std::make_tuple(m_fontName, m_fontHeight, m_fontStyle);
    if (auto it = m_fonts.find(key); it != m_fonts.end())
        return it->second;

    QFont font(m_fontName);
    font.setBold(m_fontStyle == FontStyle::Bold);
    font.setItalic(m_fontStyle == FontStyle::Italic);
    // Grey edge pixels would not match the PNG's transparent colour key.
    font.setStyleStrategy(QFont::NoAntialias);
    ResolvedFont resolved;
    if (m_fontHeight < 0) {
        font.setPixelSize(-m_fontHeight);
        resolved.cellHeight = fontCellHeight(font, m_measureDevice);
    } else {
        // The largest pixel size whose cell is no taller than asked; the cell
        // itself is exactly as tall as asked, because not every height has a
        // pixel size of its own (Liberation Sans skips 18).
        const int wanted = m_fontHeight;
        int size = std::max(1, wanted * 87 / 100);
        auto cellAt = [&](int pixels) {
            font.setPixelSize(pixels);
            return fontCellHeight(font, m_measureDevice);
        };
        while (size > 1 && cellAt(size) > wanted)
            --size;
        while (cellAt(size + 1) <= wanted)
            ++size;
        font.setPixelSize(size);
        resolved.cellHeight = wanted;
    }
    resolved.font = font;
    resolved.ascent = QFontMetrics(font, &m_measureDevice).ascent();
    return m_fonts.emplace(key, resolved).first->second;
}

int ChartCanvas::textWidth(const QString& text)
{
    return QFontMetrics(resolvedFont().font, &m_measureDevice).horizontalAdvance(text);
}

int ChartCanvas::textHeight(const QString&)
{
    return resolvedFont().cellHeight;
}

void ChartCanvas::textOut(int x, int y, const QString& text)
{
    QPainter* p = painter();
    if (!p || text.isEmpty())
        return;
    const ResolvedFont& font = resolvedFont();
    const int width = textWidth(text);
    p->save();
    p->translate(x, y);
    p->rotate(-m_fontOrientation);
    p->fillRect(QRect(0, 0, width, font.cellHeight), toQColor(m_brushColor));
    p->setFont(font.font);
    p->setPen(toQColor(m_fontColor));
    p->setBackgroundMode(Qt::TransparentMode);
    p->drawText(0, font.ascent, text);
    p->restore();
}

} // namespace vadaru
