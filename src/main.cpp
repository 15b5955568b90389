// The reader's entry point: the command line is not read.
#include "src/kelprs.hpp"

int main() { return kelprs::kelprs_run(); }
