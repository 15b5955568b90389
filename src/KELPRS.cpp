#include "src/kelprs.hpp"
namespace kelprs {
int kelprs_run() { return 0; }
}
