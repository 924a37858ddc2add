// How many invites one address may have taken in a minute. Each invite taken
// rings or is refused with a busy record, so it leaves one record in the chat
// its cid names: without a bound, a host inventing ids would fill the store
// with conversations and ring without end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>

class InviteBudget {
  public:
    static constexpr size_t kPerMinute = 5;
    static constexpr int64_t kWindowMs = 60000;
    static constexpr size_t kAddresses = 256;  // senders remembered at once

    // True, and counted, while `ip` has taken fewer than kPerMinute invites
    // in the minute before `nowMs`. With kAddresses senders of the last
    // minute remembered already, a new one is refused until one ages out.
    bool take(const std::string& ip, int64_t nowMs);

  private:
    std::map<std::string, std::deque<int64_t>> taken_;
};
