// SPDX-License-Identifier: MIT
#include "cli_config.hpp"

#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "base/fatal.hpp"
#include "support/cli_texts.hpp"
#include "support/temp_dir.hpp"

namespace vantrel {
namespace {

using test::INVALID_MODE;
using test::SOURCE_MISSING;
using test::NOT_A_GIF;
using test::NOT_A_DIRECTORY;
using test::FOLDER_HAS_NON_FILE;
using test::FOLDER_HAS_NON_PNG;
using test::OUTPUT_DIR_MISSING;

// Runs validation inside a temporary directory, which is the current
// directory for the duration of the fixture, so that relative paths work.
class Validation : public ::testing::Test {
protected:
    // Builds the tree the tests share. The files hold placeholder bytes, since these tests
    // exercise checks on names, file types and existence, not on image data.
    void SetUp() override {
        char buf[PATH_MAX];
        // The old directory has to be read before chdir, because TearDown needs it to go back.
        ASSERT_NE(::getcwd(buf, sizeof buf), nullptr);
        saved_cwd_ = buf;
        ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
        dir_.write("clips/run.gif", "GIF89a");
        dir_.write("run.gif", "GIF89a");
        dir_.write("notes.txt", "x");
        dir_.write("frames/0001.png", "x");
        dir_.write("frames/0002.png", "x");
        dir_.mkdir("empty");
        // A directory with a .gif name: gif mode accepts it as input, which shows that the
        // extension is checked there and not the file type.
        dir_.mkdir("clip.gif");
    }
    // Runs before the fixture's members are destroyed, so the process has left the temporary
    // directory by the time dir_ goes away.
    void TearDown() override { ASSERT_EQ(::chdir(saved_cwd_.c_str()), 0); }

    // The temporary CliArgs is gone when this returns, so the error's string_view must refer to
    // text that outlives it; the tests read it afterwards.
    static std::expected<Config, std::string_view> validate(std::string mode, std::string input,
                                                            std::optional<std::string> output = {}) {
        return Config::from_cli_args(CliArgs{std::move(mode), std::move(input), std::move(output)});
    }
    // The target is stored as written and resolved from the link's own folder, hence
    // "../frames/0001.png" for a link inside with_link. It need not exist, which is how
    // dangling.gif is made.
    void link(const std::string& target, const std::string& name) {
        ASSERT_EQ(::symlink(target.c_str(), (dir_ / name).c_str()), 0);
    }

    test::TempDir dir_;
    std::string saved_cwd_;
};

struct MessageCase {
    std::string mode;
    std::string input;
    // nullopt leaves the choice of output path to the validation.
    std::optional<std::string> output;
    std::string message;
};

TEST_F(Validation, RefusesWithTheFirstFailingCheck) {
    link("nowhere", "dangling.gif");
    link("frames", "frames_link");
    link("frames/0001.png", "png_link");
    dir_.write("with_sub/0001.png", "x");
    // The name ends in .png, so the refusal must come from the entry being a directory.
    dir_.mkdir("with_sub/x.png");
    dir_.write("with_link/0001.png", "x");
    // Points to a regular PNG and is still refused: folder entries are judged without following
    // links, whereas an input path that is itself a link is followed.
    link("../frames/0001.png", "with_link/0002.png");
    dir_.write("with_upper/0001.PNG", "x");
    dir_.write("with_txt/notes.txt", "x");
    dir_.write("with_plain/frame", "x");
    // A name that is just ".png" counts as having no extension.
    dir_.write("with_dotpng/.png", "x");
    dir_.write("with_hidden/.thumbs", "x");
    dir_.write("with_pipe/0001.png", "x");
    // The pipe also carries a .png name, so its type alone must cause the refusal.
    ASSERT_EQ(::mkfifo((dir_ / "with_pipe/pipe.png").c_str(), 0600), 0);

    // The checks run in the order mode, source, kind of source, folder contents, output directory.
    // "GIF" with a missing file reports the mode, and a missing source hides a missing output
    // directory. A bare "out.png" is refused because its parent is an empty path, while
    // "./out.png" is accepted in the next test.
    const MessageCase cases[] = {
        {"GIF", "run.gif", {}, INVALID_MODE},
        {"Gif", "run.gif", {}, INVALID_MODE},
        {" gif", "run.gif", {}, INVALID_MODE},
        {"gif ", "run.gif", {}, INVALID_MODE},
        {"png-folder", "frames", {}, INVALID_MODE},
        {"png_folders", "frames", {}, INVALID_MODE},
        {"", "frames", {}, INVALID_MODE},
        {"gif", "missing.gif", "missing/out.png", SOURCE_MISSING},
        {"GIF", "missing.gif", {}, INVALID_MODE},
        {"gif", "", {}, SOURCE_MISSING},
        {"gif", "missing.gif", {}, SOURCE_MISSING},
        {"gif", "dangling.gif", {}, SOURCE_MISSING},
        {"png_folder", "missing", {}, SOURCE_MISSING},
        {"gif", "notes.txt", {}, NOT_A_GIF},
        {"gif", "frames", {}, NOT_A_GIF},
        {"gif", "frames/0001.png", {}, NOT_A_GIF},
        {"png_folder", "notes.txt", {}, NOT_A_DIRECTORY},
        {"png_folder", "run.gif", {}, NOT_A_DIRECTORY},
        {"png_folder", "png_link", {}, NOT_A_DIRECTORY},
        {"png_folder", "with_sub", {}, FOLDER_HAS_NON_FILE},
        {"png_folder", "with_link", {}, FOLDER_HAS_NON_FILE},
        {"png_folder", "with_pipe", {}, FOLDER_HAS_NON_FILE},
        {"png_folder", "with_upper", {}, FOLDER_HAS_NON_PNG},
        {"png_folder", "with_txt", {}, FOLDER_HAS_NON_PNG},
        {"png_folder", "with_plain", {}, FOLDER_HAS_NON_PNG},
        {"png_folder", "with_dotpng", {}, FOLDER_HAS_NON_PNG},
        {"png_folder", "with_hidden", {}, FOLDER_HAS_NON_PNG},
        {"gif", "run.gif", "out.png", OUTPUT_DIR_MISSING},
        {"gif", "run.gif", "out/", OUTPUT_DIR_MISSING},
        {"gif", "run.gif", "missing/out.png", OUTPUT_DIR_MISSING},
        {"gif", "run.gif", "dangling.gif/out.png", OUTPUT_DIR_MISSING},
        {"png_folder", "frames", "frames/missing/out.png", OUTPUT_DIR_MISSING},
    };
    for (const MessageCase& c : cases) {
        auto r = validate(c.mode, c.input, c.output);
        // Must be fatal: calling error() on a result that holds a value is undefined.
        ASSERT_FALSE(r.has_value()) << c.mode << " " << c.input;
        EXPECT_EQ(r.error(), c.message) << c.mode << " " << c.input;
    }
    // Case matters, a leading dot alone starts no extension, just the last extension counts, and a
    // trailing dot leaves it empty.
    for (const char* name : {"anim.GIF", ".gif", "anim.gif.bak", "anim."}) {
        // The file has to exist, or SOURCE_MISSING would answer before the extension is looked at.
        dir_.write(name, "GIF89a");
        auto r = validate("gif", name);
        ASSERT_FALSE(r.has_value()) << name;
        EXPECT_EQ(r.error(), NOT_A_GIF) << name;
    }
}

struct ConfigCase {
    std::string mode;
    std::string input;
    std::optional<std::string> output;
    ImageSequenceType expected_mode;
    std::string expected_output;
};

TEST_F(Validation, AcceptsAndSettlesTheOutputPath) {
    dir_.write("anim.tar.gif", "GIF89a");
    link("frames", "frames_link");
    link("run.gif", "run_link.gif");
    const std::string abs_gif = dir_ / "clips/run.gif";
    // Without an output, animation.png goes beside the GIF or inside the PNG folder. That default
    // is not refused for an empty parent: "run.gif" gives plain "animation.png". A given output is
    // kept as typed, including ".." parts. Its parent merely has to exist, so "notes.txt/out.png"
    // passes although notes.txt is a file.
    const ConfigCase cases[] = {
        {"gif", "clips/run.gif", {}, ImageSequenceType::Gif, "clips/animation.png"},
        {"gif", "run.gif", {}, ImageSequenceType::Gif, "animation.png"},
        {"gif", "./run.gif", {}, ImageSequenceType::Gif, "./animation.png"},
        {"gif", "clips//run.gif", {}, ImageSequenceType::Gif, "clips/animation.png"},
        {"gif", abs_gif, {}, ImageSequenceType::Gif, dir_ / "clips/animation.png"},
        {"gif", "anim.tar.gif", {}, ImageSequenceType::Gif, "animation.png"},
        {"gif", "clip.gif", {}, ImageSequenceType::Gif, "animation.png"},
        {"gif", "run_link.gif", {}, ImageSequenceType::Gif, "animation.png"},
        {"png_folder", "frames", {}, ImageSequenceType::PngFolder, "frames/animation.png"},
        {"png_folder", "frames/", {}, ImageSequenceType::PngFolder, "frames/animation.png"},
        {"png_folder", "frames_link", {}, ImageSequenceType::PngFolder, "frames_link/animation.png"},
        {"png_folder", "empty", {}, ImageSequenceType::PngFolder, "empty/animation.png"},
        {"png_folder", "frames/.", {}, ImageSequenceType::PngFolder, "frames/./animation.png"},
        {"gif", "run.gif", "./out.png", ImageSequenceType::Gif, "./out.png"},
        {"gif", "run.gif", "clips/run.gif", ImageSequenceType::Gif, "clips/run.gif"},
        {"gif", "run.gif", "notes.txt/out.png", ImageSequenceType::Gif, "notes.txt/out.png"},
        {"gif", "run.gif", "clips/x.unknown", ImageSequenceType::Gif, "clips/x.unknown"},
        {"gif", "run.gif", "/tmp/out.png", ImageSequenceType::Gif, "/tmp/out.png"},
        {"png_folder", "frames", "frames/../empty/x.png", ImageSequenceType::PngFolder,
         "frames/../empty/x.png"},
    };
    for (const ConfigCase& c : cases) {
        auto r = validate(c.mode, c.input, c.output);
        ASSERT_TRUE(r.has_value()) << c.mode << " " << c.input << ": " << r.error();
        EXPECT_EQ(r->mode, c.expected_mode) << c.input;
        // The input is stored exactly as typed, even where the output derived from it loses a
        // doubled slash.
        EXPECT_EQ(r->input_path, c.input);
        EXPECT_EQ(r->output_path, c.expected_output) << c.input;
    }
    // A strip left in the folder by an earlier run is one more PNG entry.
    dir_.write("frames/animation.png", "x");
    EXPECT_TRUE(validate("png_folder", "frames").has_value());
}

// Which of two names the directory listing returns first.
std::string first_listed(const std::string& dir) {
    DIR* d = ::opendir(dir.c_str());
    std::string first;
    while (dirent* e = ::readdir(d)) {
        // The listing includes the folder itself and its parent, which would otherwise be taken
        // for the first entry.
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
            // Copies the name, because the entry's storage belongs to the directory stream and may
            // not be used after closedir.
            first = e->d_name;
            break;
        }
    }
    ::closedir(d);
    return first;
}

TEST_F(Validation, TheFirstListedEntryDecidesBetweenSubdirectoryAndOtherFile) {
    // Several folders, created in both orders, so that both listing orders
    // are likely to turn up whatever the file system.
    bool seen_dir_first = false, seen_file_first = false;
    for (int i = 0; i < 16; ++i) {
        std::string folder = "mixed" + std::to_string(i);
        std::string sub = folder + "/sub" + std::to_string(i);
        std::string note = folder + "/note" + std::to_string(i) + ".txt";
        // Even rounds create the subdirectory first and odd rounds the file. The number in each
        // name also varies the order on file systems that list by hash.
        if (i % 2 == 0) {
            dir_.mkdir(sub);
            dir_.write(note, "x");
        } else {
            dir_.write(note, "x");
            dir_.mkdir(sub);
        }
        bool dir_first = first_listed(dir_ / folder).starts_with("sub");
        (dir_first ? seen_dir_first : seen_file_first) = true;
        auto r = validate("png_folder", folder);
        ASSERT_FALSE(r.has_value());
        // Relies on the validation meeting entries in the same order as readdir in first_listed.
        // The folder is not changed between the two listings, so both should see one order.
        EXPECT_EQ(r.error(), dir_first ? FOLDER_HAS_NON_FILE : FOLDER_HAS_NON_PNG) << folder;
    }
    // Just a note and no failure, since the listing order belongs to the file system and not to
    // the code under test.
    if (!seen_dir_first || !seen_file_first) std::cout << "note: the file system listed only one order\n";
}

TEST_F(Validation, OutputWithoutParentIsFatal) {
    // These paths have no parent to check, which raises a FatalError instead of returning
    // OUTPUT_DIR_MISSING.
    for (const char* output : {"/", "", "//"}) {
        try {
            validate("gif", "run.gif", output);
            ADD_FAILURE() << "no fatal error for '" << output << "'";
        } catch (const FatalError& e) {
            EXPECT_EQ(e.message(), absent_value_message());
            EXPECT_TRUE(e.location().starts_with("src/cli_config.cpp:")) << e.location();
        }
    }
    // A refused mode or input comes first.
    EXPECT_EQ(validate("gif", "missing.gif", "/").error(), SOURCE_MISSING);
}

TEST_F(Validation, SocketEntryIsNotARegularFile) {
    dir_.mkdir("with_socket");
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // Zeroes the whole structure, so the unused rest of sun_path holds no stray bytes when bind
    // gets the full size.
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = dir_ / "with_socket/s.png";
    // sun_path is a small fixed array. Using >= keeps a byte for the terminator that strcpy writes
    // below.
    if (path.size() >= sizeof addr.sun_path) {
        ::close(fd);
        // Leaves the test at once, so the descriptor has to be closed before this point.
        GTEST_SKIP() << "temporary path too long for a socket";
    }
    std::strcpy(addr.sun_path, path.c_str());
    // Binding creates the socket entry on disk; nothing needs to listen on it. The .png name again
    // leaves the file type as the sole reason for refusal.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    auto r = validate("png_folder", "with_socket");
    ::close(fd);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), FOLDER_HAS_NON_FILE);
}

}  // namespace
}  // namespace vantrel
