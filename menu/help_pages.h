// The main menu's help: the keys of the programs' forms and what their
// messages mean, a topic a choice, each topic pages of text as the help
// screens show them (lines 5 to 22, from column 3).
#pragma once

#include <string>
#include <vector>

namespace orv {

inline constexpr int kHelpFirstLine = 5;
inline constexpr int kHelpLastLine = 22;
inline constexpr int kHelpColumn = 3;
inline constexpr size_t kHelpWidth = 76;  // columns 3 to 78

struct HelpTopic {
    std::string title;  // the choice's text and the pages' subtitle
    std::vector<std::vector<std::string>> pages;
};

const std::vector<HelpTopic>& help_topics();

}  // namespace orv
