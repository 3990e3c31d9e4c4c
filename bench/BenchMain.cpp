// The main of the benchmarks: the message classes are registered first, as
// every program that reads messages does at start.
#include <benchmark/benchmark.h>

#include "remote/HalvernClasses.h"

int main(int argc, char** argv) {
  RegisterRemoteMessageClasses();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
