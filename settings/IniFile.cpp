/*
 * Reads an INI file into sections of key and value entries in memory, lets callers look up and
 * change them, and writes the whole text back. Loading runs through readWhole, which enforces the
 * file type and size limits, and then parse; saving runs through serialize and writeWhole. The
 * typed readers and writers all go through value and setValue, so the rules for names and repeated
 * keys sit there. Section and key names are compared without regard to letter case. Changes reach
 * the disk only with save, and load discards whatever the object held before.
 */
#include "settings/IniFile.h"

#include "common/NumberText.h"
#include "common/ErrorText.h"
#include "common/SaveFile.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QHash>

#include <limits>
#include <utility>

namespace vadaru {

namespace {

// These marks decide the encoding in parse and are put in front again by serialize, so a marked
// file keeps its encoding when it is saved.
const QByteArray utf8Bom("\xEF\xBB\xBF", 3);
const QByteArray utf16LEBom("\xFF\xFE", 2);
const QByteArray utf16BEBom("\xFE\xFF", 2);

bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Blanks and control characters, as a hand-edited file may have them.
QString trimmed(QStringView text)
{
    // Only codes up to U+0020 are cut, so a no-break space at either end stays part of the text.
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].unicode() <= u' ')
        ++begin;
    while (end > begin && text[end - 1].unicode() <= u' ')
        --end;
    return text.mid(begin, end - begin).toString();
}

QString decodeUtf16(const QByteArray& bytes, bool littleEndian)
{
    // An odd last byte is dropped: 5 bytes give 2 characters.
    QString text(bytes.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const auto lo = static_cast<unsigned char>(bytes[2 * i + (littleEndian ? 0 : 1)]);
        const auto hi = static_cast<unsigned char>(bytes[2 * i + (littleEndian ? 1 : 0)]);
        // The cast to unsigned char above keeps bytes from 0x80 up from turning negative and
        // spilling into the high half. Little endian 0x41 0x00 gives 0x0041.
        text[i] = QChar(static_cast<char16_t>(hi << 8 | lo));
    }
    return text;
}

QByteArray encodeUtf16(const QString& text, bool littleEndian)
{
    // Works on single UTF-16 units, so a surrogate pair passes through as two units and
    // decodeUtf16 gets the same text back.
    QByteArray bytes(text.size() * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        bytes[2 * i + (littleEndian ? 0 : 1)] = static_cast<char>(c & 0xFF);
        bytes[2 * i + (littleEndian ? 1 : 0)] = static_cast<char>(c >> 8);
    }
    return bytes;
}

// Optional sign, then decimal digits or hexadecimal digits after "$" or "0x".
// Hexadecimal takes up to 32 bits as they stand, so "$FFFFFFFF" is -1.
std::optional<int> parseInteger(QStringView text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    int base = 10;
    if (i < text.size() && text[i] == u'$') {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == u'0' &&
               (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    // A sign or prefix with no digit after it, such as "-" or "$", is no number.
    if (i == text.size())
        return std::nullopt;
    // The decimal limit is one above the largest int, 2147483648, so that the digits of
    // "-2147483648" get through; the same digits without the minus are rejected by the range check
    // at the end.
    const qint64 limit = base == 16 ? 0xFFFFFFFFLL : qint64(std::numeric_limits<int>::max()) + 1;
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        int d = -1;
        if (c >= u'0' && c <= u'9')
            d = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            d = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            d = c - u'A' + 10;
        if (d < 0)
            return std::nullopt;
        value = value * base + d;
        // Checking after each digit keeps the 64-bit value from overflowing however long the text
        // is, as it never exceeds the limit before the next multiplication.
        if (value > limit)
            return std::nullopt;
    }
    // The sign is applied after the 32-bit wrap: "-$FFFFFFFF" becomes -1 and then 1, while
    // "-$80000000" becomes 2147483648 and is rejected below.
    if (base == 16)
        value = static_cast<qint32>(static_cast<quint32>(value));
    if (negative)
        value = -value;
    if (value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min())
        return std::nullopt;
    return static_cast<int>(value);
}

} // namespace

// A missing file is an error here, whereas load treats it as empty. An empty result means success.
IoResult readWhole(const QString& path, QByteArray& bytes)
{
    const QFileInfo info(path);
    if (!info.exists())
        return {QStringLiteral("Die Datei „%1“ gibt es nicht.").arg(path)};
    // Only regular files: opening a pipe would wait for a writer forever.
    if (!info.isFile())
        return {QStringLiteral("„%1“ ist keine Datei und kann nicht gelesen werden.").arg(path)};
    // The program's settings are a few short lines; a huge file is not ours
    // to parse (it would take seconds and gigabytes), to copy nor to
    // overwrite. One byte past the limit tells a file that grew meanwhile.
    const auto tooLarge = [&path](qint64 size) -> IoResult {
        return {QStringLiteral("Die Einstellungsdatei „%1“ ist mit %2 Bytes zu groß (erlaubt bis "
                               "%3) und wird weder gelesen noch überschrieben; es gelten die "
                               "Voreinstellungen.")
                    .arg(path, QLocale().toString(size), QLocale().toString(MaxSettingsFileSize))};
    };
    if (info.size() > MaxSettingsFileSize)
        return tooLarge(info.size());
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        bytes = file.read(MaxSettingsFileSize + 1);
        if (file.error() == QFileDevice::NoError) {
            if (bytes.size() <= MaxSettingsFileSize)
                return {};
            // The cut-off content must not reach the caller as if it were the whole file.
            bytes.clear();
            return tooLarge(file.size());
        }
    }
    // Reached both when opening fails and when reading breaks off; the reason comes from the error
    // state of the file object.
    return {withReason(QStringLiteral("Die Datei „%1“ kann nicht gelesen werden").arg(path),
                       fileErrorReason(file))};
}

IoResult writeWhole(const QString& path, const QByteArray& bytes)
{
    return {saveFileAtomically(path, bytes, SpecialTargets::Refuse).value_or(QString())};
}

// The source is read completely before the target is touched, so a missing or oversized source
// leaves the target as it was. Restoring from a backup that does not exist therefore changes
// nothing.
IoResult copyFileReplacing(const QString& source, const QString& target)
{
    QByteArray bytes;
    if (IoResult read = readWhole(source, bytes); !read.ok())
        return read;
    return writeWhole(target, bytes);
}

IniFile IniFile::parse(const QByteArray& bytes)
{
    IniFile ini;
    QString text;
    if (bytes.startsWith(utf8Bom)) {
        ini.m_encoding = Encoding::Utf8;
        text = QString::fromUtf8(bytes.mid(utf8Bom.size()));
    } else if (bytes.startsWith(utf16LEBom)) {
        ini.m_encoding = Encoding::Utf16LE;
        text = decodeUtf16(bytes.mid(2), true);
    } else if (bytes.startsWith(utf16BEBom)) {
        ini.m_encoding = Encoding::Utf16BE;
        text = decodeUtf16(bytes.mid(2), false);
    } else {
        // Latin-1 maps each byte to one character, so no byte sequence can fail to decode.
        text = QString::fromLatin1(bytes);
    }

    // Repeated sections merge into the first; the index keeps that linear.
    QHash<QString, std::size_t> index;
    // Holds a position instead of a pointer, because adding a section may move the others in
    // memory.
    std::optional<std::size_t> current;
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype end = start;
        while (end < text.size() && text[end] != u'\r' && text[end] != u'\n')
            ++end;
        const QString line = trimmed(QStringView(text).mid(start, end - start));
        // A CR LF pair counts as one line end, a lone CR or LF as well. For "a" CR LF "b" the end
        // is 1 and the next start 3. An unterminated last line puts the start past the size, which
        // ends the loop.
        start =
            end + (end + 1 < text.size() && text[end] == u'\r' && text[end + 1] == u'\n' ? 2 : 1);

        // Blank lines and comment lines are not stored, so serialize does not write them back.
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        // Tested before the search for "=", so "[a=b]" is a section header.
        if (line.size() >= 2 && line.startsWith(u'[') && line.endsWith(u']')) {
            const QString name = trimmed(QStringView(line).mid(1, line.size() - 2));
            const QString folded = name.toCaseFolded();
            auto it = index.constFind(folded);
            if (it == index.constEnd()) {
                it = index.insert(folded, ini.m_sections.size());
                ini.m_sections.push_back(Section{name, {}});
            }
            current = *it;
            continue;
        }
        if (!current)
            continue; // lines ahead of the first section belong to none
        std::vector<Entry>& entries = ini.m_sections[*current].entries;
        // The first "=" separates: "a=b=c" gives the key "a" and the value "b=c".
        const qsizetype eq = line.indexOf(u'=');
        // A line without "=" is kept as an entry without a value; lookups pass over it, but it is
        // written back on saving.
        if (eq < 0)
            entries.push_back(Entry{line, {}, false});
        else
            entries.push_back(Entry{trimmed(QStringView(line).left(eq)),
                                    trimmed(QStringView(line).mid(eq + 1)), true});
    }
    return ini;
}

QByteArray IniFile::serialize() const
{
    QString text;
    for (const Section& section : m_sections) {
        text += u'[' + section.name + QStringLiteral("]\r\n");
        for (const Entry& entry : section.entries) {
            text += entry.key;
            if (entry.hasValue)
                text += u'=' + entry.value;
            text += QStringLiteral("\r\n");
        }
        text += QStringLiteral("\r\n");
    }
    // The section text above is the same for every encoding; only the mark and the bytes differ.
    switch (m_encoding) {
    case Encoding::Utf8:
        return utf8Bom + text.toUtf8();
    case Encoding::Utf16LE:
        return utf16LEBom + encodeUtf16(text, true);
    case Encoding::Utf16BE:
        return utf16BEBom + encodeUtf16(text, false);
    case Encoding::Latin1:
        break;
    }
    return text.toLatin1(); // what Latin-1 cannot hold becomes "?"
}

IoResult IniFile::load(const QString& path)
{
    *this = IniFile();
    // A missing file counts as an empty one, so a first save can create it. An existing file that
    // cannot be read is an error, which lets callers stop before they write over it.
    if (!QFileInfo::exists(path))
        return {};
    QByteArray bytes;
    if (IoResult read = readWhole(path, bytes); !read.ok())
        return read;
    *this = parse(bytes);
    return {};
}

IoResult IniFile::save(const QString& path) const
{
    return writeWhole(path, serialize());
}

QStringList IniFile::sections() const
{
    QStringList names;
    for (const Section& section : m_sections)
        names << section.name;
    return names;
}

QStringList IniFile::keys(const QString& section) const
{
    QStringList names;
    if (const Section* s = findSection(section))
        for (const Entry& entry : s->entries)
            if (entry.hasValue)
                names << entry.key;
    return names;
}

// With repeated keys the first one counts. A key with nothing after "=" gives an empty string, not
// nullopt.
std::optional<QString> IniFile::value(const QString& section, const QString& key) const
{
    if (const Section* s = findSection(section))
        for (const Entry& entry : s->entries)
            if (entry.hasValue && sameName(entry.key, key))
                return entry.value;
    return std::nullopt;
}

void IniFile::setValue(const QString& section, const QString& key, const QString& value)
{
    // Creates the section when it is missing. An existing key keeps its spelling and place, and of
    // repeated keys the first is changed, the one value reads.
    Section& s = sectionFor(section);
    for (Entry& entry : s.entries) {
        if (entry.hasValue && sameName(entry.key, key)) {
            entry.value = value;
            return;
        }
    }
    s.entries.push_back(Entry{key, value, true});
}

void IniFile::eraseSection(const QString& section)
{
    std::erase_if(m_sections, [&](const Section& s) { return sameName(s.name, section); });
}

void IniFile::eraseKey(const QString& section, const QString& key)
{
    // Removes every repetition of the key, since a remaining one would otherwise become the value.
    // The section stays even when it ends up empty, and a missing one is not created.
    if (Section* s = findSection(section))
        std::erase_if(s->entries,
                      [&](const Entry& e) { return e.hasValue && sameName(e.key, key); });
}

int IniFile::readInteger(const QString& section, const QString& key, int fallback) const
{
    const std::optional<QString> text = value(section, key);
    // The whole text must be a number: "12px" gives the fallback, not 12.
    return text ? parseInteger(*text).value_or(fallback) : fallback;
}

bool IniFile::readBool(const QString& section, const QString& key, bool fallback) const
{
    const std::optional<QString> text = value(section, key);
    if (!text)
        return fallback;
    const std::optional<int> number = parseInteger(*text);
    // Any number but 0 is true, so "-1" is true, while a word such as "true" gives the fallback.
    return number ? *number != 0 : fallback;
}

double IniFile::readFloat(const QString& section, const QString& key, double fallback,
                          const QLocale& locale) const
{
    const std::optional<QString> text = value(section, key);
    if (!text)
        return fallback;
    if (const std::optional<double> number = readNumber(*text, locale))
        return *number;
    // Written under other conventions ("2,5" read in English, "2.5" in
    // German): values are written without grouping, so one point or comma
    // alone can only be the decimal separator.
    if (text->count(u'.') + text->count(u',') == 1)
        return readNumber(QString(*text).replace(u',', u'.'), QLocale::c()).value_or(fallback);
    return fallback;
}

void IniFile::writeInteger(const QString& section, const QString& key, int value)
{
    setValue(section, key, QString::number(value));
}

void IniFile::writeBool(const QString& section, const QString& key, bool value)
{
    setValue(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void IniFile::writeFloat(const QString& section, const QString& key, double value,
                         const QLocale& locale)
{
    setValue(section, key, formatGeneral(value, locale));
}

const IniFile::Section* IniFile::findSection(const QString& name) const
{
    // The pointer is good only until a section is added or erased.
    for (const Section& section : m_sections)
        if (sameName(section.name, name))
            return &section;
    return nullptr;
}

IniFile::Section* IniFile::findSection(const QString& name)
{
    // as_const selects the const overload; without it this method would call itself endlessly.
    // Casting const away is allowed because this object is not const here.
    return const_cast<Section*>(std::as_const(*this).findSection(name));
}

IniFile::Section& IniFile::sectionFor(const QString& name)
{
    if (Section* s = findSection(name))
        return *s;
    m_sections.push_back(Section{name, {}});
    return m_sections.back();
}

} // namespace vadaru
