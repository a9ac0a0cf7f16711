#include "t5557encoder/library_state.h"

namespace t5557 {

LibraryState& State() {
  static LibraryState state;
  return state;
}

}  // namespace t5557
