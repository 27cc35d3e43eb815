#pragma once

namespace qv {

struct CommandLine;

// `quorvane --export-report OUT ...`: loads the reports or the portfolio through the main
// window as a user would, applies the options, builds the result, lets the analysis window
// analyse it (and run the Monte Carlo with --montecarlo) and writes its «Сохранить отчёт…»
// file; nothing is shown on a screen. Messages go to stderr; returns the exit status.
int exportReport(const CommandLine &commandLine);

} // namespace qv
