// The follower lives in the editing core; the pages reach it here.
#pragma once

#include "session/ChannelFollower.h"
