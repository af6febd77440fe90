// The Debian package: built by CPack from this build tree, listed, checked by lintian, unpacked
// into a temporary root, and the unpacked program run through a pipe. Two whole builds in two
// folders, at two different times, must give the same bytes.
#include "package_checks.h"
#include "process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using testing_support::describe_wait_status;
using testing_support::expect_a_whole_pass;
using testing_support::expect_lintian_clean;
using testing_support::make_temporary_directory;
using testing_support::read_file;
using testing_support::run_process;

// The .deb that cpack made in `folder`, or an empty path.
std::filesystem::path find_package(const std::filesystem::path& folder)
{
    const std::filesystem::directory_iterator entries(folder);
    const auto found = std::find_if(begin(entries), end(entries), [](const auto& entry) {
        return entry.path().extension() == ".deb";
    });
    return found == end(entries) ? std::filesystem::path() : found->path();
}

std::string dpkg_deb(const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv{"dpkg-deb"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const auto run = run_process(argv, "");
    EXPECT_EQ(describe_wait_status(run.wait_status), "exit 0") << run.err;
    return run.out;
}

class DebianPackage : public ::testing::Test {
protected:
    void SetUp() override
    {
        directory_ = make_temporary_directory("operazioni-deb");
        const auto build = run_process(
            {"cpack", "-G", "DEB", "--config", CPACK_CONFIG_PATH, "-B", directory_.string()}, "",
            testing_support::heavy_tool_options());
        ASSERT_EQ(describe_wait_status(build.wait_status), "exit 0") << build.out << build.err;
        package_ = find_package(directory_);
        ASSERT_FALSE(package_.empty()) << "cpack made no .deb";
    }

    void TearDown() override
    {
        if (!directory_.empty()) {
            std::filesystem::remove_all(directory_);
        }
    }

    std::filesystem::path directory_;
    std::filesystem::path package_;
};

TEST_F(DebianPackage, holds_the_program_and_its_manual_page)
{
    const std::string listing = dpkg_deb({"-c", package_.string()});
    EXPECT_NE(listing.find(" ./usr/bin/operazioni\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find(" ./usr/share/man/man1/operazioni.1.gz\n"), std::string::npos)
        << listing;

    EXPECT_EQ(dpkg_deb({"-f", package_.string(), "Package"}), "operazioni\n");
    EXPECT_EQ(dpkg_deb({"-f", package_.string(), "Version"}), OPERAZIONI_VERSION "\n");
    EXPECT_NE(dpkg_deb({"-f", package_.string(), "Maintainer"}), "");
    const std::string depends = dpkg_deb({"-f", package_.string(), "Depends"});
    EXPECT_NE(depends.find("libc6"), std::string::npos) << depends;
    // utf8proc is inside the program: no release's soname of it is needed.
    EXPECT_EQ(depends.find("utf8proc"), std::string::npos) << depends;
}

// The paths of the files (not folders) under `root`, relative to it.
std::set<std::string> files_under(const std::filesystem::path& root)
{
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_directory()) {
            files.insert(std::filesystem::relative(entry.path(), root).string());
        }
    }
    return files;
}

// A plain `cmake --install` puts in the prefix what the program needs and nothing that only a
// package does; the .deb has those files under /usr and lintian's overrides beside them.
TEST_F(DebianPackage, holds_what_a_plain_install_does_and_its_lintian_overrides)
{
    const auto prefix = directory_ / "prefix";
    const auto install =
        run_process({CMAKE_COMMAND_PATH, "--install", BUILD_PATH, "--prefix", prefix.string()}, "");
    ASSERT_EQ(describe_wait_status(install.wait_status), "exit 0") << install.out << install.err;
    const std::set<std::string> installed = {"bin/operazioni", "share/man/man1/operazioni.1.gz",
                                             "share/doc/operazioni/copyright",
                                             "share/doc/operazioni/changelog.gz"};
    EXPECT_EQ(files_under(prefix), installed);

    const auto root = directory_ / "root";
    dpkg_deb({"-x", package_.string(), root.string()});
    std::set<std::string> packaged;
    for (const auto& file : installed) {
        packaged.insert("usr/" + file);
    }
    packaged.insert("usr/share/lintian/overrides/operazioni");
    EXPECT_EQ(files_under(root), packaged);
}

TEST_F(DebianPackage, states_its_license_and_changes_as_debian_wants)
{
    const auto root = directory_ / "root";
    dpkg_deb({"-x", package_.string(), root.string()});
    const auto documents = root / "usr/share/doc/operazioni";

    // Machine-readable format: a Files stanza naming the license, then the license in full.
    const std::string copyright = read_file(documents / "copyright");
    EXPECT_EQ(copyright.rfind("Format: https://www.debian.org/doc/packaging-manuals/"
                              "copyright-format/1.0/\n",
                              0),
              0U)
        << copyright;
    EXPECT_NE(copyright.find("\nFiles: *\nCopyright: 2026 the operazioni developers\n"
                             "License: Expat\n"),
              std::string::npos)
        << copyright;
    EXPECT_NE(copyright.find("\nLicense: Expat\n Permission is hereby granted, free of charge,"),
              std::string::npos)
        << copyright;
    EXPECT_NE(copyright.find("\n .\n THE SOFTWARE IS PROVIDED \"AS IS\""), std::string::npos)
        << copyright;
    // utf8proc, which the program holds, with the Unicode data's license in full.
    EXPECT_NE(copyright.find("\nFiles: utf8proc/*\n"), std::string::npos) << copyright;
    EXPECT_NE(copyright.find("\nLicense: Unicode\n Permission is hereby granted"),
              std::string::npos)
        << copyright;

    // The changelog, compressed with no name or date inside, opens with this version.
    const auto changelog = documents / "changelog.gz";
    const std::string header = read_file(changelog).substr(0, 8);
    ASSERT_EQ(header.size(), 8U);
    EXPECT_EQ(header.substr(4), std::string(4, '\0')) << "gzip kept a date";
    const auto text = run_process({"gzip", "-d", "-c", changelog.string()}, "");
    EXPECT_EQ(text.out.rfind("operazioni (" OPERAZIONI_VERSION ") ", 0), 0U) << text.out;
}

#ifdef LINTIAN_PATH
TEST_F(DebianPackage, lintian_finds_no_error_and_no_warning)
{
    expect_lintian_clean(LINTIAN_PATH, package_);
}
#endif

TEST_F(DebianPackage, unpacked_program_runs)
{
    const auto root = directory_ / "root";
    dpkg_deb({"-x", package_.string(), root.string()});
    expect_a_whole_pass({(root / "usr/bin/operazioni").string()});
}

// Configures, builds and packages the program from its sources into `folder`, as a packager who
// sets no SOURCE_DATE_EPOCH would; returns the .deb's bytes.
std::string build_package_in(const std::filesystem::path& folder)
{
    const std::vector<std::string> no_epoch{"env", "-u", "SOURCE_DATE_EPOCH"};
    const std::string compiler = std::string("-DCMAKE_CXX_COMPILER=") + CXX_COMPILER_PATH;
    const std::vector<std::vector<std::string>> steps = {
        {CMAKE_COMMAND_PATH, "-S", SOURCE_PATH, "-B", folder.string(), "-G", GENERATOR, compiler,
         "-DCMAKE_BUILD_TYPE=Release", "-DBUILD_TESTING=OFF"},
        {CMAKE_COMMAND_PATH, "--build", folder.string()},
        {CPACK_COMMAND_PATH, "-G", "DEB", "--config", (folder / "CPackConfig.cmake").string(), "-B",
         folder.string()},
    };
    testing_support::ProcessOptions options;
    options.deadline = std::chrono::minutes(25);  // a build on a busy machine, not a hang
    for (const auto& step : steps) {
        std::vector<std::string> argv = no_epoch;
        argv.insert(argv.end(), step.begin(), step.end());
        const auto run = run_process(argv, "", options);
        EXPECT_EQ(describe_wait_status(run.wait_status), "exit 0") << run.out << run.err;
    }
    const auto package = find_package(folder);
    EXPECT_FALSE(package.empty()) << "no .deb in " << folder;
    return package.empty() ? "" : read_file(package);
}

TEST(DebianPackageBuild, two_builds_in_two_folders_give_the_same_bytes)
{
    const auto first_folder = make_temporary_directory("operazioni-build");
    const auto second_folder = make_temporary_directory("operazioni-build-again");
    const std::string first = build_package_in(first_folder);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // a later second, too
    const std::string second = build_package_in(second_folder);
    EXPECT_FALSE(first.empty());
    EXPECT_TRUE(first == second) << "the two .deb files differ";
    std::filesystem::remove_all(first_folder);
    std::filesystem::remove_all(second_folder);
}

}  // namespace
