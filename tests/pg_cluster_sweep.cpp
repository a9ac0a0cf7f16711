// Run by CTest after the tests that start PostgreSQL servers: stops any that a crashed or
// timed-out test process left running.
#include <iostream>

#include "tests/pg_cluster.h"

int main() {
  int swept = SweepLeftoverClusters();
  if (swept > 0) std::cout << "stopped " << swept << " test server(s) left running\n";
  return 0;
}
