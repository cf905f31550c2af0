#include "SaveFile.h"

#include "FileSizeLimit.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace vadaru;

namespace {

QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<fehlt>");
}

TEST(SaveFile, ReplacesWholeOrLeavesTheOldFileAlone)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tabelle.csv"));
    EXPECT_FALSE(saveFileAtomically(path, "alt"));
    EXPECT_FALSE(saveFileAtomically(path, "neu"));
    EXPECT_EQ(contents(path), QByteArray("neu"));

    std::optional<QString> error;
    {
        const FileSizeLimit limit(1000); // a write cut short, as on a full disk
        error = saveFileAtomically(path, QByteArray(5000, 'x'));
    }
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->contains(u"tabelle.csv")) << error->toStdString();
    EXPECT_EQ(contents(path), QByteArray("neu"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("tabelle.csv")})
        << "no temporary file left";

    // A folder that cannot exist: a path through a regular file.
    EXPECT_TRUE(saveFileAtomically(path + QStringLiteral("/x.csv"), "x"));
}

} // namespace
