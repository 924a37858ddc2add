#pragma once

#include <memory>

#include "core/entities.h"

// The groups-changed event on the window thread; `notice` may be null.
void onGroupsChangedEvent(std::unique_ptr<GroupNotice> notice);
