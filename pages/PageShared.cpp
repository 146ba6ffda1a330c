// What the pages share.
#include "PageShared.h"

// Defines the pointers and flags the pages share; pointers start null and flags false until a page
// sets them.
CConfigPage* theConfigPage = nullptr;
CXoverPage* theXoverPage = nullptr;
CPeqPage* thePeqPage = nullptr;
CDeqPage* theDeqPage = nullptr;

bool xover_in_use[2] = { false, false };
bool peq_in_use[2] = { false, false };
bool deq_in_use[2] = { false, false };
bool delay_active[2] = { false, false };
bool limiter_active[2] = { false, false };
