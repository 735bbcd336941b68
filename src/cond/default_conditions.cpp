// The conditions used when there is no condition file: every file's byte lies
// above the next file's, so a value that fell in every dump is reported.
#include "cond/conditions.h"

namespace zk {

void set_default_conditions(ConditionSet& set, uint16_t file_count) {
  const unsigned pairs = file_count > 0 ? file_count - 1u : 0u;
  for (unsigned j = 0; j < pairs; ++j) {
    condition& c = set.cond_table[j];
    c.left[0] = OP_FILE, c.left[1] = static_cast<uint8_t>(j), c.left[2] = OP_END;
    c.right[0] = OP_FILE, c.right[1] = static_cast<uint8_t>(j + 1), c.right[2] = OP_END;
    c.accept = {REL_GREATER, REL_NONE};
  }
  set.cond_count = static_cast<uint16_t>(pairs);
}

}  // namespace zk
