#include "PngWriter.h"

#include "SaveFile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <vector>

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
    if (image.format() == QImage::Format_RGB32) {
        const auto* in = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x, out += 3) {
            out[0] = static_cast<png_byte>(qRed(in[x]));
            out[1] = static_cast<png_byte>(qGreen(in[x]));
            out[2] = static_cast<png_byte>(qBlue(in[x]));
        }
        return true;
    }
    const QImage row = image.copy(0, y, image.width(), 1).convertToFormat(QImage::Format_RGB888);
    if (row.isNull())
        return false;
    std::memcpy(out, row.constScanLine(0), static_cast<std::size_t>(image.width()) * 3);
    return true;
}

// No object with a destructor may live in this frame: libpng's errors
// longjmp back into it.
bool encode(const QImage& image, png_bytep row, const TColor* transparent, png_textp texts,
            int textCount, PngPacking packing, EncodeContext& context)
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
    if (textCount > 0)
        png_set_text(png, info, texts, textCount);
    if (packing == PngPacking::Quick) {
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
        png_set_compression_level(png, 1);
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

bool isAscii(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

std::optional<QString> writePng(const QImage& image, const TColor* transparent,
                                const QString& fileName, const TPngTexts& texts, PngPacking packing)
{
    const QString shown = QDir::toNativeSeparators(fileName);
    if (image.isNull())
        return QStringLiteral("Das Bild für \"%1\" ist leer.").arg(shown);

    // The chunks point into these arrays, which outlive the encoding.
    std::vector<QByteArray> store;
    store.reserve(static_cast<std::size_t>(texts.size()) * 2);
    std::vector<png_text> chunks(static_cast<std::size_t>(texts.size()));
    for (qsizetype k = 0; k < texts.size(); ++k) {
        const auto& [key, text] = texts[k];
        Q_ASSERT(!key.isEmpty() && key.size() < 80 && isAscii(key));
        png_text& chunk = chunks[static_cast<std::size_t>(k)];
        const bool plain = isAscii(text);
        chunk.compression = plain ? PNG_TEXT_COMPRESSION_NONE : PNG_ITXT_COMPRESSION_NONE;
        store.push_back(key.toLatin1());
        chunk.key = store.back().data();
        store.push_back(plain ? text.toLatin1() : text.toUtf8());
        chunk.text = store.back().data();
        chunk.text_length = plain ? static_cast<std::size_t>(store.back().size()) : 0;
        chunk.itxt_length = plain ? 0 : static_cast<std::size_t>(store.back().size());
    }

    QByteArray bytes;
    QByteArray row(static_cast<qsizetype>(image.width()) * 3, '\0');
    EncodeContext context;
    context.out = &bytes;
    if (!encode(image, reinterpret_cast<png_bytep>(row.data()), transparent, chunks.data(),
                static_cast<int>(chunks.size()), packing, context))
        return QStringLiteral("Das Bild für \"%1\" konnte nicht als PNG kodiert werden: %2")
            .arg(shown, QString::fromLocal8Bit(context.message));

    return saveFileAtomically(fileName, bytes);
}

struct DecodeContext {
    const QByteArray* in = nullptr;
    qsizetype at = 0;
    char message[200] = {};
};

void onRead(png_structp png, png_bytep data, png_size_t length)
{
    auto* context = static_cast<DecodeContext*>(png_get_io_ptr(png));
    if (static_cast<png_size_t>(context->in->size() - context->at) < length)
        png_error(png, "Die Datei endet vorzeitig.");
    std::memcpy(data, context->in->constData() + context->at, length);
    context->at += static_cast<qsizetype>(length);
}

void onDecodeError(png_structp png, png_const_charp message)
{
    auto* context = static_cast<DecodeContext*>(png_get_error_ptr(png));
    std::snprintf(context->message, sizeof context->message, "%s", message);
    png_longjmp(png, 1);
}

// Reads the whole file, image data and checksums included, so that damage
// anywhere is found. No object with a destructor in this frame; on success
// the caller takes the structures and destroys them.
bool decode(DecodeContext& context, png_structp* pngOut, png_infop* infoOut)
{
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, &context, onDecodeError, onWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &context, onRead);
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    *pngOut = png;
    *infoOut = info;
    return true;
}

} // namespace

std::optional<QString> writePngWithColorKey(const QImage& image, TColor transparent,
                                            const QString& fileName, const TPngTexts& texts)
{
    return writePng(image, &transparent, fileName, texts, PngPacking::Thorough);
}

std::optional<QString> writeOpaquePng(const QImage& image, const QString& fileName,
                                      const TPngTexts& texts, PngPacking packing)
{
    return writePng(image, nullptr, fileName, texts, packing);
}

TPngTextRead readPngTexts(const QString& fileName)
{
    const QString shown = QDir::toNativeSeparators(fileName);
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {std::nullopt, QStringLiteral("Die Datei \"%1\" kann nicht gelesen werden: %2")
                                  .arg(shown, file.errorString())};
    const QByteArray bytes = file.readAll();
    static constexpr unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes.size() < 8 || std::memcmp(bytes.constData(), signature, 8) != 0)
        return {std::nullopt, QStringLiteral("Die Datei \"%1\" ist kein PNG-Bild.").arg(shown)};
    DecodeContext context;
    context.in = &bytes;
    png_structp png = nullptr;
    png_infop info = nullptr;
    if (!decode(context, &png, &info))
        return {std::nullopt, QStringLiteral("Das PNG-Bild \"%1\" ist beschädigt: %2")
                                  .arg(shown, QString::fromLocal8Bit(context.message))};
    png_textp chunks = nullptr;
    int count = 0;
    png_get_text(png, info, &chunks, &count);
    TPngTexts texts;
    for (int k = 0; k < count; ++k) {
        const png_text& chunk = chunks[k];
        const bool international = chunk.compression == PNG_ITXT_COMPRESSION_NONE ||
                                   chunk.compression == PNG_ITXT_COMPRESSION_zTXt;
        const std::size_t length = international ? chunk.itxt_length : chunk.text_length;
        const QByteArray text(chunk.text, static_cast<qsizetype>(length));
        texts.append({QString::fromLatin1(chunk.key),
                      international ? QString::fromUtf8(text) : QString::fromLatin1(text)});
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return {texts, {}};
}

} // namespace vadaru
