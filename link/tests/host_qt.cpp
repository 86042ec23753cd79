// A Qt host of vrtCLNK.so with no visible window of its own, as a tray or
// background program is: it runs QApplication::exec(), shows one kind of
// library window, closes it as the user would, and must keep running until
// its own timer ends the loop. Every case runs in a child process of its own.
//
// Usage: host_qt <vrtCLNK.so>; exit 0 when every case passes. Prints how long
// each case's host ran on after the library window had closed. Needs a
// display (an X server, or QT_QPA_PLATFORM=offscreen).
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "testing/c_host.h"
#include "testing/modem_sim.h"
#include "testing/pty_pair.h"

// Under the sanitizers: Qt's font set-up leaves fontconfig's caches behind at
// exit; they are not ours to free.
HOST_LSAN_SUPPRESSIONS("leak:libfontconfig.so\n")

namespace {

// How long the host runs on after the library window closed before it quits
// on its own; a loop that ends sooner was ended by the window.
constexpr int kRunOnMs = 2000;
// Time the user takes before closing a window.
constexpr int kUserMs = 300;

const char* const kCases[] = {"statistics", "dialog-mode-0", "dialog-mode-1", "about", "message", "modem"};

QWidget* widget(void* const* exported) { return exported ? static_cast<QWidget*>(*exported) : nullptr; }

// The window the user closes: the modal box in front, else the dialog.
void userCloses(void* const* dialog) {
    if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    else if (QWidget* w = widget(dialog)) w->close();
}

int runCase(const std::string& name, const char* libPath) {
    std::optional<vrt::testing::PtyPair> pty;
    std::optional<vrt::testing::ModemSim> modem;
    if (name == "modem") {
        pty.emplace();
        pty->bindCom(2);
        vrt::testing::ModemSim::Options options;
        options.echo = true;
        modem.emplace(pty->masterFd(), options);
    }

    int argc = 1;
    char arg0[] = "host_qt";
    char* argv[] = {arg0, nullptr};
    QApplication app(argc, argv);
    void* lib = hostOpen(libPath);
    auto dlgSetup = HOST_FN(lib, _vrtCL_fDlgSetup);
    void** dialog = HOST_VAR(lib, _FrmDlgSet);

    QElapsedTimer clock;
    clock.start();
    qint64 closedAt = -1;
    bool ownQuit = false;
    // The library window has closed: the host goes on for kRunOnMs.
    const auto closed = [&] {
        if (closedAt >= 0) return;
        closedAt = clock.elapsed();
        QTimer::singleShot(kRunOnMs, &app, [&] {
            ownQuit = true;
            if (QWidget* w = widget(dialog)) w->close();
            app.quit();
        });
    };

    QTimer::singleShot(0, &app, [&] {
        if (name == "statistics") {
            dlgSetup(3, 0);
            QTimer::singleShot(kUserMs, &app, [&] {
                userCloses(dialog);
                closed();
            });
        } else if (name == "dialog-mode-0" || name == "dialog-mode-1") {
            QTimer::singleShot(kUserMs, &app, [&] {
                userCloses(dialog);
                closed();
            });
            dlgSetup(name == "dialog-mode-0" ? 0 : 1, 0);
        } else if (name == "about") {
            QTimer::singleShot(kUserMs, &app, [&] {
                userCloses(dialog);
                closed();
            });
            HOST_FN(lib, _vrt_about)("Host", "1.0", "A host without a window", "Nobody");
        } else if (name == "message") {
            // The help button of the statistics window reports the missing
            // help file in a library message box; the window stays open.
            dlgSetup(3, 0);
            QTimer::singleShot(2 * kUserMs, &app, [&] {
                userCloses(dialog);
                closed();
            });
            QTimer::singleShot(kUserMs, &app, [&] {
                auto* help = widget(dialog)->findChild<QAbstractButton*>(QStringLiteral("SBtnHelp"));
                if (help) help->click();
            });
        } else if (name == "modem") {
            // A dial: the progress window counts down after CONNECT and closes itself.
            HOST_FN(lib, _vrtCL_fSetPhone)(1, "555 12 34");
            int32_t status = 0;
            PortRecord* rec = HOST_FN(lib, _vrtCL_fGetAddr)(1, &status);
            rec->usage = 1;
            CHECK(HOST_FN(lib, _vrtCL_fOpen)(1) == 1);
            closed();
        }
    });
    QTimer::singleShot(60000, &app, [&] { app.exit(3); });  // no case takes this long
    const int code = app.exec();
    HOST_FN(lib, _vrtCL_fComCloseAll)();

    CHECK_MSG(closedAt >= 0, "%s: the library window did not close (exec returned %d)", name.c_str(), code);
    CHECK_MSG(ownQuit, "%s: exec() returned %lld ms after the library window closed, before the host's own quit",
              name.c_str(), static_cast<long long>(clock.elapsed() - closedAt));
    std::printf("%s: the host ran on %lld ms after the library window closed%s\n", name.c_str(),
                static_cast<long long>(clock.elapsed() - closedAt), ownQuit ? ", until its own quit" : "");
    return failures ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3) return runCase(argv[2], argv[1]);
    if (argc != 2) {
        std::fprintf(stderr, "usage: host_qt <vrtCLNK.so> [case]\n");
        return 2;
    }
    int failed = 0;
    for (const char* name : kCases) {
        std::fflush(stdout);
        const pid_t child = fork();
        if (child == 0) {
            alarm(90);
            execl(argv[0], argv[0], argv[1], name, static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "%s: the case failed (status %d)\n", name, status);
            ++failed;
        }
    }
    std::printf("%s\n", failed ? "FAILED" : "no library window ends a windowless Qt host's loop");
    return failed ? 1 : 0;
}
