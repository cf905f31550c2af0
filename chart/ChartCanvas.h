// The off-screen raster canvas the chart draws on: an RGB32 QImage painted
// through QPainter, with the rules the chart's layout is computed by. Pixel
// positions are integers; "line to" leaves its target pixel unset; lines are
// aliased; a dotted line is 1 pixel wide and paints its gaps in the brush
// colour; a dashed line is 1 pixel wide and leaves its gaps as they were; text cells are opaque and placed by their top-left corner; a font
// height is the cell height in pixels.
//
// Pen, brush and font are canvas state that persists from one drawing step to
// the next. The canvas owns its image; image() hands it out for copying.
#pragma once

#include "common/Colors.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QString>

#include <cstdint>
#include <map>
#include <tuple>

namespace vadaru {

class ChartCanvas {
public:
    enum class PenStyle { Solid, Dotted, Dashed };
    enum class FontStyle { Regular, Bold, Italic };

    ChartCanvas();
    ChartCanvas(const ChartCanvas&) = delete;
    ChartCanvas& operator=(const ChartCanvas&) = delete;
    ~ChartCanvas();

    // The image, with any painting in progress finished so that a copy is complete.
    const QImage& image();
    int width() const { return m_image.width(); }
    int height() const { return m_image.height(); }

    // Pixels stay anchored at the top-left corner; new area takes the brush colour.
    void resize(int width, int height);
    // Fills columns left .. right - 1 and rows top .. bottom - 1 with the brush colour.
    void fillRect(int left, int top, int right, int bottom);

    TColor penColor() const { return m_penColor; }
    void setPenColor(TColor color) { m_penColor = color; }
    int penWidth() const { return m_penWidth; }
    // Widths below 1 draw 1 pixel wide.
    void setPenWidth(int width) { m_penWidth = width; }
    PenStyle penStyle() const { return m_penStyle; }
    void setPenStyle(PenStyle style) { m_penStyle = style; }
    TColor brushColor() const { return m_brushColor; }
    void setBrushColor(TColor color) { m_brushColor = color; }

    void moveTo(int x, int y) { m_position = QPoint(x, y); }
    // Draws from the current position to (x, y), without the pixel (x, y) itself.
    void lineTo(int x, int y);
    QPoint penPosition() const { return m_position; }

    // A positive height is the cell height, a negative one the em height in
    // pixels. Returns false and keeps the font when the name is empty or the
    // height 0 or beyond 1000 pixels.
    bool setFont(const QString& name, int height);
    bool setFontHeight(int height);
    QString fontName() const { return m_fontName; }
    int fontHeight() const { return m_fontHeight; }
    void setFontStyle(FontStyle style) { m_fontStyle = style; }
    FontStyle fontStyle() const { return m_fontStyle; }
    void setFontColor(TColor color) { m_fontColor = color; }
    // Degrees counter-clockwise about the text cell's top-left corner.
    void setFontOrientation(int degrees) { m_fontOrientation = degrees; }

    // Paints the text's cell in the brush colour, then the glyphs in the font colour.
    void textOut(int x, int y, const QString& text);
    int textWidth(const QString& text);
    // The font's cell height, whatever the text.
    int textHeight(const QString& text);

    // Ends painting, so that the image can be copied or replaced.
    void finish();
    // The image to paint on with a painter of one's own, painting ended.
    QImage& finishedImage()
    {
        finish();
        return m_image;
    }

private:
    struct ResolvedFont {
        QFont font;
        int cellHeight = 0;
        int ascent = 0;
    };

    QPainter* painter();
    void drawThinLine(QPainter& p, QPoint from, QPoint to, PenStyle style);
    const ResolvedFont& resolvedFont();
    static bool validHeight(int height);

    QImage m_image;
    QPainter m_painter;
    QImage m_measureDevice;
    TColor m_penColor = clBlack;
    int m_penWidth = 1;
    PenStyle m_penStyle = PenStyle::Solid;
    TColor m_brushColor = clWhite;
    QPoint m_position;
    QString m_fontName = QStringLiteral("Arial");
    int m_fontHeight = 12;
    FontStyle m_fontStyle = FontStyle::Regular;
    TColor m_fontColor = clBlack;
    int m_fontOrientation = 0;
    std::map<std::tuple<QString, int, FontStyle>, ResolvedFont> m_fonts;
};

} // namespace vadaru
