// The benchmarks' entry: standard output carries the report alone (console table or JSON);
// whatever the units print while they start goes to standard error.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <ext/stdio_filebuf.h>
#include <iostream>

#include "Foundation/ProgramStart.h"

int main(int argc, char** argv) {
    kivo::startProgram();
    std::fflush(stdout);
    const int report = ::dup(STDOUT_FILENO);
    if (report < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        std::perror("kivo_bench: cannot separate the report from the diagnostics");
        return 1;
    }
    __gnu_cxx::stdio_filebuf<char> reportBuffer(report, std::ios::out);
    std::streambuf* const original = std::cout.rdbuf(&reportBuffer);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        std::cout.rdbuf(original);
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::cout.flush();
    std::cout.rdbuf(original);
    return 0;
}
