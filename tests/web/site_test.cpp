// Publishing from a stranger's issue folder and into a folder that may hold something else: only
// files that lie inside the issue folder go into a site (a link that leads out, however it is
// made, refuses the whole site and names the file, and nothing is written); a site folder that
// holds the issue, or lies in it, is refused.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kelissue/issue_writer.hpp"
#include "tests/support/temp_dir.hpp"
#include "web/web.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path kPictures = fs::path(KELPRS_SOURCE_DIR) / "companions" / "pictures";

struct Published {
    int status;
    std::string out, err;
};

Published publish(const fs::path& issue, const fs::path& site) {
    std::ostringstream out, err;
    const int status = kelprs::web::publish(issue, site, {}, out, err);
    return {status, out.str(), err.str()};
}

class Site : public ::testing::Test {
  protected:
    void SetUp() override {
        issue_ = tmp_ / "issue";
        fs::create_directories(issue_);
        const std::vector<kelissue::Section> sections = {
            {"News", {{"Hello", "Ann", {"Hello text."}}}}};
        kelissue::write_issue(issue_, kelissue::layout_issue(sections));
        // What lies beside the issue: a copy of its files and a folder of pictures.
        fs::create_directories(tmp_ / "elsewhere" / "gal");
        for (const char* name : {"KELPRS.TBL", "KELPRS.DAT"})
            fs::copy_file(issue_ / name, tmp_ / "elsewhere" / name);
        std::ofstream(tmp_ / "elsewhere" / "KELPRS.BIN") << std::string(4000, 'x');
        fs::copy_file(kPictures / "gal01" / "01-title.png", tmp_ / "elsewhere" / "gal" / "a.png");
    }

    // No site, nor a folder being made for one, beside the issue.
    void nothing_written() {
        for (const auto& entry : fs::directory_iterator(tmp_.path())) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "issue" || name == "elsewhere") << name;
        }
    }

    kelprs::test::TempDir tmp_{"kelprs-web-site"};
    fs::path issue_;
};

struct LinkOut {
    const char* name;
    const char* link;    // in the issue folder
    const char* target;  // relative to the issue folder, or absolute from the scratch folder
    bool absolute;
};

class LinksOut : public Site, public testing::WithParamInterface<LinkOut> {};

TEST_P(LinksOut, RefuseTheSiteAndNameTheFile) {
    const LinkOut& c = GetParam();
    const fs::path link = issue_ / c.link;
    fs::create_directories(link.parent_path());
    fs::remove(link);
    fs::create_symlink(c.absolute ? tmp_ / c.target : fs::path(c.target), link);
    const Published p = publish(issue_, tmp_ / "site");
    EXPECT_EQ(p.status, 1);
    EXPECT_NE(p.err.find(std::string(c.link) + ": leads out of the issue folder"),
              std::string::npos)
        << p.err;
    EXPECT_EQ(p.out, "");
    nothing_written();
}

const LinkOut kLinksOut[] = {
    {"SectionTable", "KELPRS.TBL", "../elsewhere/KELPRS.TBL", false},
    {"ArticleText", "KELPRS.DAT", "elsewhere/KELPRS.DAT", true},
    {"BackgroundPicture", "KELPRS.BIN", "../elsewhere/KELPRS.BIN", false},
    {"ShowFolder", "gal01", "../elsewhere/gal", false},
    {"ShowPicture", "gal02/01.png", "../../elsewhere/gal/a.png", false},
    {"ShowPictureThroughTheIssue", "gal03/01.png", "../gal03/../../elsewhere/gal/a.png", false},
};

INSTANTIATE_TEST_SUITE_P(Web, LinksOut, testing::ValuesIn(kLinksOut),
                         [](const auto& info) { return std::string(info.param.name); });

// Links that stay inside the issue folder are the issue's own files.
TEST_F(Site, LinksInsideTheIssueArePublished) {
    fs::create_directories(issue_ / "art" / "gal");
    fs::copy_file(kPictures / "gal01" / "01-title.png", issue_ / "art" / "gal" / "a.png");
    fs::create_directory_symlink("art/gal", issue_ / "gal01");
    fs::create_directories(issue_ / "gal02");
    fs::create_symlink("../art/gal/a.png", issue_ / "gal02" / "b.png");
    const Published p = publish(issue_, tmp_ / "site");
    ASSERT_EQ(p.status, 0) << p.err;
    for (const char* page : {"show-1.html", "show-1-picture-1.png", "show-2-picture-1.png"})
        EXPECT_TRUE(fs::is_regular_file(tmp_ / "site" / page)) << page;
}

// A site folder that holds the issue would be removed with it when the site is replaced, and one
// inside the issue would be made among its files: both are refused, and the issue stays whole.
TEST_F(Site, SiteAndIssueApart) {
    const Published first = publish(issue_, tmp_ / "site");
    ASSERT_EQ(first.status, 0) << first.err;
    // The editor offers the issue for download from the site.
    fs::rename(issue_, tmp_ / "site" / "issue");
    const fs::path inside = tmp_ / "site" / "issue";
    for (const auto& [issue, site, why] :
         {std::tuple{inside, tmp_ / "site", "holds the issue folder"},
          std::tuple{inside, tmp_ / "site" / ".", "holds the issue folder"},
          std::tuple{inside, inside / "web", "lies inside the issue folder"},
          std::tuple{inside, inside, "is a folder that kelissue web did not write"}}) {
        const Published p = publish(issue, site);
        EXPECT_EQ(p.status, 1) << site;
        EXPECT_NE(p.err.find(why), std::string::npos) << p.err;
        EXPECT_TRUE(fs::is_regular_file(inside / "KELPRS.TBL"));
        EXPECT_TRUE(fs::is_regular_file(inside / "KELPRS.DAT"));
        EXPECT_FALSE(fs::exists(inside / "web"));
    }
    // The same through a link to the site folder.
    fs::create_directory_symlink(tmp_ / "site", tmp_ / "site-link");
    const Published linked = publish(inside, tmp_ / "site-link");
    EXPECT_EQ(linked.status, 1);
    EXPECT_TRUE(fs::is_regular_file(inside / "KELPRS.TBL"));
}

}  // namespace
