// The added keys and the mouse in the menus: each added key does exactly what the key it stands
// for does, a click on an entry highlights and opens it, a click on a key the header names acts
// as that key, a click elsewhere does nothing, and the second code of an extended key left
// behind by an earlier level is never taken as a letter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/keys.hpp"
#include "tests/menus/menu_fixture.hpp"

namespace kelprs::test {
namespace {

using kelissue::Section;

// Two sections with articles and one without.
const std::vector<Section> kIssue = {
    {"News",
     {{"Hello", "Ann", {"Hello text."}},
      {"Later", "Bob", {"Later text."}},
      {"Goal", "Cy", {"Goal text."}}}},
    {"Empty", {}},
    {"Sports", {{"Match", "Dee", {"Match text."}}, {"Cup", "Eve", {"Cup text."}}}},
};

struct Outcome {
    Ran::Kind kind;
    CellGrid screen;
    std::vector<std::string> log;
    int cursel;
};

// Two scripts that must end alike: same way out, same screen, same programs run.
struct AlikeCase {
    const char* name;
    std::vector<int> keys;
    std::vector<int> same_as;
    friend void PrintTo(const AlikeCase& c, std::ostream* os) { *os << c.name; }
};

class AddedKeys : public MenuTest, public testing::WithParamInterface<AlikeCase> {
  protected:
    // The section menu from its start on `keys`, on a fresh console.
    Outcome run_from_start(const std::vector<int>& keys) {
        auto scripted = std::make_unique<ScriptedBackend>();
        backend = scripted.get();
        console_open(std::move(scripted));
        cursel = 0;
        tablerecord = {};
        _setcursortype(0);
        kel_header();
        fs::remove(log_path());
        script(*backend, keys);
        Ran ran = run_sections();
        return {ran.kind, shown(), log(), cursel};
    }
};

TEST_P(AddedKeys, ActAsTheKeyTheyStandFor) {
    const AlikeCase& c = GetParam();
    write_issue(kIssue);
    for (const char* name : {"gal01.cns", "gal02.cns", "gal03.cns"}) install_stand_in(name);
    const Outcome added = run_from_start(c.keys);
    const Outcome original = run_from_start(c.same_as);
    EXPECT_EQ(added.kind, original.kind);
    EXPECT_TRUE(same_screen(original.screen, added.screen));
    EXPECT_EQ(added.log, original.log);
    EXPECT_EQ(added.cursel, original.cursel);
}

constexpr int Enter = 13, Esc = 27;

const AlikeCase kAlike[] = {
    {"hIsHelp", {'h'}, {ext(scan::F2)}},
    {"iIsCredits", {'i'}, {ext(scan::F1)}},
    {"OneTwoThreeArePictureShows", {'1', '2', '3'}, {ext(scan::F3), ext(scan::F4), ext(scan::F5)}},
    {"qLeavesTheReader", {'q'}, {Esc}},
    {"QLeavesTheArticleMenu", {Enter, 'Q'}, {Enter, Esc}},
    {"jAndkMoveTheHighlight", {'j', 'j', 'k'}, {ext(scan::Down), ext(scan::Down), ext(scan::Up)}},
    {"GIsTheLastSection", {'G'}, {ext(scan::Up)}},
    {"EndIsTheLastSection", {ext(scan::End)}, {ext(scan::Up)}},
    {"gIsTheFirstSection",
     {'j', 'j', 'g'},
     {ext(scan::Down), ext(scan::Down), ext(scan::Up), ext(scan::Up)}},
    {"HomeIsTheFirstSection", {'j', ext(scan::Home)}, {ext(scan::Down), ext(scan::Up)}},
    {"ArticleMenuKeys",
     {Enter, 'j', 'G', 'k', 'g', 'j', 'i', 'x', 'h', 'x'},
     {Enter, ext(scan::Down), ext(scan::F1), 'x', ext(scan::F2), 'x'}},
    {"ArticleMenuEndAndHome",
     {Enter, ext(scan::End), Enter, Esc, ext(scan::Home)},
     {Enter, ext(scan::Up), Enter, Esc, ext(scan::Down)}},
    {"NoPictureShowsFromTheArticleMenu", {Enter, '1', '2', '3'}, {Enter}},
    {"ViewerKeysDoNothingInTheMenus", {' ', 'b'}, {}},
    // Only the letters named stand in for keys: other cases, other digits and the viewer's P
    // are nothing in the menus.
    {"OtherLettersDoNothing", {'H', 'J', 'K', 'I', '4', '0', 'p', 'P', 'x'}, {}},
    {"OtherLettersDoNothingInTheArticleMenu", {Enter, 'H', 'J', '4', 'p', 'P', ' '}, {Enter}},
    // The mouse: a click on an entry is the highlight moved there and Enter.
    {"ClickOnTheThirdSection", {mouse_click(32, 9)}, {ext(scan::Down), ext(scan::Down), Enter}},
    {"ClickOnTheBarsLastColumn", {mouse_click(55, 9)}, {ext(scan::Up), Enter}},
    {"ClickOnAnArticle",
     {Enter, mouse_click(28, 9)},
     {Enter, ext(scan::Down), ext(scan::Down), Enter}},
    {"ClickOnAnArticleThenBack",
     {mouse_click(30, 7), mouse_click(30, 8), Esc},
     {Enter, ext(scan::Down), Enter, Esc}},
    {"ClicksBesideTheEntriesDoNothing",
     {mouse_click(24, 7), mouse_click(56, 7), mouse_click(30, 6), mouse_click(30, 10),
      mouse_click(1, 1), Enter, mouse_click(25, 7), mouse_click(31, 7), mouse_click(30, 10)},
     {Enter}},
    // A click on a key the header names is that key where it acts.
    {"ClickOnCreditsInTheHeader", {mouse_click(1, 2), 'x'}, {ext(scan::F1), 'x'}},
    {"ClickOnHelpsLastLetter", {mouse_click(28, 2), 'x'}, {ext(scan::F2), 'x'}},
    {"ClicksOnTheShowsKeys",
     {mouse_click(39, 2), mouse_click(43, 2), mouse_click(46, 2)},
     {ext(scan::F3), ext(scan::F4), ext(scan::F5)}},
    {"ClicksBesideTheHeaderKeys",
     {mouse_click(13, 2), mouse_click(29, 2), mouse_click(41, 2), mouse_click(47, 2),
      mouse_click(55, 2), mouse_click(5, 1)},
     {}},
    {"HeaderKeysInTheArticleMenuAndViewer",
     {Enter, mouse_click(39, 2), mouse_click(20, 2), 'x', Enter, mouse_click(12, 2), 'x'},
     {Enter, ext(scan::F2), 'x', Enter, ext(scan::F1), 'x'}},
    {"ClickClosesAnInfoScreen",
     {ext(scan::F2), mouse_click(30, 8), 'j'},
     {ext(scan::F2), 'x', 'j'}},
    // An extended key at the no-articles notice leaves its second code to the section menu,
    // which takes it as the plain code it is: PgDn's 81 is not "Q", Home's 71 not "G".
    {"ScanCodesLeftBehindAreNotLetters",
     {ext(scan::Down), Enter, ext(scan::PgDn), ext(scan::Down), Enter, ext(scan::Home)},
     {ext(scan::Down), Enter, 'x', ext(scan::Down), Enter, 'x'}},
};

INSTANTIATE_TEST_SUITE_P(Menus, AddedKeys, testing::ValuesIn(kAlike),
                         [](const auto& info) { return std::string(info.param.name); });

// Home and End in a list of four: the bar on the last entry, then on the first, each time the
// entry it left shown as the listing shows it.
TEST_F(MenuTest, HomeAndEndMoveTheBar) {
    write_sections({"News", "Sports", "Reviews", "Letters"});
    script(*backend, {ext(scan::End)});
    ASSERT_EQ(run_sections().kind, Ran::waiting);
    EXPECT_EQ(cursel, 3);
    EXPECT_EQ(rows_on_blue(shown(), 40), std::vector<int>{10});
    script(*backend, {ext(scan::End), 'g'});
    ASSERT_EQ(run_sections().kind, Ran::waiting);
    EXPECT_EQ(cursel, 0);
    EXPECT_EQ(rows_on_blue(shown(), 40), std::vector<int>{7});
}

}  // namespace
}  // namespace kelprs::test
