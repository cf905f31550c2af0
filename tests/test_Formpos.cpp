/*
 * Checks where the program keeps its settings and how a window's bounds and input values survive a
 * close and a new start. Constructing a Formpos picks the settings folder and moves older files
 * into it; store and restore then carry a FormState to the file and back, with a backup beside it.
 * Some tests go through that object, others call the position and value functions directly on a
 * path. The per-user folder is found through an environment variable of the whole process, so it
 * must be set before a Formpos is made and put back afterwards.
 */
#include "settings/Formpos.h"

#include "settings/Dirscan.h"
#include "tests/QtPrinters.h"
#include "tests/SettingsFiles.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#include <optional>

using namespace vadaru;

namespace {

// The main window as it is designed, on a 1920 × 1080 primary screen.
FormState designed()
{
    FormState form;
    form.name = "Ziduduvazuzariri";
    form.left = 200;
    form.top = 100;
    form.width = 650;
    form.height = 572;
    form.screen = QRect(0, 0, 1920, 1080);
    // The order matters: tests reach the fields by index, 0 for infizierteStart, 2 for Wochen and
    // 3 for Infektionsrate, and the file is expected to list them in this order.
    form.fields = {
        {"infizierteStart", 2414000}, {"Impfen", 600000},       {"Wochen", 30},
        {"Infektionsrate", 3.5},      {"steigerung", 10000000}, {"Neuinfizierte", 12000}};
    return form;
}

// Takes the values in field order, so that two forms can be compared with one EXPECT_EQ and the
// names stay out of it.
std::vector<double> values(const FormState& form)
{
    std::vector<double> out;
    for (const FormField& field : form.fields)
        out.push_back(field.value);
    return out;
}

// A plain aggregate, so that tables of cases can write {left, top, width, height}. The defaulted
// comparison is what EXPECT_EQ uses.
struct Bounds {
    int left, top, width, height;
    bool operator==(const Bounds&) const = default;
};

// Must keep the member order of Bounds, as the four values are all int and a swap would compile.
Bounds bounds(const FormState& form)
{
    return {form.left, form.top, form.width, form.height};
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Bounds. Without it a failure would show the raw bytes.
void PrintTo(const Bounds& b, std::ostream* os)
{
    *os << "left " << b.left << ", top " << b.top << ", " << b.width << " x " << b.height;
}

// Each test gets its own config home (XDG_CONFIG_HOME) and program folder.
class FormposTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test works with paths
        // below a folder that was not made.
        ASSERT_TRUE(tmp.isValid());
        // qgetenv alone cannot tell an unset variable from an empty one; the optional keeps the
        // two apart for TearDown.
        m_oldConfig = qEnvironmentVariableIsSet("XDG_CONFIG_HOME")
                          ? std::optional(qgetenv("XDG_CONFIG_HOME"))
                          : std::nullopt;
        // Only the path is set; the folder is not made here, so the tests can see that a start
        // creates what it needs.
        config = tmp.path() + "/config";
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
        // The slash at the end is part of the value: file names are appended directly, and the
        // tests compare it with SettingsDir as it is.
        bin = tmp.path() + "/bin/";
        ASSERT_TRUE(QDir().mkpath(bin));
        // No folder or file can be created below a regular file, not even by root, so a path
        // through this one stays unwritable whoever runs the tests.
        writeBytes(tmp.path() + "/blocker", "a regular file where a folder should be");
    }

    void TearDown() override
    {
        // Sets the old value again, or removes the variable if there was none, since it outlives
        // the fixture.
        if (m_oldConfig)
            qputenv("XDG_CONFIG_HOME", *m_oldConfig);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }

    QString perUser(const QString& base = "vadaru") const
    {
        // The base is the executable's file name without its last suffix, so each program name has
        // a folder of its own. The slash at the end matches SettingsDir.
        return config + "/Raderuz/" + base + "/";
    }

    // A start whose program folder is writable.
    Formpos started() { return Formpos(bin + "vadaru"); }

    // Deleted with everything in it when the fixture object goes. GoogleTest makes a new fixture
    // for each test, so no test sees another's files.
    QTemporaryDir tmp;
    QString config;
    QString bin;

private:
    // Empty means that the variable was not set before the test.
    std::optional<QByteArray> m_oldConfig;
};

TEST_F(FormposTest, StaysPerUserWhenTheProgramFolderIsNotWritable)
{
    struct Case {
        QString executable;
        QString base;
        QString ini;
    };
    // Only the last suffix is dropped: sim.v2.exe gives the folder sim.v2 and the file sim.v2.ini.
    // The first and third names differ in suffix but end in the same folder.
    const Case cases[] = {
        {tmp.path() + "/blocker/vadaru", "vadaru", "vadaru.ini"}, // through a regular file
        {tmp.path() + "/blocker/sim.v2.exe", "sim.v2", "sim.v2.ini"},
        {"/proc/vadaru-test/vadaru.bin", "vadaru", "vadaru.ini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.executable.toStdString());
        const Formpos formpos(c.executable);
        // Everything up to and including the last slash.
        EXPECT_EQ(formpos.ProgramDir, c.executable.left(c.executable.lastIndexOf('/') + 1));
        EXPECT_EQ(formpos.SettingsDir, perUser(c.base));
        // Making the object is enough to create the per-user folder; nothing has been stored yet.
        EXPECT_TRUE(QFileInfo(formpos.SettingsDir).isDir());
        EXPECT_EQ(formpos.IniFile, perUser(c.base) + c.ini);
    }
    // The attempts to write below it must leave the regular file itself as it was.
    EXPECT_EQ(readBytes(tmp.path() + "/blocker"), "a regular file where a folder should be");

    // An executable that cannot be found has no program folder; "/" would be
    // writable for root.
    const Formpos unknown{QString()};
    EXPECT_EQ(unknown.ProgramDir, QString());
    EXPECT_FALSE(unknown.ProgramDirWritable());
    // Without an executable there is no base name to expect, so only the start of the path is
    // checked.
    EXPECT_TRUE(unknown.SettingsDir.startsWith(config + "/Raderuz/"));
}

TEST(RunningExecutable, IsThisProgramFromProc)
{
    const QFileInfo self(runningExecutable());
    EXPECT_TRUE(self.isAbsolute());
    // The expected name is that of this test's own binary and has to follow if the build target is
    // renamed.
    EXPECT_EQ(self.fileName(), "test_Formpos");
}

TEST_F(FormposTest, MovesTheSettingsFlatIntoAWritableProgramFolder)
{
    const QString from = perUser();
    // Each file contains its own relative path, so its content later tells where a moved file came
    // from. The two files called same end up under one name once the folders are flattened.
    for (const char* file :
         {"vadaru.ini", "vadaru.bak", ".hidden", "one/same", "two/same", "one/deep/x"})
        writeBytes(from + file, file);
    QStringList order;
    ScanDirectoryTree(from, "*.*", order);
    // The order in which a folder is listed is not fixed, so the test asks the same scan for it.
    // The file listed last is expected to win: if one/same comes before two/same, the content must
    // be "two/same".
    const QByteArray lastSame = order.indexOf(from + "one/same") > order.indexOf(from + "two/same")
                                    ? "one/same"
                                    : "two/same";

    // The move happens while the object is made, so the checks can follow directly.
    const Formpos formpos = started();
    EXPECT_EQ(formpos.SettingsDir, bin);
    EXPECT_EQ(formpos.IniFile, bin + "vadaru.ini");
    // Hidden files are listed as well, or the move of .hidden would go unseen.
    QStringList moved = QDir(bin).entryList(QDir::Files | QDir::Hidden);
    moved.sort();
    // Six files become five, because the two called same share one name; one/deep/x arrives as
    // plain x.
    EXPECT_EQ(moved, QStringList({".hidden", "same", "vadaru.bak", "vadaru.ini", "x"}));
    EXPECT_EQ(readBytes(bin + "vadaru.ini"), "vadaru.ini");
    EXPECT_EQ(readBytes(bin + "x"), "one/deep/x");
    EXPECT_EQ(readBytes(bin + "same"), lastSame);
    QStringList left;
    ScanDirectoryTree(from, "*.*", left);
    EXPECT_EQ(left, QStringList());

    // A later start recreates the per-user folder, finds nothing to move and
    // stays with the program folder.
    ASSERT_TRUE(QDir(config).removeRecursively());
    const Formpos later = started();
    EXPECT_TRUE(QFileInfo(from).isDir());
    EXPECT_EQ(later.IniFile, bin + "vadaru.ini");
    EXPECT_EQ(readBytes(bin + "vadaru.ini"), "vadaru.ini");
}

TEST_F(FormposTest, TheMoveNeverReplacesTheProgramNorASpecialFile)
{
    // Settings files named like the program, and like files in the program
    // folder that are no regular files.
    const QString from = perUser();
    // vadaru and sub/vadaru both flatten to the program's own name and rohr meets the FIFO made
    // below. vadaru.ini has nothing in its way and shows that the rest still moves.
    for (const char* file : {"vadaru", "sub/vadaru", "rohr", "vadaru.ini"})
        writeBytes(from + file, QByteArray("settings ") + file);
    writeBytes(bin + "vadaru", "the program");
    // A FIFO, because opening one for writing waits for a reader: a move that simply wrote to the
    // target could hang here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(bin + "rohr").constData(), 0600), 0);

    const Formpos formpos = started();
    EXPECT_EQ(formpos.IniFile, bin + "vadaru.ini");
    EXPECT_EQ(readBytes(bin + "vadaru"), "the program");
    EXPECT_EQ(readBytes(bin + "vadaru.ini"), "settings vadaru.ini");
    // exists() alone would also hold if a regular file had taken its place.
    EXPECT_TRUE(QFileInfo(bin + "rohr").exists() && !QFileInfo(bin + "rohr").isFile())
        << "the FIFO is still a FIFO";
    EXPECT_TRUE(QFile::exists(from + "vadaru")) << "what was not moved stays where it was";

    // The running test program itself, under another name, through a hard link.
    const QString self = bin + "test_Formpos";
    // A hard link is the same file under a second name, so writing through it would change the
    // running program. The start below is told that its executable is bin/vadaru, so comparing
    // names with that one would not protect test_Formpos. Links do not work across file systems,
    // hence the skip.
    if (::link(QFile::encodeName(runningExecutable()).constData(),
               QFile::encodeName(self).constData()) != 0)
        GTEST_SKIP() << "no hard link to the running program possible here";
    // Read before the start, to have the bytes to compare with afterwards.
    const QByteArray program = readBytes(self);
    writeBytes(from + "test_Formpos", "settings test_Formpos");
    (void)started();
    EXPECT_EQ(readBytes(self), program);
}

// A settings file far larger than settings ever are is neither moved nor
// restored from: it is not read, and stays where it lay; the others move.
TEST_F(FormposTest, AnOversizedSettingsFileIsNeitherMovedNorCopied)
{
    const QString from = perUser();
    // Writes a short, well-formed file and then stretches it to one byte over the limit, so its
    // size is the only thing that speaks against it.
    const auto oversized = [](const QString& path) {
        writeBytes(path, "[Ziduduvazuzariri]\r\nLeft=7\r\n");
        ASSERT_TRUE(QFile::resize(path, MaxSettingsFileSize + 1));
    };
    oversized(from + "vadaru.ini");
    // An ordinary file beside the large one, to show that the move goes on with the others.
    writeBytes(from + "vadaru.bak", "backup");

    const Formpos formpos = started();
    EXPECT_EQ(formpos.IniFile, bin + "vadaru.ini");
    // Only the small file has arrived. IniFile already names a path in the program folder although
    // no file lies there yet.
    EXPECT_EQ(QDir(bin).entryList(QDir::Files | QDir::Hidden), QStringList{"vadaru.bak"});
    EXPECT_EQ(QFileInfo(from + "vadaru.ini").size(), MaxSettingsFileSize + 1);

    // An oversized backup does not replace a settings file without its marker.
    oversized(backupPath(formpos.IniFile));
    // There is no [Check] section, which would normally bring the backup into play. The backup is
    // one byte too large, so the file must stay byte for byte as written here.
    writeBytes(formpos.IniFile, "[Ziduduvazuzariri]\r\nLeft=7\r\n");
    FormState form = designed();
    EXPECT_TRUE(formpos.restore(form).ok());
    EXPECT_EQ(readBytes(formpos.IniFile), "[Ziduduvazuzariri]\r\nLeft=7\r\n");
    // The backup is not overwritten either: a file without its marker is not copied to it.
    EXPECT_EQ(QFileInfo(backupPath(formpos.IniFile)).size(), MaxSettingsFileSize + 1);
}

TEST_F(FormposTest, FirstStartInAWritableProgramFolderLeavesNoProbe)
{
    const Formpos formpos = started();
    EXPECT_EQ(formpos.IniFile, bin + "vadaru.ini");
    EXPECT_TRUE(QFileInfo(perUser()).isDir());
    // Everything but the dot entries is listed, hidden files and folders included, so a leftover
    // from testing whether the folder can be written would show up.
    EXPECT_EQ(QDir(bin).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList());
}

TEST_F(FormposTest, FirstCloseWritesSixteenLinesAndTheNextStartRestoresThem)
{
    const Formpos formpos = started();
    FormState form = designed();
    const ValuesResult first = formpos.restore(form);
    ASSERT_TRUE(first.ok());
    // A missing file is no error: ok() holds, found is false and the form keeps its designed
    // state.
    EXPECT_FALSE(first.found);
    EXPECT_EQ(bounds(form), bounds(designed()));
    EXPECT_EQ(values(form), values(designed()));

    ASSERT_TRUE(formpos.store(form).ok());
    // Compared byte for byte: CRLF line ends, a decimal comma, and values and bounds in one
    // section because the name has no underscore. The sixteen lines are the section name, its
    // marker, six fields, four bounds and a blank, then [Check], its key and a blank.
    EXPECT_EQ(readBytes(formpos.IniFile), "[Ziduduvazuzariri]\r\n"
                                          "SektionVorhanden=1\r\n"
                                          "infizierteStart=2414000\r\n"
                                          "Impfen=600000\r\n"
                                          "Wochen=30\r\n"
                                          "Infektionsrate=3,5\r\n"
                                          "steigerung=10000000\r\n"
                                          "Neuinfizierte=12000\r\n"
                                          "Width=650\r\n"
                                          "Height=572\r\n"
                                          "Left=200\r\n"
                                          "Top=100\r\n"
                                          "\r\n"
                                          "[Check]\r\n"
                                          "WroteSuccesful=1\r\n"
                                          "\r\n");
    // Storing makes no backup; that happens when a complete file is read back.
    EXPECT_FALSE(QFile::exists(backupPath(formpos.IniFile)));

    // The user moves the window and changes the inputs, closes, starts again.
    form.left = 300;
    form.top = 40;
    form.width = 700;
    form.height = 900;
    form.fields[2].value = 12;
    // 2.75 is exact in binary, so the value read back can be compared without a tolerance.
    form.fields[3].value = 2.75;
    ASSERT_TRUE(formpos.store(form).ok());

    // A fresh form, so that whatever differs from the design must have come from the file.
    FormState again = designed();
    EXPECT_TRUE(formpos.restore(again).found);
    // Nothing is adjusted: 300 + 700 = 1000 and 40 + 900 = 940 both fit on the 1920 × 1080 screen.
    EXPECT_EQ(bounds(again), bounds(form));
    EXPECT_EQ(values(again), values(form));
    EXPECT_EQ(readBytes(backupPath(formpos.IniFile)), readBytes(formpos.IniFile));
}

TEST_F(FormposTest, ABackupThatIsAFifoIsLeftAloneAndTheValuesStillRead)
{
    const Formpos formpos = started();
    FormState stored = designed();
    stored.fields[0].value = 1000;
    ASSERT_TRUE(formpos.store(stored).ok());
    const QString backup = backupPath(formpos.IniFile);
    // Made after storing and before restoring, because the copy to the backup is made while
    // restoring.
    ASSERT_EQ(::mkfifo(QFile::encodeName(backup).constData(), 0600), 0);

    // A complete file is copied to the backup on reading: not into a FIFO,
    // which nobody reads, and not over it.
    FormState again = designed();
    EXPECT_TRUE(formpos.restore(again).found);
    EXPECT_EQ(values(again), values(stored));
    EXPECT_TRUE(QFileInfo(backup).exists() && !QFileInfo(backup).isFile());
}

// Plays through damaged settings files. restore reads the position first, then checks the marker
// in [Check], puts the backup in place of a file without it, and only then reads the values. The
// order shows in the result: bounds from the damaged file, values from the backup.
TEST_F(FormposTest, AFileWithoutTheMarkerIsReplacedByTheBackup)
{
    const Formpos formpos = started();
    FormState earlier = designed();
    earlier.fields[0].value = 1000;
    ASSERT_TRUE(formpos.store(earlier).ok());
    FormState form = designed();
    ASSERT_TRUE(formpos.restore(form).ok()); // complete: copied to the backup
    const QByteArray backup = readBytes(backupPath(formpos.IniFile));

    // A file that breaks off before [Check], one whose marker is 0, and an empty one.
    const QByteArray damaged[] = {
        "[Ziduduvazuzariri]\r\nSektionVorhanden=1\r\ninfizierteStart=5\r\nLeft=7\r\n",
        "[Ziduduvazuzariri]\r\nSektionVorhanden=1\r\ninfizierteStart=5\r\nLeft=7\r\n\r\n"
        "[Check]\r\nWroteSuccesful=0\r\n",
        "",
    };
    for (const QByteArray& bytes : damaged) {
        SCOPED_TRACE(bytes.toStdString());
        // Written anew in each round, since the round before has put the backup in its place.
        writeBytes(formpos.IniFile, bytes);
        FormState restored = designed();
        const ValuesResult read = formpos.restore(restored);
        // The position first, read from the file as it lay.
        EXPECT_EQ(restored.left, bytes.isEmpty() ? 200 : 7);
        EXPECT_TRUE(read.found);
        EXPECT_EQ(restored.fields[0].value, 1000); // from the backup
        // The whole file is replaced, not just the values, so the next start finds a complete one.
        EXPECT_EQ(readBytes(formpos.IniFile), backup);
    }

    // Without a backup the damaged file stays and its values are used.
    ASSERT_TRUE(QFile::remove(backupPath(formpos.IniFile)));
    writeBytes(formpos.IniFile, damaged[0]);
    FormState alone = designed();
    EXPECT_TRUE(formpos.restore(alone).found);
    EXPECT_EQ(alone.fields[0].value, 5);
    EXPECT_EQ(readBytes(formpos.IniFile), damaged[0]);
}

TEST_F(FormposTest, FieldsRestoredOnlyFromValidKeysOfAMarkedSection)
{
    struct Case {
        const char* marker;
        bool found;
    };
    // The section counts as filled if its marker is there and not 0. The key may be written in
    // small letters, and $2 is taken as a number too.
    const Case cases[] = {{"SektionVorhanden=1\r\n", true},
                          {"SektionVorhanden=0\r\n", false},
                          {"sektionvorhanden=$2\r\n", true},
                          {"", false}};
    const QString path = tmp.filePath("vadaru.ini");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.marker);
        // With the marker set, abc and 1.000.000 are rejected, so 2414000 and 10000000 stay;
        // Wochen becomes 12 and the rate 2.5; and NEUINFIZIERTE gives 7, since case does not
        // matter in keys.
        writeBytes(path, QByteArray("[Ziduduvazuzariri]\r\n") + c.marker +
                             "infizierteStart=abc\r\nWochen=12\r\nInfektionsrate=2.5\r\n"
                             "NEUINFIZIERTE=7\r\nsteigerung=1.000.000\r\n\r\n"
                             "[Check]\r\nWroteSuccesful=1\r\n\r\n");
        FormState form = designed();
        const ValuesResult read = ReadFormValuesFromFile(form, path, form.name);
        // An unmarked section is no error: ok() holds in all four cases, and only found tells them
        // apart.
        ASSERT_TRUE(read.ok());
        EXPECT_EQ(read.found, c.found);
        // Missing (Impfen), unparsable and grouped digits keep the field's
        // value; an English decimal point is read.
        const std::vector<double> expected =
            c.found ? std::vector<double>{2414000, 600000, 12, 2.5, 10000000, 7}
                    : values(designed());
        EXPECT_EQ(values(form), expected);
    }
}

TEST_F(FormposTest, RestoredBoundsComeBackWholeOnAScreenAtAUsableSize)
{
    struct Case {
        const char* name;
        // What an earlier run left in the file, before it is fitted to the screen.
        std::optional<Bounds> stored; // left, top, width, height; none: no file
        QRect screen;
        Bounds expected;
        // Empty for a single screen; only one case sets a second one.
        std::vector<QRect> otherScreens = {};
    };
    const QRect fullHd(0, 0, 1920, 1080);
    const QRect sxga(0, 0, 1280, 1024);
    // The extremes of int: left + width would overflow if it were added up in int, so these cases
    // hold only if the fitting works in a wider type or avoids the sum.
    constexpr int huge = std::numeric_limits<int>::max();
    constexpr int low = std::numeric_limits<int>::min();
    // The designed window is 650 x 572: at least half of that comes back.
    const Case cases[] = {
        {"fits", Bounds{100, 50, 700, 500}, fullHd, {100, 50, 700, 500}},
        {"too large", Bounds{10, 10, 5000, 3000}, fullHd, {0, 0, 1920, 1080}},
        {"too small", Bounds{10, 10, 10, 5}, fullHd, {10, 10, 325, 286}},
        {"negative", Bounds{-300, -20, 700, 500}, fullHd, {0, 0, 700, 500}},
        {"right and below the screen", Bounds{2500, 1500, 700, 500}, fullHd, {1220, 580, 700, 500}},
        {"largest values", Bounds{huge, huge, huge, huge}, sxga, {0, 0, 1280, 1024}},
        {"hugely negative", Bounds{-99999, -99999, -99999, -99999}, sxga, {0, 0, 325, 286}},
        {"smallest values", Bounds{low, low, low, low}, sxga, {0, 0, 325, 286}},
        {"tiny screen", Bounds{0, 0, 40, 40}, QRect(0, 0, 50, 50), {0, 0, 50, 50}},
        {"primary screen right of another",
         Bounds{100, 50, 700, 500},
         QRect(1920, 0, 1280, 1024),
         {1920, 50, 700, 500}},
        {"on the other screen",
         Bounds{-1500, 100, 700, 500},
         fullHd,
         {-1280, 100, 700, 500},
         {QRect(-1280, 0, 1280, 1024)}},
        {"panel at the top: available area",
         Bounds{100, 0, 700, 500},
         QRect(0, 30, 1920, 1050),
         {100, 30, 700, 500}},
        {"no file: the designed bounds, fitted",
         std::nullopt,
         QRect(0, 0, 640, 480),
         {0, 0, 640, 480}},
    };
    const QString path = tmp.filePath("vadaru.ini");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one path, so the file of the case before has to go. Otherwise the case
        // without a file would read old bounds.
        QFile::remove(path);
        FormState form = designed();
        if (c.stored) {
            form.left = c.stored->left;
            form.top = c.stored->top;
            form.width = c.stored->width;
            form.height = c.stored->height;
            ASSERT_TRUE(WriteFormPosToFile(form, path).ok());
            // Back to the design before reading, since the smallest size allowed is half of the
            // form's own: 650 x 572 gives 325 x 286. With the stored size left in the form that
            // limit would be another.
            form = designed();
        }
        form.screen = c.screen;
        form.otherScreens = c.otherScreens;
        ASSERT_TRUE(ReadFormPosFromFile(form, path).ok());
        // A window too far right or down is pushed back by its size: 1920 - 700 = 1220 and 1080 -
        // 500 = 580. One too far left or up lands on the edge, -1500 on -1280 and top 0 on 30
        // below the panel. The screen beats the smallest size, so 50 x 50 fills the tiny screen
        // although half the design is larger.
        EXPECT_EQ(bounds(form), c.expected);
    }
}

TEST_F(FormposTest, NamesWithUnderscoreShareTheirValuesSection)
{
    const QString path = tmp.filePath("vadaru.ini");
    FormState a = designed();
    a.name = "Main_A";
    a.left = 11;
    a.fields[0].value = 1;
    FormState b = designed();
    b.name = "Main_B";
    b.left = 22;
    b.fields[0].value = 2;
    // The second form writes into the same file after the first, values before position for each.
    for (const FormState* form : {&a, &b}) {
        ASSERT_TRUE(WriteFormValuesToFile(*form, path, form->name).ok());
        ASSERT_TRUE(WriteFormPosToFile(*form, path).ok());
    }
    IniFile ini;
    ASSERT_TRUE(ini.load(path).ok());
    // Both forms' values go into Main, while each position has a section under the full name. The
    // order is that of the first write, so Main and Check come before Main_A.
    EXPECT_EQ(ini.sections(), QStringList({"Main", "Check", "Main_A", "Main_B"}));

    FormState restored = designed();
    restored.name = "Main_A";
    ASSERT_TRUE(ReadFormPosFromFile(restored, path).ok());
    EXPECT_TRUE(ReadFormValuesFromFile(restored, path, restored.name).found);
    EXPECT_EQ(restored.left, 11);
    EXPECT_EQ(restored.fields[0].value, 2); // the last one written wins

    // The section is the part of the name before the first underscore, so a_b_c gives a. A name
    // that begins with one gives an empty section.
    const std::pair<QString, QString> sections[] = {
        {"Ziduduvazuzariri", "Ziduduvazuzariri"}, {"Main_A", "Main"}, {"a_b_c", "a"}, {"_x", ""}};
    for (const auto& [name, section] : sections)
        EXPECT_EQ(valuesSection(name), section);
    // The last suffix of the file name is replaced by .bak. A dot in a folder name does not count:
    // /a.d/vadaru has no suffix and just gets one added.
    EXPECT_EQ(backupPath("/a/vadaru.ini"), "/a/vadaru.bak");
    EXPECT_EQ(backupPath("/a.d/vadaru"), "/a.d/vadaru.bak");
    EXPECT_EQ(backupPath("/a/x.y.ini"), "/a/x.y.bak");
}

TEST_F(FormposTest, ThePositionWriteCreatesTheMissingFolder)
{
    const QString path = tmp.filePath("new/deeper/vadaru.ini");
    ASSERT_TRUE(WriteFormPosToFile(designed(), path).ok());
    // Writing the position alone leaves neither SektionVorhanden nor [Check], as those come with
    // the values.
    EXPECT_EQ(readBytes(path),
              "[Ziduduvazuzariri]\r\nWidth=650\r\nHeight=572\r\nLeft=200\r\nTop=100\r\n\r\n");
}

// The rate stored under one locale's conventions comes back under the other.
TEST_F(FormposTest, AfterALocaleChangeTheStoredRateComesBack)
{
    const QLocale german(QLocale::German, QLocale::Germany);
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale c = QLocale::c();
    // The first locale writes and the second reads. The last pair, without a change, serves as a
    // comparison.
    const std::pair<QLocale, QLocale> cases[] = {
        {german, english}, {german, c}, {english, german}, {c, german}, {german, german}};
    const QString path = tmp.filePath("vadaru.ini");
    for (const auto& [written, read] : cases) {
        SCOPED_TRACE(written.name().toStdString() + " -> " + read.name().toStdString());
        FormState form = designed();
        // Large enough for a locale to group its digits. Grouped digits are not accepted on
        // reading, so the value comes back only if it was written without them.
        form.fields[0].value = 2000000;
        form.fields[3].value = 2.5;
        QLocale::setDefault(written);
        ASSERT_TRUE(WriteFormValuesToFile(form, path, form.name).ok());
        QLocale::setDefault(read);
        FormState restored = designed();
        const ValuesResult result = ReadFormValuesFromFile(restored, path, restored.name);
        // The default locale belongs to the whole process, so it is set to German again before the
        // checks; the test of the sixteen lines expects the decimal comma.
        QLocale::setDefault(german);
        EXPECT_TRUE(result.found);
        EXPECT_EQ(restored.fields[0].value, 2000000);
        EXPECT_EQ(restored.fields[3].value, 2.5);
    }
}

TEST_F(FormposTest, AFileThatCannotBeReadIsReportedAndChangesNothing)
{
    const QString path = tmp.filePath("vadaru.ini");
    // A folder cannot be opened as a file, neither to read nor to write, whatever rights the user
    // has.
    ASSERT_TRUE(QDir().mkpath(path)); // a folder where the file should be
    FormState form = designed();
    // Far outside the 1920 pixel screen. A read that went through would pull the window back, even
    // if the file was missing, so 5000 staying put shows that the fitting was skipped as well.
    form.left = 5000;
    const IoResult pos = ReadFormPosFromFile(form, path);
    const ValuesResult read = ReadFormValuesFromFile(form, path, form.name);
    EXPECT_FALSE(pos.ok());
    EXPECT_FALSE(read.ok());
    EXPECT_TRUE(pos.error.contains(path)) << pos.error.toStdString();
    EXPECT_EQ(form.left, 5000);
    EXPECT_EQ(values(form), values(designed()));
    // Writing has to report the failure too, and must not replace the folder with a file.
    EXPECT_FALSE(WriteFormValuesToFile(form, path, form.name).ok());
    EXPECT_FALSE(WriteFormPosToFile(form, path).ok());
    EXPECT_TRUE(QFileInfo(path).isDir());
}

} // namespace
