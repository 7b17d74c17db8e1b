#pragma once
// The version every program prints, from the project's (CMakeLists.txt, project()).
#include <string>
#include <string_view>

namespace options {

std::string_view version();  // "0.1.0"
// "feedsim 0.1.0": what --version prints and a recording names as its writer.
std::string program_version(std::string_view program);

}  // namespace options
