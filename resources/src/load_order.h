#pragma once
// The compiled-in catalogues and image sets are built before any other static object of the library
// or of the program it is linked into, so that code running during another unit's static
// initialisation (a default settings record built there, for instance) already finds them complete.
#define VANTELOR_BUILT_BEFORE_OTHER_STATICS __attribute__((init_priority(200)))
