// The main of the desk test programs: a private HOME, TMPDIR, XDG_CONFIG_HOME and XDG_RUNTIME_DIR
// for the whole run (removed afterwards), the offscreen platform unless another one is asked for,
// and one QApplication for every test (a program may bring its own, see makeDeskTestApplication).
#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Makes a private folder below root and names it in the variable.
bool privateFolder(const std::string& root, const char* name, const char* variable) {
    const std::string path = root + "/" + name;
    if (mkdir(path.c_str(), 0700) != 0) {
        std::perror(path.c_str());
        return false;
    }
    return setenv(variable, path.c_str(), 1) == 0;
}

} // namespace

// Defined by a program that needs its own application class (qt_tsan_bridge.cpp); weak, so the
// other programs get the plain QApplication.
QApplication* makeDeskTestApplication(int& argc, char** argv) __attribute__((weak));

int main(int argc, char** argv) {
    const char* base = std::getenv("TMPDIR");
    std::string root = std::string(base && *base ? base : "/tmp") + "/orvanta-desk-test-XXXXXX";
    if (mkdtemp(root.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    if (!privateFolder(root, "home", "HOME") || !privateFolder(root, "tmp", "TMPDIR") ||
        !privateFolder(root, "config", "XDG_CONFIG_HOME") ||
        !privateFolder(root, "run", "XDG_RUNTIME_DIR")) {
        return 1;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int result = 0;
    {
        const std::unique_ptr<QApplication> app(makeDeskTestApplication != nullptr
                                                    ? makeDeskTestApplication(argc, argv)
                                                    : new QApplication(argc, argv));
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return result;
}
