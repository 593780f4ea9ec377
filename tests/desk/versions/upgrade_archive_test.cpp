// Unpacking the upgrade package: hostile archives made with Python's tarfile are refused and
// leave no tree; a well-formed one, links inside included, gives its upgrade program.
#include "desk/versions/upgrade_archive.h"

#include "support/peer_process.h"
#include "support/temp_dir.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Builds real tar packages from lists of JSON members, unpacks them with UnpackUpgradePackage and
// checks the verdict together with what is left on disk. Member describes one entry, MakePackage
// hands the list to a Python script, and each test loops over a table, recreating the download
// folder for every row. The first test varies names, links, types and modes and watches a
// neighbouring folder for damage; the second varies the unpacked size against a bound. Both rely
// on a refused package leaving the download folder empty.
QJsonObject Member(const QString& name, const QString& type = QStringLiteral("file"),
                   const QString& link = QString(), const QString& mode = QString()) {
    QJsonObject m{{QStringLiteral("name"), name}, {QStringLiteral("type"), type}};
    if (!link.isEmpty()) {
        m[QStringLiteral("link")] = link;
    }
    if (!mode.isEmpty()) {
        m[QStringLiteral("mode")] = mode;
    }
    if (type == QLatin1String("file")) {
        // 17 bytes of ASCII; the size test builds its bounds on this length.
        m[QStringLiteral("data")] = QStringLiteral("#!/bin/sh\nexit 0\n");
    }
    return m;
}

// Writes the package at path from its members with make_package.py.
void MakePackage(const std::string& path, const QJsonArray& members) {
    const std::string spec = path + ".json";
    // The stream is a temporary and closes here, so the script finds the complete list when it
    // starts.
    std::ofstream(spec) << QJsonDocument(members).toJson().toStdString();
    ASSERT_EQ(peer::RunProgram({"python3", ORVANTA_MAKE_PACKAGE, path, spec}), 0);
    fs::remove(spec);
}

// A row lists only what differs; the loop puts the top folder in front and fills in the package
// name.
struct ArchiveCase {
    const char* name;
    QJsonArray members;         // after the top folder itself
    std::string packageName;    // default orvanta-3110-l32.tar.gz (suffix 11 characters)
    bool accepted;
};

TEST(UpgradeArchive, HostileArchivesAreRefusedAndLeaveNoTree) {
    TempDir dir;
    const std::string victimDir = dir.file("victim");
    fs::create_directory(victimDir);
    std::ofstream(victimDir + "/keep") << "victim";
    const QString victim = QString::fromStdString(victimDir);
    const QString top = QStringLiteral("orvanta-3110");
    const QString program = top + QStringLiteral("/autoupgrade");
    // A valid upgrade program. Rows about some other member include it, so that a refusal can come
    // only from that member and not from a missing program.
    const QJsonObject exe = Member(program, QStringLiteral("file"), QString(), QStringLiteral("0755"));

    // Taking the 11-character suffix -l32.tar.gz off the default name leaves orvanta-3110, the top
    // folder of every row; the last two names leave nothing to take. Symbolic links are accepted
    // when they stay inside the tree, hard links not even then. autoupgrade must itself be a
    // regular, executable file, so a link to a good program is refused as well.
    const std::vector<ArchiveCase> cases = {
        // Accepted
        {"well formed", {exe}, "", true},
        {"a link inside", {exe, Member(top + "/run", "symlink", "autoupgrade")}, "", true},
        {"a link to a folder inside",
         {exe, Member(top + "/lib", "dir"), Member(top + "/libs", "symlink", "lib")}, "", true},
        // Names leading out
        {"a .. member", {exe, Member(top + "/../../evil")}, "", false},
        {"an absolute name", {exe, Member(victim + "/evil")}, "", false},
        {"a member beside the top folder", {exe, Member("other/file")}, "", false},
        // Links leading out
        {"a link out", {exe, Member(top + "/out", "symlink", victim)}, "", false},
        {"a relative link out", {exe, Member(top + "/out", "symlink", "../../../victim")}, "", false},
        {"a link out and a file through it",
         {exe, Member(top + "/out", "symlink", victim), Member(top + "/out/keep")}, "", false},
        {"a link to a link out",
         {exe, Member(top + "/a", "symlink", victim), Member(top + "/b", "symlink", "a")}, "",
         false},
        {"a hard link out", {exe, Member(top + "/h", "hardlink", victim + "/keep")}, "", false},
        {"a hard link inside", {exe, Member(top + "/h", "hardlink", program)}, "", false},
        // Special files and set-id bits
        {"a device", {exe, Member(top + "/null", "chr")}, "", false},
        {"a fifo", {exe, Member(top + "/pipe", "fifo")}, "", false},
        {"a set-uid file", {exe, Member(top + "/su", "file", QString(), "4755")}, "", false},
        {"a set-gid folder", {exe, Member(top + "/sg", "dir", QString(), "2755")}, "", false},
        // The upgrade program
        {"no autoupgrade", {Member(top + "/other", "file", QString(), "0755")}, "", false},
        {"autoupgrade a link",
         {Member(top + "/real", "file", QString(), "0755"),
          Member(program, "symlink", "real")},
         "", false},
        {"autoupgrade not executable", {Member(program, "file", QString(), "0644")}, "", false},
        {"autoupgrade a folder", {Member(program, "dir")}, "", false},
        {"a name of 11 characters", {exe}, "-l32.tar.gz", false},
        {"a name under 11 characters", {exe}, "short.tgz", false},
    };
    for (const ArchiveCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = dir.file("dl");
        // Starting from an empty folder ties the emptiness check below to this row alone.
        fs::remove_all(folder);
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        const std::string package =
            dir.file(c.packageName.empty() ? "orvanta-3110-l32.tar.gz" : c.packageName);
        QJsonArray members{Member(top, QStringLiteral("dir"))};
        for (const auto& m : c.members) {
            members.append(m);
        }
        MakePackage(package, members);

        const UnpackedPackage result =
            UnpackUpgradePackage(QString::fromStdString(package), QString::fromStdString(folder));
        EXPECT_EQ(result.ok, c.accepted) << result.reason.toStdString();
        if (c.accepted) {
            struct stat st {};
            // lstat does not follow links, so a program that is a symbolic link would fail the
            // S_ISREG check even if its target were a regular file.
            ASSERT_EQ(lstat(result.program.toLocal8Bit().constData(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(result.program, result.folder + "/orvanta-3110/autoupgrade");
        } else {
            EXPECT_FALSE(result.reason.isEmpty());
            // The folder itself stays, but nothing may remain in it, including members unpacked
            // before the bad one was met.
            EXPECT_TRUE(fs::is_empty(folder)) << "a refused tree stays";
        }
        // Nothing outside changed.
        EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(victimDir), {}).size(), 1u);
        // The entry count would miss a write through a link onto the existing file, so its content
        // is compared too.
        std::ifstream keep(victimDir + "/keep");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(keep), {}), "victim");
        EXPECT_FALSE(fs::exists(dir.file("evil")));
        fs::remove(package);
    }
}

TEST(UpgradeArchive, APackageUnpackingFarBeyondItsSizeIsRefusedBeforeAnythingIsWritten) {
    TempDir dir;
    const QString top = QStringLiteral("orvanta-3110");
    QJsonObject exe = Member(top + QStringLiteral("/autoupgrade"), QStringLiteral("file"),
                             QString(), QStringLiteral("0755"));
    const std::string package = dir.file("orvanta-3110-l32.tar.gz");
    const std::string folder = dir.file("dl");
    // size() counts UTF-16 units, which equals the byte count only because the script is pure
    // ASCII.
    const qint64 exeBytes = exe[QStringLiteral("data")].toString().size();
    struct Case {
        const char* name;
        qint64 zeros;   // NUL bytes in a second member
        qint64 bound;   // < 0: the default bound
        bool accepted;
    };
    // The bound is inclusive and counts file contents, not tar headers: 17 bytes of program plus
    // 1000 zeros make 1017, refused at 1016 and accepted at 1017. The 64 MiB row relies on zeros
    // compressing to a tiny package, so the default bound, a multiple of the package size, stays
    // far below the content.
    const Case cases[] = {
        {"64 MiB of zeros under the default bound", 64 << 20, -1, false},
        {"just over a given bound", 1000, exeBytes + 999, false},
        {"exactly at a given bound", 1000, exeBytes + 1000, true},
        {"a plain package under the default bound", 0, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        QJsonObject filler = Member(top + QStringLiteral("/data.bin"));
        // Member filled in the script text; clearing it makes the zeros the only content, so the
        // sums in the table hold.
        filler[QStringLiteral("data")] = QString();
        filler[QStringLiteral("zeros")] = static_cast<double>(c.zeros);
        MakePackage(package, QJsonArray{Member(top, QStringLiteral("dir")), exe, filler});
        const UnpackedPackage result = UnpackUpgradePackage(
            QString::fromStdString(package), QString::fromStdString(folder), 120000, c.bound);
        EXPECT_EQ(result.ok, c.accepted) << result.reason.toStdString();
        if (!c.accepted) {
            // Checking the reason shows that the size bound refused the package and not one of the
            // checks on names or types.
            EXPECT_TRUE(result.reason.startsWith(QStringLiteral("the package unpacks to more than ")))
                << result.reason.toStdString();
            EXPECT_TRUE(fs::is_empty(folder)) << "nothing unpacked";
        }
    }
    // The default bound: a few times the package, and never above the free space.
    EXPECT_EQ(UnpackBound(1000, QString::fromStdString(folder)), 1000 * kUnpackFactor);
    // With 1 EiB as package size, the factor alone could not give less than that, so a smaller
    // result has to come from the free space of the folder's file system.
    EXPECT_LT(UnpackBound(qint64{1} << 60, QString::fromStdString(folder)), qint64{1} << 60);
    // Free space that cannot be read leaves no room at all, not the factor's.
    EXPECT_EQ(UnpackBound(1000, QString::fromStdString(folder + "/missing")), 0);
}

} // namespace
