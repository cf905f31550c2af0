// Where the program keeps its settings (the per-user settings folder, the INI
// file, the program's own folder) and the window state stored there: outer
// position and size and the values of the numeric input fields.
//
// The program owns exactly one Formpos. It knows no widgets: a window hands
// over a FormState and applies what comes back. Every operation reads the INI
// file whole and writes it back whole; nothing is cached between calls.
//
// Wiring, in the order it has to happen:
//
// 1. main(), only for the windowed program (never for --headless, --help or
//    --version) and BEFORE the application object exists:
//        vadaru::Formpos formpos;
//        formpos.start();      // settles the paths, creates the settings
//                              // folder, probes and maybe moves into the
//                              // program folder
//    Keep `formpos` alive until the windows are gone; its end is the end of
//    the program.
//
// 2. The main window's FormCreate (constructor, before seeding the generator):
//        vadaru::FormState st;
//        st.name = "Ziduduvazuzariri";
//        st.left/top/width/height = the outer frame (frameGeometry());
//        st.screen = QGuiApplication::primaryScreen()->availableGeometry();
//        st.otherScreens = the other screens' availableGeometry();
//        st.fields = {{"infizierteStart", v}, {"Impfen", v}, {"Wochen", v},
//                     {"Infektionsrate", v}, {"steigerung", v},
//                     {"Neuinfizierte", v}};   // creation order, current values
//        vadaru::IoResult r = formpos.ReadFormPos(st);  // position first
//        if (r.ok())
//            r.error = formpos.ReadFormValues(st).error;
//        apply st.fields to the six fields (a field keeps its value when the
//        file had none: the result then holds the value handed in);
//        apply st.left/top as the frame's position and st.width/height as the
//        frame's size (the client size is that less the frame margins, which
//        the window system knows only once the window is shown);
//        seed the generator from the clock, ALSO when r failed;
//        if (!r.ok()) show r.error.
//
// 3. FormDestroy (on close, while the window is still mapped, so that
//    frameGeometry() includes the frame): fill a FormState as above with the
//    current outer frame and field values, then
//        vadaru::IoResult r = formpos.WriteFormValues(st);  // values first
//        if (r.ok())
//            r = formpos.WriteFormPos(st);
//        if (!r.ok()) report r.error.
#pragma once

#include "IniFile.h"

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
    // Module start: SettingsDir, IniFile and ProgramDir for `executable`, the
    // settings folder created, the settings moved into the program folder when
    // that is writable. An explicit call, run once before any window exists.
    void start(const QString& executable = runningExecutable());

    // The per-user settings folder of this executable, created when missing.
    QString GetSettingsDir() const;
    // Writes and deletes the probe file "temp-test" in ProgramDir.
    bool ProgramDirWritable() const;
    // Moves every file under SettingsDir flat into ProgramDir and switches
    // both paths there, when ProgramDir is writable.
    bool MoveSettingsToProgramDir();

    IoResult ReadFormPos(FormState& form) const;
    ValuesResult ReadFormValues(FormState& form) const;
    IoResult WriteFormValues(const FormState& form) const;
    IoResult WriteFormPos(const FormState& form) const;

    QString SettingsDir; // ends with "/"
    QString IniFile;     // full path of the INI file
    QString ProgramDir;  // ends with "/"; empty when the executable is unknown

private:
    QString m_executable;
};

} // namespace vadaru
