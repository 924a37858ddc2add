// Fetches of peers' pictures, scheduled so that peers cannot make them cost
// without bound: at most kAvatarFetchWorkers run at once (each a download
// and a decode), one per cid at a time, and at most one starts per address
// per pacing interval. The rest wait in a bounded queue that keeps only the
// newest announcement of each cid.
#pragma once

#include <cstddef>
#include <string>

#include "core/entities.h"

inline constexpr int kAvatarFetchWorkers = 2;
inline constexpr size_t kAvatarQueueLimit = 256;
// Of those, from one address: one address alone never fills the queue.
inline constexpr size_t kAvatarQueuedPerAddress = 16;
// Tests shorten these with PARLORA_AVATAR_PACE_MS and PARLORA_AVATAR_FETCH_MS.
inline constexpr int kAvatarPaceMs = 1000;    // between starts towards one address
inline constexpr int kAvatarFetchMs = 10000;  // connect, request and reply in all

// Any thread. Queues a fetch of the picture `peer` announces, in place of a
// queued one of the same cid; the cid stays pending until no fetch of it is
// queued or running. False, with nothing queued, when the queue or the
// address's share of it is full.
bool queueAvatarFetch(const User& peer);
// Any thread: a fetch of `cid` is queued or running; none is.
bool avatarFetchPending(const std::string& cid);
bool avatarFetchesIdle();
// The overall limit of one fetch, and the interval between starts towards
// one address, in milliseconds.
int avatarFetchLimitMs();
int avatarPaceMs();
