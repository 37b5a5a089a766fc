/*
 * Wraps a sentence into status lines greedily, measuring width in graphemes. It also splices
 * feature items into a launcher menu as their own block, placed before the menu's first separator.
 */
#include "app/model/shell/dock_menu.h"

#include <algorithm>
#include <iterator>

#include "core/text/graphemes.h"

namespace bv {

std::vector<DockMenuItem> dockMenuSentence(std::string_view sentence, std::size_t width) {
  std::vector<DockMenuItem> lines;
  std::string line;
  const auto endLine = [&] {
    // The moved-from string is cleared below, so the next line starts from a known empty state.
    if (!line.empty()) lines.push_back({DockMenuItem::Kind::status, std::move(line), false, {}});
    line.clear();
  };
  while (!sentence.empty()) {
    const std::size_t space = sentence.find(' ');
    const std::string_view word = sentence.substr(0, space);
    sentence = space == std::string_view::npos ? std::string_view() : sentence.substr(space + 1);
    // Leading, trailing or repeated spaces give empty words, which are skipped.
    if (word.empty()) continue;
    // A word longer than a line has a line of its own.
    if (!line.empty() && text::graphemeCount(line) + 1 + text::graphemeCount(word) > width) endLine();
    if (!line.empty()) line += ' ';
    line += word;
  }
  endLine();
  return lines;
}

void insertFeatureItems(std::vector<DockMenuItem>& menu, std::vector<DockMenuItem> features) {
  if (features.empty()) return;
  // With no separator this is end(), so the features go last, still after their own separator.
  const auto blockEnd = std::find_if(
      menu.begin(), menu.end(), [](const DockMenuItem& item) { return item.kind == DockMenuItem::Kind::separator; });
  // The menu's own separator, if any, closes their block.
  features.insert(features.begin(), DockMenuItem::separator());
  menu.insert(blockEnd, std::make_move_iterator(features.begin()), std::make_move_iterator(features.end()));
}

}  // namespace bv
