#pragma once
// A compile command given as text (game configuration, environment) becomes
// an argument vector: words are split at blanks and tabs, double and single
// quotes group, a backslash outside single quotes takes the next character
// as it is. Nothing is expanded: no variables, globs or command substitution.
#include <string>
#include <vector>

std::vector<std::string> compile_command_split(const std::string& text);
