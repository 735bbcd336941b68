// Until the condition language is in, no condition file is ever found.
#include "cond/condition_file.h"

#include "cond/conditions.h"

namespace zk {

LoadResult load_condition_file(ConditionSet& set, uint16_t, Files&) {
  set.cond_count = 0;
  return LoadResult::not_found;
}

}  // namespace zk
