// Display filter design from the parameter tree's groups: the pages' one-call way to redesign a band or side.
#pragma once

class Cpeq;
class Cdeq;
class Cxover;
class Cxovergain;
class Croot;

/** Designs the PEQ band a group holds; channel and band come from the group's id. */
void peq_band_from_tree (const Cpeq& band);

/** Designs the dynamic EQ band a group holds, filter and compressor values together. */
void deq_band_from_tree (const Cdeq& band);

/** Designs the crossover side a group holds and records its frequency as the side's handle position. */
void xover_side_from_tree (const Cxover& side);

/** Records the crossover gain a group holds for the crossover curves. */
void xover_gain_from_tree (const Cxovergain& gain);

/** Designs every band and side of both channels and records both crossover gains, as the pages do when
    they refresh from the tree. */
void design_all_from_tree (const Croot& root);
