/*
 * Encodes a QImage as PNG bytes in memory through libpng, and separately reads the text chunks
 * back out of PNG bytes by walking the chunks by hand. On the writing side the public functions
 * choose transparency and packing, encodePng prepares all buffers, encode drives libpng, and
 * onWrite collects the output in a QByteArray. Only a complete encoding is passed on to be saved.
 * On the reading side the signature, chunk sizes, names and CRCs are checked before textChunk
 * decodes a text. Nothing is kept between calls, and failures come back as German messages instead
 * of exceptions.
 */
#include "chart/PngWriter.h"

#include "common/OutsideFile.h"
#include "common/SaveFile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <vector>

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <variant>

namespace vadaru {

namespace {

// What the libpng callbacks share with the encoder; plain data only, since
// libpng leaves an error by longjmp.
struct EncodeContext {
    QByteArray* out = nullptr;
    // A fixed array, so that the error handler can keep the message without allocating; longer
    // messages are cut to 199 characters and the terminating zero.
    char message[200] = {};
};

// libpng requires that its error handler does not return. The message is saved first, then the
// jump lands at the setjmp in encode, which frees the libpng structures and returns false;
// encodePng puts the message into its German text.
void onError(png_structp png, png_const_charp message)
{
    auto* context = static_cast<EncodeContext*>(png_get_error_ptr(png));
    std::snprintf(context->message, sizeof context->message, "%s", message);
    png_longjmp(png, 1);
}

// Deliberately empty: without a handler of its own libpng would print warnings to stderr. A
// warning does not stop the encoding.
void onWarning(png_structp, png_const_charp)
{}

// Receives the encoded bytes piece by piece and appends them to the caller's array. An allocation
// failure is only noted inside the catch block and raised after it, because png_error leaves by
// longjmp, which must not jump out of a handler with a live exception, and a C++ exception must
// not pass through libpng's C frames.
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

// Memory needs no flushing, but the function has to exist: given a null flush function, libpng
// falls back to its own, which treats the io pointer as a FILE.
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
    // Formats other than RGB32 take this slower way. A failed conversion is reported by the return
    // value, so that the QImage here is destroyed before encode calls png_error and jumps.
    const QImage row = image.copy(0, y, image.width(), 1).convertToFormat(QImage::Format_RGB888);
    if (row.isNull())
        return false;
    // Only the pixels are copied, since QImage pads its scan lines to multiples of 4 bytes: a row
    // 5 pixels wide has 15 bytes of colour in a line of 16.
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
    // Every libpng error from here on comes back to this point with a nonzero value. Both pointers
    // were set before setjmp and are not changed between it and a jump, so their values are still
    // defined here and can be freed.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &context, onWrite, onFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width()),
                 static_cast<png_uint_32>(image.height()), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // TColor carries red in its lowest byte and blue in its third, so 0x800000 becomes red 0,
    // green 0, blue 128. With 8 bits per channel the samples go into the 16-bit fields unscaled.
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
    // Writes the header, the transparent colour and the texts ahead of the image data, so
    // everything set on info has to be in place by now.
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

// Prepares everything that owns memory outside encode, because a longjmp back into that function
// would skip destructors there. Returns the PNG bytes, or a German message when the image is null
// or libpng fails; fileName appears only in the messages.
std::variant<QByteArray, QString> encodePng(const QImage& image, const TColor* transparent,
                                            const QString& fileName, const TPngTexts& texts,
                                            PngPacking packing)
{
    const QString shown = QDir::toNativeSeparators(fileName);
    if (image.isNull())
        return QStringLiteral("Das Bild für \"%1\" ist leer.").arg(shown);

    // The chunks point into these arrays, which outlive the encoding.
    std::vector<QByteArray> store;
    // Two entries per text, its key and its content, so the vector does not reallocate while
    // pointers into its elements are being collected.
    store.reserve(static_cast<std::size_t>(texts.size()) * 2);
    // The elements start zeroed, which leaves the language fields of an iTXt chunk null; libpng
    // writes those as empty.
    std::vector<png_text> chunks(static_cast<std::size_t>(texts.size()));
    for (qsizetype k = 0; k < texts.size(); ++k) {
        const auto& [key, text] = texts[k];
        // Callers must keep to keys of 1 to 79 ASCII characters; Q_ASSERT checks this in debug
        // builds only.
        Q_ASSERT(!key.isEmpty() && key.size() < 80 && isAscii(key));
        png_text& chunk = chunks[static_cast<std::size_t>(k)];
        // ASCII goes out as tEXt, anything else as UTF-8 in iTXt, and each kind has its own length
        // field while the other stays 0. "Größe", for example, becomes an iTXt chunk with an
        // itxt_length of 7 bytes.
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
    // Three bytes per pixel, reused for every row. The width is widened before the multiplication,
    // so the product is not computed in int.
    QByteArray row(static_cast<qsizetype>(image.width()) * 3, '\0');
    EncodeContext context;
    context.out = &bytes;
    if (!encode(image, reinterpret_cast<png_bytep>(row.data()), transparent, chunks.data(),
                static_cast<int>(chunks.size()), packing, context))
        return QStringLiteral("Das Bild für \"%1\" konnte nicht als PNG kodiert werden: %2")
            .arg(shown, QString::fromLocal8Bit(context.message));
    return bytes;
}

// The target is not touched until the whole picture has been encoded, so an encoding error leaves
// an existing file alone. A null transparent pointer means that no colour is declared transparent.
std::optional<QString> writePng(const QImage& image, const TColor* transparent,
                                const QString& fileName, const TPngTexts& texts, PngPacking packing)
{
    auto encoded = encodePng(image, transparent, fileName, texts, packing);
    if (const QString* error = std::get_if<QString>(&encoded))
        return *error;
    return saveFileAtomically(fileName, std::get<QByteArray>(encoded));
}

// The reading side never decodes a picture: the text chunks are all that is
// wanted, and the image data of a file from outside may claim any size. The
// chunks are walked one by one, each checked against its CRC, the image
// data skipped unread; only compressed text is inflated, and only so far.

// A text chunk larger than this when inflated is no text of ours.
constexpr qsizetype MaxTextBytes = 1 << 20;

// Reads through unsigned char, as a plain char may be negative and would spread its sign bit over
// the higher bytes. The bytes 00 00 01 0D give 269. The caller guarantees four readable bytes.
quint32 bigEndian32(const char* p)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return (quint32(u[0]) << 24) | (quint32(u[1]) << 16) | (quint32(u[2]) << 8) | quint32(u[3]);
}

// zlib data inflated to at most MaxTextBytes; nothing when it is damaged or
// larger.
std::optional<QByteArray> inflateText(QByteArrayView in)
{
    // Zeroed, so that zlib uses its default allocator and sees no input until the fields are set
    // below.
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return std::nullopt;
    QByteArray out;
    char buffer[16384];
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    stream.avail_in = static_cast<uInt>(in.size());
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        status = inflate(&stream, Z_NO_FLUSH);
        const auto produced = static_cast<qsizetype>(sizeof buffer - stream.avail_out);
        // Checked before appending, so out never grows beyond MaxTextBytes however far the data
        // would expand. The error status set here merely ends the loop and makes the result
        // nothing.
        if (out.size() + produced > MaxTextBytes)
            status = Z_MEM_ERROR;
        else
            out.append(buffer, produced);
        if (status == Z_BUF_ERROR && stream.avail_in == 0)
            break; // the stream ends before its end mark
    }
    inflateEnd(&stream);
    // Only a stream that reached its end mark counts, which also means that zlib has verified its
    // checksum. Truncated input ends the loop with another status and gives nothing.
    if (status != Z_STREAM_END)
        return std::nullopt;
    return out;
}

// The keyword of a text chunk, up to its terminating zero: 1 to 79 Latin-1
// characters.
std::optional<QString> chunkKey(QByteArrayView data, qsizetype* end)
{
    // A missing zero gives -1 and an empty keyword gives 0; both are refused by the same test. For
    // "Title", a zero and then the text, zero is 5 and the text starts at 6.
    const qsizetype zero = data.indexOf('\0');
    if (zero < 1 || zero > 79)
        return std::nullopt;
    *end = zero + 1;
    return QString::fromLatin1(data.first(zero));
}

// One text chunk's key and text, or the reason it is damaged.
std::variant<std::pair<QString, QString>, QString> textChunk(QByteArrayView type,
                                                             QByteArrayView data)
{
    qsizetype at = 0;
    const std::optional<QString> key = chunkKey(data, &at);
    if (!key)
        return QStringLiteral("ein Textabschnitt ohne gültigen Schlüssel");
    // The shortened display form is for error messages only; the key is returned as stored.
    const QString shownKey = plainDisplayText(*key, 80);
    const QString broken =
        QStringLiteral("der Textabschnitt \u201E%1\u201C ist fehlerhaft").arg(shownKey);
    const QString tooLarge =
        QStringLiteral("der Textabschnitt \u201E%1\u201C ist zu groß oder fehlerhaft")
            .arg(shownKey);
    if (type == "tEXt")
        return std::pair{*key, QString::fromLatin1(data.sliced(at))};
    if (type == "zTXt") {
        // The byte after the keyword names the compression method, and 0, deflate, is the only one
        // defined.
        if (at >= data.size() || data[at] != 0)
            return broken;
        const auto text = inflateText(data.sliced(at + 1));
        if (!text)
            return tooLarge;
        return std::pair{*key, QString::fromLatin1(*text)};
    }
    // iTXt: a compression flag and method, a language tag and a translated
    // keyword (both ended by a zero), then the text in UTF-8.
    if (at + 2 > data.size() || uchar(data[at]) > 1 || data[at + 1] != 0)
        return broken;
    const bool compressed = data[at] == 1;
    at += 2;
    // Steps over the language tag and the translated keyword, either of which may be empty. With
    // key "a", two zero bytes, "de", a zero and another zero, at goes from 4 to 7 to 8, where the
    // text begins.
    for (int field = 0; field < 2; ++field) {
        const qsizetype zero = data.indexOf('\0', at);
        if (zero < 0)
            return broken;
        at = zero + 1;
    }
    if (!compressed)
        return std::pair{*key, QString::fromUtf8(data.sliced(at))};
    const auto text = inflateText(data.sliced(at));
    if (!text)
        return tooLarge;
    return std::pair{*key, QString::fromUtf8(*text)};
}

// Reads 13 bytes without checking, so the caller must have compared the chunk length first.
// Accepts only the pairs of colour type and bit depth that PNG allows: depth 16 fits greyscale (0)
// but not a palette (3). Sizes run from 1 to 2^31 - 1, and the interlace byte may be 0 or 1.
bool validHeader(QByteArrayView ihdr)
{
    const quint32 width = bigEndian32(ihdr.data());
    const quint32 height = bigEndian32(ihdr.data() + 4);
    const int depth = uchar(ihdr[8]);
    const int colour = uchar(ihdr[9]);
    const bool depthFits = [&] {
        switch (colour) {
        case 0:
            return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
        case 3:
            return depth == 1 || depth == 2 || depth == 4 || depth == 8;
        case 2:
        case 4:
        case 6:
            return depth == 8 || depth == 16;
        default:
            return false;
        }
    }();
    return width > 0 && height > 0 && width <= 0x7FFFFFFFu && height <= 0x7FFFFFFFu && depthFits &&
           ihdr[10] == 0 && ihdr[11] == 0 && uchar(ihdr[12]) <= 1;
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

std::variant<QByteArray, QString> pngWithColorKey(const QImage& image, TColor transparent,
                                                  const QString& fileName, const TPngTexts& texts)
{
    return encodePng(image, &transparent, fileName, texts, PngPacking::Thorough);
}

TPngTextRead readPngTexts(const QString& fileName)
{
    const OutsideFileRead file = readOutsideFile(fileName, MaxPictureFileBytes);
    if (!file.ok())
        return {std::nullopt, file.error};
    return pngTextsFromBytes(file.bytes, fileName);
}

// Each pass handles one chunk and moves at forward by at least 12 bytes, so the loop ends either
// at IEND or at the end of the bytes. Damage found anywhere discards the texts gathered before it.
// Bytes after IEND are not looked at.
TPngTextRead pngTextsFromBytes(QByteArrayView bytes, const QString& fileName)
{
    const QString shown = quotedFileName(fileName);
    const auto damaged = [&shown](const QString& reason) {
        return TPngTextRead{
            std::nullopt, QStringLiteral("Das PNG-Bild %1 ist beschädigt: %2.").arg(shown, reason)};
    };
    static constexpr char signature[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1A', '\n'};
    if (bytes.size() < 8 || std::memcmp(bytes.data(), signature, 8) != 0)
        return {std::nullopt, QStringLiteral("Die Datei %1 ist kein PNG-Bild.").arg(shown)};

    TPngTexts texts;
    bool header = true; // the first chunk is the header, and only the first
    bool imageData = false;
    for (qsizetype at = 8;;) {
        if (bytes.size() - at < 12)
            return damaged(QStringLiteral("die Datei endet vorzeitig"));
        const quint32 length = bigEndian32(bytes.data() + at);
        const QByteArrayView type = bytes.sliced(at + 4, 4);
        // Compared by subtraction, so a huge length cannot overflow a sum. The 12 bytes are
        // length, type and CRC: in a file of 57 bytes, a chunk starting at 8 can hold at most 37
        // bytes of data.
        if (length > 0x7FFFFFFFu || qsizetype(length) > bytes.size() - at - 12)
            return damaged(QStringLiteral("die Datei endet vorzeitig"));
        for (const char c : type)
            if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
                return damaged(QStringLiteral("ein Abschnitt hat keinen gültigen Namen"));
        const QByteArrayView data = bytes.sliced(at + 8, length);
        const quint32 stored = bigEndian32(bytes.data() + at + 8 + length);
        // The CRC covers the four type letters and the data but not the length field, hence the
        // start at at + 4 and the count of length + 4.
        const uLong crc = crc32(crc32(0, nullptr, 0),
                                reinterpret_cast<const Bytef*>(bytes.data() + at + 4), length + 4);
        const QString name = QString::fromLatin1(type);
        if (crc != stored)
            return damaged(
                QStringLiteral("die Prüfsumme des Abschnitts %1 stimmt nicht").arg(name));
        at += 12 + qsizetype(length);

        // One comparison catches both mistakes: a first chunk that is not IHDR, and an IHDR that
        // comes later.
        if (header != (type == "IHDR"))
            return damaged(header ? QStringLiteral("der Bildkopf fehlt")
                                  : QStringLiteral("der Bildkopf steht zweimal darin"));
        if (header) {
            if (length != 13 || !validHeader(data))
                return damaged(QStringLiteral("der Bildkopf ist ungültig"));
            header = false;
        } else if (type == "IDAT") {
            imageData = true; // the pixels are never decoded
        } else if (type == "IEND") {
            if (!imageData)
                return damaged(QStringLiteral("die Bilddaten fehlen"));
            return {texts, {}};
        } else if (type == "tEXt" || type == "zTXt" || type == "iTXt") {
            // Chunk types not named in this chain are passed over once their CRC has matched.
            auto chunk = textChunk(type, data);
            if (const QString* reason = std::get_if<QString>(&chunk))
                return damaged(*reason);
            texts.append(std::get<std::pair<QString, QString>>(std::move(chunk)));
        }
    }
}

} // namespace vadaru
