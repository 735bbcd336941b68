// A code turned back into text, for tests and debugging:
// "OP_FILE 1, OP_FILE 2, OP_SUB, OP_END".
#pragma once

#include <string>

#include "cond/code.h"

namespace zk {

std::string dump(const cond_code& code);

}  // namespace zk
