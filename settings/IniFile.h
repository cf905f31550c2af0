// An INI file held in memory: read whole from disk, changed, written back
// whole. Used for the window state and for the probe of the program folder.
//
// The object owns a copy of the file's sections and entries; it keeps no file
// open between calls. Sections and keys keep the order in which they first
// entered the file, names compare without regard to letter case, and the
// file's encoding (UTF-8 or UTF-16 with byte-order mark, otherwise Latin-1,
// which gives every byte back unchanged) is kept on writing.
#pragma once

#include <QByteArray>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace vadaru {

// The outcome of a file operation: an empty error means success.
struct [[nodiscard]] IoResult {
    QString error; // German, names the file
    bool ok() const { return error.isEmpty(); }
};

// The most a settings file may hold; the program's own take a few hundred bytes.
inline constexpr qint64 MaxSettingsFileSize = 1024 * 1024;

// Reads a regular file whole; one larger than MaxSettingsFileSize is
// refused unread.
IoResult readWhole(const QString& path, QByteArray& bytes);

// Writes `bytes` to a temporary file beside `path` and renames it over `path`:
// a failed write leaves the old file as it was.
IoResult writeWhole(const QString& path, const QByteArray& bytes);

// Copies `source` over `target` through a temporary file beside the target
// that is renamed over it, so a failed copy leaves the target as it was and a
// missing or oversized source changes nothing.
IoResult copyFileReplacing(const QString& source, const QString& target);

class IniFile {
public:
    enum class Encoding { Latin1, Utf8, Utf16LE, Utf16BE };

    // Never fails: undecodable UTF-8 becomes U+FFFD, an odd last byte of
    // UTF-16 is dropped.
    static IniFile parse(const QByteArray& bytes);
    // CR LF after every line, an empty line after every section.
    QByteArray serialize() const;

    // Replaces the contents with the file's; a missing file reads as empty.
    // A file larger than MaxFileSize is refused unread.
    IoResult load(const QString& path);
    static constexpr qint64 MaxFileSize = MaxSettingsFileSize;
    // Writes a temporary file beside `path` and renames it over `path`.
    IoResult save(const QString& path) const;

    Encoding encoding() const { return m_encoding; }
    QStringList sections() const;
    QStringList keys(const QString& section) const;

    // The value of the first entry of that key; nullopt when there is none.
    std::optional<QString> value(const QString& section, const QString& key) const;
    // Changes the key in place, or appends it to its section, or appends the
    // section to the file.
    void setValue(const QString& section, const QString& key, const QString& value);
    void eraseSection(const QString& section);
    // Removes the key's lines from the section; the section stays.
    void eraseKey(const QString& section, const QString& key);

    // Decimal or hexadecimal after "$" or "0x", within 32 bits; else `fallback`.
    int readInteger(const QString& section, const QString& key, int fallback) const;
    // Any integer other than 0 is true; a value that is no integer gives `fallback`.
    bool readBool(const QString& section, const QString& key, bool fallback) const;
    // Parsed in `locale` without thousands separators, or with the other
    // decimal separator (the file may have been written under other
    // conventions); else `fallback`.
    double readFloat(const QString& section, const QString& key, double fallback,
                     const QLocale& locale = QLocale()) const;

    void writeInteger(const QString& section, const QString& key, int value);
    void writeBool(const QString& section, const QString& key, bool value);
    // The general format: 15 significant digits, the locale's decimal separator.
    void writeFloat(const QString& section, const QString& key, double value,
                    const QLocale& locale = QLocale());

private:
    struct Entry {
        QString key;
        QString value;
        bool hasValue = true; // false for a line without "=", kept as it stood
    };
    struct Section {
        QString name;
        std::vector<Entry> entries;
    };

    const Section* findSection(const QString& name) const;
    Section* findSection(const QString& name);
    Section& sectionFor(const QString& name);

    std::vector<Section> m_sections;
    Encoding m_encoding = Encoding::Latin1;
};

} // namespace vadaru
