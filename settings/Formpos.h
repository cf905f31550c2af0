// Where the program keeps its settings (the per-user settings folder, the INI
// file, the program's own folder) and the window state stored there: outer
// position and size and the values of the numeric input fields.
//
// The program owns exactly one Formpos, made in main() for the windowed
// program only, before the application object exists, and kept until the
// windows are gone. It knows no widgets: a window hands over a FormState and
// applies what comes back. Every operation reads the INI file whole and
// writes it back whole; nothing is cached between calls.
#pragma once

#include "settings/IniFile.h"

#include <QRect>
#include <QStandardPaths>
#include <QString>

#include <vector>

namespace vadaru {

// One numeric input field of a window: its Name and its value as a real.
struct FormField {
    QString name;
    double value = 0;
};

// What is stored of a window, as plain data the window fills and applies.
struct FormState {
    QString name; // the position's section; the values' is the part before the first "_"
    int left = 0; // outer frame, screen pixels
    int top = 0;
    int width = 0;
    int height = 0;
    QRect screen; // the primary screen's available area: restored bounds are kept on it;
                  // empty: not kept
    std::vector<QRect> otherScreens; // available areas of the other screens, where the
                                     // restored window may land instead
    std::vector<FormField> fields;   // the numeric input fields, in the order the window owns them
    // Choices stored beside the values only while they differ from their
    // default: a file of a window at its defaults gains no line for them.
    struct Choice {
        QString name;
        QString value;
        QString defaultValue;
    };
    std::vector<Choice> choices;
};

// What reading the field values answers.
struct ValuesResult {
    bool found = false; // the values section was marked present
    QString error;      // German; empty when the file could be read
    bool ok() const { return error.isEmpty(); }
};

// A well-known folder with "/" appended, or empty when it cannot be resolved.
QString GetSpecialFolder(QStandardPaths::StandardLocation folder);

// The running executable's full path from /proc/self/exe (usable before the
// application object exists), or empty when it cannot be read.
QString runningExecutable();

// The values section derived from a window's name: the part before the first "_".
QString valuesSection(const QString& name);

// The INI path with its extension replaced by ".bak".
QString backupPath(const QString& iniPath);

// Restores the outer bounds, kept whole on a screen at a usable size. A
// missing file reads as empty; a file that cannot be read leaves `form` unchanged and is reported.
IoResult ReadFormPosFromFile(FormState& form, const QString& iniPath);
// Stores the outer bounds; creates the folder when missing.
IoResult WriteFormPosToFile(const FormState& form, const QString& iniPath);
// Restores the field values when the values section is marked present. A file
// without the completion marker is first replaced by its backup; a complete
// one is copied to the backup.
ValuesResult ReadFormValuesFromFile(FormState& form, const QString& iniPath, const QString& name);
// Stores the field values with the completion marker. Only a failed read is
// reported; a failed write is swallowed, as the old file stays intact.
IoResult WriteFormValuesToFile(const FormState& form, const QString& iniPath, const QString& name);

class Formpos {
public:
    // Settles SettingsDir, IniFile and ProgramDir for `executable`, creates
    // the settings folder and moves the settings into the program folder
    // when that is writable.
    explicit Formpos(const QString& executable = runningExecutable());

    // The per-user settings folder of this executable, created when missing.
    QString GetSettingsDir() const;
    // Writes and deletes the probe file "temp-test" in ProgramDir.
    bool ProgramDirWritable() const;
    // Moves every file under SettingsDir flat into ProgramDir and switches
    // both paths there, when ProgramDir is writable.
    bool MoveSettingsToProgramDir();

    // A window's stored state into `form`, which holds the designed outer
    // frame, the screens and the current values: the position first, then
    // the values (restored from the backup when the file was left
    // incomplete). A field or choice the file has none for keeps what was
    // handed in. The error is the first step's; the values are not read
    // when the position could not be.
    ValuesResult restore(FormState& form) const;
    // A window's state into the file, while the window is still mapped (its
    // outer frame known): the values with the completion marker first, then
    // the position.
    IoResult store(const FormState& form) const;

    QString SettingsDir; // ends with "/"
    QString IniFile;     // full path of the INI file
    QString ProgramDir;  // ends with "/"; empty when the executable is unknown

private:
    QString m_executable;
};

} // namespace vadaru
