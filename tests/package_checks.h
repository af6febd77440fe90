// Checks that every package test makes, whichever package it holds: lintian's verdict on a .deb,
// and a whole pass of a program taken out of a package.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

// lintian (at `lintian`) prints no error and no warning for `package`, and exits with 0.
void expect_lintian_clean(const std::string& lintian, const std::filesystem::path& package);

// `command` answers Mario, 7 and 2 through pipes with the exact output, nothing on standard
// error, and status 0.
void expect_a_whole_pass(const std::vector<std::string>& command);

}  // namespace testing_support
