// Field writers shared by the SAM record's line formatting and its editing
// operations: each appends one field to a line being built, as the record's
// printf-style formats would print it.
#pragma once

#include <charconv>
#include <cstring>
#include <string>
#include <string_view>

namespace sam_text {

// printf "%s": the text up to a NUL it may hold.
inline void put_str(std::string& out, std::string_view s) {
  const void* nul = s.empty() ? nullptr : std::memchr(s.data(), '\0', s.size());
  if (nul) s = s.substr(0, static_cast<size_t>(static_cast<const char*>(nul) - s.data()));
  out.append(s.data(), s.size());
}

// "%c", except that a NUL character is written as nothing.
inline void put_chr(std::string& out, char c) {
  if (c != '\0') out.push_back(c);
}

template <class Int>
void put_int(std::string& out, Int v) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, static_cast<size_t>(res.ptr - buf));
}

}  // namespace sam_text
