// Which address may speak for a cid: the one it was last heard at, for a
// while after it falls silent, so that another host cannot take over an id
// the moment its owner quits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

// How long a silent cid stays bound to its last address.
inline constexpr int64_t kAddressHoldSeconds = 600;
// The same, or PARLORA_ADDRESS_HOLD_SECONDS when tests shorten it.
int64_t addressHoldSeconds();

// Bounds: a host inventing ids binds only a few, and all hosts together
// only so many. A new binding beyond them is refused, never made by
// dropping a live one, so a flood can delay newcomers but free no id.
inline constexpr size_t kMaxBindings = 4096;
inline constexpr size_t kMaxBindingsPerAddress = 8;
// Real ids are short; a longer one is taken unbound rather than let each
// binding hold kilobytes.
inline constexpr size_t kMaxBoundCidBytes = 128;

struct AddressBinding {
    std::string ip;
    int64_t lastHeard = 0;  // monoSeconds()
};

class AddressBindings {
  public:
    explicit AddressBindings(int64_t holdSeconds = addressHoldSeconds()) : hold_(holdSeconds) {}

    // The binding that holds `cid` at `now`, or null when none does.
    const AddressBinding* holder(const std::string& cid, int64_t now) const;
    // Records `cid` heard at `ip` at `heardAt`, moving it from any other
    // address; false when the bounds refuse it (nothing changes then). A cid
    // past kMaxBoundCidBytes is never bound (true, nothing stored).
    bool bind(const std::string& cid, const std::string& ip, int64_t heardAt, int64_t now);
    // Forgets the bindings whose time is over.
    void dropExpired(int64_t now);
    void clear();

    const std::map<std::string, AddressBinding>& all() const { return byCid_; }
    size_t size() const { return byCid_.size(); }
    int64_t holdSeconds() const { return hold_; }
    // Bumped by every new or moved binding (not by a renewal).
    uint64_t generation() const { return generation_; }

  private:
    bool expired(const AddressBinding& b, int64_t now) const { return now - b.lastHeard > hold_; }
    void forget(std::map<std::string, AddressBinding>::iterator it);
    size_t countAt(const std::string& ip) const;

    std::map<std::string, AddressBinding> byCid_;
    std::map<std::string, size_t> perAddress_;
    int64_t hold_;
    uint64_t generation_ = 0;
};

// The process's bindings, part of the peer table: guarded by g_usersMu.
extern AddressBindings g_addressBindings;
