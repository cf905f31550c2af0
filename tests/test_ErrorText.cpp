// Write errors in German: the reasons of the common errno values, and the
// messages of writes that really fail, checked for the English words that
// the C library and Qt would have put there.
#include "common/ErrorText.h"
#include "common/SaveFile.h"

#include "tests/QtPrinters.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>

using namespace vadaru;

namespace {

// Every errno value the program describes, and the words of each value's
// English description (as the C library and Qt give it).
const int described[] = {ENOENT,       EACCES, EPERM, ENOSPC,  EDQUOT, EROFS,  EISDIR, ENOTDIR,
                         ENAMETOOLONG, EFBIG,  EIO,   ETXTBSY, EBUSY,  EMFILE, ENFILE, ELOOP};

QStringList englishWords()
{
    QStringList words;
    for (const int e : described)
        for (const QString& text : {QString::fromLocal8Bit(std::strerror(e)), qt_error_string(e)})
            for (const QString& w :
                 text.split(QRegularExpression(QStringLiteral("\\W+")), Qt::SkipEmptyParts))
                if (w.size() > 2 && !words.contains(w, Qt::CaseInsensitive))
                    words << w;
    return words;
}

// The English words found in a text.
QStringList englishIn(const QString& text)
{
    QStringList found;
    for (const QString& w : englishWords())
        if (text.contains(QRegularExpression(QStringLiteral("\\b%1\\b").arg(w),
                                             QRegularExpression::CaseInsensitiveOption)))
            found << w;
    return found;
}

TEST(ErrorText, EveryCommonErrnoHasAGermanReason)
{
    ASSERT_TRUE(englishWords().contains(QStringLiteral("directory"))) << "the word list works";
    for (const int e : described) {
        const QString reason = errnoReason(e);
        EXPECT_FALSE(reason.isEmpty()) << std::strerror(e);
        EXPECT_EQ(englishIn(reason), QStringList()) << std::strerror(e);
    }
    EXPECT_EQ(errnoReason(0), QString());
    EXPECT_EQ(errnoReason(EXDEV), QString()) << "no German reason: none at all";
}

TEST(ErrorText, AReasonIsRecognisedFromWhatQtSaidAndLeftOutWhenUnknown)
{
    QFile missing(QStringLiteral("/nonexistent-folder/datei"));
    ASSERT_FALSE(missing.open(QIODevice::WriteOnly));
    EXPECT_EQ(fileErrorReason(missing), errnoReason(ENOENT));
    EXPECT_EQ(withReason(QStringLiteral("Geht nicht"), fileErrorReason(missing)),
              QStringLiteral("Geht nicht: Den Ordner oder die Datei gibt es nicht."));

    QFile unopened(QStringLiteral("egal"));
    EXPECT_EQ(fileErrorReason(unopened), QString());
    EXPECT_EQ(withReason(QStringLiteral("Geht nicht"), QString()), QStringLiteral("Geht nicht."));
}

TEST(ErrorText, FailedWritesAreReportedInGermanOnly)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("datei"));
    ASSERT_TRUE(QFile(file).open(QIODevice::WriteOnly));
    // Paths a root process cannot write either.
    const QString targets[] = {
        QStringLiteral("/proc/vadaru-tabelle.html"),
        QStringLiteral("/sys/vadaru-tabelle.html"),
        QStringLiteral("/proc/self/vadaru/tabelle.html"),
        dir.filePath(QStringLiteral("fehlt/tabelle.html")),
        file + QStringLiteral("/tabelle.html"),
        dir.path(),
        QString(),
    };
    for (const QString& target : targets) {
        const std::optional<QString> error = saveFileAtomically(target, "x");
        ASSERT_TRUE(error) << target.toStdString();
        EXPECT_EQ(englishIn(*error), QStringList()) << error->toStdString();
        EXPECT_TRUE(error->endsWith(u'.')) << error->toStdString();
    }
}

} // namespace
