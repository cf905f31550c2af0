/*
 * Feeds byte strings and files to IniFile and checks both what it reads and what it writes back.
 * Data enters through parse, load or the set and write calls, is looked up again by section and
 * key, and leaves through serialize or save, whose output is compared byte for byte. The expected
 * outputs share one written form: a section header, its lines, CR LF at each line end and an empty
 * line after each section. The tests that touch the disk work in a temporary folder of their own
 * and look at the file again after a refused or failed call.
 */
#include "settings/IniFile.h"

#include "tests/FileSizeLimit.h"
#include "tests/QtPrinters.h"
#include "tests/SettingsFiles.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <csignal>
#include <random>
#include <sys/resource.h>

using namespace vadaru;

namespace {

// The two locales differ in their decimal separator, comma against point, which is what the tests
// of real numbers turn on.
const QLocale german(QLocale::German, QLocale::Germany);
const QLocale english(QLocale::English, QLocale::UnitedStates);

// Latin-1 turns each byte into the character of the same number, so comparing as QString is as
// exact as comparing the bytes themselves.
QString text(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes);
}

// One row of input and expected output. The name becomes part of the test's name, where GoogleTest
// wants letters, digits or underscores and no duplicates. Both texts are C strings, so a NUL byte
// would end them early.
struct ParseCase {
    const char* name;
    const char* input;
    const char* written;
};

class IniParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(IniParse, WritesBackWhatItRead)
{
    const IniFile ini = IniFile::parse(GetParam().input);
    EXPECT_EQ(text(ini.serialize()), QString::fromLatin1(GetParam().written));
}

// Lines are trimmed before they are judged, so "  ;k=2" is a comment and "  [ A ]  " is section A.
// The split is at the first equals sign: " key \t=  a = b " gives the key "key" and the value "a =
// b". The "\n\r" that ends AllLineEnds only makes blank lines, which are dropped. In the last row
// "[" and "]" stay as plain lines of A, whereas "[]" opens a section with an empty name, which
// then takes k=1.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniParse,
    ::testing::Values(ParseCase{"Empty", "", ""},
                      ParseCase{"EmptySectionGetsItsEmptyLine", "[A]", "[A]\r\n\r\n"},
                      ParseCase{"LinesBeforeTheFirstSectionDropped", "x=1\nfree text\n[A]\nk=v",
                                "[A]\r\nk=v\r\n\r\n"},
                      ParseCase{"CommentsAndBlankLinesDropped", "[A]\n; note\n\n  ;k=2\nk=1\n",
                                "[A]\r\nk=1\r\n\r\n"},
                      ParseCase{"TrimmedAroundTheFirstEquals", "  [ A ]  \n\t key \t=  a = b \n",
                                "[A]\r\nkey=a = b\r\n\r\n"},
                      ParseCase{"AllLineEnds", "[A]\rk=1\r\n[B]\nk=2\n\r",
                                "[A]\r\nk=1\r\n\r\n[B]\r\nk=2\r\n\r\n"},
                      ParseCase{"RepeatedSectionJoinsTheFirst", "[A]\na=1\n[B]\nb=1\n[a]\nc=1\n",
                                "[A]\r\na=1\r\nc=1\r\n\r\n[B]\r\nb=1\r\n\r\n"},
                      ParseCase{"LineWithoutEqualsKept", "[A]\njust words\n",
                                "[A]\r\njust words\r\n\r\n"},
                      ParseCase{"EmptyKeyAndValue", "[A]\n=v\nk=\n", "[A]\r\n=v\r\nk=\r\n\r\n"},
                      ParseCase{"BracketsAloneAreNoSection", "[A]\n[\n]\n[]\nk=1\n",
                                "[A]\r\n[\r\n]\r\n\r\n[]\r\nk=1\r\n\r\n"}),
    [](const ::testing::TestParamInfo<ParseCase>& param) { return std::string(param.param.name); });

TEST(IniFile, KeysKeepTheirPlaceAndNamesIgnoreCase)
{
    IniFile ini = IniFile::parse("[Form]\nWidth=1\nOld=x\nwidth=dup\n[Check]\nA=1\n");
    EXPECT_EQ(ini.value("FORM", "WIDTH"), QStringLiteral("1")); // the first of a repeated key
    EXPECT_EQ(ini.value("Form", "missing"), std::nullopt);
    EXPECT_EQ(ini.value("nowhere", "Width"), std::nullopt);

    ini.setValue("form", "WIDTH", "2"); // changed where it stands, its spelling kept
    ini.setValue("Check", "B", "2");    // appended to its section
    ini.setValue("New", "C", "3");      // a new section at the end
    // Only the first match is changed: Width becomes 2 while the later width=dup keeps its value
    // and its place.
    EXPECT_EQ(text(ini.serialize()), "[Form]\r\nWidth=2\r\nOld=x\r\nwidth=dup\r\n\r\n"
                                     "[Check]\r\nA=1\r\nB=2\r\n\r\n"
                                     "[New]\r\nC=3\r\n\r\n");

    ini.eraseSection("CHECK");
    EXPECT_EQ(ini.sections(), QStringList({"Form", "New"}));
    // A repeated key is listed once for each line it stands on, although a lookup by name reaches
    // only the first.
    EXPECT_EQ(ini.keys("form"), QStringList({"Width", "Old", "width"}));
}

TEST(IniFile, IntegersAndBooleans)
{
    struct Case {
        const char* value;
        int integer;  // with the fallback 99
        bool boolean; // with the fallback true
    };
    // Decimal values must fit a signed 32-bit integer, so 2147483648 gives the fallback.
    // Hexadecimal ones may fill all 32 bits and are taken as the bit pattern: $FFFFFFFF is -1,
    // while $100000000 needs a 33rd bit and gives the fallback. The smallest integer is spelled
    // -2147483647 - 1 because the literal 2147483648 does not fit an int.
    const Case cases[] = {
        {"42", 42, true},
        {"-7", -7, true},
        {"+3", 3, true},
        {"0", 0, false},
        {"$1F", 31, true},
        {"0x1f", 31, true},
        {"0X10", 16, true},
        {"-$10", -16, true},
        {"$FFFFFFFF", -1, true},
        {"$0", 0, false},
        {"2147483647", 2147483647, true},
        {"-2147483648", -2147483647 - 1, true},
        {"2147483648", 99, true},
        {"$100000000", 99, true},
        {"12a", 99, true},
        {"1,5", 99, true},
        {"", 99, true},
        {"$", 99, true},
        {"0x", 99, true},
        {"-", 99, true},
        {"ja", 99, true},
        {"1 2", 99, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        IniFile ini;
        ini.setValue("S", "k", QString::fromLatin1(c.value));
        EXPECT_EQ(ini.readInteger("S", "k", 99), c.integer);
        // A boolean is the integer compared with zero, so 42 and -7 are true. Text that is no
        // integer, such as "ja", gives the fallback instead.
        EXPECT_EQ(ini.readBool("S", "k", true), c.boolean);
    }
    // Without the section there is nothing to read, so the fallback comes back unchanged, false as
    // well as true.
    const IniFile empty;
    EXPECT_EQ(empty.readInteger("S", "k", 5), 5);
    EXPECT_FALSE(empty.readBool("S", "k", false));

    IniFile ini;
    ini.writeInteger("S", "i", -12);
    ini.writeBool("S", "t", true);
    ini.writeBool("S", "f", false);
    // Booleans are written as 1 and 0, which readBool takes back through the integer rule.
    EXPECT_EQ(text(ini.serialize()), "[S]\r\ni=-12\r\nt=1\r\nf=0\r\n\r\n");
}

// A value written under one locale's conventions reads back under the
// other's: the file is shared by every start, whatever LANG says.
TEST(IniFile, RealsWithEitherDecimalSeparatorAndNoThousandsSeparators)
{
    struct Case {
        const char* value;
        double german; // with the fallback -1
        double english;
    };
    // A single comma or point is the decimal separator under both locales, so "1.234" is 1.234
    // even in German, not 1234. Two separators, mixed or repeated, make the text unreadable and
    // give the fallback -1, as "nan" does.
    const Case cases[] = {
        {"3,5", 3.5, 3.5},
        {"3.5", 3.5, 3.5},
        {"2,5", 2.5, 2.5},
        {"2.5", 2.5, 2.5},
        {"2414000", 2414000, 2414000},
        {"1.234", 1.234, 1.234},
        {"1,234", 1.234, 1.234},
        {"1,5E-6", 1.5e-6, 1.5e-6},
        {"1.5E-6", 1.5e-6, 1.5e-6},
        {"1E20", 1e20, 1e20},
        {"-0,25", -0.25, -0.25},
        {"abc", -1, -1},
        {"", -1, -1},
        {"nan", -1, -1},
        {"1.234,5", -1, -1},
        {"1,234.5", -1, -1},
        {"1.234.567", -1, -1},
        {"1,2,3", -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        IniFile ini;
        ini.setValue("S", "k", QString::fromLatin1(c.value));
        EXPECT_EQ(ini.readFloat("S", "k", -1, german), c.german);
        EXPECT_EQ(ini.readFloat("S", "k", -1, english), c.english);
    }

    IniFile ini;
    ini.writeFloat("S", "a", 3.5, german);
    ini.writeFloat("S", "b", 3.5, english);
    ini.writeFloat("S", "c", 10000000, german);
    ini.writeFloat("S", "d", 0.0000015, german);
    // The locale picks the decimal separator but adds no grouping: 10000000 written as 10.000.000
    // would be refused on reading, like "1.234.567" above.
    EXPECT_EQ(text(ini.serialize()), "[S]\r\na=3,5\r\nb=3.5\r\nc=10000000\r\nd=1,5E-6\r\n\r\n");
}

// Splits each UTF-16 unit into two bytes in the given order and adds no byte-order mark. For ä,
// which is 00E4, little endian gives E4 00 and big endian 00 E4.
QByteArray utf16(QStringView text, bool littleEndian)
{
    QByteArray bytes;
    for (QChar c : text) {
        const char lo = static_cast<char>(c.unicode() & 0xFF);
        const char hi = static_cast<char>(c.unicode() >> 8);
        bytes += littleEndian ? lo : hi;
        bytes += littleEndian ? hi : lo;
    }
    return bytes;
}

TEST(IniFile, EncodingAndByteOrderMarkKept)
{
    // Already in the form that serialize writes, so the file can be compared byte for byte after
    // the round trip.
    const QString content = QStringLiteral("[S]\r\nk=ä\r\n\r\n");
    struct Case {
        const char* name;
        QByteArray file;
        IniFile::Encoding encoding;
    };
    const Case cases[] = {
        {"latin1", content.toLatin1(), IniFile::Encoding::Latin1},
        {"utf8", "\xEF\xBB\xBF" + content.toUtf8(), IniFile::Encoding::Utf8},
        {"utf16le", QByteArray("\xFF\xFE", 2) + utf16(content, true), IniFile::Encoding::Utf16LE},
        {"utf16be", QByteArray("\xFE\xFF", 2) + utf16(content, false), IniFile::Encoding::Utf16BE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IniFile ini = IniFile::parse(c.file);
        EXPECT_EQ(ini.encoding(), c.encoding);
        EXPECT_EQ(ini.value("S", "k"), QStringLiteral("ä"));
        // Setting the same value again sends it through the encoder without changing the expected
        // bytes.
        ini.setValue("S", "k", QStringLiteral("ä"));
        EXPECT_EQ(ini.serialize(), c.file);
    }
    // An odd last byte of UTF-16 is dropped, the rest is read.
    const QByteArray odd = QByteArray("\xFF\xFE", 2) + utf16(content, true) + 'x';
    EXPECT_EQ(IniFile::parse(odd).value("S", "k"), QStringLiteral("ä"));
}

TEST(IniFile, Latin1GivesEveryByteBack)
{
    // CR and LF are left out because they would end the line. The x on either side in the file
    // below keeps the value's ends from being trimmed.
    QByteArray value;
    // The counter is an int because an unsigned char could never reach 256, and the loop would not
    // end.
    for (int b = 1; b < 256; ++b)
        if (b != '\r' && b != '\n')
            value += static_cast<char>(b);
    const QByteArray file = "[S]\r\nk=x" + value + "x\r\n\r\n";
    EXPECT_EQ(IniFile::parse(file).serialize(), file);

    // What Latin-1 cannot hold becomes "?" rather than a broken file.
    IniFile ini;
    ini.setValue("S", "k", QStringLiteral("a€b"));
    EXPECT_EQ(ini.serialize(), "[S]\r\nk=a?b\r\n\r\n");
}

TEST(IniFile, LoadAndSave)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.ini");

    IniFile ini;
    // Put there first so that the load has something to discard; a load that merged or kept old
    // entries would leave section S behind.
    ini.setValue("S", "k", "stale");
    ASSERT_TRUE(ini.load(path).ok()); // a missing file reads as empty
    EXPECT_TRUE(ini.sections().isEmpty());

    ini.setValue("S", "k", "v");
    ASSERT_TRUE(ini.save(path).ok());
    EXPECT_EQ(readBytes(path), "[S]\r\nk=v\r\n\r\n");
    IniFile again;
    ASSERT_TRUE(again.load(path).ok());
    EXPECT_EQ(again.value("s", "K"), QStringLiteral("v"));

    // A folder where the file should be, and a path through a regular file.
    const IoResult folder = again.load(dir.path());
    EXPECT_FALSE(folder.ok());
    EXPECT_TRUE(folder.error.contains(dir.path())) << folder.error.toStdString();
    // Here a.ini is a regular file and cannot serve as a folder, so nothing can be created below
    // it. The message must name the target, and a.ini must keep its content.
    const IoResult through = ini.save(path + "/b.ini");
    EXPECT_FALSE(through.ok());
    EXPECT_TRUE(through.error.contains("b.ini")) << through.error.toStdString();
    EXPECT_EQ(readBytes(path), "[S]\r\nk=v\r\n\r\n");
}

// A settings file far larger than settings ever are is refused unread, with
// the reason in German, and a later save through the same load cannot
// happen: the file stays as it was.
TEST(IniFile, AHugeFileIsRefusedUnread)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("gross.ini");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[S]\r\nk=v\r\n");
        // Growing the file fills it with zero bytes, one byte past the limit. The block closes the
        // file before it is loaded.
        ASSERT_TRUE(f.resize(IniFile::MaxFileSize + 1));
    }
    IniFile ini;
    const IoResult read = ini.load(path);
    EXPECT_FALSE(read.ok());
    EXPECT_TRUE(read.error.contains(u"zu groß")) << read.error.toStdString();
    EXPECT_TRUE(ini.sections().isEmpty());
    EXPECT_EQ(QFileInfo(path).size(), IniFile::MaxFileSize + 1);

    // Exactly the limit still reads.
    ASSERT_TRUE(QFile::resize(path, IniFile::MaxFileSize));
    EXPECT_TRUE(ini.load(path).ok());
    // The line end after k=v keeps the zero bytes that follow out of the value.
    EXPECT_EQ(ini.value("S", "k"), QStringLiteral("v"));
}

TEST(IniFile, FailedWriteKeepsTheOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.ini");
    writeBytes(path, "[S]\r\nk=old\r\n\r\n");
    IniFile ini;
    // Far more than the 4096 bytes allowed below, so the save cannot complete. The limit lives in
    // a block of its own and covers only that save.
    ini.setValue("S", "k", QString(100000, u'x'));
    {
        const FileSizeLimit limit(4096);
        EXPECT_FALSE(ini.save(path).ok());
    }
    EXPECT_EQ(readBytes(path), "[S]\r\nk=old\r\n\r\n");
    // Hidden files are listed too, so a temporary file left behind by the failed save would show
    // up here.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList("a.ini"));
}

TEST(CopyFileReplacing, ReplacesOnlyWithACompleteCopy)
{
    QTemporaryDir dir;
    const QString source = dir.filePath("source");
    const QString target = dir.filePath("target");
    writeBytes(target, "old");

    EXPECT_FALSE(copyFileReplacing(source, target).ok()); // no source: target stays
    EXPECT_EQ(readBytes(target), "old");

    writeBytes(source, QByteArray(100000, 'n'));
    {
        const FileSizeLimit limit(4096);
        EXPECT_FALSE(copyFileReplacing(source, target).ok());
    }
    EXPECT_EQ(readBytes(target), "old");

    // The same copy succeeds once the block with the limit is left, which shows that the limit
    // made the earlier one fail.
    ASSERT_TRUE(copyFileReplacing(source, target).ok());
    EXPECT_EQ(readBytes(target), QByteArray(100000, 'n'));
    // Sorted by name, and with hidden files included, so neither the failed nor the completed copy
    // may leave a third file.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList({"source", "target"}));
}

// Generated inputs built from the bytes that steer the parser, so that
// sections, keys, comments, byte-order marks and odd line ends all occur.
TEST(IniFile, RandomBytesReadAndWriteBackStably)
{
    // The NUL piece needs its explicit length, because a plain C string would end before it and
    // yield an empty piece.
    static const QByteArray pieces[] = {
        "[",
        "]",
        "=",
        ";",
        "\r",
        "\n",
        "\r\n",
        " ",
        "\t",
        "a",
        "B",
        "_",
        "0x1F",
        "$",
        "-",
        "3,5",
        QByteArray("\0", 1),
        "\xE4",
        "\xFF",
        "\xC3\xA4",
        "\xEF\xBB\xBF",
        "\xFF\xFE",
        "\xFE\xFF",
        "\xED\xA0\x80",
        "Check",
        "WroteSuccesful",
        "[Check]\r\n",
        "SektionVorhanden=1\r\n",
    };
    // A fixed seed repeats the same inputs on each run, so a failure can be reproduced with the
    // same standard library.
    std::mt19937 random(20240611);
    for (int round = 0; round < 3000; ++round) {
        QByteArray bytes;
        const int length = std::uniform_int_distribution<int>(0, 300)(random);
        // Every fourth round takes plain random bytes, the others take whole pieces; there the
        // length counts pieces, so the input can be longer than 300 bytes.
        const bool raw = round % 4 == 0;
        for (int i = 0; i < length; ++i) {
            if (raw)
                bytes += static_cast<char>(random() & 0xFF);
            else
                bytes += pieces[random() % std::size(pieces)];
        }
        // Printed as hex because the input may hold NUL and control bytes; it is enough to rebuild
        // a failing case.
        SCOPED_TRACE(bytes.toHex().toStdString());
        const IniFile first = IniFile::parse(bytes);
        const QByteArray written = first.serialize();
        const IniFile second = IniFile::parse(written);
        // The first writing may differ from the input, since comments and blank lines are dropped.
        // From then on, reading and writing must change nothing.
        ASSERT_EQ(second.serialize(), written);
        ASSERT_EQ(second.sections(), first.sections());
        for (const QString& section : first.sections()) {
            ASSERT_EQ(second.keys(section), first.keys(section));
            for (const QString& key : first.keys(section)) {
                // The two number readers called after this have no expected result; they only have
                // to cope with whatever text turned up.
                ASSERT_EQ(second.value(section, key), first.value(section, key));
                (void)second.readInteger(section, key, 0);
                (void)second.readFloat(section, key, 0, german);
            }
        }
    }
}

} // namespace
