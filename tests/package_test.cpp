// The Debian package: built by CPack from this build tree, listed, unpacked into a temporary
// root, and the unpacked program run through a pipe.
#include "process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using testing_support::describe_wait_status;
using testing_support::run_process;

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
        std::string pattern = std::filesystem::temp_directory_path() / "operazioni-deb-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
        const auto build = run_process(
            {"cpack", "-G", "DEB", "--config", CPACK_CONFIG_PATH, "-B", directory_.string()}, "");
        ASSERT_EQ(describe_wait_status(build.wait_status), "exit 0") << build.out << build.err;
        for (const auto& entry : std::filesystem::directory_iterator(directory_)) {
            if (entry.path().extension() == ".deb") {
                package_ = entry.path();
            }
        }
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
    EXPECT_NE(dpkg_deb({"-f", package_.string(), "Depends"}).find("libc6"), std::string::npos);
}

TEST_F(DebianPackage, unpacked_program_runs)
{
    const auto root = directory_ / "root";
    dpkg_deb({"-x", package_.string(), root.string()});
    const auto run = run_process({(root / "usr/bin/operazioni").string()}, "Mario\n7\n2\n");
    EXPECT_EQ(run.out, "Nominativo: N1: N2: Elaborazione in corso \n"
                       "Somma: 9\nDifferenza: 5\nProdotto: 14\nQuoziente: 3.5\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(describe_wait_status(run.wait_status), "exit 0");
}

}  // namespace
