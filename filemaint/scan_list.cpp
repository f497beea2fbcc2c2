#include "filemaint/scan_list.h"

#include <algorithm>

namespace filemaint {

namespace {
std::string Padded(const std::string& text, size_t width) {
  std::string result = text.substr(0, width);
  result.resize(width, ' ');
  return result;
}
}  // namespace

std::string ListName(const std::string& fileName) {
  const size_t dot = fileName.find('.');
  const std::string base = fileName.substr(0, dot);
  const std::string extension = dot == std::string::npos ? "" : fileName.substr(dot + 1);
  return Padded(base, 8) + "." + Padded(extension, 3);
}

std::string PlainName(const std::string& listName) {
  std::string result;
  for (char c : listName) {
    const char plain = static_cast<char>(static_cast<unsigned char>(c) & 0x7F);
    if (plain != ' ') result += plain;
  }
  return result;
}

void InsertListName(std::vector<std::string>& list, const std::string& listName) {
  // std::string compares its characters as unsigned bytes.
  list.insert(std::upper_bound(list.begin(), list.end(), listName), listName);
}

std::vector<size_t> ColumnOrder(size_t n) {
  std::vector<size_t> order;
  const size_t rows = (n + 3) / 4;
  for (size_t row = 0; row < rows; ++row) {
    for (size_t column = 0; column < 4; ++column) {
      const size_t index = column * rows + row;
      if (index < n) order.push_back(index);
    }
  }
  return order;
}

}  // namespace filemaint
