// How long a host's abort of a dial takes to end _vrtCL_fOpen: COM2 on a
// pseudo-terminal with the Hayes modem simulator (echo on, the dial never
// answered, a connect wait of a minute), the dialogue without its window.
// The abort comes from the host's handler run by the waits' message pump or
// from another thread, during the init commands, the connect wait, or the
// read after a command the modem leaves unanswered (ATL3; that read waits up
// to the port's read time-out of 3.2 s), at several moments after the modem
// got it. Further cases take a modem that goes quiet after ATL3 (the stop
// lines that follow the abort get no answer at all) and longer answer times
// (tmAnswer), and a slow line (1 200 baud); the simulator, as a real modem,
// never answers a bare "+++".
// Prints per case the time from the moment the abort was due to the open's
// return (-51 expected): for a handler that counts the wait for the next
// message pump as well. A close in place of the abort during the connect wait
// ends the open with -8.
// Then the hang-up: _vrtCL_fClose of a connected port, aborted from another
// thread a second into the close, with the modem answering the stop lines
// (as a real one, all but a bare "+++") or gone quiet, at 9 600 and 1 200
// baud; prints the time from the abort to the close's return (the port
// closed: 0 expected).
//
//   bench_modem_abort [runs per case, default 3]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/pump.h"
#include "testing/modem_sim.h"
#include "testing/pty_pair.h"
#include "vrtclmdm/modem_engine.h"
#include "vrtclnk.h"
#include "vrtcltrn/port_table.h"

namespace {

using Clock = std::chrono::steady_clock;
using vrt::testing::ModemSim;
constexpr int32_t kPort = 1;
constexpr const char* kUnanswered = "ATL3";  // a prepare line, not among the stop lines

std::function<void()> g_handler;

bool dialled(const ModemSim& sim) {
    const std::vector<std::string> c = sim.commands();
    return std::any_of(c.begin(), c.end(), [](const std::string& s) { return s.rfind("ATD", 0) == 0; });
}

struct Run {
    int32_t result = 0;
    double ms = -1;  // abort to return
};

// How the modem meets the command kUnanswered.
enum class Modem { Answers, LeavesItUnanswered, GoesQuiet };

// What the host does when the time comes.
enum class Act { Abort, Close };

void act(Act a) {
    if (a == Act::Close)
        _vrtCL_fClose(kPort);
    else
        _vrtCL_fSetEvent(kPort, 1);
}

PortRecord* prepare(uint32_t tmAnswer, uint32_t baud) {
    int32_t status = 0;
    PortRecord* rec = _vrtCL_fGetAddr(kPort, &status);
    vrt::link::PortRecordDefaults(*rec, kPort);
    rec->usage = 1;
    rec->tmConnect = 60;
    rec->tmAnswer = tmAnswer;
    rec->baud = baud;
    _vrtCL_fSetPhone(kPort, "1234567");
    return rec;
}

// One open with the abort (or close) due once `when` says so (watched every
// millisecond), made from a thread at once or by the handler at its next run.
Run openOnce(bool fromThread, Modem modem, uint32_t tmAnswer, uint32_t baud,
             const std::function<bool(const ModemSim&)>& when, Act what) {
    vrt::testing::PtyPair pty;
    pty.bindCom(kPort + 1);
    prepare(tmAnswer, baud);
    ModemSim sim(pty.masterFd(), {.echo = true,
                                  .unanswered = modem == Modem::LeavesItUnanswered ? kUnanswered : "",
                                  .quietAfter = modem == Modem::GoesQuiet ? kUnanswered : "",
                                  .dial = ModemSim::Dial::Silent});

    std::atomic<bool> done{false};
    std::atomic<Clock::rep> dueAt{0};
    std::thread watcher([&] {
        while (!done && !when(sim)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (done) return;
        dueAt = Clock::now().time_since_epoch().count();
        if (fromThread) act(what);
    });
    bool handlerAborted = false;
    if (!fromThread) {
        g_handler = [&] {
            if (!handlerAborted && dueAt != 0) {
                handlerAborted = true;
                act(what);
            }
        };
    }
    Run run;
    run.result = _vrtCL_fOpen(kPort);
    const Clock::rep returnedAt = Clock::now().time_since_epoch().count();
    done = true;
    watcher.join();
    g_handler = nullptr;
    _vrtCL_fClose(kPort);
    vrt::link::MdmSessionReset(vrt::link::MdmStateOf(kPort));
    if (dueAt != 0)
        run.ms = std::chrono::duration<double, std::milli>(Clock::duration(returnedAt - dueAt.load())).count();
    return run;
}

// One hang-up of a connected modem (the default command lines), aborted
// from another thread a second into the close.
Run hangUpOnce(bool quiet, uint32_t baud) {
    vrt::testing::PtyPair pty;
    pty.bindCom(kPort + 1);
    prepare(250, baud);
    ModemSim sim(pty.masterFd(), {.echo = true, .dial = ModemSim::Dial::Connect});
    Run run;
    run.result = _vrtCL_fOpen(kPort);
    if (run.result != kPort) {
        _vrtCL_fClose(kPort);
        return run;
    }
    if (quiet) sim.setOptions({.echo = true, .silent = true});

    std::atomic<bool> done{false};
    std::atomic<Clock::rep> dueAt{0};
    const Clock::time_point start = Clock::now();
    std::thread host([&] {
        while (!done && Clock::now() - start < std::chrono::seconds(1))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (done) return;
        dueAt = Clock::now().time_since_epoch().count();
        _vrtCL_fSetEvent(kPort, 1);
    });
    _vrtCL_fClose(kPort);
    const Clock::rep returnedAt = Clock::now().time_since_epoch().count();
    done = true;
    host.join();
    run.result = _vrtCL_fIsOpen(kPort);
    vrt::link::MdmSessionReset(vrt::link::MdmStateOf(kPort));
    if (dueAt != 0)
        run.ms = std::chrono::duration<double, std::milli>(Clock::duration(returnedAt - dueAt.load())).count();
    return run;
}

struct Row {
    double lo = 1e9, hi = 0, sum = 0;
    std::string results;
    void add(const Run& r) {
        lo = std::min(lo, r.ms);
        hi = std::max(hi, r.ms);
        sum += r.ms;
        results += std::to_string(r.result) + " ";
    }
    void print(const char* name, int runs) const {
        std::printf("%-30s %8.0f %8.0f %8.0f  %s\n", name, lo, sum / runs, hi, results.c_str());
    }
};

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 3;
    if (runs <= 0) return 2;
    _vrtCL_fInit();
    vrt::link::SetProgressViewFactory(nullptr);
    vrt::platform::setPumpHook([] {
        if (g_handler) g_handler();
    });

    auto initCommands = [](const ModemSim& sim) { return sim.commands().size() >= 5; };
    auto connectWait = [](const ModemSim& sim) {
        static Clock::time_point seen{};
        if (!dialled(sim)) {
            seen = {};
            return false;
        }
        if (seen == Clock::time_point{}) seen = Clock::now();
        return Clock::now() - seen >= std::chrono::milliseconds(500);
    };
    // From `ms` after the modem got the command it leaves unanswered.
    auto unansweredFor = [](int ms) {
        return [ms, seen = std::make_shared<Clock::time_point>()](const ModemSim& sim) {
            const std::vector<std::string> c = sim.commands();
            if (std::find(c.begin(), c.end(), kUnanswered) == c.end()) {
                *seen = {};  // a new run
                return false;
            }
            if (*seen == Clock::time_point{}) *seen = Clock::now();
            return Clock::now() - *seen >= std::chrono::milliseconds(ms);
        };
    };
    struct Case {
        const char* name;
        bool fromThread;
        Modem modem;
        std::function<bool(const ModemSim&)> when;
        uint32_t tmAnswer = 250;
        uint32_t baud = 19200;
        Act what = Act::Abort;
    };
    const Modem answers = Modem::Answers, unanswered = Modem::LeavesItUnanswered, quiet = Modem::GoesQuiet;
    const Case cases[] = {
        {"handler, init commands", false, answers, initCommands},
        {"handler, connect wait", false, answers, connectWait},
        {"handler, unanswered +100", false, unanswered, unansweredFor(100)},
        {"handler, unanswered +600", false, unanswered, unansweredFor(600)},
        {"handler, unanswered +1200", false, unanswered, unansweredFor(1200)},
        {"handler, unanswered +2000", false, unanswered, unansweredFor(2000)},
        {"handler, unanswered +3000", false, unanswered, unansweredFor(3000)},
        {"thread,  init commands", true, answers, initCommands},
        {"thread,  connect wait", true, answers, connectWait},
        {"thread,  unanswered +100", true, unanswered, unansweredFor(100)},
        {"thread,  unanswered +600", true, unanswered, unansweredFor(600)},
        {"thread,  unanswered +1200", true, unanswered, unansweredFor(1200)},
        {"thread,  unanswered +2000", true, unanswered, unansweredFor(2000)},
        {"thread,  unanswered +3000", true, unanswered, unansweredFor(3000)},
        {"handler, quiet +600, 250", false, quiet, unansweredFor(600), 250},
        {"handler, quiet +600, 1000", false, quiet, unansweredFor(600), 1000},
        {"handler, quiet +600, 3000", false, quiet, unansweredFor(600), 3000},
        {"thread,  quiet +600, 250", true, quiet, unansweredFor(600), 250},
        {"thread,  quiet +600, 1000", true, quiet, unansweredFor(600), 1000},
        {"thread,  quiet +600, 3000", true, quiet, unansweredFor(600), 3000},
        {"handler, connect, 1000", false, answers, connectWait, 1000},
        {"handler, connect, 3000", false, answers, connectWait, 3000},
        {"thread,  connect, 1000", true, answers, connectWait, 1000},
        {"thread,  connect, 3000", true, answers, connectWait, 3000},
        // A slow line: the pauses behind the stop lines are long.
        {"handler, connect, 1200 Bd", false, answers, connectWait, 250, 1200},
        {"thread,  quiet +600, 1200 Bd", true, quiet, unansweredFor(600), 250, 1200},
        // A close in place of the abort.
        {"handler, close, connect wait", false, answers, connectWait, 250, 19200, Act::Close},
        {"thread,  close, connect wait", true, answers, connectWait, 250, 19200, Act::Close},
    };
    std::printf("%-30s %8s %8s %8s  %s\n", "abort from, during", "min ms", "mean ms", "max ms", "results");
    double worst = 0;
    for (const Case& c : cases) {
        Row row;
        for (int i = 0; i < runs; ++i) row.add(openOnce(c.fromThread, c.modem, c.tmAnswer, c.baud, c.when, c.what));
        row.print(c.name, runs);
        worst = std::max(worst, row.hi);
    }
    std::printf("\n%-30s %8s %8s %8s  %s\n", "hang-up, abort 1 s in", "min ms", "mean ms", "max ms", "open after");
    struct HangUp {
        const char* name;
        bool quiet;
        uint32_t baud;
    };
    const HangUp hangUps[] = {
        {"answering, 9600 Bd", false, 9600},
        {"quiet, 9600 Bd", true, 9600},
        {"answering, 1200 Bd", false, 1200},
        {"quiet, 1200 Bd", true, 1200},
    };
    for (const HangUp& h : hangUps) {
        Row row;
        for (int i = 0; i < runs; ++i) row.add(hangUpOnce(h.quiet, h.baud));
        row.print(h.name, runs);
        worst = std::max(worst, row.hi);
    }
    std::printf("longest time from an abort to the return: %.0f ms (goal: within 1 000 ms)\n", worst);
    return 0;
}
