// A stranger's session, end to end: a rough visitor in a pseudo-terminal for a bounded time. Keys
// of every kind the reader knows and does not know, 8-bit bytes, mouse reports whole and broken,
// a bracketed paste of a megabyte, bursts of resizes from 1x1 to 300x100, and the terminal
// closed at a random moment. The reader ends only by Esc (or q), Ctrl-C or the closed terminal;
// the terminal's modes are given back, and no process of the session is left behind.
//
// The visits are seeded; a failure names the seed, and KELPRS_VISITOR_SEED=<seed> plays the same
// visits again.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/e2e_support.hpp"

namespace kelprs::e2e {
namespace {

using Clock = std::chrono::steady_clock;

// Under the sanitizers the reader is some times slower: the visits get more time, the paste is
// the same megabyte.
#if defined(__SANITIZE_ADDRESS__)
constexpr auto kVisiting = 12s;
#else
constexpr auto kVisiting = 4s;
#endif
constexpr std::size_t kPasted = 1 << 20;

// Keys the reader knows, as terminals send them (Esc, q and Q, which end the reader in the
// section menu, and Ctrl-C are sent apart, seldom).
const std::vector<std::string> kKnownKeys = {
    "\x1b[A", "\x1bOA", "\x1b[B", "\x1bOB", "\x1b[5~", "\x1b[6~", "\x1b[H",   "\x1b[F",
    "\x1bOH", "\x1bOF", "\x1bOP", "\x1bOQ", "\x1bOR",  "\x1bOS",  "\x1b[15~", "\r",
    "\n",     " ",      "j",      "k",      "g",       "G",       "b",        "i",
    "h",      "?",      "1",      "2",      "3",       "\x7f",    "\b",       "y",
    "n",      "Y",      "N",      "7",      "0",       "9",       "15"};
// Keys it does not know: Alt and Ctrl with keys, function keys beyond F5, keypad keys, reports
// and strings nobody asked for, control bytes.
const std::vector<std::string> kUnknownKeys = {"\x1bx",
                                               "\x1b[1;5A",
                                               "\x1b[1;3B",
                                               "\x1b[17~",
                                               "\x1b[24~",
                                               "\x1b[2~",
                                               "\x1b[3~",
                                               "\x1b[E",
                                               "\x1bOj",
                                               "\x1b[Z",
                                               "\x1b]0;t\x07",
                                               "\x1bP1$r0m\x1b\\",
                                               "\x1b[?1;2c",
                                               "\x1b[200~",
                                               "\x1b[",
                                               "\x1bO",
                                               "\x13",
                                               "\x11",
                                               "\x1d",
                                               "\x01",
                                               "\t",
                                               "\x1b[99999999999999999999~",
                                               "\x9b"
                                               "A",
                                               "\x1b[1;2;3;4;5;6;7;8;9;10m",
                                               std::string(1, '\0')};

std::string mouse_report(std::mt19937& rng) {
    std::uniform_int_distribution<int> col(0, 120), row(0, 60), pick(0, 9);
    const std::string at = std::to_string(col(rng)) + ";" + std::to_string(row(rng));
    switch (pick(rng)) {
        case 0:
        case 1:
            return "\x1b[<0;" + at + "M\x1b[<0;" + at + "m";  // a click
        case 2:
            return "\x1b[<64;" + at + "M";  // wheel up
        case 3:
            return "\x1b[<65;" + at + "M";  // wheel down
        case 4:
            return "\x1b[<2;" + at + "M";  // another button
        case 5:
            return "\x1b[<0;" + at;  // cut short
        case 6:
            return "\x1b[<0;99999999999;-5M";  // numbers no screen has
        case 7:
            return "\x1b[M !!";  // the old form
        case 8:
            return "\x1b[<" + std::string(50, ';') + "9999M";  // more numbers than a report has
        default:
            return "\x1b[<0;1\x84\x94;1M";  // bytes of another character set inside
    }
}

std::string eight_bit_bytes(std::mt19937& rng) {
    std::uniform_int_distribution<int> length(1, 6), byte(0x80, 0xFF);
    std::string out;
    for (int n = length(rng); n > 0; --n) out += static_cast<char>(byte(rng));
    return out;
}

// A megabyte of text as a paste brings it, between the markers of a bracketed paste: letters,
// digits, spaces and line ends, without the keys that end the reader, print or start a show.
std::string bracketed_paste(std::mt19937& rng) {
    static const std::string kText =
        "abcdefghijklmnorstuvwxyz ABCDEFGHIJKLMNORSTUVWXYZ 0456789.,\r";
    std::uniform_int_distribution<std::size_t> pick(0, kText.size() - 1);
    std::string out = "\x1b[200~";
    while (out.size() < kPasted) out += kText[pick(rng)];
    return out + "\x1b[201~";
}

// The processes of the session the reader led (it is started as a session leader).
std::vector<int> session_members(pid_t session) {
    std::vector<int> members;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return members;
    while (dirent* entry = ::readdir(proc)) {
        const int pid = std::atoi(entry->d_name);
        if (pid <= 0) continue;
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(in)), {});
        const std::size_t close = text.rfind(')');
        if (close == std::string::npos) continue;
        // After the name: state, parent, process group, session.
        char state = 0;
        int parent = 0, group = 0, sid = 0;
        if (std::sscanf(text.c_str() + close + 1, " %c %d %d %d", &state, &parent, &group, &sid) ==
                4 &&
            sid == session && state != 'Z')
            members.push_back(pid);
    }
    ::closedir(proc);
    return members;
}

// How a visit ends once its time is up: the terminal closed (at a random moment of the visit),
// Esc level by level, or Ctrl-C (which ends a picture show first).
enum class End { close, esc, ctrl_c };

struct Visit {
    bool sent_esc = false, sent_ctrl_c = false, closed = false;
};

// Writes bytes as typed, as long as the reader reads them.
void send(PtyTerminal& t, std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size() && t.running(); at += 1 << 12)
        t.write(bytes.substr(at, 1 << 12));
}

// One visit of `span` (not counting the paste): random input until the time is up or the reader
// ends, with the paste among it when `paste` (it is cleared once the paste is sent); then the
// end chosen, unless the reader ended before.
void visit(std::mt19937& rng, std::chrono::milliseconds span, End end, bool& paste) {
    IssueDir dir;
    dir.write_tiny_issue();
    install_companions(dir);
    PtyTerminal t(reader_options(dir.path()));
    const TermModes before = t.initial_modes();
    Visit v;
    std::uniform_int_distribution<int> action(0, 999);
    std::uniform_int_distribution<std::size_t> known(0, kKnownKeys.size() - 1);
    std::uniform_int_distribution<std::size_t> unknown(0, kUnknownKeys.size() - 1);
    std::uniform_int_distribution<int> rows(1, 100), cols(1, 300), burst(2, 12);
    const int paste_after = std::uniform_int_distribution<int>(0, 40)(rng);
    auto until = Clock::now() + span;
    const auto close_at =
        Clock::now() +
        std::chrono::milliseconds(std::uniform_int_distribution<long>(0, span.count())(rng));
    for (int actions = 0; t.running() && Clock::now() < until; ++actions) {
        if (end == End::close && Clock::now() >= close_at) break;
        if (paste && actions == paste_after) {
            const auto start = Clock::now();
            send(t, bracketed_paste(rng));
            paste = false;
            until += Clock::now() - start;
            continue;
        }
        const int a = action(rng);
        if (a < 450) {
            send(t, kKnownKeys[known(rng)]);
        } else if (a < 650) {
            send(t, kUnknownKeys[unknown(rng)]);
        } else if (a < 750) {
            send(t, eight_bit_bytes(rng));
        } else if (a < 880) {
            send(t, mouse_report(rng));
        } else if (a < 940) {
            for (int n = burst(rng); n > 0; --n) t.resize(rows(rng), cols(rng));
            t.resize(25, 80);
        } else if (a < 960) {
            send(t, std::string(1, "\x1bqQ"[a % 3]));
            v.sent_esc = true;
        } else if (a < 965) {
            send(t, "\x03");
            v.sent_ctrl_c = true;
        } else {
            t.pump(std::chrono::milliseconds(a % 5));
        }
    }
    if (end == End::close && t.running()) {
        t.close_master();
        v.closed = true;
    }
    // Esc until the reader ends (after eight, Ctrl-C: a typed colour number takes no Esc), or
    // Ctrl-C until it does.
    for (int i = 0; i < 16 && !v.closed && t.running(); ++i) {
        if (end == End::esc && i < 8) {
            send(t, "\x1b");
            v.sent_esc = true;
        } else {
            send(t, "\x03");
            v.sent_ctrl_c = true;
        }
        t.wait_exit(300ms);
    }
    const std::optional<ExitStatus> status = t.wait_exit(10s);
    ASSERT_TRUE(status) << "the reader did not end\n" << t.screen_dump();
    const int code = status->shell_status();
    const bool expected =
        (code == 0 && v.sent_esc) || (code == 130 && v.sent_ctrl_c) || (code == 129 && v.closed);
    EXPECT_TRUE(expected) << "ended with " << *status << (v.closed ? " after the close" : "")
                          << "\n"
                          << t.screen_dump();
    if (!v.closed) {
        EXPECT_EQ(t.modes(), before)
            << "stty -g before " << before.stty_g() << ", after " << t.modes().stty_g();
    }
    // Every program of the session ends with it (a picture show, the print spooler).
    std::vector<int> left = session_members(t.pid());
    for (int i = 0; i < 500 && !left.empty(); ++i) {
        std::this_thread::sleep_for(10ms);
        left = session_members(t.pid());
    }
    EXPECT_TRUE(left.empty()) << left.size() << " processes left";
}

// Three visits, one for each end, in a random order; the paste comes in one of them (or in one
// more visit, should the reader have ended before it came).
TEST(RoughVisitor, EndsOnlyByEscCtrlCOrTheClosedTerminal) {
    unsigned seed = std::random_device{}();
    if (const char* chosen = std::getenv("KELPRS_VISITOR_SEED")) seed = std::stoul(chosen);
    SCOPED_TRACE("KELPRS_VISITOR_SEED=" + std::to_string(seed));
    std::printf("KELPRS_VISITOR_SEED=%u\n", seed);
    std::fflush(stdout);
    std::mt19937 rng(seed);
    std::vector<End> ends = {End::close, End::esc, End::ctrl_c};
    std::shuffle(ends.begin(), ends.end(), rng);
    const auto span = std::chrono::duration_cast<std::chrono::milliseconds>(kVisiting) / 3;
    const std::size_t pasting = std::uniform_int_distribution<std::size_t>(0, 2)(rng);
    bool paste = false;
    for (std::size_t i = 0; i < ends.size() || paste; ++i) {
        paste = paste || i == pasting;
        try {
            visit(rng, span, i < ends.size() ? ends[i] : End::ctrl_c, paste);
        } catch (const std::exception& e) {
            FAIL() << e.what();
        }
        if (HasFailure()) return;
    }
}

}  // namespace
}  // namespace kelprs::e2e
