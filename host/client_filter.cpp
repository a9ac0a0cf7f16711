/*
 * Turns the AllowedClients text into network/mask pairs and answers whether a host-order IPv4
 * address lies in any of them. Parse splits the text on commas, trims each entry and converts its
 * address and optional prefix length; Allows then tests the ranges in order. An empty range list
 * allows every address, unless the filter was made by Nobody.
 */
#include "host/client_filter.h"

#if defined(_WIN32)
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

#include <charconv>

namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::optional<uint32_t> ParseIPv4(std::string_view text) {
  in_addr address{};
  // The copy into std::string supplies the terminating zero that inet_pton needs.
  if (::inet_pton(AF_INET, std::string(text).c_str(), &address) != 1) return std::nullopt;
  // Converted to host order so that the mask arithmetic works on plain numbers.
  return ntohl(address.s_addr);
}

std::optional<int> ParsePrefixLength(std::string_view text) {
  int bits = -1;
  // The whole text must be the number: "24 " or "24x" leave end short of the text's end and are
  // refused.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), bits);
  if (error != std::errc() || end != text.data() + text.size() || bits < 0 || bits > 32)
    return std::nullopt;
  return bits;
}

}  // namespace

std::optional<TClientFilter> TClientFilter::Parse(std::string_view text, std::string* badEntry) {
  TClientFilter filter;
  while (!text.empty()) {
    size_t comma = text.find(',');
    std::string_view entry = Trim(text.substr(0, comma));
    // When no comma is left, this entry is the last one; a trailing comma yields an empty entry,
    // which is skipped below.
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    if (entry.empty()) continue;
    size_t slash = entry.find('/');
    std::optional<uint32_t> address = ParseIPv4(entry.substr(0, slash));
    // A bare address counts as /32.
    std::optional<int> bits =
        slash == std::string_view::npos ? 32 : ParsePrefixLength(entry.substr(slash + 1));
    if (!address || !bits) {
      if (badEntry != nullptr) *badEntry = std::string(entry);
      return std::nullopt;
    }
    // Shifting a 32-bit value by 32 is undefined, so /0 is handled apart; /24 gives ~0 << 8 =
    // 0xFFFFFF00.
    uint32_t mask = *bits == 0 ? 0 : ~uint32_t{0} << (32 - *bits);
    filter.ranges_.push_back({*address & mask, mask});
  }
  return filter;
}

TClientFilter TClientFilter::Nobody() {
  TClientFilter filter;
  filter.nobody_ = true;
  return filter;
}

bool TClientFilter::Allows(uint32_t address) const {
  if (nobody_) return false;
  if (ranges_.empty()) return true;
  for (const Range& range : ranges_)
    if ((address & range.mask) == range.network) return true;
  return false;
}

std::string FormatIPv4(uint32_t address) {
  in_addr raw{};
  raw.s_addr = htonl(address);
  // INET_ADDRSTRLEN holds the longest dotted form with its terminator.
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &raw, text, sizeof text);
  return text;
}
