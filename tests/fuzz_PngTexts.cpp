// libFuzzer entry for the picture-text reader: the input is a file handed to
// "Lauf wiederholen…" or --wiederhole. Nothing may crash or take long, the
// image data is never decoded, and what comes out must hold: keys of 1 to 79
// characters, texts no longer than the file or an inflated chunk's bound, a
// refusal in a short message without control characters, and the command
// taken from the texts shown printable.
#include "common/OutsideFile.h"
#include "chart/PngWriter.h"
#include "simulation/RunIdentity.h"

#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool holds)
{
    if (!holds)
        std::abort();
}

bool printable(const QString& text)
{
    for (const QChar c : text)
        if ((c.unicode() < 0x20 && c != u'\t') || (c.unicode() >= 0x7F && c.unicode() <= 0x9F))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString name = QStringLiteral("bild.png");
    const vadaru::TPngTextRead read = vadaru::pngTextsFromBytes(bytes, name);
    if (!read.texts) {
        check(!read.error.isEmpty());
        check(read.error.size() < 400);
        check(printable(read.error));
        return 0;
    }
    check(read.error.isEmpty());
    for (const auto& [key, text] : *read.texts) {
        check(!key.isEmpty() && key.size() <= 79);
        check(text.size() <= qsizetype(size) + (qsizetype(1) << 20));
        const QString shown = vadaru::plainDisplayText(text, 200);
        check(shown.size() <= 200);
        check(printable(shown));
    }
    const vadaru::TRepeatRead repeat = vadaru::repeatArgumentsFromPngTexts(*read.texts, name);
    check(repeat.arguments.has_value() != !repeat.error.isEmpty());
    return 0;
}
