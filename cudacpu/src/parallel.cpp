// The task arena that kernel grids and large copies are spread in.

#include "parallel.h"

namespace cudacpu {

tbb::task_arena& shared_arena()
{
    // Never destroyed: static destructors of the host and its plug-ins may still launch or copy at exit.
    static tbb::task_arena* arena = new tbb::task_arena;
    return *arena;
}

}  // namespace cudacpu
