// What the pages share: their process-wide pointers and the per-channel "in use" flags that the
// Configuration page shows for the crossover, PEQ, dynamic EQ, delay and limiter of each channel.
#pragma once

class CConfigPage;
class CXoverPage;
class CPeqPage;
class CDeqPage;

extern CConfigPage* theConfigPage;
extern CXoverPage* theXoverPage;
extern CPeqPage* thePeqPage;
extern CDeqPage* theDeqPage;

/** Index 0 is channel A, 1 channel B. Set by the pages that own the blocks, read by the
    Configuration page when it paints. */
extern bool xover_in_use[2];
extern bool peq_in_use[2];
extern bool deq_in_use[2];
/** Written by the Configuration page: a delay above 0 ms, a limiter threshold below full scale. */
extern bool delay_active[2];
extern bool limiter_active[2];
