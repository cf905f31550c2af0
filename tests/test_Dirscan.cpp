/*
 * Checks the recursive folder scan and its wildcard matching against a real directory tree. The
 * fixture builds that tree anew for each of its tests, and scan() runs ScanDirectoryTree on a
 * folder and hands back the resulting list. The tests compare whole lists, so an extra, missing or
 * repeated path fails them. The mask rules are also checked on plain strings, without touching the
 * disk.
 */
#include "settings/Dirscan.h"

#include "tests/QtPrinters.h"
#include "tests/SettingsFiles.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <sys/stat.h>

using namespace vadaru;

namespace {

// root/ a, noext, .hidden, link-to-a, pipe, sub/ b.txt, up -> .., deeper/ c,
// .hiddendir/ d, and a dangling link.
class DirscanTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        root = tmp.path() + "/root/";
        for (const char* file :
             {"a", "noext", ".hidden", "sub/b.txt", "sub/deeper/c", ".hiddendir/d"})
            writeBytes(root + file, "x");
        ASSERT_TRUE(QFile::link(root + "a", root + "link-to-a"));
        ASSERT_TRUE(QFile::link(root, root + "sub/up")); // a loop back to the root
        ASSERT_TRUE(QFile::link(root + "gone", root + "dangling"));
        // A named pipe is neither a regular file nor a folder; the expected lists leave it out
        // although "*.*" would match its name.
        ASSERT_EQ(mkfifo(QFile::encodeName(root + "pipe").constData(), 0600), 0);
    }

    QStringList scan(const QString& folder, const QString& mask = "*.*")
    {
        // The list starts with an entry so that a scan which appended to it, or returned early
        // without clearing it, would fail the comparisons.
        QStringList list{"left over"};
        ScanDirectoryTree(folder, mask, list);
        return list;
    }

    QTemporaryDir tmp;
    QString root;
};

TEST_F(DirscanTree, ListsEveryFileOnceDepthFirst)
{
    const QStringList list = scan(root);
    QStringList sorted = list;
    // Sorted because the order among siblings is not part of the check; link-to-a is expected,
    // while dangling and everything below sub/up are not.
    sorted.sort();
    EXPECT_EQ(sorted,
              QStringList({root + ".hidden", root + ".hiddendir/d", root + "a", root + "link-to-a",
                           root + "noext", root + "sub/b.txt", root + "sub/deeper/c"}));
    // A folder's own files come before any file of its subfolders, and a
    // subfolder is finished before the next begins.
    const auto at = [&](const char* file) { return list.indexOf(root + file); };
    // indexOf gives -1 for a missing path, which would pass as "earlier"; the comparison of the
    // full list above catches that case.
    for (const char* own : {"a", "noext", ".hidden", "link-to-a"}) {
        EXPECT_LT(at(own), at("sub/b.txt")) << own;
        EXPECT_LT(at(own), at(".hiddendir/d")) << own;
    }
    // sub has one listed file of its own, so the file in deeper must follow at once, with
    // .hiddendir/d not in between.
    EXPECT_EQ(at("sub/deeper/c"), at("sub/b.txt") + 1);
}

TEST_F(DirscanTree, FolderWithoutTrailingSlashGivesTheSameList)
{
    EXPECT_EQ(scan(tmp.path() + "/root"), scan(root));
}

TEST_F(DirscanTree, MaskFiltersFilesButEveryFolderIsVisited)
{
    EXPECT_EQ(scan(root, "*.TXT"), QStringList(root + "sub/b.txt"));
    // "?" takes exactly one character, so a, c and d match and noext does not.
    QStringList single = scan(root, "?");
    single.sort();
    EXPECT_EQ(single, QStringList({root + ".hiddendir/d", root + "a", root + "sub/deeper/c"}));
}

TEST_F(DirscanTree, NothingFromEmptyMissingOrFullFolders)
{
    EXPECT_EQ(scan(""), QStringList());
    EXPECT_EQ(scan(root + "missing"), QStringList());
    EXPECT_EQ(scan(root + "a"), QStringList()); // a file, not a folder
    // Readable, but its file system has no free space.
    EXPECT_FALSE(DriveReady("/proc/self"));
    EXPECT_EQ(scan("/proc/self"), QStringList());
    EXPECT_TRUE(DriveReady(root));
    EXPECT_FALSE(DriveReady(""));
}

TEST(MatchesMask, PlatformWildcards)
{
    struct Case {
        const char16_t* name;
        const char16_t* mask;
        bool matches;
    };
    // A trailing ".*" also matches a name without a dot, so "a" fits "a.*", but "ab" does not, as
    // the b is left over.
    const Case cases[] = {
        {u"README", u"*.*", true},    {u".hidden", u"*.*", true},
        {u"a.ini", u"*.*", true},     {u"a.ini", u"*.INI", true},
        {u"a.ini", u"*.bak", false},  {u"a", u"a.*", true},
        {u"a.b", u"a.*", true},       {u"ab", u"a.*", false},
        {u"ab", u"a?", true},         {u"a", u"a?", false},
        {u"x.tar.gz", u"*.gz", true}, {u"aXbXc", u"a*b*c", true},
        {u"aXbXd", u"a*b*c", false},  {u"", u"*", true},
        {u"Ä.txt", u"ä*", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(matchesMask(QStringView(c.name), QStringView(c.mask)), c.matches)
            << QString::fromUtf16(c.name).toStdString() << " ~ "
            << QString::fromUtf16(c.mask).toStdString();
}

} // namespace
