// The reader shell: settings fixed by the start-up dialogue, the issue file names, the shared
// menu highlight, the run and its ends, and the starting of the companion programs.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace kelprs {

// The default reading colours: white text on blue.
inline constexpr std::uint8_t kDefaultTextColour = 15;
inline constexpr std::uint8_t kDefaultBackColour = 1;

extern std::uint8_t fonton;           // 1 when the special font was chosen
extern std::uint8_t fcolor;           // reading text colour 0-15
extern std::uint8_t bcolor;           // reading background colour 0-7
extern std::array<char, 20> idxname;  // "KELPRS.TBL"
extern std::array<char, 20> datname;  // "KELPRS.DAT"
extern std::int16_t cursel;           // highlighted menu entry, shared by both menus
// 1 when the first picture show was asked for at start; on a shelf it runs when an issue is
// first opened.
extern std::uint8_t vgaon;

// The whole run: dialogue, menus, shutdown. Returns the exit status of a normal end.
int kelprs_run();
// The start-up dialogue alone (steps 1-6 of the run).
void startup_dialogue();
// Chooses the background picture: the issue's own (KELPRS.BIN in the current folder) where it is
// a valid one, otherwise the built-in picture.
void load_background();
// Everything the reader takes from the issue in the current folder before its menus: the
// background picture, the identity and the key of its remembered place.
void open_issue_here();
// Chooses the texts of the header and the credits: the issue's own identity (KELPRS.IDN in the
// current folder) where it is a valid one, otherwise the built-in texts.
void load_identity();

// Ends the reader after an issue file could not be opened: terminal restored, then the message
// on standard output, then the status.
[[noreturn]] void fatal_end(std::string_view message, int status);
inline constexpr std::string_view kTableNotFound = "ERROR: Article table not found\n\r";
inline constexpr std::string_view kDataNotFound = "ERROR: Article data not found\n\r";
inline constexpr int kTableStatus = 255;
inline constexpr int kDataStatus = 254;
// The exit status after the idle limit passed.
inline constexpr int kIdleStatus = 3;
// The exit status after a failure the reader cannot go on from (memory refused).
inline constexpr int kFailureStatus = 4;
// Ends the reader after the idle time without a key (--idle-minutes): as Esc in the section menu
// ends it, then the reason on standard error and kIdleStatus.
[[noreturn]] void idle_end();

// 1 when nothing in the issue folder may be renamed: the companions then run from their stored
// files, as from a folder that cannot be written. Set at start by decide_folder_kept.
extern std::uint8_t folderkept;
// Whether a folder is kept so: the reader runs as root (who may rename anywhere, in a packaged
// sample too), or the folder is the system's (owned by root, or its real path under /usr).
bool folder_is_kept(unsigned reader_uid, unsigned owner_uid, std::string_view real_path);
// Sets folderkept for the current folder and the user the reader runs as.
void decide_folder_kept();

// The companion programs and how they are started.
enum class Auxiliary { fst, gal01, gal02, gal03, rst };
struct AuxiliaryNames {
    const char* stored;    // "fst.bin"
    const char* runnable;  // "fst.com"
};
AuxiliaryNames auxiliary_names(Auxiliary program);
// Rename to the runnable name, run it with the terminal handed over, rename back. Every result
// is ignored.
void run_auxiliary(Auxiliary program);
// The same after the terminal has been given back at an early end: nothing is handed over, and
// the program gets a few seconds, since the terminal may be gone.
void run_auxiliary_at_end(Auxiliary program);

}  // namespace kelprs
