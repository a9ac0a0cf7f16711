#pragma once
// Which client addresses may connect: a list of IPv4 addresses and CIDR ranges, as written in
// the AllowedClients setting ("192.168.1.20, 10.0.0.0/8"). An empty list lets everyone in.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TClientFilter {
 public:
  // The filter of a comma-separated list; nullopt when an entry is not an IPv4 address or range
  // (`badEntry` then names it). Blanks around entries are ignored; an empty text allows anyone.
  static std::optional<TClientFilter> Parse(std::string_view text, std::string* badEntry = nullptr);

  // Lets nobody in: what a list that cannot be read stands for.
  static TClientFilter Nobody();

  // `address` in host byte order.
  bool Allows(uint32_t address) const;
  bool AllowsEveryone() const { return ranges_.empty() && !nobody_; }

 private:
  struct Range {
    uint32_t network;
    uint32_t mask;
  };
  std::vector<Range> ranges_;
  bool nobody_ = false;
};

// The dotted form of an IPv4 address given in host byte order.
std::string FormatIPv4(uint32_t address);
