// The article viewer run in-process on the in-memory console, from issue files written into a
// folder of its own: what the screen showed at every key the viewer waited for, and which moves
// of the window's rows the back end was asked to show.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "console/console.hpp"
#include "console/memory_backend.hpp"
#include "kelissue/issue_writer.hpp"
#include "src/issue/issue.hpp"
#include "src/kelprs.hpp"
#include "src/viewer/viewer.hpp"
#include "tests/support/screen_match.hpp"

namespace kelprs::viewer_test {

namespace fs = std::filesystem;
using test::screen_matches;
using test::ScreenPicture;

// The article window: screen rows 4 to 25.
inline constexpr int kFirstRow = 4;
inline constexpr int kRows = 22;

// A memory back end that keeps the screen of every key wait and the row moves it was shown.
class RecordingBackend : public MemoryBackend {
  public:
    struct Wait {
        CellGrid screen;
        std::vector<ScrollEvent> moves;  // shown since the previous wait
    };
    std::vector<Wait> waits;
    // Runs just before each key is taken, with the number of keys taken so far.
    std::function<void(int)> before_key;

    void present(ConsoleModel& model) override {
        for (int i = 0; i < model.scroll_count; ++i) pending_.push_back(model.scrolls[i]);
        if (model.scroll_overflow) overflowed = true;
        MemoryBackend::present(model);
    }
    int read_key() override {
        waits.push_back(Wait{shown, pending_});
        pending_.clear();
        if (before_key) before_key(static_cast<int>(waits.size()) - 1);
        return MemoryBackend::read_key();
    }
    bool overflowed = false;

  private:
    std::vector<ScrollEvent> pending_;
};

// The lines "<prefix> 0" ... "<prefix> n-1".
inline std::vector<std::string> numbered(std::string_view prefix, int n) {
    std::vector<std::string> lines;
    for (int i = 0; i < n; ++i) lines.push_back(std::string(prefix) + " " + std::to_string(i));
    return lines;
}

inline std::string pad80(std::string_view text) {
    std::string row(text);
    row.resize(80, ' ');
    return row;
}

// A folder of its own, made the current folder for the test, with the reader's settings set
// for reading in yellow on red (so that no default colour passes by chance).
class ViewerTest : public ::testing::Test {
  protected:
    static constexpr int kFg = 14, kBg = 4;

    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kelprs-viewer-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        previous_dir = fs::current_path();
        fs::current_path(dir);
        if (const char* path = std::getenv("PATH")) previous_path = path;
        set_name(idxname, "KELPRS.TBL");
        set_name(datname, "KELPRS.DAT");
        fcolor = kFg;
        bcolor = kBg;
        tmp1 = SectionRecord{};
        data1.fill(ArticleLine{});
        auto owned = std::make_unique<RecordingBackend>();
        backend = owned.get();
        console_open(std::move(owned));
    }

    void TearDown() override {
        console_close();
        std::error_code ec;
        fs::current_path(previous_dir, ec);
        ::setenv("PATH", previous_path.c_str(), 1);
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir, ec);
    }

    static void set_name(std::array<char, 20>& field, std::string_view name) {
        field.fill('\0');
        name.copy(field.data(), field.size() - 1);
    }

    void write_issue(const std::vector<kelissue::Section>& sections) {
        kelissue::write_issue(dir, kelissue::layout_issue(sections));
    }
    // One section "S" with one article "Title" by "Author" of the given lines.
    void write_article(const std::vector<std::string>& lines) {
        write_issue({{"S", {{"Title", "Author", lines}}}});
    }

    // Runs the viewer on the scripted keys; the script should end with Esc. False when the keys
    // ran out before the viewer returned.
    bool view(int section, int article) {
        try {
            get_article(section, article);
            return true;
        } catch (const KeysExhausted&) {
            return false;
        }
    }

    // The screen the viewer showed while it waited for key number `i` (0 the first).
    const CellGrid& at_key(int i) const {
        return backend->waits.at(static_cast<std::size_t>(i)).screen;
    }
    const std::vector<ScrollEvent>& moves_before_key(int i) const {
        return backend->waits.at(static_cast<std::size_t>(i)).moves;
    }

    // The picture of the article window with `top` on its first row: each row the line as it
    // stands, or blank, all in the reading colours.
    static ScreenPicture page(const std::vector<std::string>& lines, int top) {
        ScreenPicture p{.left = 1, .top = kFirstRow};
        for (int r = 0; r < kRows; ++r) {
            const std::size_t i = static_cast<std::size_t>(top + r);
            p.glyphs.push_back(pad80(i < lines.size() ? lines[i] : ""));
            p.fg.push_back(std::string(80, "0123456789ABCDEF"[kFg]));
            p.bg.push_back(std::string(80, "0123456789ABCDEF"[kBg]));
        }
        return p;
    }

    RecordingBackend* backend = nullptr;
    fs::path dir, previous_dir;
    std::string previous_path;
};

}  // namespace kelprs::viewer_test
