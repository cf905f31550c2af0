#include "settings/Formpos.h"

#include "settings/Dirscan.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>

namespace vadaru {

namespace {

const QString checkSection = QStringLiteral("Check");
const QString completeKey = QStringLiteral("WroteSuccesful");
const QString presentKey = QStringLiteral("SektionVorhanden");

// Everything after the last "/".
QString fileNameOf(const QString& path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

// The path with the last extension of its file name replaced by `extension`
// ("" removes it); a name without one gets it appended.
QString withExtension(const QString& path, const QString& extension)
{
    const qsizetype dot = path.lastIndexOf(u'.');
    const bool hasExtension = dot > path.lastIndexOf(u'/');
    return (hasExtension ? path.left(dot) : path) + extension;
}

QString withSlash(const QString& folder)
{
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

bool sameFile(const QString& a, const QString& b)
{
    const QString canonical = QFileInfo(a).canonicalFilePath();
    return !canonical.isEmpty() && canonical == QFileInfo(b).canonicalFilePath();
}

// By device and inode, so that a hard link or another name of the running
// program counts as the program too.
bool sameInode(const QString& a, const char* b)
{
    struct stat first {};
    struct stat second {};
    return ::stat(QFile::encodeName(a).constData(), &first) == 0 && ::stat(b, &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// The settings move never copies over the program itself: a settings file
// named like the executable would otherwise replace the running program.
bool isProgram(const QString& path, const QString& executable)
{
    return sameInode(path, "/proc/self/exe") ||
           (!executable.isEmpty() && sameInode(path, QFile::encodeName(executable).constData()));
}

// Whatever the file holds, the window comes back whole on a screen with a
// usable size: at least half its designed size (the bounds handed in), at
// most the screen, title bar and all on the screen its centre lands on (the
// primary one when the centre is on none).
void keepOnScreen(int& left, int& top, int& width, int& height, const FormState& form)
{
    QRect screen = form.screen;
    const qint64 centreX = qint64(left) + width / 2;
    const qint64 centreY = qint64(top) + height / 2;
    for (const QRect& other : form.otherScreens) {
        if (centreX >= other.left() && centreX <= other.right() && centreY >= other.top() &&
            centreY <= other.bottom())
            screen = other;
    }
    width = std::clamp(width, std::min(form.width / 2, screen.width()), screen.width());
    height = std::clamp(height, std::min(form.height / 2, screen.height()), screen.height());
    left = std::clamp(left, screen.left(), screen.left() + screen.width() - width);
    top = std::clamp(top, screen.top(), screen.top() + screen.height() - height);
}

} // namespace

QString GetSpecialFolder(QStandardPaths::StandardLocation folder)
{
    const QString path = QStandardPaths::writableLocation(folder);
    return path.isEmpty() ? path : withSlash(path);
}

QString runningExecutable()
{
    std::error_code error;
    const std::filesystem::path target = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? QString() : QFile::decodeName(target.c_str());
}

QString valuesSection(const QString& name)
{
    return name.left(name.indexOf(u'_')); // left(-1) is the whole name
}

QString backupPath(const QString& iniPath)
{
    return withExtension(iniPath, QStringLiteral(".bak"));
}

IoResult ReadFormPosFromFile(FormState& form, const QString& iniPath)
{
    IniFile ini;
    if (IoResult read = ini.load(iniPath); !read.ok())
        return read;
    const QString& section = form.name;
    int width = ini.readInteger(section, QStringLiteral("Width"), form.width);
    int height = ini.readInteger(section, QStringLiteral("Height"), form.height);
    int left = ini.readInteger(section, QStringLiteral("Left"), form.left);
    int top = ini.readInteger(section, QStringLiteral("Top"), form.top);
    if (!form.screen.isEmpty())
        keepOnScreen(left, top, width, height, form);
    form.width = width;
    form.height = height;
    form.left = left;
    form.top = top;
    return {};
}

IoResult WriteFormPosToFile(const FormState& form, const QString& iniPath)
{
    const QString folder = QFileInfo(iniPath).absolutePath();
    if (!QFileInfo::exists(folder))
        QDir().mkpath(folder);
    IniFile ini;
    if (IoResult read = ini.load(iniPath); !read.ok())
        return read;
    ini.writeInteger(form.name, QStringLiteral("Width"), form.width);
    ini.writeInteger(form.name, QStringLiteral("Height"), form.height);
    ini.writeInteger(form.name, QStringLiteral("Left"), form.left);
    ini.writeInteger(form.name, QStringLiteral("Top"), form.top);
    return ini.save(iniPath);
}

ValuesResult ReadFormValuesFromFile(FormState& form, const QString& iniPath, const QString& name)
{
    const QString section = valuesSection(name);
    IniFile ini;
    if (IoResult read = ini.load(iniPath); !read.ok())
        return {false, read.error};
    bool found = ini.readBool(section, presentKey, false);
    // Failed copies change nothing and are not reported: the file read stays
    // the best there is.
    if (ini.readInteger(checkSection, completeKey, 0) != 0) {
        (void)copyFileReplacing(iniPath, backupPath(iniPath));
    } else {
        (void)copyFileReplacing(backupPath(iniPath), iniPath);
        if (IoResult read = ini.load(iniPath); !read.ok())
            return {false, read.error};
        found = ini.readBool(section, presentKey, false);
    }
    if (found)
        for (FormField& field : form.fields)
            field.value = ini.readFloat(section, field.name, field.value);
    for (FormState::Choice& choice : form.choices)
        choice.value = ini.value(section, choice.name).value_or(choice.defaultValue);
    return {found, {}};
}

IoResult WriteFormValuesToFile(const FormState& form, const QString& iniPath, const QString& name)
{
    const QString section = valuesSection(name);
    IniFile ini;
    if (IoResult read = ini.load(iniPath); !read.ok())
        return read;
    ini.writeBool(section, presentKey, true);
    ini.writeInteger(checkSection, completeKey, 1);
    for (const FormField& field : form.fields)
        ini.writeFloat(section, field.name, field.value);
    for (const FormState::Choice& choice : form.choices) {
        if (choice.value == choice.defaultValue)
            ini.eraseKey(section, choice.name);
        else
            ini.setValue(section, choice.name, choice.value);
    }
    (void)ini.save(iniPath); // a failure leaves the old file whole; the next start restores from it
    return {};
}

Formpos::Formpos(const QString& executable) : m_executable(executable)
{
    SettingsDir = GetSettingsDir();
    IniFile =
        withSlash(SettingsDir) + withExtension(fileNameOf(executable), QStringLiteral(".ini"));
    // An unknown executable leaves ProgramDir empty, never "/".
    ProgramDir = executable.left(executable.lastIndexOf(u'/') + 1);
    MoveSettingsToProgramDir();
}

QString Formpos::GetSettingsDir() const
{
    // An unresolved folder leaves the settings at the file system's root, as
    // "/" followed by the rest.
    const QString dir = withSlash(GetSpecialFolder(QStandardPaths::GenericConfigLocation)) +
                        QStringLiteral("Raderuz/") +
                        withExtension(fileNameOf(m_executable), QString()) + u'/';
    if (!QFileInfo::exists(dir))
        QDir().mkpath(dir); // a failure shows when the INI file is read or written
    return dir;
}

bool Formpos::ProgramDirWritable() const
{
    if (ProgramDir.isEmpty())
        return false;
    const QString probe = ProgramDir + QStringLiteral("temp-test");
    const QString section = QStringLiteral("testsection");
    const QString test = QStringLiteral("test");
    vadaru::IniFile ini;
    if (!ini.load(probe).ok())
        return false;
    ini.setValue(section, test, test);
    if (!ini.save(probe).ok())
        return false;
    ini.eraseSection(section);
    const bool written = ini.save(probe).ok();
    QFile::remove(probe);
    return written;
}

bool Formpos::MoveSettingsToProgramDir()
{
    if (!ProgramDirWritable())
        return false;
    QStringList files;
    ScanDirectoryTree(SettingsDir, QStringLiteral("*.*"), files);
    for (const QString& file : files) {
        const QString target = ProgramDir + fileNameOf(file);
        // A file that already is the target would be deleted after copying.
        if (!sameFile(file, target) && !isProgram(target, m_executable) &&
            copyFileReplacing(file, target).ok())
            QFile::remove(file);
    }
    SettingsDir = ProgramDir;
    IniFile = ProgramDir + fileNameOf(IniFile);
    return true;
}

ValuesResult Formpos::restore(FormState& form) const
{
    if (IoResult position = ReadFormPosFromFile(form, IniFile); !position.ok())
        return {false, position.error};
    return ReadFormValuesFromFile(form, IniFile, form.name);
}

IoResult Formpos::store(const FormState& form) const
{
    if (IoResult values = WriteFormValuesToFile(form, IniFile, form.name); !values.ok())
        return values;
    return WriteFormPosToFile(form, IniFile);
}

} // namespace vadaru
