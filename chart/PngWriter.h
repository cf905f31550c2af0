// Writes an image as a truecolour PNG (8 bits per channel, no alpha channel)
// whose tRNS entry declares one colour transparent, which Qt's own PNG
// writer cannot do. The file is written beside the target and renamed over
// it, so a failed write leaves any existing file as it was.
#pragma once

#include "ChartCanvas.h"

#include <QImage>
#include <QString>

#include <optional>

namespace vadaru {

// Returns the German error message, or nothing on success.
[[nodiscard]] std::optional<QString> writePngWithColorKey(const QImage& image, TColor transparent,
                                                          const QString& fileName);
// The same without a transparent colour, for pictures shown on any background.
[[nodiscard]] std::optional<QString> writeOpaquePng(const QImage& image, const QString& fileName);

} // namespace vadaru
