// Laying out and writing the issue files.
#include "kelissue/issue_writer.hpp"

#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "base/atomic_file.hpp"
#include "base/posix_fd.hpp"
#include "src/issue/background.hpp"
#include "src/issue/identity.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelissue {

namespace {

// Turns an article number into an array index: article 1 is index 0, and the last allowed number,
// kelprs::kMaxArticles, is the last index. Zero, negative and larger numbers throw
// std::invalid_argument, so no setter can write past the arrays.
std::size_t entry(int article) {
    if (article < 1 || article > kelprs::kMaxArticles) {
        throw std::invalid_argument("article number " + std::to_string(article) +
                                    " is outside 1-15");
    }
    return static_cast<std::size_t>(article - 1);
}

// The error number is passed in as a value, so building the message strings cannot change which
// errno is reported. The message reads "file: what: strerror text".
std::runtime_error file_error(const std::filesystem::path& file, const char* what, int err) {
    return std::runtime_error(file.string() + ": " + what + ": " + std::strerror(err));
}

// errno is read only when write_all reports failure.
void write_file_bytes(int fd, const std::filesystem::path& file, std::string_view bytes) {
    if (!kelprs::write_all(fd, bytes.data(), bytes.size()))
        throw file_error(file, "cannot write", errno);
}

}  // namespace

// The title goes through set_field, so it is padded with NULs, and a title as long as the field or
// longer fills it with no NUL. An article number outside the range throws before the record is
// touched.
void set_title(kelprs::SectionRecord& rec, int article, std::string_view title) {
    set_field(rec.title[entry(article)], title);
}

// Same rules as set_title, applied to the author field of the same entry.
void set_author(kelprs::SectionRecord& rec, int article, std::string_view author) {
    set_field(rec.author[entry(article)], author);
}

// Stores the offset little-endian, low byte first. For example, 0x00012345 becomes the bytes 45 23
// 01 00.
void set_textpos(kelprs::SectionRecord& rec, int article, std::uint32_t textpos) {
    auto& b = rec.textpos[entry(article)];
    for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(textpos >> (8 * i));
}

// Also low byte first. For example, 300 (0x012C) is stored as 2C 01.
void set_nlines(kelprs::SectionRecord& rec, int article, std::uint16_t nlines) {
    auto& b = rec.nlines[entry(article)];
    b[0] = static_cast<std::uint8_t>(nlines);
    b[1] = static_cast<std::uint8_t>(nlines >> 8);
}

// The value-initialised slot is all NULs before the text is copied in. A short line therefore ends
// in NULs up to the slot's end.
kelprs::ArticleLine make_line(std::string_view text) {
    kelprs::ArticleLine line{};
    set_field(line.text, text);
    return line;
}

// The stored form of a record is its object bytes as they stand, sizeof rec of them. Records
// written one after another make up the table file.
std::string record_bytes(const kelprs::SectionRecord& rec) {
    return std::string(reinterpret_cast<const char*>(&rec), sizeof rec);
}

// Starts from a zeroed record and copies at most sizeof rec bytes. A short input leaves the tail
// zero, and bytes beyond one record are ignored.
kelprs::SectionRecord record_from_bytes(std::string_view bytes) {
    kelprs::SectionRecord rec{};
    std::memcpy(&rec, bytes.data(), std::min(bytes.size(), sizeof rec));
    return rec;
}

// Each line, empty ones too, takes one whole slot, so n lines give n slots. The reserve counts
// kLineSize per line.
std::string lines_bytes(std::span<const std::string> lines) {
    std::string out;
    out.reserve(lines.size() * kelprs::kLineSize);
    for (const auto& text : lines) {
        const kelprs::ArticleLine line = make_line(text);
        out.append(line.text.data(), line.text.size());
    }
    return out;
}

IssueBytes layout_issue(std::span<const Section> sections) {
    IssueBytes out;
    for (const Section& section : sections) {
        // Checked before the record is built. A section with too many articles throws before
        // anything for it is added to out.
        if (section.articles.size() > static_cast<std::size_t>(kelprs::kMaxArticles)) {
            throw std::invalid_argument("section \"" + section.name +
                                        "\" has more than 15 articles");
        }
        kelprs::SectionRecord rec{};
        // Fits in one byte because of the check above. Entries past artcount stay zero from the
        // value-initialisation.
        rec.artcount = static_cast<std::uint8_t>(section.articles.size());
        set_field(rec.secname, section.name);
        int number = 1;
        for (const Article& article : section.articles) {
            // 0xFFFF is the largest count that the two-byte nlines field can hold.
            if (article.lines.size() > 0xFFFF) {
                throw std::invalid_argument("article \"" + article.title +
                                            "\" has more than 65535 lines");
            }
            set_title(rec, number, article.title);
            set_author(rec, number, article.author);
            // The offset is the size of the text laid out so far, taken before this article's
            // slots are appended. For example, if the first article has 3 lines it gets 0, and the
            // next gets 3 slots' worth of bytes.
            set_textpos(rec, number, static_cast<std::uint32_t>(out.text.size()));
            set_nlines(rec, number, static_cast<std::uint16_t>(article.lines.size()));
            out.text += lines_bytes(article.lines);
            ++number;
        }
        // One record per section in section order, including a section with no articles.
        out.table += record_bytes(rec);
    }
    return out;
}

void write_file(const std::filesystem::path& file, std::string_view bytes) {
    // O_TRUNC rewrites the file in place, and open follows whatever the name points to. 0644 is
    // further narrowed by the umask.
    kelprs::UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (fd.get() < 0) throw file_error(file, "cannot open for writing", errno);
    write_file_bytes(fd.get(), file, bytes);
    // release() hands the descriptor over so that UniqueFd does not close it a second time. An
    // error that only shows up at close is still reported.
    if (::close(fd.release()) != 0) throw file_error(file, "cannot close", errno);
}

std::string read_file(const std::filesystem::path& file) {
    const kelprs::FileBytes got = kelprs::read_whole_file(file.c_str());
    // An open failure and a read failure get different messages. Both carry the error the reader
    // recorded.
    if (got.failure == kelprs::ReadFailure::open) throw file_error(file, "cannot open", got.error);
    if (!got) throw file_error(file, "cannot read", got.error);
    return std::string(got.bytes.begin(), got.bytes.end());
}

// Plain writes, one after another, with no temporary names. An empty picture or identity skips
// that file, which leaves any file already under that name as it was.
void write_issue(const std::filesystem::path& dir, const IssueBytes& issue) {
    write_file(dir / kTableName, issue.table);
    write_file(dir / kTextName, issue.text);
    if (!issue.picture.empty()) write_file(dir / kelprs::kBackgroundName, issue.picture);
    if (!issue.identity.empty()) write_file(dir / kelprs::kIdentityName, issue.identity);
}

void install_issue(const std::filesystem::path& dir, const IssueBytes& issue, kelprs::Flush flush) {
    // An issue file is read by everyone who may read the folder.
    constexpr mode_t kMode = 0644;
    kelprs::AtomicFile table(dir / kTableName, kMode, flush);
    kelprs::AtomicFile text(dir / kTextName, kMode, flush);
    table.write(issue.table);
    text.write(issue.text);
    // Held in optionals so that temporary files exist only for the parts the issue has.
    std::optional<kelprs::AtomicFile> picture, identity;
    if (!issue.picture.empty()) {
        picture.emplace(dir / kelprs::kBackgroundName, kMode, flush);
        picture->write(issue.picture);
        picture->sync();
    }
    if (!issue.identity.empty()) {
        identity.emplace(dir / kelprs::kIdentityName, kMode, flush);
        identity->write(issue.identity);
        identity->sync();
    }
    // Every file is synced before the first commit, so no name is switched until all the new data
    // has been flushed as `flush` asks.
    table.sync();
    text.sync();
    // Two renames are not one step: keep a second name for the old article text, so that it can
    // be put back if the table cannot follow it into place.
    const std::filesystem::path text_path = dir / kTextName;
    std::string backup;
    std::error_code ec;
    // With the error_code overload, a failed check counts as "no old text" instead of throwing.
    const bool had_text = std::filesystem::exists(text_path, ec);
    if (had_text) {
        // The backup name is kept in dir itself so the hard link stays on the same filesystem as
        // the text file.
        std::string pattern = (dir / (std::string(".") + kTextName + ".old.XXXXXX")).string();
        // mkstemp only reserves an unused name. The empty file is removed again and the current
        // text is hard-linked under that name. If the link fails, backup stays empty and the
        // install goes on without one.
        const int fd = ::mkstemp(pattern.data());
        if (fd >= 0) {
            ::close(fd);
            ::unlink(pattern.c_str());
            if (::link(text_path.c_str(), pattern.c_str()) == 0) backup = pattern;
        }
    }
    // The text goes into place first and the table second. If the table commit throws, the step
    // below undoes the text.
    text.commit();
    try {
        table.commit();
    } catch (...) {
        // The backup is renamed back over the new text. If there was no text before, the new one
        // is removed. If there was text but no backup could be made, the new text stays.
        if (!backup.empty()) {
            ::rename(backup.c_str(), text_path.c_str());
        } else if (!had_text) {
            ::unlink(text_path.c_str());
        }
        // The table's own exception goes on to the caller after the text is restored.
        throw;
    }
    // After both renames succeed the second name is no longer needed.
    if (!backup.empty()) ::unlink(backup.c_str());
    // The picture and the identity go last: an issue whose picture or identity did not follow
    // still reads, with the ones it had.
    if (picture) picture->commit();
    // If the identity commit throws, the picture committed just before it stays in place.
    if (identity) identity->commit();
}

}  // namespace kelissue
