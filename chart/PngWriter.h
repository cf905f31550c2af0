// Writes an image as a truecolour PNG (8 bits per channel, no alpha channel)
// whose tRNS entry declares one colour transparent, which Qt's own PNG
// writer cannot do. The file is written beside the target and renamed over
// it, so a failed write leaves any existing file as it was. Text chunks
// (which run made the picture, and how to make it again) go before the
// image data; the pixels do not depend on them.
#pragma once

#include "chart/ChartCanvas.h"

#include <QByteArrayView>
#include <QImage>
#include <QList>
#include <QString>

#include <optional>
#include <utility>
#include <variant>

namespace vadaru {

// Key and text of one text chunk. Keys are ASCII (1 to 79 characters);
// texts in ASCII go into tEXt chunks, others into uncompressed iTXt
// chunks in UTF-8.
using TPngTexts = QList<std::pair<QString, QString>>;

// How hard the encoder works for a small file. Thorough tries libpng's
// filters on every row, which pays off for charts (wide runs of one colour,
// lines); Quick writes the rows unfiltered at zlib's fastest level, for
// pictures of many small patches of colour such as the population map,
// where it gives a smaller file in about a ninth of the time.
enum class PngPacking { Thorough, Quick };

// Returns the German error message, or nothing on success.
[[nodiscard]] std::optional<QString> writePngWithColorKey(const QImage& image, TColor transparent,
                                                          const QString& fileName,
                                                          const TPngTexts& texts = {});
// The bytes of that file, for a writer that saves several files together;
// fileName only names it in the German message.
[[nodiscard]] std::variant<QByteArray, QString> pngWithColorKey(const QImage& image,
                                                                TColor transparent,
                                                                const QString& fileName,
                                                                const TPngTexts& texts = {});
// The same without a transparent colour, for pictures shown on any background.
[[nodiscard]] std::optional<QString> writeOpaquePng(const QImage& image, const QString& fileName,
                                                    const TPngTexts& texts = {},
                                                    PngPacking packing = PngPacking::Thorough);

// The largest picture file read back: the program's own are well under 1 MB.
inline constexpr qint64 MaxPictureFileBytes = qint64(8) << 20;

// The text chunks of a PNG file (tEXt, zTXt and iTXt), in file order; or
// the German reason why it is no readable PNG. The file is read as one from
// outside (bounded, see OutsideFile.h) and never decoded: its chunks are
// walked and checked against their CRCs, the image data skipped, so a
// picture that claims a million by a million pixels costs no more than a
// small one. Keys and texts are returned as stored; show them through
// plainDisplayText.
struct TPngTextRead {
    std::optional<TPngTexts> texts;
    QString error;
};
[[nodiscard]] TPngTextRead readPngTexts(const QString& fileName);
// The same for a file's bytes already in memory; fileName only names it.
[[nodiscard]] TPngTextRead pngTextsFromBytes(QByteArrayView bytes, const QString& fileName);

} // namespace vadaru
