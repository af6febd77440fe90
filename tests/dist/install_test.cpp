// Each .deb installed as a user installs it: with apt, in a brand-new minimal root of each Debian
// release (made by mmdebstrap, with nothing but apt), then run through a whole pass there. A
// package is for every release whose C and C++ runtimes are as new as its Depends asks; where
// they are older (packages built on Debian 13 need its libstdc++, so Debian 12 is not theirs),
// apt must refuse it, naming what is missing, rather than install a program that cannot start. The
// ARM packages go into an amd64 root with their architecture added, so that apt resolves their
// Depends among that architecture's packages of the release, and their program runs under
// qemu-user, named on the command line: registering qemu with the kernel (binfmt_misc) would change
// how every process on the machine runs foreign programs, not only this test's.
//
// Each root is made from Debian's archive, as root. Without either the test fails, saying why.
#include "package_checks.h"
#include "process.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

using testing_support::describe_wait_status;
using testing_support::expect_a_whole_pass;
using testing_support::lines_of;
using testing_support::run_process;

const std::filesystem::path packages{PACKAGES_PATH};
const std::filesystem::path roots{ROOTS_PATH};
const std::string version = OPERAZIONI_VERSION;

struct Target {
    std::string release;       // the suite mmdebstrap takes: bookworm is Debian 12, trixie 13
    std::string architecture;  // the package's
    std::string emulator;      // qemu-user's static program for it, on this machine; or none
};

void PrintTo(const Target& target, std::ostream* out)
{
    *out << target.release << " " << target.architecture;
}

class InstalledPackage : public ::testing::TestWithParam<Target> {
protected:
    void TearDown() override { std::filesystem::remove_all(root_); }

    const std::filesystem::path root_ =
        roots / (GetParam().release + "-" + GetParam().architecture);
};

// The libraries that a package's Depends may ask a version of, and the markers that the root's
// hooks put before that list and after an install that apt refused (followed by apt's status,
// which the log of the hook's command shows as "$?").
const std::string runtime_packages = "libc6 libgcc-s1 libstdc++6";
constexpr std::string_view runtime_marker = "runtime: ";
constexpr std::string_view refused_marker = "apt-get refused the package: exit ";

// The emulator's path on this machine, or "" for a package of this machine's architecture. Where
// its name is a link (Debian 13 links qemu-aarch64-static to qemu-aarch64), the program it names,
// so that what is copied into the root is the program, not a link that leads nowhere there.
std::filesystem::path emulator_of(const Target& target)
{
    if (target.emulator.empty()) {
        return {};
    }
    const std::filesystem::path named = QEMU_FOLDER "/" + target.emulator;
    std::error_code unknown;
    const auto program = std::filesystem::canonical(named, unknown);
    return unknown ? named : program;
}

// One mmdebstrap run makes the root, puts the package (and the emulator) into it and installs the
// package with apt: its hooks have the root's /dev, /proc and resolv.conf set up as apt needs.
// The hooks' output goes into mmdebstrap's log, on its standard error.
std::vector<std::string> make_root_command(const Target& target, const std::filesystem::path& root)
{
    const std::string package = "operazioni_" + version + "_" + target.architecture + ".deb";
    std::vector<std::string> command = {
        MMDEBSTRAP_PATH,
        "--variant=apt",
        "--architectures=amd64," + target.architecture,
        "--customize-hook=copy-in " + (packages / package).string() + " /tmp",
        "--customize-hook=chroot \"$1\" dpkg-query -W -f='" + std::string(runtime_marker) +
            "${Package} ${Version}\\n' " + runtime_packages,
        "--customize-hook=chroot \"$1\" apt-get install -y --no-install-recommends /tmp/" +
            package + " || echo \"" + std::string(refused_marker) + "$?\"",
    };
    const std::string format = "'${Package}:${Architecture} ${Version} ${Status}\\n'";
    command.push_back("--customize-hook=chroot \"$1\" dpkg-query -W -f=" + format +
                      " operazioni || true");
    if (!target.emulator.empty()) {
        command.push_back("--customize-hook=copy-in " + emulator_of(target).string() +
                          " /usr/local/bin");
    }
    command.push_back(target.release);
    command.push_back(root.string());
    return command;
}

// The line of apt's log that says what it had to add ("0 upgraded, 5 newly installed, ...").
std::string apt_summary(const std::string& log)
{
    const auto summary_at = log.find(" upgraded, ");
    if (summary_at == std::string::npos) {
        return "";
    }
    const auto start = log.rfind('\n', summary_at) + 1;
    return log.substr(start, log.find('\n', summary_at) - start);
}

// The version of each runtime package in the root, from the lines the hook wrote.
std::map<std::string, std::string> runtimes_in(const std::string& log)
{
    std::map<std::string, std::string> versions;
    for (const auto& line : lines_of(log)) {
        if (!line.starts_with(runtime_marker)) {
            continue;
        }
        std::istringstream fields(line.substr(runtime_marker.size()));
        std::string name;
        std::string its_version;
        if (fields >> name >> its_version) {
            versions[name] = its_version;
        }
    }
    return versions;
}

// The clauses of a Depends field ("libc6 (>= 2.34), libstdc++6 (>= 11)") that the root's
// runtimes do not meet, as written; dpkg compares the versions. A clause naming a package that is
// not a runtime is left to apt.
std::vector<std::string> unmet_in(const std::string& depends,
                                  const std::map<std::string, std::string>& runtimes)
{
    std::vector<std::string> unmet;
    std::istringstream clauses(depends);
    for (std::string clause; std::getline(clauses >> std::ws, clause, ',');) {
        while (!clause.empty() && std::isspace(static_cast<unsigned char>(clause.back())) != 0) {
            clause.pop_back();
        }
        std::istringstream words(clause);
        std::string name;
        std::string relation;
        std::string wanted;
        words >> name >> relation >> wanted;
        const auto found = runtimes.find(name);
        if (found == runtimes.end() || relation.size() < 2 || wanted.empty()) {
            continue;
        }
        relation.erase(0, 1);  // "(>=" to ">="
        wanted.pop_back();     // "11)" to "11"
        const auto compared =
            run_process({"dpkg", "--compare-versions", found->second, relation, wanted}, "", {});
        if (describe_wait_status(compared.wait_status) != "exit 0") {
            unmet.push_back(clause + ", and the release has " + found->second);
        }
    }
    return unmet;
}

// Whether apt refused the package: the marker with a status after it.
bool refused(const std::string& log)
{
    for (auto at = log.find(refused_marker); at != std::string::npos;
         at = log.find(refused_marker, at + 1)) {
        const auto after = at + refused_marker.size();
        if (after < log.size() && log[after] >= '0' && log[after] <= '9') {
            return true;
        }
    }
    return false;
}

// A release whose runtimes are older than the package's Depends: apt must refuse the package,
// saying what is unmet, and install nothing.
void expect_refused_for(const Target& target, const std::vector<std::string>& unmet,
                        const std::string& log, bool installed)
{
    EXPECT_TRUE(refused(log))
        << "apt installed a package whose Depends this release does not meet:\n"
        << log;
    EXPECT_FALSE(installed) << log;
    EXPECT_NE(log.find("unmet dependencies"), std::string::npos) << log;
    std::cout << target.release << " " << target.architecture
              << ": not a release of this build's package, and apt refused it: ";
    for (const auto& clause : unmet) {
        std::cout << clause << "; ";
    }
    std::cout << "(packages built on Debian 12 are for both releases)\n";
}

// What this machine lacks to make a root for `target`, or "".
std::string missing_for(const Target& target)
{
    if (geteuid() != 0) {
        return "making a root and entering it with chroot need root";
    }
    if (std::string(MMDEBSTRAP_PATH).empty()) {
        return "mmdebstrap was not found; install it";
    }
    if (!target.emulator.empty() && !std::filesystem::exists(emulator_of(target))) {
        return emulator_of(target).string() + " was not found; install qemu-user-static";
    }
    return "";
}

// The root made, with the package's install tried in it: mmdebstrap's status and log, and how
// long it took.
struct MadeRoot {
    std::string status;
    std::string log;
    double seconds = 0;
};

MadeRoot make_root(const Target& target, const std::filesystem::path& root)
{
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(roots);
    testing_support::ProcessOptions options;
    options.deadline = std::chrono::minutes(20);
    const auto started = std::chrono::steady_clock::now();
    const auto made = run_process(make_root_command(target, root), "", options);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    return {describe_wait_status(made.wait_status), made.out + made.err, took.count()};
}

// The command that runs the installed program inside the root, under its emulator if any.
std::vector<std::string> installed_program(const Target& target, const std::filesystem::path& root)
{
    std::vector<std::string> command = {"chroot", root.string()};
    if (!target.emulator.empty()) {
        command.push_back("/usr/local/bin/" + emulator_of(target).filename().string());
    }
    command.emplace_back("/usr/bin/operazioni");
    return command;
}

TEST_P(InstalledPackage, installs_with_apt_and_runs_a_whole_pass)
{
    const Target& target = GetParam();
    ASSERT_EQ(missing_for(target), "");
    const MadeRoot made = make_root(target, root_);
    const std::string& log = made.log;
    ASSERT_EQ(made.status, "exit 0")
        << "mmdebstrap could not make the root (is Debian's archive reachable?):\n"
        << log;
    const auto runtimes = runtimes_in(log);
    ASSERT_EQ(runtimes.size(), 3U) << "the root's runtime versions are not in the log:\n" << log;
    const std::string package = "operazioni_" + version + "_" + target.architecture + ".deb";
    const auto depends =
        run_process({"dpkg-deb", "-f", (packages / package).string(), "Depends"}, "", {});
    ASSERT_EQ(describe_wait_status(depends.wait_status), "exit 0") << depends.err;
    const bool installed = log.find("operazioni:" + target.architecture + " " + version +
                                    " install ok installed\n") != std::string::npos;

    const auto unmet = unmet_in(depends.out, runtimes);
    if (!unmet.empty()) {
        expect_refused_for(target, unmet, log, installed);
        return;
    }
    ASSERT_FALSE(refused(log)) << "apt refused the package:\n" << log;
    EXPECT_TRUE(installed) << log;
    std::cout << target.release << " " << target.architecture << ": root made and package "
              << "installed in " << made.seconds << " s; apt: " << apt_summary(log) << "\n";

    expect_a_whole_pass(installed_program(target, root_));
}

const std::vector<Target> targets = {
    {"bookworm", "amd64", ""},
    {"bookworm", "arm64", "qemu-aarch64-static"},
    {"bookworm", "armhf", "qemu-arm-static"},
    {"trixie", "amd64", ""},
    {"trixie", "arm64", "qemu-aarch64-static"},
    {"trixie", "armhf", "qemu-arm-static"},
};

std::string target_name(const ::testing::TestParamInfo<Target>& info)
{
    return info.param.release + "_" + info.param.architecture;
}

INSTANTIATE_TEST_SUITE_P(debs, InstalledPackage, ::testing::ValuesIn(targets), target_name);

}  // namespace
