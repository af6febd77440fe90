// The packages the dist build left in its folder, checked as a user or a distribution would:
// the checksums; each .deb against the amd64 one, by lintian, and its program run (under
// qemu-user for ARM); the .rpm by rpm and rpmlint, and its program run; the static program
// in a root holding nothing else; the .zip's contents. Last, a second whole dist build in
// another folder must give the same bytes for every package.
#include "package_checks.h"
#include "process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using testing_support::describe_wait_status;
using testing_support::expect_a_whole_pass;
using testing_support::expect_lintian_clean;
using testing_support::lines_of;
using testing_support::make_temporary_directory;
using testing_support::ProcessOptions;
using testing_support::read_file;
using testing_support::run_process;

const std::filesystem::path packages{PACKAGES_PATH};
const std::string version = OPERAZIONI_VERSION;

const std::vector<std::string> package_names = {
    "operazioni_" + version + "_amd64.deb",           "operazioni_" + version + "_arm64.deb",
    "operazioni_" + version + "_armhf.deb",           "operazioni-" + version + "-1.x86_64.rpm",
    "operazioni-" + version + "-linux-x86_64.tar.gz", "operazioni-" + version + "-win64.zip",
};

// Runs a command that must succeed, and returns its standard output.
std::string output_of(const std::vector<std::string>& argv)
{
    const auto run = run_process(argv, "", testing_support::heavy_tool_options());
    EXPECT_EQ(describe_wait_status(run.wait_status), "exit 0") << argv.front() << ": " << run.err;
    return run.out;
}

// The paths of the files and links (no folders) in a listing whose lines start with a mode
// ("-rw-r--r--") and end with the path, as `dpkg-deb -c` and `tar -tv` print them; without a
// leading ".", and without a link's " -> target".
std::set<std::string> files_in(const std::string& listing)
{
    std::set<std::string> files;
    for (const auto& line : lines_of(listing)) {
        if (line.empty() || line.front() == 'd') {
            continue;
        }
        const std::string entry = line.substr(0, line.find(" -> "));
        std::string path = entry.substr(entry.rfind(' ') + 1);
        if (path.starts_with("./")) {
            path.erase(0, 1);
        }
        files.insert(path);
    }
    return files;
}

// The shared libraries an ELF program names (DT_NEEDED), as readelf reads them for any machine.
std::set<std::string> needed_libraries(const std::filesystem::path& program)
{
    std::set<std::string> needed;
    for (const auto& line : lines_of(output_of({"readelf", "-d", program.string()}))) {
        const auto open = line.find("(NEEDED)");
        const auto name_at = line.find('[');
        if (open != std::string::npos && name_at != std::string::npos) {
            needed.insert(line.substr(name_at + 1, line.find(']') - name_at - 1));
        }
    }
    return needed;
}

std::string elf_machine(const std::filesystem::path& program)
{
    const auto header = lines_of(output_of({"readelf", "-h", program.string()}));
    const auto line = std::find_if(header.begin(), header.end(), [](const std::string& text) {
        return text.find("Machine:") != std::string::npos;
    });
    return line == header.end() ? ""
                                : line->substr(line->find_first_not_of(' ', line->find(':') + 1));
}

class UnpackedPackage : public ::testing::Test {
protected:
    void SetUp() override { root_ = make_temporary_directory("operazioni-unpacked"); }
    void TearDown() override { std::filesystem::remove_all(root_); }
    std::filesystem::path root_;
};

TEST(PackagesFolder, holds_every_package_and_nothing_else)
{
    std::vector<std::string> present;
    const std::filesystem::directory_iterator entries(packages);
    std::transform(begin(entries), end(entries), std::back_inserter(present),
                   [](const auto& entry) { return entry.path().filename().string(); });
    std::vector<std::string> expected = package_names;
    expected.emplace_back("SHA256SUMS");
    std::sort(present.begin(), present.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(present, expected);
}

// One line per package, in sha256sum's format, and every sum right.
TEST(PackagesFolder, sha256sums_checks_every_package)
{
    const auto sums = lines_of(read_file(packages / "SHA256SUMS"));
    ASSERT_EQ(sums.size(), package_names.size());
    for (std::size_t i = 0; i < sums.size(); ++i) {
        EXPECT_EQ(sums[i].find_first_not_of("0123456789abcdef"), 64U) << sums[i];
        EXPECT_EQ(sums[i].substr(64), "  " + package_names[i]);
    }
    const auto check =
        run_process({"sh", "-c", R"(cd "$1" && sha256sum --check --strict SHA256SUMS)", "sh",
                     packages.string()},
                    "");
    EXPECT_EQ(describe_wait_status(check.wait_status), "exit 0") << check.out << check.err;
}

// One .deb per architecture, and how to run its program here.
struct Architecture {
    std::string name;
    std::string elf_machine;
    std::vector<std::string> emulator;
};

void PrintTo(const Architecture& architecture, std::ostream* out)
{
    *out << architecture.name;
}

std::filesystem::path debian_package(const std::string& architecture)
{
    return packages / ("operazioni_" + version + "_" + architecture + ".deb");
}

class DebianPackage : public ::testing::TestWithParam<Architecture> {
protected:
    static std::filesystem::path package() { return debian_package(GetParam().name); }
};

// The Debian package that holds each library the program may name: the C and C++ runtimes only,
// which every release has under these names, so that one package serves them all.
const std::map<std::string, std::string> package_of_library = {
    {"libc.so.6", "libc6"},
    {"ld-linux-aarch64.so.1", "libc6"},  // the ARM programs name the loader too
    {"ld-linux-armhf.so.3", "libc6"},
    {"libm.so.6", "libc6"},
    {"libgcc_s.so.1", "libgcc-s1"},
    {"libstdc++.so.6", "libstdc++6"},
};

// The package names in a Depends field, without their versions.
std::set<std::string> depended_packages(const std::string& depends)
{
    std::set<std::string> names;
    std::istringstream entries(depends);
    for (std::string entry; std::getline(entries, entry, ',');) {
        std::istringstream words(entry);
        std::string name;
        words >> name;
        names.insert(name);
    }
    return names;
}

TEST_P(DebianPackage, has_the_amd64_files_and_the_fields_of_its_architecture)
{
    EXPECT_EQ(files_in(output_of({"dpkg-deb", "-c", package().string()})),
              files_in(output_of({"dpkg-deb", "-c", debian_package("amd64").string()})));
    EXPECT_EQ(output_of({"dpkg-deb", "-f", package().string(), "Package"}), "operazioni\n");
    EXPECT_EQ(output_of({"dpkg-deb", "-f", package().string(), "Version"}), version + "\n");
    EXPECT_EQ(output_of({"dpkg-deb", "-f", package().string(), "Architecture"}),
              GetParam().name + "\n");
}

TEST_P(DebianPackage, lintian_finds_no_error_and_no_warning)
{
    expect_lintian_clean(LINTIAN_PATH, package());
}

class UnpackedDebianPackage : public UnpackedPackage,
                              public ::testing::WithParamInterface<Architecture> {};

// The program is built for the package's machine, Depends names the package of each library
// it links and nothing else, and it runs through a whole pass.
TEST_P(UnpackedDebianPackage, program_is_for_its_machine_depends_on_its_libraries_and_runs)
{
    const auto package = debian_package(GetParam().name);
    output_of({"dpkg-deb", "-x", package.string(), root_.string()});
    const auto program = root_ / "usr/bin/operazioni";
    EXPECT_EQ(elf_machine(program), GetParam().elf_machine);

    std::set<std::string> expected;
    for (const auto& library : needed_libraries(program)) {
        const auto found = package_of_library.find(library);
        ASSERT_NE(found, package_of_library.end()) << "no package known for " << library;
        expected.insert(found->second);
    }
    const std::string depends = output_of({"dpkg-deb", "-f", package.string(), "Depends"});
    EXPECT_EQ(depended_packages(depends), expected) << depends;

    std::vector<std::string> command = GetParam().emulator;
    command.push_back(program.string());
    expect_a_whole_pass(command);
}

const std::vector<Architecture> architectures = {
    {"amd64", "Advanced Micro Devices X86-64", {}},
    {"arm64", "AArch64", {"qemu-aarch64"}},
    {"armhf", "ARM", {"qemu-arm"}},
};

std::string architecture_name(const ::testing::TestParamInfo<Architecture>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(debs, DebianPackage, ::testing::ValuesIn(architectures),
                         architecture_name);
INSTANTIATE_TEST_SUITE_P(debs, UnpackedDebianPackage, ::testing::ValuesIn(architectures),
                         architecture_name);

const std::filesystem::path rpm_package = packages / ("operazioni-" + version + "-1.x86_64.rpm");

TEST(RpmPackage, metadata_names_the_program_its_version_and_license)
{
    const std::string info = output_of({"rpm", "-qpi", rpm_package.string()});
    const std::vector<std::string> fields = {
        "Name        : operazioni\n",
        "Version     : " + version + "\n",
        "Release     : 1\n",
        "Architecture: x86_64\n",
        "License     : MIT\n",
        "Packager    : Gli sviluppatori di operazioni <operazioni@example.org>\n"};
    for (const auto& field : fields) {
        EXPECT_NE(info.find(field), std::string::npos) << field << "in:\n" << info;
    }
}

// The files of the .deb, but for Debian's own lintian overrides, and the license marked as such.
TEST(RpmPackage, holds_the_files_of_the_deb_and_marks_the_license)
{
    std::set<std::string> expected =
        files_in(output_of({"dpkg-deb", "-c", debian_package("amd64").string()}));
    EXPECT_EQ(expected.erase("/usr/share/lintian/overrides/operazioni"), 1U);
    EXPECT_EQ(files_in(output_of({"rpm", "-qp", "--queryformat",
                                  "[%{FILEMODES:perms} %{FILENAMES}\n]", rpm_package.string()})),
              expected);

    const std::string flags =
        output_of({"rpm", "-qp", "--queryformat", "[%{FILEFLAGS:fflags} %{FILENAMES}\n]",
                   rpm_package.string()});
    for (const auto& line : lines_of(flags)) {
        const std::string file_flags = line.substr(0, line.find(' '));
        const bool is_license = file_flags.find('l') != std::string::npos;
        EXPECT_EQ(is_license, line.ends_with(" /usr/share/doc/operazioni/copyright")) << line;
    }
}

TEST(RpmPackage, rpmlint_finds_no_error_and_no_warning)
{
    const auto check = run_process({RPMLINT_PATH, "-c", RPMLINT_CONFIG_PATH, rpm_package.string()},
                                   "", testing_support::heavy_tool_options());
    EXPECT_NE(check.out.find(" 0 errors, 0 warnings"), std::string::npos) << check.out;
    EXPECT_EQ(describe_wait_status(check.wait_status), "exit 0") << check.out << check.err;
}

class UnpackedRpmPackage : public UnpackedPackage {};

TEST_F(UnpackedRpmPackage, program_requires_its_libraries_and_runs)
{
    const auto unpack = run_process({"sh", "-c", R"(cd "$1" && rpm2cpio "$2" | cpio -idm --quiet)",
                                     "sh", root_.string(), rpm_package.string()},
                                    "");
    ASSERT_EQ(describe_wait_status(unpack.wait_status), "exit 0") << unpack.err;
    const auto program = root_ / "usr/bin/operazioni";

    const std::string requires_ = output_of({"rpm", "-qpR", rpm_package.string()});
    for (const auto& library : needed_libraries(program)) {
        EXPECT_NE(requires_.find(library + "()(64bit)\n"), std::string::npos) << library << " in:\n"
                                                                              << requires_;
    }
    expect_a_whole_pass({program.string()});
}

// One line of `rpm -qpR`, "libstdc++.so.6(GLIBCXX_3.4.21)(64bit)": the library, and the set and
// version of its symbols ("GLIBCXX", "3.4.21"), empty where the line names none.
struct Requirement {
    std::string library;
    std::string symbols;
    std::string version;
};

Requirement parse_requirement(const std::string& line)
{
    Requirement requirement{line.substr(0, line.find('(')), "", ""};
    const auto open = line.find('(');
    const auto underscore = line.find('_', open);
    if (open != std::string::npos && line.compare(open, 2, "()") != 0 &&
        underscore != std::string::npos) {
        requirement.symbols = line.substr(open + 1, underscore - open - 1);
        requirement.version =
            line.substr(underscore + 1, line.find(')', underscore) - underscore - 1);
    }
    return requirement;
}

// "1.3.9" as {1, 3, 9}, so that it compares below "1.3.13".
std::vector<int> version_numbers(const std::string& dotted)
{
    std::vector<int> numbers;
    std::istringstream stream(dotted);
    for (std::string number; std::getline(stream, number, '.');) {
        numbers.push_back(std::stoi(number));
    }
    return numbers;
}

// What an .rpm may require of a system: rpm's own features, and the C and C++ runtimes, at
// versions that RHEL 9 has (glibc 2.34, GCC 11's libstdc++ and libgcc); current Fedora has
// newer ones of the same libraries, and no release has every soname of utf8proc. That holds for
// a build against Debian 12's libstdc++ (GCC 12's), where the release packages are built; a
// newer libstdc++ gives the program symbols that only its own release has.
TEST(RpmPackage, requires_only_the_c_and_cpp_runtimes_that_rhel_9_has)
{
    constexpr int debian_12_libstdcxx = 12;
    if (_GLIBCXX_RELEASE > debian_12_libstdcxx) {
        GTEST_SKIP() << "built against GCC " << _GLIBCXX_RELEASE
                     << "'s libstdc++, so the .rpm needs that release's runtimes, not RHEL 9's; "
                        "packages for RHEL 9 are built on Debian 12";
    }
    const std::map<std::string, std::string> newest_version = {
        {"GLIBC", "2.34"}, {"GLIBCXX", "3.4.29"}, {"CXXABI", "1.3.13"}, {"GCC", "7.0.0"}};
    const std::set<std::string> runtimes = {"libc.so.6", "libm.so.6", "libstdc++.so.6",
                                            "libgcc_s.so.1", "ld-linux-x86-64.so.2"};
    // A version of a set of symbols that RHEL 9 has; an unknown set is not.
    const auto rhel_9_has = [&](const Requirement& requirement) {
        const auto newest = newest_version.find(requirement.symbols);
        return newest != newest_version.end() &&
               version_numbers(requirement.version) <= version_numbers(newest->second);
    };
    const auto lines = lines_of(output_of({"rpm", "-qpR", rpm_package.string()}));
    EXPECT_FALSE(lines.empty());
    std::vector<std::string> other_libraries;
    std::vector<std::string> too_new;
    for (const auto& line : lines) {
        if (line.starts_with("rpmlib(") || line.starts_with("rtld(") || line.starts_with("/")) {
            continue;  // a feature of rpm or of the loader, or a file such as an interpreter
        }
        const Requirement requirement = parse_requirement(line);
        if (!runtimes.contains(requirement.library)) {
            other_libraries.push_back(line);
        }
        if (!requirement.symbols.empty() && !rhel_9_has(requirement)) {
            too_new.push_back(line);
        }
    }
    EXPECT_EQ(other_libraries, std::vector<std::string>{});
    EXPECT_EQ(too_new, std::vector<std::string>{});
}

class StaticArchive : public UnpackedPackage {
protected:
    const std::filesystem::path archive_ =
        packages / ("operazioni-" + version + "-linux-x86_64.tar.gz");
    const std::string folder_ = "operazioni-" + version + "-linux-x86_64";
};

TEST_F(StaticArchive, holds_the_program_and_its_texts_in_one_folder)
{
    const std::set<std::string> expected = {
        folder_ + "/operazioni", folder_ + "/operazioni.1", folder_ + "/README.md",
        folder_ + "/LICENSE",    folder_ + "/CHANGELOG",    folder_ + "/copyright",
    };
    EXPECT_EQ(files_in(output_of({"tar", "-tvzf", archive_.string()})), expected);
}

// No loader and no library: copied alone into an empty root, the program still runs a pass.
TEST_F(StaticArchive, program_runs_in_a_root_that_holds_nothing_else)
{
    output_of({"tar", "-xzf", archive_.string(), "-C", root_.string()});
    const auto program = root_ / folder_ / "operazioni";
    EXPECT_EQ(needed_libraries(program), std::set<std::string>{});
    EXPECT_EQ(output_of({"readelf", "-l", program.string()}).find("INTERP"), std::string::npos);

    const auto empty_root = root_ / "empty";
    std::filesystem::create_directory(empty_root);
    std::filesystem::copy_file(program, empty_root / "operazioni");
    // As root, chroot alone will do; anyone else gets root's powers in a user namespace of theirs.
    std::vector<std::string> command = {"chroot", empty_root.string(), "/operazioni"};
    if (geteuid() != 0) {
        command.insert(command.begin(), {"unshare", "--map-root-user"});
    }
    expect_a_whole_pass(command);
}

TEST(WindowsZip, holds_the_program_and_its_texts)
{
    const auto zip = packages / ("operazioni-" + version + "-win64.zip");
    const auto listing = lines_of(output_of({CMAKE_COMMAND_PATH, "-E", "tar", "tf", zip.string()}));
    const std::set<std::string> names(listing.begin(), listing.end());
    const std::string folder = "operazioni-" + version + "-win64/";
    EXPECT_EQ(names, (std::set<std::string>{folder + "operazioni.exe", folder + "LEGGIMI.txt",
                                            folder + "LICENSE.txt"}));
}

// Configures and builds every package again, from the same sources, in a new folder, with no
// SOURCE_DATE_EPOCH set; every package and SHA256SUMS must come out byte for byte the same.
// The folder is beside the first build's, on the same file system: CPack adds files to its
// archives in the order the file system lists them, and a tmpfs /tmp lists them in another.
TEST(Reproducible, a_second_dist_build_in_another_folder_gives_the_same_bytes)
{
    const auto folder =
        std::filesystem::path(PACKAGES_PATH).parent_path().parent_path() / "dist-built-again";
    std::filesystem::remove_all(folder);
    ProcessOptions options;
    options.deadline = std::chrono::minutes(25);
    const std::vector<std::vector<std::string>> steps = {
        {"env", "-u", "SOURCE_DATE_EPOCH", CMAKE_COMMAND_PATH, "-S", SOURCE_PATH, "-B",
         folder.string(), "-G", GENERATOR, "-DOPERAZIONI_DIST=ON", "-DBUILD_TESTING=OFF"},
        {"env", "-u", "SOURCE_DATE_EPOCH", CMAKE_COMMAND_PATH, "--build", folder.string()},
    };
    for (const auto& step : steps) {
        const auto run = run_process(step, "", options);
        ASSERT_EQ(describe_wait_status(run.wait_status), "exit 0") << run.out << run.err;
    }
    std::vector<std::string> compared = package_names;
    compared.emplace_back("SHA256SUMS");
    for (const auto& name : compared) {
        const std::string first = read_file(packages / name);
        EXPECT_FALSE(first.empty()) << name;
        EXPECT_TRUE(first == read_file(folder / "packages" / name)) << name << " differs";
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
