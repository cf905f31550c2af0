#include "PngWriter.h"

#include "SaveFile.h"

#include <QByteArray>
#include <QDir>

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

namespace vadaru {

namespace {

// What the libpng callbacks share with the encoder; plain data only, since
// libpng leaves an error by longjmp.
struct EncodeContext {
    QByteArray* out = nullptr;
    char message[200] = {};
};

void onError(png_structp png, png_const_charp message)
{
    auto* context = static_cast<EncodeContext*>(png_get_error_ptr(png));
    std::snprintf(context->message, sizeof context->message, "%s", message);
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp)
{}

void onWrite(png_structp png, png_bytep data, png_size_t length)
{
    auto* context = static_cast<EncodeContext*>(png_get_io_ptr(png));
    bool appended = true;
    try {
        context->out->append(reinterpret_cast<const char*>(data), static_cast<qsizetype>(length));
    } catch (const std::bad_alloc&) {
        appended = false;
    }
    if (!appended)
        png_error(png, "out of memory");
}

void onFlush(png_structp)
{}

// One row of the image as 8-bit RGB. Row by row, because Qt converts a
// whole large image on its thread pool and waits for threads that may never
// start; a single row is always converted on the calling thread.
bool fillRow(const QImage& image, int y, png_bytep out)
{
    const QImage row = image.copy(0, y, image.width(), 1).convertToFormat(QImage::Format_RGB888);
    if (row.isNull())
        return false;
    std::memcpy(out, row.constScanLine(0), static_cast<std::size_t>(image.width()) * 3);
    return true;
}

// No object with a destructor may live in this frame: libpng's errors
// longjmp back into it.
bool encode(const QImage& image, png_bytep row, const TColor* transparent, EncodeContext& context)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &context, onError, onWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &context, onWrite, onFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width()),
                 static_cast<png_uint_32>(image.height()), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color_16 key{};
    if (transparent) {
        key.red = static_cast<png_uint_16>(*transparent & 0xFF);
        key.green = static_cast<png_uint_16>((*transparent >> 8) & 0xFF);
        key.blue = static_cast<png_uint_16>((*transparent >> 16) & 0xFF);
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    png_write_info(png, info);
    for (int y = 0; y < image.height(); ++y) {
        if (!fillRow(image, y, row))
            png_error(png, "out of memory");
        png_write_row(png, row);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

std::optional<QString> writePng(const QImage& image, const TColor* transparent,
                                const QString& fileName)
{
    const QString shown = QDir::toNativeSeparators(fileName);
    if (image.isNull())
        return QStringLiteral("Das Bild für \"%1\" ist leer.").arg(shown);

    QByteArray bytes;
    QByteArray row(static_cast<qsizetype>(image.width()) * 3, '\0');
    EncodeContext context;
    context.out = &bytes;
    if (!encode(image, reinterpret_cast<png_bytep>(row.data()), transparent, context))
        return QStringLiteral("Das Bild für \"%1\" konnte nicht als PNG kodiert werden: %2")
            .arg(shown, QString::fromLocal8Bit(context.message));

    return saveFileAtomically(fileName, bytes);
}

} // namespace

std::optional<QString> writePngWithColorKey(const QImage& image, TColor transparent,
                                            const QString& fileName)
{
    return writePng(image, &transparent, fileName);
}

std::optional<QString> writeOpaquePng(const QImage& image, const QString& fileName)
{
    return writePng(image, nullptr, fileName);
}

} // namespace vadaru
