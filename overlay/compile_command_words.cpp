/*
 * Splits text into words in one pass, with shell-like quotes and backslashes but no expansion of
 * variables or patterns.
 */
#include "overlay/compile_command_words.h"

std::vector<std::string> compile_command_split(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  // Tells an empty quoted word from no word: a "" b gives three words, the second empty.
  bool in_word = false;
  char quote = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote == '\'') {
      if (c == '\'') quote = 0;
      else word += c;
    } else if (c == '\\' && i + 1 < text.size() &&
               (!quote || text[i + 1] == '"' || text[i + 1] == '\\')) {
      // Inside double quotes only \" and \\ escape, so Windows-style paths
      // keep their backslashes there.
      word += text[++i];
      in_word = true;
    } else if (quote == '"') {
      if (c == '"') quote = 0;
      else word += c;
    } else if (c == '"' || c == '\'') {
      quote = c;
      in_word = true;
    } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  // An unclosed quote is no error; the text up to the end becomes the last word.
  if (in_word) words.push_back(word);
  return words;
}
